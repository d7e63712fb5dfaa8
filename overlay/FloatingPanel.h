#pragma once
// A floating window for suggestion display: frameless, above other
// windows, never focused, click-through, unmanaged by the window manager
// (so it also sits above full-screen windows and on every desktop). With a
// compositing manager it is translucent; without one its shape is cut to
// the opaque pixels of its content (a window with alpha would show black
// where it should be clear). Frames are in bottom-left coordinates.
// Main thread only.

#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <optional>

namespace quen {

class FloatingPanel : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { translucent, shaped };

  // Without a mode, picks translucent when a compositing manager runs (or
  // on a platform other than X11) and shaped otherwise.
  explicit FloatingPanel(std::optional<Mode> mode = std::nullopt);

  Mode mode() const { return mode_; }
  // Moves and resizes at once, redrawing.
  void setFrame(const QRectF& bottomLeft);
  QRectF frame() const;
  void orderFront();
  void orderOut();
  bool isFront() const { return isVisible(); }

  // The content as drawn, on a clear background: for tests and pictures.
  QImage snapshot() const;

  // In shaped mode, the part of the window that shows (empty otherwise).
  QRegion shape() const { return shape_; }

  // Alpha at or above which a pixel is part of the shaped window.
  static constexpr int shapeThreshold = 96;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateShape();

  Mode mode_;
  bool shaping_ = false;
  QRegion shape_;
};

}  // namespace quen
