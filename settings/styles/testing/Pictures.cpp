#include "settings/styles/testing/Pictures.h"

#include <QDir>
#include <QPainter>
#include <QWidget>

namespace quen {

QImage renderWidget(QWidget& widget) {
  widget.ensurePolished();
  if (widget.size().isEmpty()) widget.adjustSize();
  const qreal dpr = 2;  // sharp enough to judge edges and text
  QImage image(widget.size() * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

QImage renderOn(QWidget& widget, const QColor& backdrop) {
  const QImage top = renderWidget(widget);
  QImage image(top.size(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(top.devicePixelRatio());
  image.fill(backdrop);
  QPainter p(&image);
  p.drawImage(QPointF(0, 0), top);
  return image;
}

QString savePicture(const QImage& image, const QString& name) {
  const QString folder = QStringLiteral(QUEN_PICTURES_DIR);
  if (!QDir().mkpath(folder)) return {};
  // Runs at another scale factor keep their own pictures: name@1.25.png.
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
  const QString suffix = scale.isEmpty() || scale == QStringLiteral("1") ? QString() : u'@' + scale;
  const QString path = folder + u'/' + name + suffix + QStringLiteral(".png");
  return image.save(path) ? path : QString();
}

}  // namespace quen
