#pragma once
// The one floating panel through which suggestions, hints, drafts and
// notices are shown next to the caret of another application's field. It
// keeps no state beyond its panel and content view: `show` renders what it
// is given and places it; `hide` orders the panel out. Rectangles are in
// bottom-left screen coordinates. Main thread only.

#include "overlay/FloatingPanel.h"
#include "overlay/OverlayContent.h"
#include "overlay/ScreenGeometry.h"

#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace quen {

class OverlayView;

class GhostOverlay {
 public:
  explicit GhostOverlay(std::optional<FloatingPanel::Mode> mode = std::nullopt);
  ~GhostOverlay();
  GhostOverlay(const GhostOverlay&) = delete;
  GhostOverlay& operator=(const GhostOverlay&) = delete;

  // Shows `content` under (or above) the caret, or under the field when
  // there is no caret; with neither, the panel is ordered out (the content
  // is still replaced).
  void show(const OverlayContent& content, const std::optional<QRectF>& caretRect,
            const std::optional<QRectF>& fieldRect);
  void hide() { panel_.orderOut(); }
  bool isShown() const { return panel_.isFront(); }

  FloatingPanel& panel() { return panel_; }
  const OverlayView& host() const { return *host_; }
  const OverlayContent& content() const;

  // The screens placement uses; defaults to Qt's (tests set their own).
  void setScreens(std::function<std::vector<ScreenArea>()> screens);

 private:
  FloatingPanel panel_;
  OverlayView* host_;
  std::function<std::vector<ScreenArea>()> screens_;
};

}  // namespace quen
