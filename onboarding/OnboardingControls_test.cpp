#include "onboarding/OnboardingControls.h"

#include "onboarding/StepLayout.h"
#include "onboarding/StepText.h"
#include "onboarding/testing/OnboardingFixture.h"
#include "settings/styles/Palette.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace quen {
namespace {

using namespace std::chrono_literals;

class ControlsTest : public testing::OnboardingTest {};

// A window with the given buttons in a step frame, shown.
struct Frame {
  QWidget window;
  explicit Frame(QList<QWidget*> actions, QWidget* body = nullptr) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new StepLayout({}, body ? body : new QWidget, actions));
    window.resize(600, 300);
    window.show();
  }
  // What a key press in the window does when nothing takes it.
  bool press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    return pressNextButton(window, event);
  }
};

TEST_F(ControlsTest, NextButtonAnswersItsKeysOnlyWhileEnabled) {
  struct Case {
    const char* what;
    NextButton::Options options;
    int clicks, returns, ctrlReturns, enters;
  };
  const Case cases[] = {
      {"enabled, Return", {.enabled = true, .returnKey = true}, 1, 1, 1, 1},
      {"enabled, no Return", {.enabled = true, .returnKey = false}, 1, 0, 1, 0},
      {"disabled", {.enabled = false, .returnKey = true}, 0, 0, 0, 0},
      {"disabled outline", {.enabled = false, .outline = true, .returnKey = false}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int count = 0;
    auto* b = new NextButton("Continue", c.options, [&] { ++count; });
    Frame f({b});
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(count, c.clicks) << c.what;
    count = 0;
    f.press(Qt::Key_Return);
    EXPECT_EQ(count, c.returns) << c.what;
    count = 0;
    f.press(Qt::Key_Return, Qt::ControlModifier);
    f.press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(count, 2 * c.ctrlReturns) << c.what;
    count = 0;
    f.press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(count, c.enters) << c.what;
    count = 0;
    f.press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count, 0) << c.what;
  }
}

TEST_F(ControlsTest, ReturnInATextFieldStaysThereUnlessTheFieldLetsItGo) {
  int count = 0;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  auto* line = new QLineEdit;
  auto* note = new QPlainTextEdit;
  column->addWidget(line);
  column->addWidget(note);
  auto* b = new NextButton("Continue", {}, [&] { ++count; });
  Frame f({b}, body);
  // The window routes what its children leave: a line edit leaves Return,
  // a multi-line note keeps it for a new line.
  struct Router : QObject {
    QWidget& scope;
    explicit Router(QWidget& s) : scope(s) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) return pressNextButton(scope, *static_cast<QKeyEvent*>(e));
      return false;
    }
  } router(f.window);
  f.window.installEventFilter(&router);
  QTest::keyClick(note, Qt::Key_Return);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(note->toPlainText(), "\n");
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(count, 1);
}

TEST_F(ControlsTest, PillsKeepTheirLeastSizeAndLook) {
  NextButton filled("Go", {}, {});
  NextButton outline("Go", {.outline = true}, {});
  NextButton dimmed("Go", {.enabled = false}, {});
  NextButton dimmedOutline("Go", {.enabled = false, .outline = true}, {});
  EXPECT_GE(filled.sizeHint().width(), 150);
  EXPECT_EQ(filled.sizeHint().height(), 42);
  EXPECT_GE(outline.sizeHint().width(), 130);
  EXPECT_LT(outline.sizeHint().width(), 150);
  EXPECT_EQ(filled.fillColor(), Palette::ink());
  EXPECT_EQ(outline.fillColor(), Palette::paper());
  // Chip colours: light only on an enabled outline button.
  EXPECT_TRUE(filled.chipOnDark());
  EXPECT_FALSE(outline.chipOnDark());
  EXPECT_TRUE(dimmedOutline.chipOnDark());
  // Only the filled style fades and drops the hand when disabled.
  EXPECT_EQ(dimmed.drawnOpacity(), 0.3);
  EXPECT_EQ(dimmedOutline.drawnOpacity(), 1.0);
  EXPECT_EQ(filled.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_NE(dimmed.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(dimmedOutline.cursor().shape(), Qt::PointingHandCursor);
  filled.setDown(true);
  EXPECT_EQ(filled.fillColor(), QColor(51, 51, 51));
  QuietButton back("Back");
  EXPECT_EQ(back.sizeHint().height(), 36);
  back.setDown(true);
  EXPECT_EQ(back.fillColor().alpha(), qRound(0.05 * 255));
}

TEST_F(ControlsTest, StepLayoutHasBackOnlyWhenGivenOne) {
  int backs = 0;
  StepLayout with([&] { ++backs; }, new QWidget, {new NextButton("Continue", {}, {})});
  StepLayout without({}, new QWidget, {new NextButton("Get started", {}, {})});
  ASSERT_TRUE(with.backButton());
  EXPECT_EQ(with.backButton()->text(), "Back");
  with.backButton()->click();
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(without.backButton(), nullptr);
  without.resize(820, 555);
  without.show();
  // The actions stay at the right end of the row.
  auto* next = without.findChild<NextButton*>();
  EXPECT_EQ(next->geometry().right(), 820 - 28 - 1);
  EXPECT_EQ(next->geometry().bottom(), 555 - 24 - 1);
}

TEST_F(ControlsTest, ALongTitleAndSubtitleWrapWholeInTheColumnsTheStepsUse) {
  const QString text = QString("It runs on this computer, so what you type is never sent anywhere. ").repeated(3);
  // As the steps place their titles, in a step's frame: centred at most
  // 520 wide over a mark and above a wider picture (welcome, promise), and
  // at the left of a fixed column beside a picture (privacy, done).
  const auto fixedBox = [](int w, int h) {
    auto* box = new QWidget;
    box->setFixedSize(w, h);
    return box;
  };
  const auto column = [](Qt::Alignment align, QList<QWidget*> items, int width = -1) {
    auto* w = new QWidget;
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(14);
    for (QWidget* item : items) c->addWidget(item, 0, align);
    if (width > 0) w->setFixedWidth(width);
    return w;
  };
  for (const bool centred : {true, false}) {
    SCOPED_TRACE(centred ? "centred" : "left");
    auto* title = new StepTitle(accentTitle("Choose the model ", "that writes for you"), text,
                                centred ? Qt::AlignHCenter : Qt::AlignLeft);
    QWidget* body;
    if (centred) {
      title->setMaximumWidth(520);
      body = column(Qt::AlignHCenter, {column(Qt::AlignHCenter, {fixedBox(60, 60), title}), fixedBox(640, 200)});
    } else {
      body = new QWidget;
      auto* row = new QHBoxLayout(body);
      row->addWidget(column(Qt::AlignLeft, {title, fixedBox(400, 120)}, 410), 0, Qt::AlignVCenter);
      row->addWidget(fixedBox(280, 200), 0, Qt::AlignVCenter);
    }
    StepLayout step({}, body, {new NextButton("Continue", {}, {})});
    step.resize(820, 600);
    step.show();
    expectFits(step, centred ? "step title centred" : "step title left");
    QLabel* sub = title->subtitleLabel();
    EXPECT_TRUE(sub->wordWrap());
    EXPECT_GE(sub->height(), sub->heightForWidth(sub->width()));
    EXPECT_GT(sub->height(), 2 * sub->fontMetrics().height());
    EXPECT_LE(title->width(), centred ? 520 : 410);
  }
  StepTitle bare("Title");
  EXPECT_TRUE(bare.subtitleLabel()->isHidden());
}

TEST_F(ControlsTest, ThreeColumnsKeepsAShortRowAtAThird) {
  QList<QWidget*> cells;
  for (int i = 0; i < 4; ++i) cells << new QLabel(QString("cell %1").arg(i));
  ThreeColumns grid(cells, 10);
  grid.resize(620, 100);
  grid.show();
  EXPECT_EQ(grid.rows(), 2);
  EXPECT_EQ(cells[3]->width(), cells[0]->width());
  EXPECT_EQ(cells[3]->x(), cells[0]->x());
  EXPECT_NEAR(cells[0]->width(), (620 - 20) / 3, 1);
  ThreeColumns empty({}, 10);
  EXPECT_EQ(empty.rows(), 0);
  EXPECT_EQ(empty.sizeHint().height(), 0);
}

TEST_F(ControlsTest, DoneMarkAndKeyTopAnimateToTheirOtherLook) {
  DoneMark mark;
  mark.setDone(true);
  advance(100ms);
  EXPECT_GT(mark.progress(), 0.3);
  double peak = 0;
  for (int i = 0; i < 40; ++i) {
    advance(20ms);
    peak = std::max(peak, mark.progress());
  }
  EXPECT_GT(peak, 1.0);  // the spring overshoots
  settle();
  EXPECT_EQ(mark.progress(), 1);

  KeyTop key("Tab", false, true);
  key.setLit(true);
  advance(50ms);
  EXPECT_GT(key.litness(), 0.4);
  EXPECT_LT(key.litness(), 1);
  advance(60ms);
  EXPECT_EQ(key.litness(), 1);
}

TEST_F(ControlsTest, PicturesOfEveryControl) {
  QWidget sheet;
  sheet.setAutoFillBackground(true);
  auto* column = new QVBoxLayout(&sheet);
  column->setContentsMargins(24, 24, 24, 24);
  auto row = [&](QList<QWidget*> widgets) {
    auto* r = new QHBoxLayout;
    for (QWidget* w : widgets) r->addWidget(w);
    r->addStretch(1);
    column->addLayout(r);
  };
  auto* pressed = new NextButton("Pressed", {}, {});
  pressed->setDown(true);
  row({new NextButton("Continue", {}, {}), pressed, new NextButton("Disabled", {.enabled = false}, {}),
       new NextButton("Skip for now", {.outline = true}, {}),
       new NextButton("Outline off", {.enabled = false, .outline = true}, {})});
  row({new QuietButton("Back"), new ShortcutChip(true), new ShortcutChip(false), new KeyTop("Tab", false, true),
       new KeyTop("Tab", true, true), new KeyTop("Alt"), new DoneMark(false), new DoneMark(true)});
  auto* panel = new Panel(18);
  (new QVBoxLayout(panel))->addWidget(new QLabel("A panel with some content"));
  QList<QWidget*> cells;
  for (int i = 0; i < 4; ++i) cells << new QLabel(QString("Cell %1").arg(i + 1));
  row({panel, new ThreeColumns(cells, 10)});
  column->addWidget(new StepTitle("Quenbrook works <i>in every app</i>", "A subtitle in muted grey that wraps."));
  sheet.resize(900, 420);
  sheet.show();
  expectFits(sheet, "onboarding-controls");
  EXPECT_FALSE(savePicture(renderOn(sheet, QColor(215, 234, 246)), "onboarding-controls").isEmpty());
}

}  // namespace
}  // namespace quen
