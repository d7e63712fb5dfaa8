#include "platform/linux/Compositing.h"

#include <X11/Xlib.h>

#include <string>

namespace quen {

bool compositingManagerRunning() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  const Atom selection = XInternAtom(dpy, name.c_str(), False);
  const bool owned = XGetSelectionOwner(dpy, selection) != None;
  XCloseDisplay(dpy);
  return owned;
}

}  // namespace quen
