#include "onboarding/art/KeyTopPaint.h"

#include "onboarding/art/Tints.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quen {

QSizeF keyTopSize(const QString& label, bool wide) {
  const QFontMetricsF fm(uiFont(12, QFont::DemiBold));
  return {fm.horizontalAdvance(label) + 2 * (wide ? 16 : 10), 26};
}

void paintKeyTop(QPainter& p, QPointF at, const QString& label, bool wide, qreal lit) {
  const QSizeF size = keyTopSize(label, wide);
  const QRectF box(at + QPointF(0, lit), size);
  const QPainterPath shape = continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QColor shadow(0, 0, 0);
  shadow.setAlphaF(0.08f * static_cast<float>(1 - lit));
  p.fillPath(shape.translated(0, 1.5), shadow);
  p.fillPath(shape, tint::mix(QColor::fromRgbF(0.965f, 0.965f, 0.965f), Palette::ink(), lit));
  QColor outline(0, 0, 0);
  outline.setAlphaF(0.12f * static_cast<float>(1 - lit));
  p.strokePath(shape, QPen(outline, 1));
  p.setPen(tint::mix(Palette::ink(), Palette::paper(), lit));
  p.setFont(uiFont(12, QFont::DemiBold));
  p.drawText(box, Qt::AlignCenter, label);
  p.restore();
}

}  // namespace quen
