#include "context/ContextReader.h"

#include "core/TextUnits.h"

#include <QRegularExpression>

namespace quen {

namespace {

using namespace std::chrono_literals;

// Controls whose subtrees hold no text worth reading, and password fields.
const QSet<QString>& skippedRoles() {
  static const QSet<QString> set{QString(role::menuBar),     QString(role::menu),        QString(role::toolBar),
                                 QString(role::scrollBar),   QString(role::pushButton),  QString(role::toggleButton),
                                 QStringLiteral("push button menu"), QString(role::checkBox), QString(role::radioButton),
                                 QString(role::image),       QStringLiteral("icon"),     QString(role::slider),
                                 QString(role::pageTabList), QString(role::passwordText)};
  return set;
}

const QSet<QString>& valueRoles() {
  static const QSet<QString> set{QString(role::label), QString(role::staticText), QString(role::text),
                                 QString(role::entry), QString(role::paragraph)};
  return set;
}

const QSet<QString>& windowRoles() {
  static const QSet<QString> set{QString(role::frame), QString(role::dialog), QString(role::window),
                                 QStringLiteral("alert"), QStringLiteral("file chooser")};
  return set;
}

// Whether a text holds more than embedded-object characters and spaces.
bool hasOwnText(const QString& text) {
  for (QChar ch : text)
    if (ch != QChar(0xFFFC) && !ch.isSpace()) return true;
  return false;
}

// Labels keep their text in the name too; some toolkits only there.
QString labelText(const AccessibleElement& e) {
  auto text = e.text();
  if (text && !text->isEmpty()) return *text;
  return e.name();
}

}  // namespace

QString ScreenContext::sourceName(Source source) {
  switch (source) {
    case Source::accessibility: return QStringLiteral("Accessibility");
    case Source::screen: return QStringLiteral("Screenshot + OCR");
    case Source::none: return QStringLiteral("None");
  }
  return {};
}

std::optional<ScreenContext::Source> ScreenContext::sourceFromName(const QString& name) {
  for (Source s : {Source::accessibility, Source::screen, Source::none})
    if (sourceName(s) == name) return s;
  return std::nullopt;
}

QString ScreenContext::summary() const {
  QString out = QStringLiteral("context via ") + sourceName(source) + QStringLiteral(", ") +
                QString::number(graphemeCount(nearby)) + QStringLiteral(" chars, ") + QString::number(milliseconds) +
                QStringLiteral(" ms");
  if (cached) out += QStringLiteral(" (cached)");
  return out;
}

ContextReader::ContextReader(Accessibility& accessibility, Clock& clock, ScreenCapture* screen)
    : accessibility_(accessibility), clock_(clock), screen_(screen) {}

QString ContextReader::TextCollector::joined() const { return graphemePrefix(lines.join(u'\n'), limit); }

QString ContextReader::clean(const QString& text, int limit) {
  QString t = text;
  t.remove(QChar(0xFFFC));
  static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  const QString joined = t.split(space, Qt::SkipEmptyParts).join(u' ');
  return graphemePrefix(joined, limit);
}

QString ContextReader::fieldLabel(const AccessibleElement& element) {
  auto blank = [](const QString& s) {
    for (QChar c : s)
      if (c != u' ' && c != u'\t') return false;
    return true;
  };
  const QString candidates[] = {element.attributes().value(QStringLiteral("placeholder-text")), element.description(),
                                element.name()};
  for (const QString& c : candidates)
    if (!blank(c)) return c;
  const auto labels = element.labelledBy();
  if (!labels.isEmpty() && labels.first()) return labelText(*labels.first());
  return {};
}

ContextReader::TextCollector ContextReader::nearbyCollector(const Element& field, const QString& own) const {
  TextCollector c;
  c.limit = 1200;
  c.deadline = clock_.monotonic() + 250ms;
  c.own = own;
  c.focused = field;
  c.maxVisited = 800;
  c.maxDepth = 10;
  c.maxChildren = 80;
  return c;
}

ContextReader::TextCollector ContextReader::windowCollector(int limit) const {
  TextCollector c;
  c.limit = limit;
  c.deadline = clock_.monotonic() + 500ms;
  c.maxVisited = 2500;
  c.maxDepth = 45;
  c.maxChildren = 200;
  return c;
}

void ContextReader::add(TextCollector& c, const QString& text) {
  const QString piece = clean(text, 400);
  if (graphemeCount(piece) < 2 || c.seen.contains(piece)) return;
  if (!c.own.isEmpty() && (c.own.contains(piece) || piece.contains(c.own))) return;
  c.seen.insert(piece);
  c.lines.append(piece);
  c.total += int(graphemeCount(piece)) + 1;
}

QString ContextReader::withEmbedded(TextCollector& c, const Element& element, const QString& text,
                                    const Element& skip, int depth) const {
  if (!text.contains(QChar(0xFFFC))) return text;
  // Each U+FFFC stands for one embedded child, in order; text leaves
  // (Chromium's static children) are part of the text already.
  QList<Element> embedded;
  if (depth < 4) {
    for (const Element& child : element->children(c.maxChildren))
      if (child && child->role() != role::staticText) embedded.append(child);
  }
  const qsizetype marks = text.count(QChar(0xFFFC));
  QString out;
  qsizetype next = 0;
  for (QChar ch : text) {
    if (ch != QChar(0xFFFC)) {
      out.append(ch);
      continue;
    }
    const Element child = marks == embedded.size() ? embedded.value(next++) : nullptr;
    if (!child || (skip && sameElement(skip, child)) || (c.focused && sameElement(c.focused, child))) continue;
    if (c.visited >= c.maxVisited || clock_.monotonic() >= c.deadline) continue;
    ++c.visited;
    if (skippedRoles().contains(child->role()) || !child->states().showing) continue;
    const QString inner = child->text().value_or(QString());
    out += hasOwnText(inner) ? withEmbedded(c, child, inner, skip, depth + 1) : child->name();
  }
  return out;
}

void ContextReader::visit(TextCollector& c, const Element& element, const Element& skip, int depth) const {
  if (!element) return;
  if (c.total >= c.limit || c.visited >= c.maxVisited || clock_.monotonic() >= c.deadline || depth > c.maxDepth) return;
  if (skip && sameElement(skip, element)) return;
  if (c.focused && sameElement(c.focused, element)) return;
  ++c.visited;
  const QString r = element->role();
  if (skippedRoles().contains(r)) return;
  // Hidden parts of the window: other tabs, collapsed panels.
  if (!element->states().showing) return;
  if (valueRoles().contains(r)) {
    // A field's name is its label, not its text.
    const QString v = r == role::label || r == role::staticText ? labelText(*element)
                                                                : element->text().value_or(QString());
    if (!v.isEmpty()) add(c, withEmbedded(c, element, v, skip, 0));
    return;
  }
  // Web pages keep the text of sections, list items, table cells and
  // links in the element itself, with its children embedded in it.
  if (const auto own = element->text(); own && hasOwnText(*own)) {
    add(c, withEmbedded(c, element, *own, skip, 0));
    return;
  }
  if (r == role::heading || r == role::link) {
    const QString title = element->name();
    if (!title.isEmpty()) add(c, title);
    else add(c, element->description());
  }
  for (const Element& child : element->children(c.maxChildren)) {
    visit(c, child, skip, depth + 1);
    if (c.total >= c.limit) break;
  }
}

QString ContextReader::nearbyText(const Element& field, const QString& own) const {
  if (!field) return {};
  accessibility_.setTimeout(100ms);
  TextCollector c = nearbyCollector(field, own);
  Element current = field;
  for (int i = 0; i < 8; ++i) {
    if (c.total >= c.limit || clock_.monotonic() >= c.deadline) break;
    Element parent = current->parent();
    if (!parent) break;
    const QString r = parent->role();
    if (r == role::application) break;
    visit(c, parent, current, 0);
    if (windowRoles().contains(r)) break;
    current = parent;
  }
  accessibility_.setTimeout(250ms);
  return graphemePrefix(c.joined(), 1200);
}

void ContextReader::readWindow(qint32 pid, const QString& title, int limit,
                               std::function<void(QString, ScreenContext::Source)> done) const {
  accessibility_.setTimeout(150ms);
  QString text;
  if (Element window = accessibility_.focusedWindow(pid)) {
    accessibility_.setTimeout(100ms);
    TextCollector c = windowCollector(limit);
    visit(c, window, nullptr, 0);
    text = c.joined();
  }
  accessibility_.setTimeout(250ms);
  const ScreenContext::Source source = text.isEmpty() ? ScreenContext::Source::none : ScreenContext::Source::accessibility;
  if (graphemeCount(text) > 199 || !screenTextAllowed()) return done(text, source);
  windowScreenText(pid, title, limit, [text, source, done](std::optional<QString> screen) {
    if (screen && graphemeCount(*screen) > graphemeCount(text)) return done(*screen, ScreenContext::Source::screen);
    done(text, source);
  });
}

ScreenContext ContextReader::read(const FocusSnapshot& snapshot) const {
  const auto started = clock_.monotonic();
  ScreenContext out;
  accessibility_.setTimeout(150ms);
  if (Element window = accessibility_.focusedWindow(snapshot.pid)) out.windowTitle = clean(window->name(), 160);
  if (snapshot.element) out.fieldLabel = clean(fieldLabel(*snapshot.element), 120);
  const QString key = QString::number(snapshot.pid) + u'|' + out.windowTitle;
  if (auto hit = cache_.fresh(key, clock_.monotonic())) {
    out.nearby = hit->nearby;
    out.source = hit->source;
    out.cached = true;
    out.milliseconds = (clock_.monotonic() - started).count();
    return out;
  }
  const QString own = snapshot.value.trimmed();
  screenPending_ = false;
  out.nearby = nearbyText(snapshot.element, own);
  out.source = out.nearby.isEmpty() ? ScreenContext::Source::none : ScreenContext::Source::accessibility;
  if (graphemeCount(out.nearby) <= 199 && screenTextAllowed()) {
    auto screen = fieldScreenText(snapshot.pid, snapshot.fieldRect, snapshot.caretRect, own);
    if (screen && graphemeCount(*screen) > graphemeCount(out.nearby)) {
      out.nearby = *screen;
      out.source = ScreenContext::Source::screen;
    }
  }
  // While the picture is read, the next read looks again.
  if (!screenPending_) cache_.store(key, {clock_.monotonic(), out.nearby, out.source});
  out.milliseconds = (clock_.monotonic() - started).count();
  return out;
}

}  // namespace quen
