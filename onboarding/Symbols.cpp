#include "onboarding/Symbols.h"

#include "settings/styles/Shapes.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace quen {

void paintSymbol(QPainter& p, const QRectF& box, const QString& name, const QColor& color, qreal lineWidth) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(box.width(), box.height());
  // Draw in a 20 × 20 grid centred in the box.
  p.translate(box.center());
  p.scale(s / 20, s / 20);
  p.translate(-10, -10);
  QPen pen(color, lineWidth * 20 / s * (s / 16), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  auto lock = [&](bool filled) {
    p.drawArc(QRectF(6, 2.5, 8, 9), 0, 180 * 16);
    p.drawLine(QPointF(6, 7), QPointF(6, 9));
    p.drawLine(QPointF(14, 7), QPointF(14, 9));
    const QPainterPath body = continuousRoundedRect(QRectF(4, 9, 12, 9), 2);
    if (filled) p.fillPath(body, color);
    p.drawPath(body);
  };
  if (name == u"lock") {
    lock(false);
  } else if (name == u"lock.fill") {
    lock(true);
  } else if (name == u"cpu") {
    p.drawPath(continuousRoundedRect(QRectF(4.5, 4.5, 11, 11), 2));
    p.drawRect(QRectF(7.5, 7.5, 5, 5));
    for (qreal x : {7.5, 10.0, 12.5}) {
      p.drawLine(QPointF(x, 1.5), QPointF(x, 4.5));
      p.drawLine(QPointF(x, 15.5), QPointF(x, 18.5));
      p.drawLine(QPointF(1.5, x), QPointF(4.5, x));
      p.drawLine(QPointF(15.5, x), QPointF(18.5, x));
    }
  } else if (name == u"key") {
    p.drawEllipse(QPointF(6.5, 10), 4, 4);
    p.drawLine(QPointF(10.5, 10), QPointF(18, 10));
    p.drawLine(QPointF(15, 10), QPointF(15, 13));
    p.drawLine(QPointF(17.5, 10), QPointF(17.5, 12.5));
  } else if (name == u"hand.raised") {
    QPainterPath hand;
    hand.moveTo(6, 11);
    hand.lineTo(6, 5);
    hand.moveTo(8.7, 10);
    hand.lineTo(8.7, 3);
    hand.moveTo(11.4, 10);
    hand.lineTo(11.4, 3.5);
    hand.moveTo(14, 10.5);
    hand.lineTo(14, 5.5);
    p.drawPath(hand);
    QPainterPath palm;
    palm.moveTo(6, 10);
    palm.lineTo(6, 13);
    palm.quadTo(7, 18, 11, 18);
    palm.quadTo(14.5, 18, 15.5, 14);
    palm.lineTo(17.5, 9.5);
    palm.moveTo(14, 10.5);
    palm.lineTo(14, 13);
    p.drawPath(palm);
  } else if (name == u"eye.slash") {
    QPainterPath eye;
    eye.moveTo(2, 10);
    eye.quadTo(10, 2, 18, 10);
    eye.quadTo(10, 18, 2, 10);
    p.drawPath(eye);
    p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
    p.drawLine(QPointF(3.5, 3.5), QPointF(16.5, 16.5));
  } else if (name == u"person" || name == u"person.crop.circle.badge.xmark") {
    const bool badge = name != u"person";
    if (badge) p.drawEllipse(QPointF(9, 10), 7.5, 7.5);
    p.drawEllipse(QPointF(9, 7.5), badge ? 2.6 : 3.3, badge ? 2.6 : 3.3);
    QPainterPath body;
    body.moveTo(badge ? 4.5 : 3, badge ? 15.5 : 17.5);
    body.quadTo(9, badge ? 9.5 : 9, badge ? 13.5 : 15, badge ? 15.5 : 17.5);
    p.drawPath(body);
    if (badge) {
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(15.5, 15.5), 3.5, 3.5);
      p.drawLine(QPointF(14.2, 14.2), QPointF(16.8, 16.8));
      p.drawLine(QPointF(14.2, 16.8), QPointF(16.8, 14.2));
    }
  } else if (name == u"calendar") {
    p.drawPath(continuousRoundedRect(QRectF(3, 4.5, 14, 13), 2.5));
    p.drawLine(QPointF(3, 8.5), QPointF(17, 8.5));
    p.drawLine(QPointF(7, 2.5), QPointF(7, 5.5));
    p.drawLine(QPointF(13, 2.5), QPointF(13, 5.5));
    p.setBrush(color);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) p.drawEllipse(QPointF(6.5 + c * 3.5, 11.5 + r * 3.2), 0.5, 0.5);
  } else if (name == u"accessibility") {
    p.drawEllipse(QPointF(10, 10), 8, 8);
    p.setBrush(color);
    p.drawEllipse(QPointF(10, 5.5), 1, 1);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(5.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(10, 8), QPointF(10, 12));
    p.drawLine(QPointF(10, 12), QPointF(7.5, 16));
    p.drawLine(QPointF(10, 12), QPointF(12.5, 16));
  } else if (name == u"rectangle.dashed.badge.record") {
    QPen dashed = pen;
    dashed.setDashPattern({2, 1.6});
    p.setPen(dashed);
    p.drawRect(QRectF(2, 4, 14, 11));
    p.setPen(pen);
    p.setBrush(color);
    p.drawEllipse(QPointF(15.5, 15), 3, 3);
  } else if (name == u"laptopcomputer") {
    p.drawPath(continuousRoundedRect(QRectF(3.5, 4, 13, 9.5), 1.5));
    p.drawLine(QPointF(1, 16), QPointF(19, 16));
  } else if (name == u"wifi.slash") {
    for (int i = 0; i < 3; ++i) {
      const qreal r = 3 + i * 3.2;
      p.drawArc(QRectF(10 - r, 15 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    p.drawLine(QPointF(3.5, 3.5), QPointF(16.5, 16.5));
  } else if (name == u"magnifyingglass") {
    p.drawEllipse(QPointF(8.5, 8.5), 5.5, 5.5);
    p.drawLine(QPointF(12.5, 12.5), QPointF(17.5, 17.5));
  } else if (name == u"checkmark") {
    p.drawPolyline(QList<QPointF>{{3.5, 10.5}, {8, 15}, {16.5, 5}});
  } else if (name == u"chevron.right") {
    p.drawPolyline(QList<QPointF>{{7.5, 4}, {13.5, 10}, {7.5, 16}});
  } else if (name == u"apple.logo") {
    // The operating system's own model: a plain chip with a spark.
    p.drawPath(continuousRoundedRect(QRectF(3, 3, 14, 14), 4));
    QPainterPath spark;
    spark.moveTo(10, 5.5);
    spark.quadTo(10.6, 9.4, 14.5, 10);
    spark.quadTo(10.6, 10.6, 10, 14.5);
    spark.quadTo(9.4, 10.6, 5.5, 10);
    spark.quadTo(9.4, 9.4, 10, 5.5);
    p.fillPath(spark, color);
  } else {
    p.setBrush(color);
    p.drawEllipse(QPointF(10, 10), 2, 2);
  }
  p.restore();
}

SymbolView::SymbolView(const QString& name, QSize size, QColor color, QWidget* parent)
    : QWidget(parent), name_(name), color_(color) {
  setFixedSize(size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSymbol(p, QRectF(rect()), name_, color_);
}

}  // namespace quen
