#pragma once
// Whether a compositing manager runs on the X display, so that windows
// with an alpha channel are blended with what lies below them.

namespace quen {

// True when the current screen's `_NET_WM_CM_S<n>` selection has an owner;
// false without one or without a display. Any thread.
bool compositingManagerRunning();

}  // namespace quen
