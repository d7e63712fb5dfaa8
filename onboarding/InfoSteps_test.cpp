#include "onboarding/InfoSteps.h"

#include "onboarding/FoundersNote.h"
#include "onboarding/OnboardingControls.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/art/MenuBarIllustration.h"
#include "onboarding/testing/OnboardingFixture.h"
#include "platform/sim/SimMotionPreferences.h"
#include "records/UserDefaults.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <memory>

namespace quen {
namespace {

using Step = Onboarding::Step;

// What a tip row shows, left to right: key caps as their labels, "or"
// between combinations.
QStringList keysShown(QWidget& tip) {
  QList<QWidget*> items;
  for (QWidget* w : tip.findChildren<QWidget*>())
    if (qobject_cast<KeyTop*>(w) || (qobject_cast<QLabel*>(w) && w->objectName() != "tip.text")) items << w;
  std::sort(items.begin(), items.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
  QStringList out;
  for (QWidget* w : items)
    out << (qobject_cast<KeyTop*>(w) ? qobject_cast<KeyTop*>(w)->label() : qobject_cast<QLabel*>(w)->text());
  return out;
}

TEST(TipTest, ShowsOrOnlyBetweenCombinationsAndKeepsToOneLine) {
  struct Case {
    QList<QStringList> keys;
    QStringList shown;
  };
  const Case cases[] = {
      {{{"Tab"}}, {"Tab"}},
      {{{"Alt", "↑↓"}}, {"Alt", "↑↓"}},
      {{{"Tab"}, {"Alt", "→"}}, {"Tab", "or", "Alt", "→"}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QWidget> tip(makeTip(c.keys, "Apply the suggestion and keep on writing without looking up"));
    tip->resize(360, tip->sizeHint().height());
    tip->show();
    EXPECT_EQ(keysShown(*tip), c.shown);
    auto* text = tip->findChild<QLabel*>("tip.text");
    EXPECT_FALSE(text->wordWrap());
    EXPECT_LE(text->geometry().right(), tip->width());  // cut at the edge, not wrapped
  }
}

class DoneStepTest : public testing::OnboardingTest {
 protected:
  void SetUp() override {
    OnboardingTest::SetUp();
    setIllustrationView(Illustration::menuBar, [this](QWidget* parent) -> QWidget* {
      return new MenuBarIllustration({.clock = &clock, .reduceMotion = [] { return true; }}, parent);
    });
    setDefault("onboardingStep", static_cast<int>(Step::done));
    onboarding = std::make_unique<Onboarding>();
    onboarding->setServices({.makeWindow = [this](Onboarding& o) -> QWidget* {
                               return new OnboardingView(o, {.permissions = permissions.get(), .motion = &motion});
                             },
                             .permissions = permissions.get()});
  }
  void TearDown() override {
    onboarding.reset();
    setIllustrationView(Illustration::menuBar, {});
    OnboardingTest::TearDown();
  }
  OnboardingView& view() { return *static_cast<OnboardingView*>(onboarding->window()); }
  QWidget& step() { return *view().stepView(); }

  SimMotionPreferences motion;
  std::unique_ptr<Onboarding> onboarding;
};

TEST_F(DoneStepTest, SignsOffBesideItsButtonAndMovesOnWithoutFinishing) {
  onboarding->show();
  settle();
  QStringList keys;
  for (KeyTop* key : step().findChildren<KeyTop*>()) keys << key->label();
  EXPECT_EQ(keys, (QStringList{"Tab", "Alt", "↑↓"}));
  QStringList tips;
  for (QLabel* text : step().findChildren<QLabel*>("tip.text")) tips << text->text();
  EXPECT_EQ(tips, (QStringList{"Apply the suggestion", "See other suggestions"}));

  // The note comes first in the action area, centred on the button's line.
  auto* note = step().findChild<FoundersNote*>("onboarding.founders");
  auto* next = step().findChild<NextButton*>("onboarding.next");
  ASSERT_TRUE(note && next);
  EXPECT_EQ(next->text(), "One more thing");
  EXPECT_TRUE(note->isVisible());
  EXPECT_LT(note->geometry().right(), next->x());
  EXPECT_NEAR(note->geometry().center().y(), next->geometry().center().y(), 1);
  EXPECT_EQ(note->accessibleName(), FoundersNote::lines()[0] + ". " + FoundersNote::lines()[1] + " " +
                                        FoundersNote::lines()[2]);
  expectFits(view(), "onboarding-done-note");
  EXPECT_FALSE(savePicture(renderWidget(view()), "onboarding-done-note").isEmpty());

  QTest::keyClick(&view(), Qt::Key_Return);
  settle();
  EXPECT_EQ(onboarding->step(), Step::promise);
  EXPECT_FALSE(readBoolDefault("onboardingDone"));
  onboarding->back();
  settle();
  ASSERT_EQ(onboarding->step(), Step::done);
  EXPECT_TRUE(step().findChild<FoundersNote*>("onboarding.founders"));
  step().findChild<QAbstractButton*>("onboarding.back")->click();
  settle();
  EXPECT_EQ(onboarding->step(), Step::context);
}

}  // namespace
}  // namespace quen
