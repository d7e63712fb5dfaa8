#pragma once
// Window pictures on X11. The windows are the window manager's client list
// in stacking order (_NET_CLIENT_LIST_STACKING; without a window manager,
// the root's mapped children), front first; a window's layer comes from
// its EWMH type (normal and dialog windows, and windows of no type, are
// layer 0). The picture comes from the compositing manager's pixmap of the
// window when one runs, so covered parts are seen; else it is what the X
// server shows of the window, with off-screen parts left white. Text is
// read with tesseract. Opens its own display connection; main thread only,
// except `recognise`.

#include "platform/ScreenCapture.h"

#include <memory>

namespace quen {

class X11ScreenCapture : public ScreenCapture {
 public:
  X11ScreenCapture();
  ~X11ScreenCapture() override;

  bool isConnected() const;
  // Whether a window manager keeps the stacking list.
  bool windowManagerListsWindows();
  // Whether the last capture came from a compositing manager's pixmap.
  bool lastCaptureComposited() const;

  std::vector<CapturableWindow> windows() override;
  double firstScreenHeight() override;
  std::optional<WindowImage> capture(const CapturableWindow& window) override;
  std::vector<TextObservation> recognise(const WindowImage& image, bool accurate) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace quen
