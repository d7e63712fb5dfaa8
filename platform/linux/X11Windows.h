#pragma once
// Walks of the X window tree that the workspace and the window pictures
// share. On the thread that uses the display.

typedef struct _XDisplay Display;  // as Xlib.h declares it; Xlib macros break Qt headers

namespace quen {

// The top-level window holding `window` (a child of the root: the window
// manager's frame where one reparents), `window` itself when it is one; 0
// when the tree cannot be read. Windows are X ids.
unsigned long toplevelOf(Display* dpy, unsigned long window);

}  // namespace quen
