#pragma once
// The suggested continuation drawn straight into the other application's
// line: the first line starts at the caret, further lines wrap back to the
// line's left edge, in the field's font (or a system font matched to the
// caret height) and a faded field colour. It declines when the caret
// geometry does not allow a faithful placement, and the caller shows the
// overlay's chip instead. Also decides whether the background behind the
// caret is dark, from a strip of the screen right of the caret.
// Rectangles are in bottom-left screen coordinates. Main thread only.

#include "core/Clock.h"
#include "overlay/FloatingPanel.h"

#include <QColor>
#include <QFont>
#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace quen {

class InlineGhostText;

class InlineGhost {
 public:
  struct Darkness {
    bool dark = false;
    QString how;  // "cached", "system appearance" or "screen, luminance 0.42"
  };
  // A strip of the screen in top-left desktop coordinates, or none.
  using ScreenSample = std::function<std::optional<QImage>(const QRect& topLeft)>;

  explicit InlineGhost(std::optional<FloatingPanel::Mode> mode = std::nullopt, Clock& clock = Clock::system());
  ~InlineGhost();
  InlineGhost(const InlineGhost&) = delete;
  InlineGhost& operator=(const InlineGhost&) = delete;

  // True when placed and shown (`lastFrame` holds the frame); false leaves
  // the panel and `lastFrame` as they were.
  bool showAtCaret(const QString& text, const std::optional<QRectF>& fieldRect, std::optional<double> lineLeft,
                   const std::optional<QFont>& textFont, const QRectF& caretRect,
                   const std::optional<QColor>& textColor, bool ghostDark, bool isWeb, bool blankAfterCaret);
  void hide() { panel_.orderOut(); }
  bool isShown() const { return panel_.isFront(); }
  QRectF lastFrame() const { return lastFrame_; }

  // Never fails; the result is ready when the returned future is.
  QFuture<Darkness> ghostDarkness(qint32 pid, const std::optional<QRectF>& caretRect);

  // The median Rec. 709 luma (0 to 1) of an image's pixels; none for an
  // empty image.
  static std::optional<double> medianLuminance(const QImage& image);

  // The user default that stands for the screen-capture permission.
  static QString screenCaptureKey();

  // Test seams: whether capture is allowed (defaults to the user default
  // above), how a strip is captured (defaults to a grab of the screen,
  // skipped while one of this program's windows covers the strip) and the
  // system appearance (defaults to the palette's window lightness).
  void setCaptureAllowed(std::function<bool()> allowed) { captureAllowed_ = std::move(allowed); }
  void setScreenSample(ScreenSample sample) { sample_ = std::move(sample); }
  void setSystemDark(std::function<bool()> dark) { systemDark_ = std::move(dark); }

  FloatingPanel& panel() { return panel_; }
  const InlineGhostText& textView() const { return *text_; }

  static constexpr double cacheSeconds = 15;

 private:
  struct Cached {
    qint32 pid;
    std::chrono::milliseconds at;
    bool dark;
  };

  FloatingPanel panel_;
  InlineGhostText* text_;
  QRectF lastFrame_;
  Clock& clock_;
  std::optional<Cached> cache_;
  std::function<bool()> captureAllowed_;
  ScreenSample sample_;
  std::function<bool()> systemDark_;
};

// The panel's text: lines at fixed height with the baseline set per line.
class InlineGhostText : public QWidget {
  Q_OBJECT
 public:
  struct Line {
    QString text;
    qreal x = 0;
  };
  using QWidget::QWidget;

  void setLines(std::vector<Line> lines, const QFont& font, const QColor& color, qreal lineHeight, qreal baseline);
  const std::vector<Line>& lines() const { return lines_; }
  QFont textFont() const { return font(); }
  QColor color() const { return color_; }
  qreal baseline() const { return baseline_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<Line> lines_;
  QColor color_;
  qreal lineHeight_ = 0;
  qreal baseline_ = 0;
};

}  // namespace quen
