#include "settings/styles/Pills.h"

#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quen {
namespace {

constexpr qreal symbolSize = 11;
constexpr qreal symbolGap = 4;

void paintChevronLeft(QPainter& p, const QRectF& box, const QColor& color) {
  p.save();
  p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal h = box.height() * 0.8, w = h * 0.5;
  const QPointF c = box.center();
  p.drawPolyline(QList<QPointF>{{c.x() + w / 2, c.y() - h / 2}, {c.x() - w / 2, c.y()}, {c.x() + w / 2, c.y() + h / 2}});
  p.restore();
}

}  // namespace

void PointerCursor::applyTo(QWidget& widget) const {
  if (enabled)
    widget.setCursor(Qt::PointingHandCursor);
  else
    widget.unsetCursor();
}

PillButton::PillButton(Variant variant, const QString& text, QWidget* parent)
    : QAbstractButton(parent), variant_(variant) {
  setText(text);
  setFont(uiFont(small() ? 13.5 : 13, QFont::DemiBold));
  setSizePolicy(small() ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
  PointerCursor{true}.applyTo(*this);
}

void PillButton::setLooksEnabled(bool enabled) {
  if (enabled == looksEnabled_) return;
  looksEnabled_ = enabled;
  update();
}

void PillButton::setLeadingSymbol(const QString& name) {
  symbol_ = name;
  updateGeometry();
  update();
}

QColor PillButton::fillColor() const {
  const bool pressed = isDown();
  switch (variant_) {
    case Variant::primary: return pressed ? QColor(38, 38, 38) : Palette::ink();
    case Variant::secondary: return pressed ? QColor(250, 250, 250) : Palette::paper();
    case Variant::smallPrimary: {
      if (!looksEnabled_) {
        QColor c = Palette::ink();
        c.setAlphaF(0.6f);
        return c;
      }
      return pressed ? QColor(38, 38, 38) : Palette::ink();
    }
    case Variant::smallSecondary: {
      const int level = qRound(0.98 * 255);
      return pressed ? QColor(level, level, level) : Palette::paper();
    }
  }
  return Palette::ink();
}

QColor PillButton::labelColor() const {
  return variant_ == Variant::primary || variant_ == Variant::smallPrimary ? Palette::paper() : Palette::ink();
}

qreal PillButton::opacity() const { return variant_ == Variant::smallPrimary && !looksEnabled_ ? 0.6 : 1.0; }

qreal PillButton::labelWidth() const {
  qreal w = QFontMetricsF(font()).horizontalAdvance(text());
  if (!symbol_.isEmpty()) w += symbolSize + symbolGap;
  return w;
}

QSize PillButton::sizeHint() const {
  if (small()) return {static_cast<int>(std::ceil(labelWidth() + 2 * smallPadding)), smallHeight};
  return {static_cast<int>(std::ceil(labelWidth() + 2 * 16)), largeHeight};
}

QSize PillButton::minimumSizeHint() const {
  return small() ? sizeHint() : QSize(static_cast<int>(std::ceil(labelWidth())), largeHeight);
}

void PillButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity());
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = capsule(box);
  p.fillPath(shape, fillColor());
  if (variant_ == Variant::secondary || variant_ == Variant::smallSecondary) {
    p.setPen(QPen(Palette::hairline(), 1));
    p.drawPath(shape);
  }
  const QFontMetricsF fm(font());
  const qreal w = labelWidth();
  qreal x = (width() - w) / 2;
  p.setPen(labelColor());
  if (symbol_ == u"chevron.left") {
    paintChevronLeft(p, QRectF(x, (height() - symbolSize) / 2, symbolSize, symbolSize), labelColor());
    x += symbolSize + symbolGap;
  }
  p.setFont(font());
  p.drawText(QPointF(x, (height() - fm.height()) / 2 + fm.ascent()), text());
}

}  // namespace quen
