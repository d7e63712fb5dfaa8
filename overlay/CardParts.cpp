#include "overlay/CardParts.h"

#include "settings/styles/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace quen {
namespace {

bool isLineBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar::LineSeparator ||
         c == QChar::ParagraphSeparator;
}

}  // namespace

QColor mutedGrey() { return QColor(110, 110, 118); }

TextBlock::TextBlock(const QString& text, const QFont& font, const QColor& color, qreal width, int maxLines,
                     QWidget* parent)
    : QWidget(parent), text_(text), color_(color), width_(width) {
  setFont(font);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
  const QFontMetricsF fm(font);
  lineStep_ = fm.lineSpacing();
  QString laid = text;
  for (QChar& c : laid)
    if (isLineBreak(c)) c = QChar::LineSeparator;
  QTextLayout layout(laid, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<std::pair<int, int>> ranges;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ranges.emplace_back(line.textStart(), line.textLength());
  }
  layout.endLayout();
  auto piece = [&](int start, int length) {
    QString s = laid.mid(start, length);
    while (!s.isEmpty() && s.back() == QChar::LineSeparator) s.chop(1);
    return s;
  };
  const int shown = std::min<int>(static_cast<int>(ranges.size()), std::max(1, maxLines));
  for (int i = 0; i < shown; ++i) lines_ << piece(ranges[i].first, ranges[i].second);
  if (static_cast<int>(ranges.size()) > shown) {
    truncated_ = true;
    QString rest = laid.mid(ranges[shown - 1].first);
    rest.replace(QChar::LineSeparator, u' ');
    const QString ellipsis = QStringLiteral("…");
    QString cut = fm.elidedText(rest, Qt::ElideRight, width);
    // The rest fits on the line only when a line break cut it short: then
    // the line's own text is followed by the ellipsis.
    if (!cut.endsWith(ellipsis)) cut = fm.elidedText(lines_.back() + ellipsis, Qt::ElideRight, width);
    lines_.back() = cut;
  }
}

QSize TextBlock::sizeHint() const {
  const QFontMetricsF fm(font());
  const int n = std::max<int>(1, static_cast<int>(lines_.size()));
  const qreal height = (n - 1) * lineStep_ + fm.height();
  return {static_cast<int>(std::ceil(width_)), static_cast<int>(std::ceil(height))};
}

void TextBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font());
  p.setPen(color_);
  const QFontMetricsF fm(font());
  for (int i = 0; i < lines_.size(); ++i) p.drawText(QPointF(0, i * lineStep_ + fm.ascent()), lines_[i]);
}

Spinner::Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setFixedSize(16, 16);
  timer_->setInterval(80);
  connect(timer_, &QTimer::timeout, this, [this] {
    phase_ = (phase_ + 1) % 8;
    update();
  });
}

void Spinner::showEvent(QShowEvent*) { timer_->start(); }
void Spinner::hideEvent(QHideEvent*) { timer_->stop(); }

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  for (int i = 0; i < 8; ++i) {
    QColor c = mutedGrey();
    c.setAlphaF(0.25 + 0.75 * ((8 + i - phase_) % 8) / 7.0);
    p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
    const double a = i * std::numbers::pi / 4;
    p.drawLine(QPointF(3.5 * std::cos(a), 3.5 * std::sin(a)), QPointF(7 * std::cos(a), 7 * std::sin(a)));
  }
}

QPainterPath CardWidget::cardShape() const {
  return continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style_.radius);
}

void CardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = cardShape();
  p.fillPath(shape, style_.fill);
  p.setPen(QPen(style_.border, 1));
  p.drawPath(shape);
}

void paintSourceSymbol(QPainter& p, const QRectF& box, const QString& name, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(box.width(), box.height());
  p.translate(box.center().x() - s / 2, box.center().y() - s / 2);
  p.scale(s / 12.0, s / 12.0);  // drawn on a 12 x 12 grid
  QPen pen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  if (name == u"text.viewfinder") {
    const QPointF corners[4][3] = {{{1, 4}, {1, 1}, {4, 1}},
                                   {{8, 1}, {11, 1}, {11, 4}},
                                   {{11, 8}, {11, 11}, {8, 11}},
                                   {{4, 11}, {1, 11}, {1, 8}}};
    for (const auto& c : corners) p.drawPolyline(c, 3);
    p.drawLine(QPointF(3.5, 4.5), QPointF(8.5, 4.5));
    p.drawLine(QPointF(3.5, 6.5), QPointF(8.5, 6.5));
    p.drawLine(QPointF(3.5, 8.5), QPointF(6.5, 8.5));
  } else if (name == u"calendar") {
    p.drawRoundedRect(QRectF(1, 2, 10, 9), 1.8, 1.8);
    p.setBrush(color);
    p.drawRect(QRectF(1, 2, 10, 2.4));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(3.5, 0.8), QPointF(3.5, 2.6));
    p.drawLine(QPointF(8.5, 0.8), QPointF(8.5, 2.6));
    for (qreal x : {3.5, 6.0, 8.5}) p.drawPoint(QPointF(x, 7.5));
  } else if (name == u"clock.arrow.circlepath") {
    p.drawArc(QRectF(1.5, 1.5, 9, 9), 200 * 16, -290 * 16);  // open at the lower left
    p.drawPolyline(QList<QPointF>{{0.6, 4.8}, {1.9, 7.2}, {4.2, 6.0}});
    p.drawLine(QPointF(6, 6), QPointF(6, 3.6));
    p.drawLine(QPointF(6, 6), QPointF(7.8, 7.2));
  } else if (name == u"doc.on.clipboard") {
    p.drawRoundedRect(QRectF(1.5, 1.8, 9, 9.7), 1.5, 1.5);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(4, 0.6, 4, 2.2), 0.8, 0.8);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4, 4.6, 4.5, 5.2));
  } else {  // "macwindow" and anything unknown
    p.drawRoundedRect(QRectF(0.8, 1.8, 10.4, 8.6), 1.8, 1.8);
    p.drawLine(QPointF(0.8, 4.4), QPointF(11.2, 4.4));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (qreal x : {2.5, 4.2, 5.9}) p.drawEllipse(QPointF(x, 3.1), 0.55, 0.55);
  }
  p.restore();
}

}  // namespace quen
