#include "platform/linux/X11IdleTime.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <memory>

namespace quen {

std::optional<double> secondsSinceLastInput() {
  std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
  if (!dpy) return std::nullopt;
  int event = 0, error = 0;
  if (!XScreenSaverQueryExtension(dpy.get(), &event, &error)) return std::nullopt;
  std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), XFree);
  if (!info || !XScreenSaverQueryInfo(dpy.get(), DefaultRootWindow(dpy.get()), info.get())) return std::nullopt;
  return double(info->idle) / 1000.0;
}

}  // namespace quen
