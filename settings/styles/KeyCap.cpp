#include "settings/styles/KeyCap.h"

#include "settings/styles/Palette.h"
#include "settings/styles/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quen {

KeyCap::KeyCap(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
  setFont(uiFont(fontSize, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
}

void KeyCap::setLabel(const QString& label) {
  if (label == label_) return;
  label_ = label;
  setAccessibleName(label);
  updateGeometry();
  update();
  emit labelChanged();
}

QColor KeyCap::fill() { return QColor(242, 242, 244); }
QColor KeyCap::stroke() { return QColor(0, 0, 0, qRound(0.12 * 255)); }

QSizeF KeyCap::exactSize() const {
  const QFontMetricsF fm(font());
  return {fm.horizontalAdvance(label_) + 2 * paddingX, fm.height() + 2 * paddingY};
}

QSize KeyCap::sizeHint() const {
  const QSizeF s = exactSize();
  return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

void KeyCap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = continuousRoundedRect(box, radius);
  p.fillPath(shape, fill());
  p.setPen(QPen(stroke(), 1));
  p.drawPath(shape);
  p.setPen(Palette::ink());
  p.setFont(font());
  p.drawText(QRectF(rect()), Qt::AlignCenter, label_);
}

}  // namespace quen
