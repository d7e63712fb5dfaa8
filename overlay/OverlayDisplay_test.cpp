#include "overlay/OverlayDisplay.h"

#include "overlay/DraftCardView.h"
#include "overlay/GhostLine.h"
#include "overlay/OverlayView.h"
#include "settings/styles/KeyCap.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace quen {
namespace {

using Card = SuggestionDisplay::Card;

TEST(OverlayDisplay, TurnsTheControllersCardsIntoOverlayContent) {
  const std::vector<ContextSource> sources{{ContextSource::Kind::calendar, "Standup", ""}};
  struct Case {
    Card card;
    OverlayContent content;
  };
  const std::vector<Case> cases{
      {{Card::Kind::ghost, "Best,\nSam", 0, 0, sources}, OverlayContent::ghost("Best, ⏎ Sam", sources)},
      {{Card::Kind::draft, "Sounds good", 1, 3, sources}, OverlayContent::draft("Sounds good", "Alt↑↓ 2/3", sources)},
      {{Card::Kind::draft, "Sounds good", 0, 1, {}}, OverlayContent::draft("Sounds good", "")},
      {{Card::Kind::notice, "Paused in this app", 0, 0, {}}, OverlayContent::notice("Paused in this app")},
      {{Card::Kind::hint, "", 0, 0, {}}, OverlayContent::hint()},
      {{Card::Kind::loading, "", 0, 0, {}}, OverlayContent::loading()},
  };
  for (const Case& c : cases) EXPECT_EQ(OverlayDisplay::contentFor(c.card), c.content);
}

TEST(OverlayDisplay, ShowsAndHidesBothPanelsAndAnswersTheSampleOnTheMainThread) {
  OverlayDisplay display(FloatingPanel::Mode::translucent);
  display.overlay().setScreens([] { return std::vector<ScreenArea>{{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 800)}}; });
  const QRectF caret(300, 400, 2, 18);
  display.showCard({Card::Kind::hint, "", 0, 0, {}}, caret, std::nullopt);
  EXPECT_TRUE(display.overlay().isShown());
  display.hideCard();
  EXPECT_FALSE(display.overlay().isShown());

  SuggestionDisplay::InlineGhost g;
  g.text = QStringLiteral(" for the update");
  g.caretRect = caret;
  g.atEnd = true;
  ASSERT_TRUE(display.showInline(g));
  EXPECT_EQ(display.inlineFrame(), display.inlineGhost().lastFrame());
  display.hideInline();
  EXPECT_FALSE(display.inlineGhost().isShown());
  g.caretRect = QRectF(300, 400, 2, 4);  // too small to draw in
  EXPECT_FALSE(display.showInline(g));

  display.inlineGhost().setCaptureAllowed([] { return false; });
  display.inlineGhost().setSystemDark([] { return true; });
  std::optional<SuggestionDisplay::Darkness> answer;
  display.sampleBackground(7, caret, [&](SuggestionDisplay::Darkness d) { answer = d; });
  QCoreApplication::processEvents();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->dark);
  EXPECT_EQ(answer->how, QStringLiteral("system appearance"));
}

}  // namespace
}  // namespace quen
