#include "overlay/OverlayView.h"

#include "overlay/DraftCardView.h"
#include "overlay/GhostLine.h"
#include "settings/styles/Shapes.h"

#include <QPainter>

#include <cmath>

namespace quen {
namespace {

CardWidget* makeCard(const OverlayContent& c, QWidget* parent) {
  switch (c.kind) {
    case OverlayContent::Kind::ghost: return new GhostLine(c.text, c.sources, parent);
    case OverlayContent::Kind::draft:
      return new DraftCardView(DraftCardKind::draft, c.text, c.alternativeLabel, c.sources, parent);
    case OverlayContent::Kind::notice: return new DraftCardView(DraftCardKind::notice, c.text, {}, {}, parent);
    case OverlayContent::Kind::hint: return new DraftCardView(DraftCardKind::hint, {}, {}, {}, parent);
    case OverlayContent::Kind::loading: return new DraftCardView(DraftCardKind::loading, {}, {}, {}, parent);
  }
  return new DraftCardView(DraftCardKind::hint, {}, {}, {}, parent);
}

}  // namespace

OverlayView::OverlayView(const OverlayContent& content, qreal margin, QWidget* parent)
    : QWidget(parent), margin_(margin) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setContent(content);
}

void OverlayView::setContent(const OverlayContent& content) {
  content_ = content;
  delete card_;
  card_ = makeCard(content, this);
  card_->adjustSize();
  const int m = static_cast<int>(std::lround(margin_));
  card_->move(m, m);
  card_->show();
  resize(sizeHint());
  update();
}

QSize OverlayView::sizeHint() const {
  const int m = static_cast<int>(std::lround(margin_));
  return card_ ? card_->sizeHint() + QSize(2 * m, 2 * m) : QSize(2 * m, 2 * m);
}

void OverlayView::paintEvent(QPaintEvent*) {
  if (!card_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = card_->cardShape().translated(card_->pos());
  for (const CardShadow& s : card_->shadows()) paintShadow(p, shape, s.color, s.radius, s.offset);
}

}  // namespace quen
