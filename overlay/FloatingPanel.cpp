#include "overlay/FloatingPanel.h"

#include "core/MainThread.h"
#include "overlay/ScreenGeometry.h"
#include "platform/linux/Compositing.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace quen {
namespace {

FloatingPanel::Mode pickMode() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return FloatingPanel::Mode::translucent;
  return compositingManagerRunning() ? FloatingPanel::Mode::translucent : FloatingPanel::Mode::shaped;
}

}  // namespace

FloatingPanel::FloatingPanel(std::optional<Mode> mode)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint),
      mode_(mode.value_or(pickMode())) {
  QUEN_ASSERT_MAIN_THREAD();
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  if (mode_ == Mode::translucent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  setGeometry(0, 0, 10, 10);
}

void FloatingPanel::setFrame(const QRectF& bottomLeft) {
  const QRectF r = ScreenFlip::current().toQt(bottomLeft);
  setGeometry(QRect(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())),
                    static_cast<int>(std::ceil(r.width())), static_cast<int>(std::ceil(r.height()))));
  updateShape();
  update();
}

QRectF FloatingPanel::frame() const { return ScreenFlip::current().fromQt(QRectF(geometry())); }

void FloatingPanel::orderFront() {
  show();
  raise();
  updateShape();  // hidden children draw nothing, so only now
}

void FloatingPanel::orderOut() { hide(); }

QImage FloatingPanel::snapshot() const {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const_cast<FloatingPanel*>(this)->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateShape();
}

void FloatingPanel::updateShape() {
  if (mode_ != Mode::shaped || size().isEmpty() || shaping_) return;
  shaping_ = true;  // drawing the content may resize it, which lands here again
  clearMask();  // drawing is clipped to the mask in force
  QImage image = snapshot().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      line[x] = qAlpha(line[x]) >= shapeThreshold ? qRgba(0, 0, 0, 255) : qRgba(0, 0, 0, 0);
  }
  shape_ = QRegion(QBitmap::fromImage(image.createAlphaMask()));
  setMask(shape_);
  shaping_ = false;
}

}  // namespace quen
