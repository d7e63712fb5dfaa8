#include "suggest/SuggestionDisplay.h"

namespace quen {
namespace {

class NoDisplay : public SuggestionDisplay {
 public:
  void showCard(const Card&, const std::optional<QRectF>&, const std::optional<QRectF>&) override {}
  void hideCard() override {}
  bool showInline(const InlineGhost&) override { return false; }
  QRectF inlineFrame() const override { return {}; }
  void hideInline() override {}
  void sampleBackground(qint32, const std::optional<QRectF>&, std::function<void(Darkness)> done) override {
    done({false, QStringLiteral("no display")});
  }
};

}  // namespace

SuggestionDisplay& SuggestionDisplay::none() {
  static NoDisplay display;
  return display;
}

}  // namespace quen
