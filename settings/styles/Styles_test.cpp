#include "settings/styles/Cards.h"
#include "settings/styles/InkSwitch.h"
#include "settings/styles/KeyCap.h"
#include "settings/styles/Palette.h"
#include "settings/styles/Pills.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(Pills, EachVariantHasItsFillsLabelAndSize) {
  struct Case {
    PillButton::Variant variant;
    QColor fill, pressed, label;
    int height;
    bool outlined;
  };
  const int level98 = qRound(0.98 * 255);
  const std::vector<Case> cases{
      {PillButton::Variant::primary, Palette::ink(), QColor(38, 38, 38), Qt::white, 38, false},
      {PillButton::Variant::secondary, Qt::white, QColor(250, 250, 250), Palette::ink(), 38, true},
      {PillButton::Variant::smallPrimary, Palette::ink(), QColor(38, 38, 38), Qt::white, 32, false},
      {PillButton::Variant::smallSecondary, Qt::white, QColor(level98, level98, level98), Palette::ink(), 32, true},
  };
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  for (const Case& c : cases) {
    auto* pill = new PillButton(c.variant, QStringLiteral("Open System Settings"), &page);
    column->addWidget(pill, 0, pill->small() ? Qt::AlignLeft : Qt::Alignment());
    EXPECT_EQ(pill->fillColor(), c.fill);
    pill->setDown(true);
    EXPECT_EQ(pill->fillColor(), c.pressed);
    pill->setDown(false);
    EXPECT_EQ(pill->labelColor(), QColor(c.label));
    EXPECT_EQ(pill->sizeHint().height(), c.height);
    EXPECT_EQ(pill->cursor().shape(), Qt::PointingHandCursor);
    if (pill->small()) {
      EXPECT_EQ(pill->sizeHint().width(),
                std::ceil(QFontMetricsF(pill->font()).horizontalAdvance(pill->text()) + 26));
    }
  }
  auto* dim = new SmallPrimaryPill(QStringLiteral("Restart"), false, &page);
  column->addWidget(dim, 0, Qt::AlignLeft);
  page.resize(320, 240);
  page.show();
  // Large pills take the full width offered.
  EXPECT_EQ(page.findChildren<PillButton*>().front()->width(), page.contentsRect().width() - 2 * column->contentsMargins().left());
  expectFits(page, "styles-pills");
  savePicture(renderOn(page, QColor(215, 234, 246)), "styles-pills");
}

TEST(Pills, ASmallPrimaryPillThatLooksDisabledStillRunsItsAction) {
  SmallPrimaryPill pill(QStringLiteral("Update"), false);
  pill.show();
  const QColor released = pill.fillColor();
  pill.setDown(true);
  EXPECT_EQ(pill.fillColor(), released);
  pill.setDown(false);
  QColor dim = Palette::ink();
  dim.setAlphaF(0.6f);
  EXPECT_EQ(released, dim);
  EXPECT_EQ(pill.opacity(), 0.6);
  EXPECT_EQ(pill.cursor().shape(), Qt::PointingHandCursor);
  QSignalSpy clicked(&pill, &QAbstractButton::clicked);
  QTest::mouseClick(&pill, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
}

struct SwitchRow {
  SwitchRow() : title(new QLabel(QStringLiteral("Everywhere"))), toggle(title) {
    toggle.resize(280, 40);
    toggle.show();
  }
  QLabel* title;
  InkSwitch toggle;
};

TEST(InkSwitch, AssistiveTechnologyReadsACheckBoxNamedByItsLabelWithItsState) {
  SwitchRow row;
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row.toggle.track());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->role(), QAccessible::CheckBox);
  EXPECT_EQ(read->text(QAccessible::Name), "Everywhere");
  EXPECT_TRUE(read->state().checkable);
  EXPECT_FALSE(read->state().checked);
  QAccessibleActionInterface* act = read->actionInterface();
  ASSERT_NE(act, nullptr);
  ASSERT_TRUE(act->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  QSignalSpy toggled(&row.toggle, &InkSwitch::toggled);
  act->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(row.toggle.isOn());
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_TRUE(read->state().checked);
  row.toggle.setSwitchStyle({.disabled = true});
  EXPECT_TRUE(read->state().disabled);
  EXPECT_TRUE(act->actionNames().isEmpty());
  act->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(row.toggle.isOn());
}

TEST(InkSwitch, OnlyTheTrackFlipsItAndOnlyWhileEnabled) {
  SwitchRow row;
  QSignalSpy toggled(&row.toggle, &InkSwitch::toggled);
  EXPECT_FALSE(row.toggle.isOn());
  // The track sits at the trailing edge.
  EXPECT_EQ(row.toggle.track()->geometry().right(), row.toggle.width() - 1);
  expectFits(row.toggle, "styles-switch-off");
  savePicture(renderOn(row.toggle, Qt::white), "styles-switch-off");

  QTest::mouseClick(row.title, Qt::LeftButton);
  EXPECT_FALSE(row.toggle.isOn());
  QTest::mouseClick(row.toggle.track(), Qt::LeftButton);
  EXPECT_TRUE(row.toggle.isOn());
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggled.at(0).at(0).toBool());
  expectFits(row.toggle, "styles-switch-on");
  savePicture(renderOn(row.toggle, Qt::white), "styles-switch-on");

  row.toggle.setSwitchStyle({.disabled = true});
  QTest::mouseClick(row.toggle.track(), Qt::LeftButton);
  EXPECT_TRUE(row.toggle.isOn());
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(row.toggle.rowOpacity(), 0.55);
  EXPECT_NE(row.toggle.track()->cursor().shape(), Qt::PointingHandCursor);
  expectFits(row.toggle, "styles-switch-disabled");
  savePicture(renderOn(row.toggle, Qt::white), "styles-switch-disabled");

  // Setting the value from the model is not a user's flip.
  row.toggle.setSwitchStyle({});
  row.toggle.setOn(false);
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(row.toggle.track()->cursor().shape(), Qt::PointingHandCursor);
}

TEST(PillBar, PressingAPillSelectsItsItem) {
  PillBar bar({QStringLiteral("about"), QStringLiteral("voice"), QStringLiteral("connectors")},
              [](const QVariant& v) { return v.toString().left(1).toUpper() + v.toString().mid(1); });
  bar.resize(360, 40);
  bar.show();
  bar.setSelection(QStringLiteral("other"));
  EXPECT_EQ(bar.selection(), QVariant(QStringLiteral("other")));
  QSignalSpy selected(&bar, &PillBar::selected);
  QTest::mouseClick(bar.pills()[1], Qt::LeftButton);
  EXPECT_EQ(bar.selection(), QVariant(QStringLiteral("voice")));
  QTest::mouseClick(bar.pills()[1], Qt::LeftButton);  // again: written again
  EXPECT_EQ(selected.count(), 2);
  // The pills share the bar's width.
  EXPECT_NEAR(bar.pills()[0]->width(), bar.pills()[2]->width(), 1);
  EXPECT_EQ(bar.pills()[0]->height(), PillBar::pillHeight);
  expectFits(bar, "styles-pillbar");
  savePicture(renderOn(bar, QColor(245, 245, 245)), "styles-pillbar");

  PillBar one({1}, [](const QVariant&) { return QStringLiteral("Only"); });
  one.resize(300, 40);
  one.show();
  EXPECT_EQ(one.pills()[0]->width(), 300 - 2 * PillBar::inset);
}

TEST(EditorPlaceholder, ShowsOnlyWhileTheNoteIsEmptyAndLetsClicksThrough) {
  QPlainTextEdit editor;
  editor.resize(280, 120);
  QWidget* placeholder = editorPlaceholder(editor, QStringLiteral("What's working, what isn't…"), 13);
  editor.show();
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_TRUE(placeholder->testAttribute(Qt::WA_TransparentForMouseEvents));
  expectFits(editor, "styles-placeholder");
  savePicture(renderOn(editor, Qt::white), "styles-placeholder");
  QTest::keyClicks(&editor, QStringLiteral(" "));
  EXPECT_FALSE(placeholder->isVisible());
  editor.clear();
  EXPECT_TRUE(placeholder->isVisible());
  // A click on the placeholder's text lands in the editor.
  const QPoint onText = placeholder->geometry().topLeft() + QPoint(20, 8);
  EXPECT_EQ(editor.viewport()->childAt(onText), nullptr);
  QApplication::setActiveWindow(&editor);
  editor.clearFocus();
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, onText);
  EXPECT_TRUE(editor.hasFocus());
}

TEST(FrostedCard, HoldsContentOnAFrostedRoundedCard) {
  QWidget backdrop;
  backdrop.setAutoFillBackground(true);
  QPalette pal = backdrop.palette();
  pal.setColor(QPalette::Window, Palette::sky());
  backdrop.setPalette(pal);
  auto* column = new QVBoxLayout(&backdrop);
  column->setContentsMargins(20, 20, 20, 30);
  for (qreal radius : {20.0, 0.0}) {
    auto* card = new FrostedCard(radius, &backdrop);
    auto* inside = new QHBoxLayout(card);
    inside->setContentsMargins(14, 12, 14, 12);
    inside->addWidget(new QLabel(QStringLiteral("Quenbrook"), card));
    inside->addWidget(new KeyCap(QStringLiteral("Alt"), card));
    column->addWidget(card);
    EXPECT_EQ(card->radius(), radius);
  }
  backdrop.resize(300, 200);
  backdrop.show();
  const QImage picture = renderWidget(backdrop);
  expectFits(backdrop, "styles-cards");
  savePicture(picture, "styles-cards");
  // The card's middle is frost (white at 90 %) over the sky.
  const QColor middle = picture.pixelColor(picture.width() / 2, 2 * 50);
  EXPECT_GT(middle.lightness(), Palette::sky().lightness());
}

}  // namespace
}  // namespace quen
