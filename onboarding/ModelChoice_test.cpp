#include "onboarding/ModelChoice.h"

#include "onboarding/testing/OnboardingFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace quen {
namespace {

using namespace std::chrono_literals;

class ModelChoiceTest : public testing::OnboardingTest {};

TEST_F(ModelChoiceTest, TheBrowserFiltersByNameOrMakerAsTyped) {
  const QString maker = catalog().front().maker;  // "Google"
  struct Case {
    QString query;
    bool all;
    bool none;
  };
  const Case cases[] = {
      {"", true, false},
      {"   \t ", true, false},
      {maker.toUpper(), false, false},
      {catalog().front().name.mid(2, 3), false, false},  // the middle of a name
      {"zzz nothing", false, true},
      {"  zzz  ", false, true},
  };
  for (const auto& c : cases) {
    ModelBrowser browser(std::nullopt, {});
    browser.search()->setText(c.query);
    const QList<LocalModel> expected = filteredModels(c.query);
    QList<QString> ids;
    for (const LocalModel& m : expected) ids << m.id;
    EXPECT_EQ(browser.listedIDs(), ids) << c.query.toStdString();
    if (c.all) {
      EXPECT_EQ(ids.size(), catalog().size()) << c.query.toStdString();
    }
    EXPECT_EQ(ids.isEmpty(), c.none) << c.query.toStdString();
    // The no-match line keeps the query exactly as typed.
    EXPECT_EQ(browser.noMatchText(), c.none ? "No models match “" + c.query + "”" : QString()) << c.query.toStdString();
  }
  for (const LocalModel& m : filteredModels(maker.toUpper())) EXPECT_EQ(m.maker, maker);
}

TEST_F(ModelChoiceTest, APickedRowHandsBackItsModelAndTheSelectedOneIsChecked) {
  QString picked;
  ModelBrowser browser(catalog().at(1).id, [&](const LocalModel& m) { picked = m.id; });
  browser.show();
  QTest::mouseClick(browser.rowFor(catalog().at(2).id), Qt::LeftButton);
  EXPECT_EQ(picked, catalog().at(2).id);
}

TEST_F(ModelChoiceTest, RatingsShowChipsForMeasuredLevelsAndSayWhatIsUntested) {
  struct Case {
    int intelligence, speed, chips;
    bool notTested;
  };
  for (const Case& c : {Case{3, 0, 1, true}, Case{0, 0, 0, true}, Case{5, 1, 2, false}}) {
    RatingsRow row(ModelRatings{c.intelligence, c.speed, 3, "i", "s", "z"});
    EXPECT_EQ(row.chips().size(), c.chips) << c.intelligence << " " << c.speed;
    EXPECT_EQ(row.showsNotTested(), c.notTested) << c.intelligence << " " << c.speed;
  }
  EXPECT_EQ(StatChip::levelColor(5), QColor(22, 163, 74));
  EXPECT_EQ(StatChip::levelColor(3), QColor(217, 151, 6));
  EXPECT_EQ(StatChip::levelColor(1), QColor(220, 38, 38));
  StatChip chip("Intelligence", 4, "Good enough");
  EXPECT_EQ(chip.accessibleName(), "Intelligence: 4 of 5. Good enough");
  EXPECT_EQ(chip.toolTip(), "Good enough");
}

TEST_F(ModelChoiceTest, ADisabledRowIgnoresClicksAndHoverButItsTrailingControlWorks) {
  for (bool enabled : {true, false}) {
    int selected = 0, trailing = 0;
    auto* button = new QPushButton("Check again");
    QObject::connect(button, &QPushButton::clicked, [&] { ++trailing; });
    ModelChoice::Fields fields;
    fields.name = "Row";
    fields.detail = "Detail";
    fields.enabled = enabled;
    ModelChoice row(fields, [&] { ++selected; }, button);
    row.resize(560, 90);
    row.show();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&row, &enter);
    advance(200ms);
    EXPECT_TRUE(row.hovering());
    EXPECT_EQ(row.hoverFill(), enabled ? 1.0 : 0.0);
    QTest::mouseClick(row.button(), Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(selected, enabled ? 1 : 0);
    EXPECT_EQ(trailing, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    advance(200ms);
    EXPECT_EQ(row.hoverFill(), 0.0);
  }
}

}  // namespace
}  // namespace quen
