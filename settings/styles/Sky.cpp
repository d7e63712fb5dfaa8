#include "settings/styles/Sky.h"

#include <QLinearGradient>
#include <QPainter>

namespace quen {

void paintSky(QPainter& painter, const QRectF& rect, QColor tintTop, QColor tintBottom) {
  QLinearGradient sky(rect.topLeft(), rect.bottomLeft());
  sky.setColorAt(0, QColor(176, 210, 238));
  sky.setColorAt(0.6, QColor(214, 232, 246));
  sky.setColorAt(1, QColor(240, 246, 251));
  painter.fillRect(rect, sky);
  if (tintTop.alpha() == 0 && tintBottom.alpha() == 0) return;
  QLinearGradient tint(rect.topLeft(), rect.bottomLeft());
  tint.setColorAt(0, tintTop);
  tint.setColorAt(1, tintBottom);
  painter.fillRect(rect, tint);
}

}  // namespace quen
