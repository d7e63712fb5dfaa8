#pragma once
// The controller's display on the desktop: the ghost overlay for cards and
// the inline ghost for text drawn in the other application's line, both
// made once and reused. Main thread only.

#include "overlay/GhostOverlay.h"
#include "overlay/InlineGhost.h"
#include "suggest/SuggestionDisplay.h"

namespace quen {

class OverlayDisplay : public SuggestionDisplay {
 public:
  explicit OverlayDisplay(std::optional<FloatingPanel::Mode> mode = std::nullopt, Clock& clock = Clock::system());

  void showCard(const Card& card, const std::optional<QRectF>& caretRect,
                const std::optional<QRectF>& fieldRect) override;
  void hideCard() override;
  bool showInline(const InlineGhost& ghost) override;
  QRectF inlineFrame() const override;
  void hideInline() override;
  void sampleBackground(qint32 pid, const std::optional<QRectF>& caretRect,
                        std::function<void(Darkness)> done) override;

  // The content a card is shown as.
  static OverlayContent contentFor(const Card& card);

  GhostOverlay& overlay() { return overlay_; }
  quen::InlineGhost& inlineGhost() { return inline_; }

 private:
  GhostOverlay overlay_;
  quen::InlineGhost inline_;
};

}  // namespace quen
