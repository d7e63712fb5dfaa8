#include "onboarding/art/Glyphs.h"

#include "settings/styles/Shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quen::glyph {
namespace {

QPen stroke(const QColor& color, qreal weight) { return QPen(color, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The largest centred square inside `box`.
QRectF square(const QRectF& box) {
  const qreal s = std::min(box.width(), box.height());
  return QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
}

}  // namespace

void checkmark(QPainter& p, const QRectF& box, const QColor& color, qreal weight) {
  const QRectF b = square(box);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(stroke(color, weight));
  p.drawPolyline(QList<QPointF>{{b.left() + b.width() * 0.14, b.top() + b.height() * 0.54},
                                {b.left() + b.width() * 0.40, b.top() + b.height() * 0.80},
                                {b.left() + b.width() * 0.88, b.top() + b.height() * 0.22}});
  p.restore();
}

void arrowUp(QPainter& p, const QRectF& box, const QColor& color, qreal weight) {
  const QRectF b = square(box);
  const qreal cx = b.center().x();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(stroke(color, weight));
  p.drawLine(QPointF(cx, b.top() + b.height() * 0.12), QPointF(cx, b.bottom() - b.height() * 0.1));
  p.drawPolyline(QList<QPointF>{{b.left() + b.width() * 0.18, b.top() + b.height() * 0.46},
                                {cx, b.top() + b.height() * 0.12},
                                {b.right() - b.width() * 0.18, b.top() + b.height() * 0.46}});
  p.restore();
}

void chevronLeft(QPainter& p, const QRectF& box, const QColor& color, qreal weight) {
  const QRectF b = square(box);
  const qreal h = b.height() * 0.8, w = h * 0.5;
  const QPointF c = b.center();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(stroke(color, weight));
  p.drawPolyline(QList<QPointF>{{c.x() + w / 2, c.y() - h / 2}, {c.x() - w / 2, c.y()}, {c.x() + w / 2, c.y() + h / 2}});
  p.restore();
}

void raisedHand(QPainter& p, const QRectF& box, const QColor& color) {
  const QRectF b = square(box);
  const qreal u = b.width() / 10;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  // Palm, four fingers and a thumb.
  p.drawRoundedRect(QRectF(b.left() + 2 * u, b.top() + 4.2 * u, 6.4 * u, 5.6 * u), 2.2 * u, 2.2 * u);
  const qreal tops[] = {1.4, 0.4, 0.8, 2.0};
  for (int i = 0; i < 4; ++i)
    p.drawRoundedRect(QRectF(b.left() + (2.1 + 1.6 * i) * u, b.top() + tops[i] * u, 1.3 * u, 6 * u), 0.65 * u, 0.65 * u);
  QTransform t;
  t.translate(b.left() + 2.4 * u, b.top() + 6.6 * u);
  t.rotate(-38);
  p.setTransform(t, true);
  p.drawRoundedRect(QRectF(-0.65 * u, -4 * u, 1.3 * u, 4.4 * u), 0.65 * u, 0.65 * u);
  p.restore();
}

void wireless(QPainter& p, const QRectF& box, const QColor& color) {
  const QRectF b = square(box);
  const QPointF base(b.center().x(), b.bottom() - b.height() * 0.12);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(base, b.width() * 0.08, b.width() * 0.08);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, b.width() * 0.11, Qt::SolidLine, Qt::RoundCap));
  for (int i = 1; i <= 3; ++i) {
    const qreal r = b.width() * 0.24 * i;
    p.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
  }
  p.restore();
}

void battery(QPainter& p, const QRectF& box, const QColor& color) {
  const qreal h = std::min(box.height(), box.width() * 0.5);
  const qreal w = h * 2;
  const QRectF body(box.center().x() - w / 2, box.center().y() - h / 2, w - h * 0.18, h);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.strokePath(continuousRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), h * 0.28), QPen(color, 1));
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const QRectF inner = body.adjusted(2, 2, -2, -2);
  p.drawRoundedRect(QRectF(inner.left(), inner.top(), inner.width() * 0.75, inner.height()), 1, 1);
  p.drawRoundedRect(QRectF(body.right() + 0.8, body.top() + h * 0.32, h * 0.14, h * 0.36), 0.6, 0.6);
  p.restore();
}

void desktopMenu(QPainter& p, const QRectF& box, const QColor& color) {
  const QRectF b = square(box);
  const qreal step = b.width() / 3, r = b.width() * 0.1;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      p.drawEllipse(QPointF(b.left() + step * (col + 0.5), b.top() + step * (row + 0.5)), r, r);
  p.restore();
}

void pointerArrow(QPainter& p, const QRectF& box) {
  const qreal u = box.height() / 20;
  QPainterPath arrow;
  const QPointF o = box.topLeft();
  const QList<QPointF> points{{0, 0}, {0, 15.5}, {3.8, 12}, {6.4, 18}, {9, 16.9}, {6.5, 11}, {11.5, 11}};
  arrow.moveTo(o + points[0] * u);
  for (int i = 1; i < points.size(); ++i) arrow.lineTo(o + points[i] * u);
  arrow.closeSubpath();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  paintShadow(p, arrow, QColor(0, 0, 0, 64), 2, QPointF(0, 1));
  p.setPen(QPen(Qt::white, 1.5 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::black);
  p.drawPath(arrow);
  p.restore();
}

void appTile(QPainter& p, const QRectF& box, const QString& app) {
  const QRectF b = square(box);
  const qreal s = b.width();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath tile = continuousRoundedRect(b, s * 0.24);
  if (app == u"mail") {
    QLinearGradient g(b.topLeft(), b.bottomLeft());
    g.setColorAt(0, QColor(92, 170, 240));
    g.setColorAt(1, QColor(40, 112, 214));
    p.fillPath(tile, g);
    const QRectF env(b.left() + s * 0.2, b.top() + s * 0.3, s * 0.6, s * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(env, s * 0.05, s * 0.05);
    p.setPen(QPen(QColor(40, 112, 214), std::max<qreal>(1, s * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QList<QPointF>{env.topLeft() + QPointF(s * 0.04, s * 0.04), {env.center().x(), env.top() + env.height() * 0.55},
                                  env.topRight() + QPointF(-s * 0.04, s * 0.04)});
  } else if (app == u"slack") {
    p.fillPath(tile, QColor(46, 139, 108));
    const QRectF bubble(b.left() + s * 0.18, b.top() + s * 0.2, s * 0.64, s * 0.48);
    QPainterPath shape = continuousRoundedRect(bubble, s * 0.14);
    QPainterPath tail;
    tail.moveTo(bubble.left() + s * 0.14, bubble.bottom() - 1);
    tail.lineTo(bubble.left() + s * 0.12, bubble.bottom() + s * 0.14);
    tail.lineTo(bubble.left() + s * 0.3, bubble.bottom() - 1);
    tail.closeSubpath();
    p.fillPath(shape.united(tail), Qt::white);
    p.setPen(QPen(QColor(46, 139, 108), std::max<qreal>(1, s * 0.055), Qt::SolidLine, Qt::RoundCap));
    const QPointF c = bubble.center();
    const qreal h = s * 0.14;
    p.drawLine(QPointF(c.x() - h * 0.35, c.y() - h), QPointF(c.x() - h * 0.6, c.y() + h));
    p.drawLine(QPointF(c.x() + h * 0.6, c.y() - h), QPointF(c.x() + h * 0.35, c.y() + h));
    p.drawLine(QPointF(c.x() - h, c.y() - h * 0.38), QPointF(c.x() + h, c.y() - h * 0.38));
    p.drawLine(QPointF(c.x() - h * 1.05, c.y() + h * 0.38), QPointF(c.x() + h * 0.95, c.y() + h * 0.38));
  } else if (app == u"chat") {
    p.fillPath(tile, QColor(245, 238, 226));
    // A four-pointed spark.
    const QPointF c = b.center();
    const qreal r = s * 0.32, w = s * 0.07;
    QPainterPath spark;
    spark.moveTo(c.x(), c.y() - r);
    spark.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
    spark.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
    spark.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
    spark.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
    p.fillPath(spark, QColor(196, 110, 60));
  } else {
    p.fillPath(tile, QColor(200, 200, 204));
  }
  p.restore();
}

}  // namespace quen::glyph
