#include "overlay/SourceIcons.h"

#include "overlay/CardParts.h"
#include "platform/linux/DesktopEntries.h"
#include "settings/styles/Palette.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QSet>

#include <cmath>

namespace quen {
namespace {

std::optional<QIcon> desktopEntryAppIcon(const QString& bundleID) {
  const QString name = desktopEntryIcon(desktopEntryFolders(), bundleID);
  if (name.isEmpty()) return std::nullopt;
  const QFileInfo file(name);
  const QIcon icon = file.isAbsolute() ? (file.exists() ? QIcon(name) : QIcon()) : QIcon::fromTheme(name);
  if (icon.isNull()) return std::nullopt;
  return icon;
}

struct IconCache {
  std::function<std::optional<QIcon>(const QString&)> lookup = desktopEntryAppIcon;
  QHash<QString, QIcon> icons;
};

IconCache& iconCache() {
  static IconCache cache;
  return cache;
}

// One icon of the row: an application icon or a source symbol.
class SourceIcon : public QWidget {
 public:
  SourceIcon(std::optional<QIcon> icon, QString symbol, bool compact, QWidget* parent)
      : QWidget(parent), icon_(std::move(icon)), symbol_(std::move(symbol)) {
    const int side = icon_ ? (compact ? 16 : 18) : symbolSide();
    setFixedSize(side, side);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (icon_) {
      const qreal dpr = devicePixelRatioF();
      const QPixmap pixmap = icon_->pixmap(QSize(width(), height()), dpr);
      p.drawPixmap(QRectF(rect()), pixmap, QRectF(pixmap.rect()));
    } else {
      paintSourceSymbol(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), symbol_, mutedGrey());
    }
  }

 private:
  // The symbol at 11 points: about the font's cap-to-descender height.
  static int symbolSide() { return static_cast<int>(std::ceil(QFontMetricsF(uiFont(11, QFont::Medium)).height())); }

  std::optional<QIcon> icon_;
  QString symbol_;
};

}  // namespace

QString symbolName(ContextSource::Kind kind) {
  switch (kind) {
    case ContextSource::Kind::window: return QStringLiteral("macwindow");
    case ContextSource::Kind::screen: return QStringLiteral("text.viewfinder");
    case ContextSource::Kind::calendar: return QStringLiteral("calendar");
    case ContextSource::Kind::recent: return QStringLiteral("clock.arrow.circlepath");
    case ContextSource::Kind::clipboard: return QStringLiteral("doc.on.clipboard");
  }
  return QStringLiteral("macwindow");
}

std::vector<ContextSource> uniqueSources(const std::vector<ContextSource>& sources) {
  std::vector<ContextSource> out;
  QSet<QString> seen;
  for (const ContextSource& s : sources) {
    const QString key = s.bundleID.isEmpty() ? symbolName(s.kind) : s.bundleID;
    if (seen.contains(key)) continue;
    seen.insert(key);
    out.push_back(s);
  }
  return out;
}

std::optional<QIcon> appIcon(const QString& bundleID) {
  if (bundleID.isEmpty()) return std::nullopt;
  IconCache& cache = iconCache();
  if (auto it = cache.icons.constFind(bundleID); it != cache.icons.cend()) return *it;
  std::optional<QIcon> icon = cache.lookup(bundleID);
  if (icon) cache.icons.insert(bundleID, *icon);
  return icon;
}

void setAppIconLookup(std::function<std::optional<QIcon>(const QString&)> lookup) {
  IconCache& cache = iconCache();
  cache.lookup = lookup ? std::move(lookup) : desktopEntryAppIcon;
  cache.icons.clear();
}

qreal fittedTextWidth(const QString& text, const QFont& font, qreal limit) {
  const QFontMetricsF fm(font);
  qreal widest = 0;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end) {
      const QChar c = text.at(i);
      const bool lineBreak = c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
                             c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
      if (!lineBreak) continue;
    }
    widest = std::max(widest, fm.horizontalAdvance(text.mid(start, i - start)));
    start = i + 1;
  }
  return std::min(std::ceil(widest) + 2, limit);
}

SourceIcons::SourceIcons(const std::vector<ContextSource>& sources, bool compact, QWidget* parent)
    : QWidget(parent), compact_(compact) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(compact ? 3 : 4);
  row->setSizeConstraint(QLayout::SetFixedSize);
  if (!compact) {
    const QFont font = uiFont(11, QFont::Medium);
    auto* from = new TextBlock(QStringLiteral("From"), font, mutedGrey(),
                               fittedTextWidth(QStringLiteral("From"), font, 1000), 1, this);
    row->addWidget(from, 0, Qt::AlignVCenter);
    row->addSpacing(2);
  }
  for (const ContextSource& s : uniqueSources(sources)) {
    std::optional<QIcon> icon = appIcon(s.bundleID);
    shown_ << (icon ? QStringLiteral("app:") + s.bundleID : symbolName(s.kind));
    auto* view = new SourceIcon(icon, symbolName(s.kind), compact, this);
    view->setToolTip(s.label);
    row->addWidget(view, 0, Qt::AlignVCenter);
  }
}

}  // namespace quen
