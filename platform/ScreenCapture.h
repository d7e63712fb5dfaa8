#pragma once
// Pictures of other applications' windows and the text recognised in them.
// The real layer lists windows through EWMH, takes their image from the X
// server (through a compositing manager's pixmap when one runs) and reads it
// with tesseract; platform/sim/ is set by tests.
//
// Window frames here have the origin at the top left of the first screen,
// y pointing down (X11's own screen space, one point per pixel).

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace quen {

struct CapturableWindow {
  quint64 window = 0;
  qint32 pid = 0;  // 0 when the window names none
  QString title;
  // 0 for ordinary application windows and dialogs; 1 for panels, docks,
  // menus, tooltips, notifications and other windows above them.
  int layer = 0;
  QRectF frame;
  friend bool operator==(const CapturableWindow&, const CapturableWindow&) = default;
};

// 32-bit pixels 0xAARRGGBB (QImage::Format_RGB32 / ARGB32 layout), rows of
// `bytesPerLine` bytes.
struct WindowImage {
  quint64 window = 0;
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
  QByteArray pixels;
  bool isNull() const { return width <= 0 || height <= 0; }
};

// One recognised line: its best reading and its box in the image,
// normalised to 0..1 with the origin at the bottom left.
struct TextObservation {
  QString text;
  QRectF box;
  friend bool operator==(const TextObservation&, const TextObservation&) = default;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The windows on screen, front to back. Main thread.
  virtual std::vector<CapturableWindow> windows() = 0;
  // Height of the first screen; 0 when there is none. Main thread.
  virtual double firstScreenHeight() = 0;
  // The window's image at its pixel size, without the pointer; absent when
  // it cannot be taken (window gone, unmapped, no display). Main thread.
  virtual std::optional<WindowImage> capture(const CapturableWindow& window) = 0;
  // The lines of text in `image`, in the recogniser's order; `accurate`
  // asks for the slower careful reading with language correction. Empty
  // on failure. Any thread.
  virtual std::vector<TextObservation> recognise(const WindowImage& image, bool accurate) = 0;
};

}  // namespace quen
