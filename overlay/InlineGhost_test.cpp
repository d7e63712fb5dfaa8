#include "overlay/InlineGhost.h"

#include "overlay/ScreenGeometry.h"
#include "settings/styles/Palette.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <gtest/gtest.h>

#include <chrono>

namespace quen {
namespace {

using namespace std::chrono_literals;

const QString suggestion = QStringLiteral(" before the meeting tomorrow");

class InlineGhostTest : public ::testing::Test {
 protected:
  ManualClock clock;
  InlineGhost ghost{FloatingPanel::Mode::translucent, clock};

  bool show(const QString& text, const QRectF& caret, std::optional<QRectF> field = std::nullopt,
            std::optional<double> lineLeft = std::nullopt, std::optional<QFont> font = std::nullopt,
            std::optional<QColor> color = std::nullopt, bool dark = false, bool web = false, bool blank = true) {
    return ghost.showAtCaret(text, field, lineLeft, font, caret, color, dark, web, blank);
  }
};

TEST_F(InlineGhostTest, RefusesCaretsOutsideEightToOneHundredTwentyPoints) {
  struct Case {
    qreal height;
    bool shown;
  };
  for (const Case c : {Case{7.9, false}, Case{8, true}, Case{120, true}, Case{121, false}}) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(show(suggestion, QRectF(200, 300, 1, c.height)), c.shown);
  }
  // A refusal keeps the last frame.
  const QRectF kept = ghost.lastFrame();
  EXPECT_FALSE(show(suggestion, QRectF(50, 50, 1, 200)));
  EXPECT_EQ(ghost.lastFrame(), kept);
}

TEST_F(InlineGhostTest, MatchesTheCaretHeightWithoutAFieldFont) {
  struct Case {
    qreal caret;
    qreal size;
  };
  for (const Case c : {Case{22, 18}, Case{10, 10}, Case{40, 28}}) {
    SCOPED_TRACE(c.caret);
    ASSERT_TRUE(show(suggestion, QRectF(200, 300, 1, c.caret)));
    const QFont used = ghost.textView().textFont();
    const QFont want = uiFont(c.size);
    const qreal L = QFontMetricsF(want).ascent() + QFontMetricsF(want).descent();
    if (L > 1.05 * c.caret)
      EXPECT_NEAR(QFontMetricsF(used).ascent() + QFontMetricsF(used).descent(), c.caret, 1.5);
    else
      EXPECT_DOUBLE_EQ(used.pointSizeF(), want.pointSizeF());
  }
  // A field font far taller than the caret is scaled to the caret height.
  QFont big = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  big.setPointSizeF(40);
  ASSERT_TRUE(show(suggestion, QRectF(200, 300, 1, 20), std::nullopt, std::nullopt, big));
  const QFontMetricsF fm(ghost.textView().textFont());
  EXPECT_NEAR(fm.ascent() + fm.descent(), 20, 1.5);
}

TEST_F(InlineGhostTest, LineBoxFollowsTheFieldOrTheCaret) {
  // No field, no line edge: starts at the caret, 420 wide, up to 4 lines.
  QString longText;
  for (int i = 0; i < 30; ++i) longText += QStringLiteral(" more words here");
  const QRectF caret(200, 300, 1, 20);
  ASSERT_TRUE(show(longText, caret));
  EXPECT_EQ(ghost.lastFrame(), QRectF(200, 320 - 4 * 20, 420, 4 * 20));
  EXPECT_EQ(ghost.textView().lines().size(), 4u);
  EXPECT_EQ(ghost.textView().lines().front().x, 0);
  EXPECT_TRUE(ghost.textView().lines().back().text.endsWith(u'…'));

  // Text after the caret: one line, cut at the tail.
  ASSERT_TRUE(show(longText, caret, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, false));
  EXPECT_EQ(ghost.textView().lines().size(), 1u);
  EXPECT_TRUE(ghost.textView().lines().front().text.endsWith(u'…'));

  // A field: the box runs from 8 inside its left edge to 8 inside its
  // right; the first line is indented to the caret; two lines fit below.
  const QRectF field(100, 270, 500, 50);
  ASSERT_TRUE(show(longText, caret, field));
  EXPECT_EQ(ghost.lastFrame(), QRectF(108, 280, 484, 40));
  EXPECT_EQ(ghost.textView().lines().front().x, 92);
  EXPECT_EQ(ghost.textView().lines().at(1).x, 0);

  // The caret left of the given line edge is refused.
  EXPECT_FALSE(show(suggestion, caret, field, 250.0));
  // An empty suggestion has nothing to draw; line breaks become spaces.
  EXPECT_FALSE(show(QString(), caret));
  ASSERT_TRUE(show(QStringLiteral("Best,\nSam"), caret));
  EXPECT_EQ(ghost.textView().lines().front().text, QStringLiteral("Best, Sam"));
}

TEST_F(InlineGhostTest, FadesTheFieldColourOrFallsBackByDarkness) {
  const QRectF caret(200, 300, 1, 20);
  struct Case {
    const char* what;
    std::optional<QColor> color;
    bool dark;
    QColor expected;
  };
  const std::vector<Case> cases{
      {"field colour", QColor(200, 0, 0), false, QColor(200, 0, 0, 107)},
      {"colour without an sRGB form, light", QColor(), false, QColor(0, 0, 0, 107)},
      {"colour without an sRGB form, dark", QColor(), true, QColor(255, 255, 255, 107)},
      {"no colour, light", std::nullopt, false, QColor(0, 0, 0, 107)},
      {"no colour, dark", std::nullopt, true, QColor(255, 255, 255, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(show(suggestion, caret, std::nullopt, std::nullopt, std::nullopt, c.color, c.dark));
    EXPECT_EQ(ghost.textView().color().rgba(), c.expected.rgba());
  }
}

TEST_F(InlineGhostTest, PutsTheBaselineOnTheDescenderOrCentresWebLines) {
  const QRectF caret(200, 300, 1, 30);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(16);
  const QFontMetricsF fm(font);
  ASSERT_TRUE(show(suggestion, caret, std::nullopt, std::nullopt, font));
  EXPECT_DOUBLE_EQ(ghost.textView().baseline(), 30 - fm.descent());
  ASSERT_TRUE(show(suggestion, caret, std::nullopt, std::nullopt, font, std::nullopt, false, true));
  const qreal L = fm.ascent() + fm.descent();
  EXPECT_DOUBLE_EQ(ghost.textView().baseline(), (30 - L) * 0.5 + fm.ascent());
}

TEST_F(InlineGhostTest, DrawsOverAFieldAsAPersonSeesIt) {
  QLineEdit field;
  field.setText(QStringLiteral("Please send me the slides"));
  field.resize(420, 34);
  field.setCursorPosition(static_cast<int>(field.text().size()));
  const QImage fieldImage = renderWidget(field);
  const QRect caretInField = field.inputMethodQuery(Qt::ImCursorRectangle).toRect();
  // Place the field at (100, 500) top-left on a desktop of known height.
  const ScreenFlip flip = ScreenFlip::current();
  const QRectF caretTop(100 + caretInField.center().x(), 500 + caretInField.top(), 1, caretInField.height());
  ASSERT_TRUE(ghost.showAtCaret(suggestion, flip.fromQt(QRectF(100, 500, 420, 34)), std::nullopt, field.font(),
                                flip.fromQt(caretTop), std::nullopt, false, false, true));
  const QRectF panel = flip.toQt(ghost.lastFrame());
  QImage picture(fieldImage.size(), QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(fieldImage.devicePixelRatio());
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.drawImage(QPointF(0, 0), fieldImage);
  p.drawImage(panel.topLeft() - QPointF(100, 500), renderWidget(ghost.panel()));
  p.end();
  expectFits(ghost.panel(), "inline-ghost-field");
  EXPECT_FALSE(savePicture(picture, "inline-ghost-field").isEmpty());
}

class DarknessTest : public ::testing::Test {
 protected:
  DarknessTest() {
    ghost.setCaptureAllowed([this] { return allowed; });
    ghost.setScreenSample([this](const QRect& strip) -> std::optional<QImage> {
      strips.push_back(strip);
      QImage image(strip.size(), QImage::Format_RGB32);
      image.fill(QColor(30, 30, 30));
      return image;
    });
    ghost.setSystemDark([] { return false; });
  }
  InlineGhost::Darkness ask(qint32 pid, std::optional<QRectF> caret = QRectF(300, 400, 1, 20)) {
    auto future = ghost.ghostDarkness(pid, caret);
    EXPECT_TRUE(future.isFinished());
    return future.result();
  }

  ManualClock clock;
  InlineGhost ghost{FloatingPanel::Mode::translucent, clock};
  bool allowed = true;
  std::vector<QRect> strips;
};

TEST_F(DarknessTest, SamplesTheStripRightOfTheCaretAndCachesPerApp) {
  const InlineGhost::Darkness first = ask(41);
  EXPECT_TRUE(first.dark);
  EXPECT_EQ(first.how, QStringLiteral("screen, luminance 0.12"));
  ASSERT_EQ(strips.size(), 1u);
  const qreal height = ScreenFlip::current().desktopHeight();
  EXPECT_EQ(strips[0], QRect(303, static_cast<int>(height - 420), 80, 20));

  clock.advance(14s);
  EXPECT_EQ(ask(41).how, QStringLiteral("cached"));
  EXPECT_EQ(strips.size(), 1u);
  EXPECT_NE(ask(42).how, QStringLiteral("cached"));  // another app
  clock.advance(16s);
  EXPECT_NE(ask(42).how, QStringLiteral("cached"));  // expired
  EXPECT_EQ(strips.size(), 3u);
}

TEST_F(DarknessTest, WithoutPermissionOrCaretUsesTheSystemAppearanceAndCachesNothing) {
  allowed = false;
  EXPECT_EQ(ask(41).how, QStringLiteral("system appearance"));
  EXPECT_TRUE(strips.empty());
  allowed = true;
  EXPECT_EQ(ask(41, std::nullopt).how, QStringLiteral("system appearance"));
  EXPECT_TRUE(ask(41).how.startsWith(QStringLiteral("screen")));  // nothing was cached
}

TEST(MedianLuminance, TakesTheMiddleValueOfRec709Luma) {
  QImage image(3, 1, QImage::Format_RGB32);
  image.setPixelColor(0, 0, Qt::black);
  image.setPixelColor(1, 0, Qt::white);
  image.setPixelColor(2, 0, QColor(0, 255, 0));
  EXPECT_NEAR(*InlineGhost::medianLuminance(image), 0.7152, 1e-9);
  EXPECT_FALSE(InlineGhost::medianLuminance(QImage()));
}

}  // namespace
}  // namespace quen

namespace quen {
namespace {

TEST(InlineGhostShaped, MixesTheFadedColourWithTheAssumedBackground) {
  ManualClock clock;
  InlineGhost ghost(FloatingPanel::Mode::shaped, clock);
  const QRectF caret(200, 300, 1, 20);
  ASSERT_TRUE(ghost.showAtCaret(suggestion, std::nullopt, std::nullopt, std::nullopt, caret, std::nullopt, false,
                                false, true));
  const QColor light = ghost.textView().color();
  EXPECT_EQ(light.alpha(), 255);
  EXPECT_NEAR(light.red(), 148, 1);  // black at 42 % over white
  // The window shows only the glyphs.
  EXPECT_FALSE(ghost.panel().shape().isEmpty());
  EXPECT_LT(ghost.panel().shape().boundingRect().height(), 20 + 1);
  ASSERT_TRUE(ghost.showAtCaret(suggestion, std::nullopt, std::nullopt, std::nullopt, caret, std::nullopt, true,
                                false, true));
  EXPECT_GT(ghost.textView().color().red(), 128);  // white at 50 % over a dark field
}

}  // namespace
}  // namespace quen
