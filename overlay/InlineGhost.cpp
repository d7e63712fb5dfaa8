#include "overlay/InlineGhost.h"

#include "context/ContextReader.h"
#include "core/MainThread.h"
#include "overlay/ScreenGeometry.h"
#include "records/UserDefaults.h"
#include "settings/styles/Palette.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quen {
namespace {

using namespace std::chrono_literals;

// The background the faded text is mixed with where the panel cannot be
// translucent.
QColor assumedBackground(bool dark) { return dark ? QColor(28, 28, 30) : QColor(255, 255, 255); }

QColor mixed(const QColor& over, const QColor& under) {
  const qreal a = over.alphaF();
  return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                          over.blueF() * a + under.blueF() * (1 - a));
}

QFont scaled(const QFont& font, qreal factor) {
  QFont out = font;
  if (font.pointSizeF() > 0) {
    const qreal size = font.pointSizeF() * factor;
    if (size <= 0) return font;
    out.setPointSizeF(size);
  } else {
    const int size = static_cast<int>(std::lround(font.pixelSize() * factor));
    if (size <= 0) return font;
    out.setPixelSize(size);
  }
  return out;
}

std::optional<QImage> grabScreenStrip(const QRect& strip) {
  // Never measure our own panels: skip while one covers the strip.
  for (const QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->frameGeometry().intersects(strip)) return std::nullopt;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->geometry();
    const QRect part = strip.intersected(g);
    if (part.isEmpty()) continue;
    const QPixmap pixmap = screen->grabWindow(0, part.x() - g.x(), part.y() - g.y(), part.width(), part.height());
    if (pixmap.isNull()) return std::nullopt;
    return pixmap.toImage();
  }
  return std::nullopt;
}

bool paletteIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5; }

}  // namespace

void InlineGhostText::setLines(std::vector<Line> lines, const QFont& font, const QColor& color, qreal lineHeight,
                               qreal baseline) {
  lines_ = std::move(lines);
  setFont(font);
  color_ = color;
  lineHeight_ = lineHeight;
  baseline_ = baseline;
  update();
}

void InlineGhostText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font());
  p.setPen(color_);
  for (size_t i = 0; i < lines_.size(); ++i)
    p.drawText(QPointF(lines_[i].x, static_cast<qreal>(i) * lineHeight_ + baseline_), lines_[i].text);
}

InlineGhost::InlineGhost(std::optional<FloatingPanel::Mode> mode, Clock& clock)
    : panel_(mode), text_(new InlineGhostText(&panel_)), clock_(clock),
      captureAllowed_([] { return readBoolDefault(InlineGhost::screenCaptureKey()); }),
      sample_(grabScreenStrip), systemDark_(paletteIsDark) {
  text_->setAttribute(Qt::WA_TransparentForMouseEvents);
  text_->setGeometry(0, 0, 10, 10);
}

InlineGhost::~InlineGhost() = default;

QString InlineGhost::screenCaptureKey() { return ContextReader::screenConsentKey(); }

bool InlineGhost::showAtCaret(const QString& text, const std::optional<QRectF>& fieldRect,
                              std::optional<double> lineLeft, const std::optional<QFont>& textFont,
                              const QRectF& caretRect, const std::optional<QColor>& textColor, bool ghostDark,
                              bool isWeb, bool blankAfterCaret) {
  QUEN_ASSERT_MAIN_THREAD();
  // Rectangles are bottom-left: top() is the lowest y, bottom() the highest.
  const qreal H = caretRect.height();
  if (H < 8 || H > 120) return false;
  QFont font = textFont ? *textFont : uiFont(std::clamp<qreal>(std::round(H / 1.22), 10, 28));
  const qreal unscaledL = QFontMetricsF(font).ascent() + QFontMetricsF(font).descent();
  if (unscaledL > 1.05 * H) font = scaled(font, H / unscaledL);
  const QFontMetricsF fm(font);

  const qreal caretMinX = caretRect.left(), caretMaxX = caretRect.left() + caretRect.width();
  const qreal caretMaxY = caretRect.top() + caretRect.height();
  const qreal left = lineLeft ? *lineLeft : fieldRect ? fieldRect->left() + 8 : caretMinX;
  qreal right = caretMinX + 420;
  if (fieldRect && fieldRect->left() + fieldRect->width() - 8 > caretMaxX + 40)
    right = fieldRect->left() + fieldRect->width() - 8;
  const qreal width = right - left, indent = caretMinX - left;
  if (!(width > 40 && indent >= 0 && indent < width - 20)) return false;

  QColor color;
  if (textColor && textColor->isValid()) {
    color = textColor->toRgb();
    color.setAlphaF(0.42f);
  } else if (textColor) {
    color = ghostDark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    color.setAlphaF(0.42f);
  } else {
    color = ghostDark ? QColor(255, 255, 255, qRound(0.5 * 255)) : QColor(0, 0, 0, qRound(0.42 * 255));
  }
  const bool shaped = panel_.mode() == FloatingPanel::Mode::shaped;
  if (shaped) color = mixed(color, assumedBackground(ghostDark));

  QString flat = text;
  flat.replace(u'\n', u' ');
  if (flat.isEmpty()) return false;

  int P = 4;
  if (fieldRect) P = static_cast<int>(std::floor((caretMaxY - fieldRect->top()) / H + 0.15));
  if (P < 2) P = 1;
  const int M = blankAfterCaret ? std::min(P, 4) : 1;

  // Lay out by words: the first line from the caret, the others from the
  // line's left edge.
  QTextLayout layout(flat, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  struct Range {
    int start, length;
    qreal x, width;
  };
  std::vector<Range> ranges;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    const bool first = ranges.empty();
    const qreal w = first ? width - indent : width;
    line.setLineWidth(w);
    ranges.push_back({line.textStart(), line.textLength(), first ? indent : 0, w});
  }
  layout.endLayout();
  if (ranges.empty() || layout.glyphRuns().isEmpty()) return false;

  std::vector<InlineGhostText::Line> lines;
  const int shown = std::min<int>(static_cast<int>(ranges.size()), M);
  for (int i = 0; i < shown; ++i) lines.push_back({flat.mid(ranges[i].start, ranges[i].length), ranges[i].x});
  if (static_cast<int>(ranges.size()) > shown) {
    const Range& last = ranges[shown - 1];
    lines.back().text = fm.elidedText(flat.mid(last.start), Qt::ElideRight, last.width);
  }

  // The caret's bottom is the descender line in native fields; web views
  // centre the line box on the caret.
  const qreal m = unscaledL > 0 ? std::min(H, unscaledL) : 0;
  const qreal baseline = isWeb ? (H - m) * 0.5 + fm.ascent() : H - fm.descent();
  const qreal panelHeight = std::max(1, shown) * H;
  const QRectF frame(left, caretMaxY - panelHeight, width, panelHeight);

  if (shaped) {
    // The glyph edges blend with the panel's own background.
    QPalette palette = panel_.palette();
    palette.setColor(QPalette::Window, assumedBackground(ghostDark));
    panel_.setPalette(palette);
  }
  text_->setLines(std::move(lines), font, color, H, baseline);
  text_->setGeometry(0, 0, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(panelHeight)));
  lastFrame_ = frame;
  panel_.setFrame(frame);
  panel_.orderFront();
  return true;
}

QFuture<InlineGhost::Darkness> InlineGhost::ghostDarkness(qint32 pid, const std::optional<QRectF>& caretRect) {
  QUEN_ASSERT_MAIN_THREAD();
  const auto now = clock_.monotonic();
  if (cache_ && cache_->pid == pid && now - cache_->at < std::chrono::milliseconds(qint64(cacheSeconds * 1000)))
    return QtFuture::makeReadyFuture(Darkness{cache_->dark, QStringLiteral("cached")});
  if (caretRect && captureAllowed_()) {
    const qreal P = ScreenFlip::current().desktopHeight();
    const qreal maxX = caretRect->left() + caretRect->width(), maxY = caretRect->top() + caretRect->height();
    const QRect strip(static_cast<int>(std::floor(maxX + 2)), static_cast<int>(std::floor(P - maxY)), 80,
                      static_cast<int>(std::max<qreal>(8, caretRect->height())));
    if (const std::optional<QImage> image = sample_(strip)) {
      if (const std::optional<double> y = medianLuminance(*image)) {
        const bool dark = *y < 0.5;
        cache_ = Cached{pid, now, dark};
        return QtFuture::makeReadyFuture(Darkness{dark, QString::asprintf("screen, luminance %.2f", *y)});
      }
    }
  }
  return QtFuture::makeReadyFuture(Darkness{systemDark_(), QStringLiteral("system appearance")});
}

std::optional<double> InlineGhost::medianLuminance(const QImage& image) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return std::nullopt;
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  std::vector<double> values;
  values.reserve(static_cast<size_t>(rgba.width()) * rgba.height());
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* line = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width(); ++x) {
      const uchar* px = line + 4 * x;
      values.push_back((0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]) / 255.0);
    }
  }
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  return values[mid];
}

}  // namespace quen
