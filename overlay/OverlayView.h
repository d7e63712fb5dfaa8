#pragma once
// The ghost overlay's content: the view for one `OverlayContent` (a ghost
// line or a draft card) at its ideal size, padded by a margin on every side
// into which its shadows fall. Main thread only.

#include "overlay/OverlayContent.h"

#include <QWidget>

namespace quen {

class CardWidget;

class OverlayView : public QWidget {
  Q_OBJECT
 public:
  explicit OverlayView(const OverlayContent& content = OverlayContent::hint(), qreal margin = defaultMargin,
                       QWidget* parent = nullptr);

  const OverlayContent& content() const { return content_; }
  qreal margin() const { return margin_; }
  // Replaces the content's view; the size follows it.
  void setContent(const OverlayContent& content);
  CardWidget* card() const { return card_; }

  // The card's size plus the margin on each side.
  QSize sizeHint() const override;

  static constexpr qreal defaultMargin = 24;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  OverlayContent content_;
  qreal margin_;
  CardWidget* card_ = nullptr;
};

}  // namespace quen
