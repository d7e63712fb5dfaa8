#include "overlay/OverlayDisplay.h"

#include <QObject>

namespace quen {

OverlayDisplay::OverlayDisplay(std::optional<FloatingPanel::Mode> mode, Clock& clock)
    : overlay_(mode), inline_(mode, clock) {}

OverlayContent OverlayDisplay::contentFor(const Card& card) {
  switch (card.kind) {
    case Card::Kind::ghost: return OverlayContent::ghost(OverlayContent::ghostText(card.text), card.sources);
    case Card::Kind::draft:
      return OverlayContent::draft(card.text, OverlayContent::alternativeLabelFor(card.index, card.count),
                                   card.sources);
    case Card::Kind::notice: return OverlayContent::notice(card.text);
    case Card::Kind::hint: return OverlayContent::hint();
    case Card::Kind::loading: return OverlayContent::loading();
  }
  return OverlayContent::hint();
}

void OverlayDisplay::showCard(const Card& card, const std::optional<QRectF>& caretRect,
                              const std::optional<QRectF>& fieldRect) {
  overlay_.show(contentFor(card), caretRect, fieldRect);
}

void OverlayDisplay::hideCard() { overlay_.hide(); }

bool OverlayDisplay::showInline(const InlineGhost& g) {
  return inline_.showAtCaret(g.text, g.fieldRect, g.lineLeft, g.font, g.caretRect, g.textColor, g.dark, g.web,
                             g.atEnd);
}

QRectF OverlayDisplay::inlineFrame() const { return inline_.lastFrame(); }

void OverlayDisplay::hideInline() { inline_.hide(); }

void OverlayDisplay::sampleBackground(qint32 pid, const std::optional<QRectF>& caretRect,
                                      std::function<void(Darkness)> done) {
  inline_.ghostDarkness(pid, caretRect).then(&inline_.panel(), [done = std::move(done)](quen::InlineGhost::Darkness d) {
    done({d.dark, d.how});
  });
}

}  // namespace quen
