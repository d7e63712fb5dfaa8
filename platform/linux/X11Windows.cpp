#include "platform/linux/X11Windows.h"

#include <X11/Xlib.h>

namespace quen {

unsigned long toplevelOf(Display* dpy, unsigned long window) {
  Window current = window;
  while (true) {
    Window rootRet = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, current, &rootRet, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == rootRet || parent == 0) return current;
    current = parent;
  }
}

}  // namespace quen
