#include "overlay/GhostOverlay.h"

#include "overlay/DraftCardView.h"
#include "overlay/GhostLine.h"
#include "overlay/OverlayView.h"
#include "overlay/SourceIcons.h"
#include "settings/styles/KeyCap.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QHBoxLayout>
#include <gtest/gtest.h>

namespace quen {
namespace {

// One 1000 x 800 screen whose work area leaves out a 30-point panel at the
// top and a 40-point dock at the bottom (bottom-left coordinates).
const ScreenArea mainScreen{QRectF(0, 0, 1000, 800), QRectF(0, 40, 1000, 730)};
const ScreenArea rightScreen{QRectF(1000, 0, 800, 600), QRectF(1000, 0, 800, 600)};

TEST(PlaceCard, KeepsTheCardNextToTheCaretAndInsideTheWorkArea) {
  const QSizeF card(200, 60);
  struct Case {
    const char* what;
    std::optional<QRectF> caret, field;
    std::vector<ScreenArea> screens;
    std::optional<QPointF> at;
  };
  const std::vector<Case> cases{
      {"below the caret, text at its x", QRectF(300, 400, 2, 18), std::nullopt, {mainScreen}, QPointF(290, 336)},
      {"under the field without a caret", std::nullopt, QRectF(100, 300, 400, 30), {mainScreen}, QPointF(106, 236)},
      {"flipped above near the bottom", QRectF(300, 80, 2, 18), std::nullopt, {mainScreen}, QPointF(290, 102)},
      {"neither fits: below, pushed up", QRectF(300, 80, 2, 18), std::nullopt,
       {{QRectF(0, 0, 1000, 140), QRectF(0, 40, 1000, 100)}}, QPointF(290, 44)},
      {"right edge: 4 points inside", QRectF(990, 400, 2, 18), std::nullopt, {mainScreen}, QPointF(796, 336)},
      {"on the second screen", QRectF(1500, 300, 2, 18), std::nullopt, {mainScreen, rightScreen},
       QPointF(1490, 236)},
      {"centre off-screen, overlapping the second", QRectF(1700, 590, 200, 20), std::nullopt,
       {mainScreen, rightScreen}, QPointF(1596, 526)},
      {"no screen: unbounded", QRectF(300, -500, 2, 18), std::nullopt, {}, QPointF(290, -564)},
      {"nothing to anchor to", std::nullopt, std::nullopt, {mainScreen}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto at = placeCard(card, c.caret, c.field, c.screens);
    ASSERT_EQ(at.has_value(), c.at.has_value());
    if (at) {
      EXPECT_DOUBLE_EQ(at->x(), c.at->x());
      EXPECT_DOUBLE_EQ(at->y(), c.at->y());
    }
  }
}

TEST(ScreenFlip, TurnsBottomLeftIntoTopLeftAndBack) {
  const ScreenFlip flip(800);
  EXPECT_EQ(flip.toQt(QRectF(10, 700, 50, 20)), QRectF(10, 80, 50, 20));
  EXPECT_EQ(flip.fromQt(flip.toQt(QRectF(3, 4, 5, 6))), QRectF(3, 4, 5, 6));
}

class GhostOverlayTest : public ::testing::Test {
 protected:
  GhostOverlayTest() {
    overlay.setScreens([] { return std::vector<ScreenArea>{mainScreen}; });
  }
  GhostOverlay overlay{FloatingPanel::Mode::translucent};
};

TEST_F(GhostOverlayTest, ShowsTheContentAtTheCaretAndHidesWithoutRectangles) {
  const QRectF caret(300, 400, 2, 18);
  overlay.show(OverlayContent::ghost(QStringLiteral("see you tomorrow"),
                                     {{ContextSource::Kind::calendar, "Standup", ""}}),
               caret, QRectF(100, 380, 600, 60));
  ASSERT_TRUE(overlay.isShown());
  const QSize fitting = overlay.host().sizeHint();
  const CardWidget* chip = overlay.host().card();
  ASSERT_NE(dynamic_cast<const GhostLine*>(chip), nullptr);
  EXPECT_EQ(fitting, chip->sizeHint() + QSize(48, 48));
  // The panel holds the card plus its 24-point margin; the card's top is 4
  // points under the caret and its text starts at the caret's x.
  const QRectF frame = overlay.panel().frame();
  EXPECT_EQ(frame.size(), QSizeF(fitting));
  EXPECT_DOUBLE_EQ(frame.left() + 24, 290);
  EXPECT_DOUBLE_EQ(frame.top() + 24 + chip->sizeHint().height(), 396);
  expectFits(overlay.panel(), "overlay-ghost");
  savePicture(overlay.panel().snapshot(), "overlay-ghost");

  overlay.show(OverlayContent::hint(), std::nullopt, std::nullopt);
  EXPECT_FALSE(overlay.isShown());
  EXPECT_EQ(overlay.content(), OverlayContent::hint());

  overlay.show(OverlayContent::draft(QStringLiteral("Thanks, that works for me."),
                                     OverlayContent::alternativeLabelFor(1, 3)),
               caret, std::nullopt);
  EXPECT_TRUE(overlay.isShown());
  const auto* card = dynamic_cast<const DraftCardView*>(overlay.host().card());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->kind(), DraftCardKind::draft);
  EXPECT_EQ(card->findChildren<KeyCap*>().back()->label(), QStringLiteral("Alt↑↓ 2/3"));
  expectFits(overlay.panel(), "overlay-draft");
  savePicture(overlay.panel().snapshot(), "overlay-draft");

  overlay.hide();
  EXPECT_FALSE(overlay.isShown());
}

TEST_F(GhostOverlayTest, GhostLineWrapsLongTextInTwoLinesAndShowsNoIconsWithoutSources) {
  QString text;
  for (int i = 0; i < 12; ++i) text += QStringLiteral("and then some more words ");
  overlay.show(OverlayContent::ghost(text), QRectF(300, 400, 2, 18), std::nullopt);
  const auto* chip = dynamic_cast<const GhostLine*>(overlay.host().card());
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->textBlock().sizeHint().width(), 420);
  EXPECT_EQ(chip->textBlock().lineCount(), 2);
  EXPECT_TRUE(chip->textBlock().lines().back().endsWith(u'…'));
  EXPECT_TRUE(chip->findChildren<SourceIcons*>().isEmpty());
  // The "Tab" key cap follows the text directly.
  auto* row = qobject_cast<QHBoxLayout*>(chip->layout());
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->count(), 2);
  EXPECT_EQ(qobject_cast<KeyCap*>(row->itemAt(1)->widget())->label(), QStringLiteral("Tab"));
  expectFits(overlay.panel(), "overlay-ghost-long", {.allowElision = true});
  savePicture(overlay.panel().snapshot(), "overlay-ghost-long");
}

TEST(GhostOverlayShaped, CutsTheWindowToTheCardWithoutItsShadows) {
  GhostOverlay overlay(FloatingPanel::Mode::shaped);
  overlay.setScreens([] { return std::vector<ScreenArea>{mainScreen}; });
  overlay.show(OverlayContent::notice(QStringLiteral("Paused in this app")), QRectF(300, 400, 2, 18),
               std::nullopt);
  const QRegion mask = overlay.panel().shape();
  const QRect card = overlay.host().card()->geometry();
  EXPECT_TRUE(mask.contains(card.center()));
  EXPECT_FALSE(mask.contains(QPoint(card.center().x(), card.bottom() + 8)));  // shadow only
  EXPECT_FALSE(mask.contains(QPoint(2, 2)));
  expectFits(overlay.panel(), "overlay-notice-shaped");
  savePicture(overlay.panel().snapshot(), "overlay-notice-shaped");
}

TEST(OverlayContent, LabelsAndGhostTextAsTheControllerPassesThem) {
  EXPECT_EQ(OverlayContent::alternativeLabelFor(0, 1), QString());
  EXPECT_EQ(OverlayContent::alternativeLabelFor(0, 3), QStringLiteral("Alt↑↓ 1/3"));
  EXPECT_EQ(OverlayContent::ghostText(QStringLiteral("Best,\nSam")), QStringLiteral("Best, ⏎ Sam"));
  EXPECT_NE(OverlayContent::ghost("a", {{ContextSource::Kind::window, "x", ""}}), OverlayContent::ghost("a"));
  EXPECT_EQ(OverlayContent::loading(), OverlayContent::loading());
}

}  // namespace
}  // namespace quen
