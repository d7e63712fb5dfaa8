#include "settings/Symbols.h"

#include "settings/styles/Shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quen {
namespace {

// Each glyph is drawn on a 16 x 16 grid, scaled into the box.
void calendar(QPainter& p) {
  p.drawPath(continuousRoundedRect(QRectF(2, 3, 12, 11), 2.5));
  p.drawLine(QPointF(2, 6.5), QPointF(14, 6.5));
  p.drawLine(QPointF(5.5, 1.5), QPointF(5.5, 4));
  p.drawLine(QPointF(10.5, 1.5), QPointF(10.5, 4));
}

void clockArrow(QPainter& p) {
  QPainterPath arc;
  arc.arcMoveTo(QRectF(2, 2, 12, 12), 200);
  arc.arcTo(QRectF(2, 2, 12, 12), 200, -320);
  p.drawPath(arc);
  // The arrow head at the open end, pointing along the circle.
  const QPointF tip(8 + 6 * std::cos(qDegreesToRadians(200.0)), 8 - 6 * std::sin(qDegreesToRadians(200.0)));
  p.drawLine(tip, tip + QPointF(-0.5, -2.6));
  p.drawLine(tip, tip + QPointF(2.4, -0.9));
  p.drawLine(QPointF(8, 5), QPointF(8, 8.3));
  p.drawLine(QPointF(8, 8.3), QPointF(10.2, 9.6));
}

void clipboard(QPainter& p) {
  p.drawPath(continuousRoundedRect(QRectF(5, 4.5, 8.5, 10), 2));
  QPainterPath back;
  back.moveTo(3, 11.5);
  back.lineTo(3, 3.5);
  back.quadTo(3, 1.5, 5, 1.5);
  back.lineTo(10.5, 1.5);
  p.drawPath(back);
}

void bubble(QPainter& p) {
  QPainterPath shape = continuousRoundedRect(QRectF(1.5, 2, 13, 9.5), 3);
  p.drawPath(shape);
  QPainterPath tail;
  tail.moveTo(4.5, 11.5);
  tail.lineTo(4, 14.5);
  tail.lineTo(7.5, 11.5);
  p.drawPath(tail);
  p.drawLine(QPointF(4.5, 5.5), QPointF(11.5, 5.5));
  p.drawLine(QPointF(4.5, 8), QPointF(9.5, 8));
}

void trash(QPainter& p) {
  p.drawLine(QPointF(2, 4), QPointF(14, 4));
  p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
  p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
  p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
  QPainterPath can;
  can.moveTo(3.5, 4);
  can.lineTo(4.5, 14);
  can.lineTo(11.5, 14);
  can.lineTo(12.5, 4);
  p.drawPath(can);
  p.drawLine(QPointF(6.7, 6.5), QPointF(6.9, 11.5));
  p.drawLine(QPointF(9.3, 6.5), QPointF(9.1, 11.5));
}

// Four-pointed star: the on-device model's mark.
void sparkle(QPainter& p) {
  QPainterPath star;
  star.moveTo(8, 1);
  star.quadTo(8.6, 7.4, 15, 8);
  star.quadTo(8.6, 8.6, 8, 15);
  star.quadTo(7.4, 8.6, 1, 8);
  star.quadTo(7.4, 7.4, 8, 1);
  p.setBrush(p.pen().color());
  p.drawPath(star);
}

using Glyph = void (*)(QPainter&);

Glyph glyphFor(const QString& name) {
  if (name == u"calendar") return calendar;
  if (name == u"clock.arrow.circlepath") return clockArrow;
  if (name == u"doc.on.clipboard") return clipboard;
  if (name == u"text.bubble") return bubble;
  if (name == u"trash") return trash;
  if (name == u"sparkle") return sparkle;
  return nullptr;
}

}  // namespace

bool hasSymbol(const QString& name) { return glyphFor(name) != nullptr; }

void paintSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
  const Glyph glyph = glyphFor(name);
  if (!glyph) return;
  const qreal side = std::min(box.width(), box.height());
  const qreal scale = side / 16.0;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.center() - QPointF(side / 2, side / 2));
  painter.scale(scale, scale);
  QPen pen(color, 1.6);  // in grid units: a little under 2 points at 18 points
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  glyph(painter);
  painter.restore();
}

}  // namespace quen
