#include "settings/styles/AppMark.h"

#include <QPainter>

#include <algorithm>

namespace quen {

void paintAppMark(QPainter& p, const QRectF& box) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.topLeft());
  const qreal s = std::min(box.width(), box.height());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2b, 0x4c, 0x7e));
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(s * 0.30, s * 0.22, s * 0.08, s * 0.56));
  p.setBrush(QColor(255, 255, 255, 110));
  p.drawRoundedRect(QRectF(s * 0.46, s * 0.44, s * 0.32, s * 0.12), s * 0.05, s * 0.05);
  p.restore();
}

QPixmap appMarkPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  paintAppMark(p, QRectF(0, 0, size, size));
  return pixmap;
}

}  // namespace quen
