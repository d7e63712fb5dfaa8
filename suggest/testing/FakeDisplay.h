#pragma once
// A display for the controller's tests: it records what it is asked to
// show, declines or accepts inline ghosts as told, and answers the
// background sample at once (or when the test says).

#include "suggest/SuggestionDisplay.h"

#include <vector>

namespace quen::testing {

class FakeDisplay : public SuggestionDisplay {
 public:
  void showCard(const Card& card, const std::optional<QRectF>& caretRect, const std::optional<QRectF>&) override {
    cards.push_back(card);
    cardCaret = caretRect;
    cardShown = true;
  }
  void hideCard() override { cardShown = false; }
  bool showInline(const InlineGhost& ghost) override {
    inlineRequests.push_back(ghost);
    inlineShown = inlineFits;
    return inlineFits;
  }
  QRectF inlineFrame() const override { return QRectF(150, 505, 80, 20); }
  void hideInline() override { inlineShown = false; }
  void sampleBackground(qint32, const std::optional<QRectF>&, std::function<void(Darkness)> done) override {
    if (holdSample)
      heldSample = std::move(done);
    else
      done({false, "screen, luminance 0.93"});
  }

  std::vector<Card> cards;
  std::optional<QRectF> cardCaret;
  std::vector<InlineGhost> inlineRequests;
  bool cardShown = false;
  bool inlineShown = false;
  bool inlineFits = false;
  bool holdSample = false;
  std::function<void(Darkness)> heldSample;
};

}  // namespace quen::testing
