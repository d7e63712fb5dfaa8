#include "overlay/GhostOverlay.h"

#include "core/MainThread.h"
#include "overlay/OverlayView.h"

namespace quen {

GhostOverlay::GhostOverlay(std::optional<FloatingPanel::Mode> mode)
    : panel_(mode), host_(new OverlayView(OverlayContent::hint(), OverlayView::defaultMargin, &panel_)),
      screens_(currentScreens) {}

GhostOverlay::~GhostOverlay() = default;

const OverlayContent& GhostOverlay::content() const { return host_->content(); }

void GhostOverlay::setScreens(std::function<std::vector<ScreenArea>()> screens) {
  screens_ = screens ? std::move(screens) : std::function<std::vector<ScreenArea>()>(currentScreens);
}

void GhostOverlay::show(const OverlayContent& content, const std::optional<QRectF>& caretRect,
                        const std::optional<QRectF>& fieldRect) {
  QUEN_ASSERT_MAIN_THREAD();
  host_->setContent(content);
  const QSize fitting = host_->sizeHint();
  const qreal m = host_->margin();
  const QSizeF card(fitting.width() - 2 * m, fitting.height() - 2 * m);
  const std::optional<QPointF> at = placeCard(card, caretRect, fieldRect, screens_());
  if (!at) {
    panel_.orderOut();
    return;
  }
  host_->resize(fitting);
  panel_.setFrame(QRectF(at->x() - m, at->y() - m, fitting.width(), fitting.height()));
  panel_.orderFront();
}

}  // namespace quen
