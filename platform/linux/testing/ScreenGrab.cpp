#include "platform/linux/testing/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quen {

QImage grabScreen() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return {};
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes attributes;
  XGetWindowAttributes(dpy, root, &attributes);
  XImage* image = XGetImage(dpy, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  QImage out;
  if (image) {
    out = QImage(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < attributes.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        line[x] = qRgb(static_cast<int>((p & image->red_mask) >> 16), static_cast<int>((p & image->green_mask) >> 8),
                       static_cast<int>(p & image->blue_mask));
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(dpy);
  return out;
}

}  // namespace quen
