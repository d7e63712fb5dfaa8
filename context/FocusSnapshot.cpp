#include "context/FocusSnapshot.h"

#include "context/FontMatch.h"
#include "core/TextUnits.h"
#include "records/PersistentModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QUrl>

#include <cmath>

namespace quen {

namespace {

std::optional<QString>& skipReason() {
  static std::optional<QString> reason;
  return reason;
}

std::optional<FocusSnapshot> skip(QString reason) {
  skipReason() = std::move(reason);
  return std::nullopt;
}

// Touching edges count: a caret rectangle has no width.
bool touches(const QRectF& a, const QRectF& b) {
  return a.left() <= b.right() && a.right() >= b.left() && a.top() <= b.bottom() && a.bottom() >= b.top();
}

bool plausible(const std::optional<QRectF>& r, const std::optional<QRectF>& field, std::optional<double> lineHeight) {
  if (!r || r->height() <= 2 || r->height() >= 200) return false;
  // A caret spans the line of its font: a few pixels are some other mark,
  // and several lines are a paragraph's box.
  if (lineHeight && (r->height() < 0.5 * *lineHeight || r->height() > 4 * *lineHeight)) return false;
  return !field || touches(*r, field->adjusted(-40, -40, 40, 40));
}

QStringList classesOf(const AccessibleElement& e) {
  return e.attributes().value(QStringLiteral("class")).split(u' ', Qt::SkipEmptyParts);
}

bool hasClassIn(const AccessibleElement& e, const QSet<QString>& set) {
  for (const QString& c : classesOf(e))
    if (set.contains(c)) return true;
  return false;
}

bool insideCodeEditor(const Element& element) {
  Element e = element;
  for (int i = 0; i < 8 && e; ++i, e = e->parent()) {
    if (hasClassIn(*e, FocusSnapshot::codeEditorClasses())) return true;
  }
  return false;
}

bool looksLikePlaceholder(const QString& value, const AccessibleElement& element) {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty() || graphemeCount(trimmed) > 80) return false;
  if (element.attributes().value(QStringLiteral("placeholder-text")).trimmed() == trimmed) return true;
  if (hasClassIn(element, FocusSnapshot::emptyEditorClasses())) return true;
  for (const Element& child : element.children(3))
    if (hasClassIn(*child, FocusSnapshot::emptyEditorClasses())) return true;
  return false;
}

qsizetype lineStartBefore(const QString& value, qsizetype bound) {
  const qsizetype lf = bound > 0 ? value.lastIndexOf(u'\n', bound - 1) : -1;
  return lf + 1;
}

std::optional<QString> webAddress(const Element& element) {
  Element e = element;
  for (int i = 0; i < 40 && e; ++i) {
    if (e->role() == role::documentWeb) return e->documentUrl().value_or(QStringLiteral("about:blank"));
    e = e->parent();
  }
  return std::nullopt;
}

// Electron applications ship their code in "resources/app.asar" (or the
// framework's own "electron.asar") beside the executable.
bool builtOnElectron(qint32 pid) {
  const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
  if (exe.isEmpty()) return false;
  static QHash<QString, bool> cache;
  auto it = cache.constFind(exe);
  if (it != cache.constEnd()) return *it;
  const QDir dir = QFileInfo(exe).dir();
  const bool electron = QFileInfo::exists(dir.filePath(QStringLiteral("resources/app.asar"))) ||
                        QFileInfo::exists(dir.filePath(QStringLiteral("resources/electron.asar")));
  cache.insert(exe, electron);
  return electron;
}

struct ReadFont {
  std::optional<QFont> font;
  bool fallback = false;
  bool bold = false;
  double size = 0;
  std::optional<QColor> color;
};

ReadFont readFont(const AccessibleElement& element, qsizetype location, qsizetype length) {
  ReadFont out;
  if (length == 0) return out;
  const qsizetype at = std::max<qsizetype>(std::min(location, length) - 1, 0);
  const QMap<QString, QString> attrs = element.textAttributes(at);
  if (attrs.isEmpty()) return out;
  const QStringList rgb = attrs.value(QStringLiteral("fg-color")).split(u',');
  if (rgb.size() == 3) out.color = QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
  bool ok = false;
  const double size = attrs.value(QStringLiteral("size")).toDouble(&ok);
  if (!ok || size < 6 || size > 96) return out;
  out.size = size;
  out.bold = attrs.value(QStringLiteral("weight")).toInt() >= 600;
  const QString family = attrs.value(QStringLiteral("family-name"));
  const bool known = qGuiApp && !family.isEmpty() &&
                     QFontDatabase::families().contains(family, Qt::CaseInsensitive);
  if (known) {
    QFont font(family);
    font.setPointSizeF(size);
    font.setBold(out.bold);
    out.font = font;
  } else if (qGuiApp) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setBold(out.bold);
    out.font = font;
    out.fallback = true;
  }
  return out;
}

}  // namespace

const QSet<QString>& FocusSnapshot::skipList() {
  static const QSet<QString> set{
      "com.apple.Terminal", "com.googlecode.iterm2", "dev.warp.Warp-Stable", "com.mitchellh.ghostty",
      "net.kovidgoyal.kitty", "io.alacritty", "com.apple.dt.Xcode", "com.microsoft.VSCode",
      "com.1password.1password", "com.apple.keychainaccess", "com.apple.loginwindow", "com.apple.SecurityAgent",
      // Terminals on Linux, by desktop-entry id and by window class.
      "org.gnome.Terminal", "gnome-terminal-server", "Gnome-terminal", "org.gnome.Console", "kgx",
      "org.kde.konsole", "konsole", "xterm", "XTerm", "UXTerm", "kitty", "Alacritty", "com.mitchellh.ghostty",
      "org.wezfurlong.wezterm", "com.gexperts.Tilix", "Tilix", "terminator", "Terminator", "xfce4-terminal",
      "Xfce4-terminal", "URxvt", "foot", "Tilda", "Guake",
      // Debian's desktop-entry ids, which name the application whenever
      // one is installed.
      "guake", "tilda", "footclient", "foot-server", "debian-xterm", "debian-uxterm", "rxvt-unicode",
      "mate-terminal", "lxterminal", "qterminal", "terminology", "sakura", "org.kde.yakuake", "org.gnome.Ptyxis",
      "io.elementary.terminal", "com.raggesilver.BlackBox", "cool-retro-term",
      // Code editors.
      "code", "Code", "code-oss", "codium", "VSCodium", "com.visualstudio.code",
      // Password managers and the session's own prompts.
      "org.keepassxc.KeePassXC", "KeePassXC", "keepassxc", "1password", "1Password", "bitwarden", "Bitwarden",
      "com.bitwarden.desktop", "org.gnome.seahorse.Application", "Seahorse", "Gcr-prompter",
      "gcr-prompter", "polkit-gnome-authentication-agent-1", "Polkit-gnome-authentication-agent-1",
      "org.kde.polkit-kde-authentication-agent-1", "Pinentry", "pinentry", "org.gnome.World.Secrets",
      "org.gnome.PasswordSafe", "keepass2", "org.kde.kwalletmanager5", "org.kde.kwalletmanager"};
  return set;
}

const QSet<QString>& FocusSnapshot::editorApps() {
  static const QSet<QString> set{"com.todesktop.230313mzl4w4u92", "cursor", "Cursor"};
  return set;
}

const QSet<QString>& FocusSnapshot::skippedApps() {
  static const QSet<QString> set = skipList() + editorApps();
  return set;
}

const QSet<QString>& FocusSnapshot::chromiumBrowsers() {
  static const QSet<QString> set{"com.google.Chrome", "com.google.Chrome.canary", "com.brave.Browser",
                                 "com.microsoft.edgemac", "company.thebrowser.Browser", "com.vivaldi.Vivaldi",
                                 "com.operasoftware.Opera",
                                 // Linux desktop-entry ids and window classes.
                                 "google-chrome", "Google-chrome", "chromium", "Chromium", "brave-browser",
                                 "Brave-browser", "microsoft-edge", "Microsoft-edge", "vivaldi-stable",
                                 "Vivaldi-stable", "opera", "Opera"};
  return set;
}

const QSet<QString>& FocusSnapshot::codeEditorClasses() {
  static const QSet<QString> set{"monaco-editor", "inputarea", "native-edit-context", "xterm",
                                 "xterm-helper-textarea"};
  return set;
}

// The AT-SPI roles of text fields, text areas, combo boxes and search
// fields (GTK and Qt say "text"; web engines "entry" and "paragraph").
const QSet<QString>& FocusSnapshot::textRoles() {
  static const QSet<QString> set{QString(role::text), QString(role::entry), QString(role::comboBox),
                                 QStringLiteral("editbar"), QString(role::paragraph)};
  return set;
}

const QSet<QString>& FocusSnapshot::emptyEditorClasses() {
  static const QSet<QString> set{"ql-blank", "is-editor-empty", "is-empty"};
  return set;
}

std::optional<QString> FocusSnapshot::lastSkipReason() { return skipReason(); }

std::optional<QRectF> boundsForRange(const AccessibleElement& element, qsizetype location, qsizetype length) {
  const auto r = element.rangeBounds(location, length);
  if (!r || !std::isfinite(r->width()) || !std::isfinite(r->height()) || !std::isfinite(r->x())) return std::nullopt;
  if (r->x() == 0 && r->y() == 0 && r->width() == 0 && r->height() == 0) return std::nullopt;
  return r;
}

double lineHeightOfFont(double points) { return points * 96.0 / 72.0 * 1.2; }

CaretRect caretRectangle(const AccessibleElement& element, qsizetype caret, const std::optional<QRectF>& fieldRect,
                         std::optional<double> lineHeight) {
  auto ok = [&](const std::optional<QRectF>& r) { return plausible(r, fieldRect, lineHeight); };
  const auto r0 = boundsForRange(element, caret, 0);
  std::optional<QRectF> prev;
  if (caret >= 1) prev = boundsForRange(element, caret - 1, 1);
  if (ok(r0)) {
    if (caret == 0) return {r0, QStringLiteral("range")};
    // At a soft wrap the empty range reports the next line while the
    // previous character still ends at the caret's x.
    if (ok(prev) && std::abs(prev->right() - r0->left()) < 2 && std::abs(prev->top() - r0->top()) > 2)
      return {QRectF(r0->left(), prev->top(), 1, prev->height()), QStringLiteral("range, line from previous char")};
    return {r0, QStringLiteral("range")};
  }
  if (caret >= 1 && ok(prev))
    return {QRectF(prev->right(), prev->top(), 1, prev->height()), QStringLiteral("range-1")};
  const auto next = boundsForRange(element, caret, 1);
  if (ok(next) && next->width() > 0)
    return {QRectF(next->left(), next->top(), 1, next->height()), QStringLiteral("range+1")};
  return {std::nullopt, QString()};
}

// Where the caret of a one-line field that gives no character boxes (GTK 4
// entries) must be: the text is centred in the field, starts as far in from
// its left edge as from its top, and the caret follows the typed text's
// advance. Absent when the text would not fit in the field.
std::optional<QRectF> estimatedCaret(const QRectF& field, const QFont& font, const QString& before) {
  if (before.contains(u'\n')) return std::nullopt;
  const QFontMetricsF metrics(font);
  const double height = metrics.height();
  if (height <= 0 || height > field.height()) return std::nullopt;
  const double inset = (field.height() - height) / 2;
  const double x = field.left() + inset + metrics.horizontalAdvance(before);
  if (x > field.right() - inset) return std::nullopt;
  return QRectF(x, field.center().y() - height / 2, 1, height);
}

std::optional<FocusSnapshot> FocusSnapshot::capture(Accessibility& accessibility, Workspace& workspace,
                                                    FontMatch* fonts) {
  if (!accessibility.isEnabled()) return skip(QStringLiteral("Accessibility is not granted"));
  const auto front = workspace.frontWindow();
  if (!front || front->pid <= 0) return skip(QStringLiteral("No frontmost app"));
  if (front->pid == workspace.ownPid()) return skip(QStringLiteral("Quenbrook itself is frontmost"));
  const QString bundleID = front->bundleID;
  const QString name = front->appName.isEmpty() ? bundleID : front->appName;
  if (skipList().contains(bundleID)) return skip(name + QStringLiteral(" is on the skip list"));

  accessibility.setTimeout(std::chrono::milliseconds(250));
  const auto focus = accessibility.focusedElement(front->pid);
  if (!focus.element)
    return skip(name + QStringLiteral(": no focused element (AX error ") + QString::number(focus.error) + u')');
  const Element element = focus.element;
  const QString roleName = element->role();
  if (roleName == role::passwordText) return skip(QStringLiteral("Password field"));
  if (editorApps().contains(bundleID) && insideCodeEditor(element))
    return skip(name + QStringLiteral(": code editor or terminal (Tab is the editor's)"));
  const bool settable = element->states().editable;
  // Web pages expose their text as paragraphs too: only an editable one is
  // a field.
  const bool listedRole = textRoles().contains(roleName) && (roleName != role::paragraph || settable);
  if (!listedRole && !(settable && roleName != role::label && roleName != role::staticText))
    return skip(name + QStringLiteral(": focused ") + (roleName.isEmpty() ? QStringLiteral("element") : roleName) +
                QStringLiteral(" is not a text field"));

  FocusSnapshot s;
  s.element = element;
  s.pid = front->pid;
  s.bundleID = bundleID;
  const auto read = element->text();
  if (!read && !listedRole) return skip(roleName + QStringLiteral(" has no text value"));
  s.value = read.value_or(QString());

  auto range = element->selectedRange();
  if (!range) {
    if (!s.value.isEmpty()) return skip(roleName + QStringLiteral(" has no caret range"));
    range = TextRange{0, 0};
  }
  if (!s.value.isEmpty() && range->location == 0 && range->length == 0 && looksLikePlaceholder(s.value, *element)) {
    s.placeholderIgnored = true;
    s.value.clear();
  }
  skipReason().reset();

  const qsizetype location = std::max<qsizetype>(range->location, 0);
  s.caret = location;  // no text markers: the range's location is the caret
  s.fieldRect = element->extents();
  const ReadFont font = readFont(*element, location, s.value.size());
  std::optional<double> lineHeight;
  if (font.size > 0) lineHeight = lineHeightOfFont(font.size);
  const CaretRect caret = caretRectangle(*element, location, s.fieldRect, lineHeight);
  s.caretRect = caret.rect;
  s.caretSource = caret.rect ? caret.source : QStringLiteral("none");

  const qsizetype bound = std::min(s.value.size(), s.caret);
  const qsizetype lineStart = lineStartBefore(s.value, bound);
  if (lineStart < bound) {
    const auto ch = boundsForRange(*element, lineStart, 1);
    if (ch && ch->height() > 2 && (!s.fieldRect || (ch->left() >= s.fieldRect->left() - 2 && ch->left() <= s.fieldRect->right())))
      s.lineLeft = ch->left();
  }

  s.textColor = font.color;
  if (!font.font) {
    s.fontSource = QStringLiteral("unknown");
  } else if (!font.fallback) {
    s.textFont = font.font;
    s.fontSource = QStringLiteral("app");
    if (fonts) {
      std::optional<double> caretHeight;
      if (s.caretRect) caretHeight = s.caretRect->height();
      if (auto resized = fonts->resized(element, *font.font, caretHeight, s.value, s.caret)) {
        s.textFont = resized->font;
        s.fontSource = resized->description;
      }
    }
  } else {
    std::optional<FontMatch::Result> matched;
    if (fonts) {
      std::optional<double> caretHeight;
      if (s.caretRect) caretHeight = s.caretRect->height();
      matched = fonts->match(element, s.pid, font.bold, caretHeight, s.value, font.size, s.caret);
    }
    if (matched) {
      s.textFont = matched->font;
      s.fontSource = matched->description;
    } else {
      s.textFont = font.font;
      s.fontSource = QStringLiteral("app");
    }
  }

  if (!s.caretRect && s.fieldRect && !element->states().multiLine && s.textFont)
    if (std::optional<QRectF> guess = estimatedCaret(*s.fieldRect, *s.textFont, s.value.left(bound))) {
      s.caretRect = guess;
      s.caretSource = QStringLiteral("estimate");
    }

  const auto address = webAddress(element);
  s.isWeb = address.has_value() || builtOnElectron(s.pid);
  s.appName = name;
  s.context = Context{Context::Kind::app, s.appName};
  if (address) {
    const QUrl url(*address);
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
      s.context = Context{Context::Kind::site, normalizeHost(url.host())};
  }
  s.selectionLength = std::max<qsizetype>(range->length, 0);
  return s;
}

QString FocusSnapshot::restOfLine(const FocusSnapshot& snapshot) {
  const qsizetype start = std::min(snapshot.value.size(), snapshot.caret + snapshot.selectionLength);
  const qsizetype lf = snapshot.value.indexOf(u'\n', start);
  return snapshot.value.mid(start, lf < 0 ? -1 : lf - start);
}

std::optional<FocusSnapshot::Context> FocusSnapshot::frontContext(Workspace& workspace) {
  const auto front = workspace.frontWindow();
  if (!front || front->pid == workspace.ownPid()) return std::nullopt;
  QString name = front->appName;
  if (name.isEmpty()) name = front->bundleID;
  if (name.isEmpty()) name = QStringLiteral("this app");
  return Context{Context::Kind::app, name};
}

void FocusSnapshot::enableAccessibility(qint32) {}

std::optional<FocusSnapshot::LineLayout> FocusSnapshot::lineLayout(const Element& element, const QString& value,
                                                                   qsizetype caret, int maxCharacters) {
  if (!element) return std::nullopt;
  const qsizetype bound = std::min(value.size(), caret);
  const qsizetype lineStart = lineStartBefore(value, bound);
  if (lineStart >= bound) return std::nullopt;
  const QString line = graphemePrefix(QStringView(value).mid(lineStart, bound - lineStart), maxCharacters);
  LineLayout out;
  std::optional<double> left;
  std::optional<double> bottom;
  // Measure each character by the range from the line start to its end.
  for (qsizetype i = 0; i < line.size();) {
    qsizetype next = i + 1;
    while (next < line.size() && !isGraphemeBoundary(line, next)) ++next;
    const auto r = boundsForRange(*element, lineStart, next);
    if (!r) break;
    // y points up: a range that wraps onto the next line reaches lower, so
    // its lowest edge (QRectF::top) moves.
    if (!left) {
      left = r->left();
      bottom = r->top();
    } else if (std::abs(r->top() - *bottom) > 2) {
      break;
    }
    out.text += line.mid(i, next - i);
    out.offsets.push_back(r->right() - *left);
    i = next;
  }
  if (out.offsets.empty()) return std::nullopt;
  return out;
}

}  // namespace quen
