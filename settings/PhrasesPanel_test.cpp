#include "settings/PhrasesPanel.h"

#include "settings/PanelText.h"
#include "settings/SettingsView.h"
#include "settings/styles/Pills.h"
#include "settings/testing/SettingsFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

namespace quen {
namespace {

class PhrasesPanelTest : public testing::SettingsTest {
 protected:
  void open() {
    openWindow(SettingsPanel::phrases);
    panel = view->phrases();
  }
  void addStored(int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(store->savePhrase(QStringLiteral("Name %1").arg(i), QStringLiteral("Text %1").arg(i)).kind,
                AppStore::PhraseSaveResult::Kind::saved);
  }
  void type(PhraseField* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
  }
  QStringList names() const {
    QStringList out;
    for (const PromptPhrase& p : store->phrases()) out << p.name;
    return out;
  }

  PhrasesPanel* panel = nullptr;
};

TEST_F(PhrasesPanelTest, AddingThroughTheFormWithReturnAndEscape) {
  open();
  EXPECT_TRUE(panel->emptyText()->isVisible());
  EXPECT_FALSE(panel->form()->isVisible());
  picture("settings-phrases-empty");

  click(panel->addButton());
  ASSERT_TRUE(panel->form()->isVisible());
  EXPECT_FALSE(panel->addButton()->isVisible());
  EXPECT_EQ(panel->counter()->text(), "0/200");

  // Spaces alone keep Save off and Return does nothing.
  type(panel->nameField(), "   ");
  type(panel->textField(), " \t ");
  EXPECT_FALSE(panel->saveButton()->isEnabled());
  QTest::keyClick(panel->textField(), Qt::Key_Return);
  EXPECT_TRUE(panel->form()->isVisible());
  EXPECT_TRUE(store->phrases().isEmpty());

  panel->nameField()->clear();
  panel->textField()->clear();
  type(panel->nameField(), "Home  address");
  type(panel->textField(), "12 Harbour Street");
  EXPECT_EQ(panel->counter()->text(), "17/200");
  EXPECT_TRUE(panel->saveButton()->isEnabled());
  picture("settings-phrases-form");
  QTest::keyClick(panel->textField(), Qt::Key_Return);
  QApplication::processEvents();

  EXPECT_FALSE(panel->form()->isVisible());
  EXPECT_EQ(panel->statusLine()->text(), "Saved.");
  EXPECT_FALSE(panel->phraseStatusIsError());
  ASSERT_EQ(store->phrases().size(), 1);
  EXPECT_EQ(store->phrases()[0], (PromptPhrase{"Home address", "12 Harbour Street"}));
  ASSERT_EQ(panel->rows().size(), 1);
  EXPECT_EQ(panel->rows()[0].name->text(), "Home address");
  EXPECT_EQ(panel->rows()[0].text->fullText(), "12 Harbour Street");
  EXPECT_FALSE(panel->emptyText()->isVisible());

  // Escape in a field closes the form; the status stays.
  click(panel->rows()[0].edit);
  EXPECT_EQ(panel->nameField()->text(), "Home address");
  EXPECT_EQ(panel->statusLine()->isVisible(), false);
  type(panel->nameField(), " changed");
  QTest::keyClick(panel->nameField(), Qt::Key_Escape);
  EXPECT_FALSE(panel->form()->isVisible());
  EXPECT_EQ(store->phrases()[0].name, "Home address");
  picture("settings-phrases-list");
}

TEST_F(PhrasesPanelTest, FieldsCutWhatIsTypedOrPastedByCharacters) {
  open();
  click(panel->addButton());
  struct Case {
    const char* what;
    PhraseField* field;
    QString typed;   // typed key by key
    QString pasted;  // then pasted in one go
    QString kept;
  };
  const QString flag = QStringLiteral("🇬🇧");
  const QString family = QStringLiteral("👨‍👩‍👧");
  const std::vector<Case> cases{
      {"41st letter typed", panel->nameField(), QString(41, QLatin1Char('n')), {}, QString(40, QLatin1Char('n'))},
      {"flags pasted", panel->nameField(), {}, flag.repeated(45), flag.repeated(40)},
      {"families after letters", panel->textField(), QString(198, QLatin1Char('t')), family.repeated(3),
       QString(198, QLatin1Char('t')) + family.repeated(2)},
      {"exactly the limit", panel->textField(), {}, QString(200, QLatin1Char('p')), QString(200, QLatin1Char('p'))},
  };
  for (const Case& c : cases) {
    c.field->clear();
    if (!c.typed.isEmpty()) type(c.field, c.typed);
    if (!c.pasted.isEmpty()) {
      QApplication::clipboard()->setText(c.pasted);
      c.field->setFocus();
      c.field->end(false);
      QTest::keyClick(c.field, Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_EQ(c.field->text(), c.kept) << c.what;
  }
  EXPECT_EQ(panel->counter()->text(), "200/200");
}

TEST_F(PhrasesPanelTest, DuplicatesAreRefusedWhateverTheirCaseAndSpacing) {
  addStored(1);  // "Name 0" / "Text 0"
  open();
  click(panel->addButton());
  type(panel->nameField(), "Another name");
  type(panel->textField(), "  tEXT    0 ");
  click(panel->saveButton());
  EXPECT_TRUE(panel->form()->isVisible());
  EXPECT_EQ(panel->statusLine()->text(), "Already saved as Name 0.");
  EXPECT_TRUE(panel->phraseStatusIsError());
  EXPECT_EQ(panel->textField()->text(), "  tEXT    0 ");  // what the user typed stays
  EXPECT_EQ(store->phrases().size(), 1);
  picture("settings-phrases-duplicate");

  // Editing a phrase and keeping it as it is, or changing only its name or its text, saves.
  click(panel->rows()[0].edit);
  click(panel->saveButton());
  EXPECT_EQ(panel->statusLine()->text(), "Saved.");
  click(panel->rows()[0].edit);
  type(panel->nameField(), " 2");
  click(panel->saveButton());
  EXPECT_EQ(store->phrases()[0], (PromptPhrase{"Name 0 2", "Text 0"}));
  click(panel->rows()[0].edit);
  type(panel->textField(), " more");
  click(panel->saveButton());
  EXPECT_EQ(store->phrases()[0], (PromptPhrase{"Name 0 2", "Text 0 more"}));
}

TEST_F(PhrasesPanelTest, TheTwelfthPhraseFillsTheListButEditsStillSave) {
  addStored(11);
  open();
  EXPECT_FALSE(panel->atLimit());
  EXPECT_FALSE(panel->limitLine()->isVisible());
  click(panel->addButton());
  type(panel->nameField(), "Phone");
  type(panel->textField(), "+44 20 7946 0000");
  click(panel->saveButton());

  // Right after the 12th: "Saved." shows, the limit line waits.
  EXPECT_TRUE(panel->atLimit());
  EXPECT_EQ(panel->statusLine()->text(), "Saved.");
  EXPECT_FALSE(panel->limitLine()->isVisible());
  EXPECT_FALSE(panel->addButton()->isEnabled());
  EXPECT_FALSE(panel->addButton()->looksEnabled());
  click(panel->addButton());
  EXPECT_FALSE(panel->formOpen());

  // Editing clears the status; cancelling shows the limit line.
  click(panel->rows()[3].edit);
  EXPECT_EQ(panel->phraseStatus(), "");
  click(panel->cancelButton());
  EXPECT_TRUE(panel->limitLine()->isVisible());
  EXPECT_EQ(panel->limitLine()->text(), "That's the most there's room for (12). Remove one to add another.");
  picture("settings-phrases-full");

  click(panel->rows()[3].edit);
  panel->nameField()->selectAll();
  type(panel->nameField(), "Renamed");
  click(panel->saveButton());
  EXPECT_EQ(panel->statusLine()->text(), "Saved.");
  EXPECT_EQ(store->phrases()[3].name, "Renamed");
  EXPECT_EQ(store->phrases().size(), 12);
}

TEST_F(PhrasesPanelTest, RemovingKeepsTheFormOnTheSamePhrase) {
  addStored(4);
  open();
  click(panel->rows()[2].edit);  // editing "Name 2"
  click(panel->rows()[3].remove);
  QApplication::processEvents();
  EXPECT_EQ(panel->editingPhrase(), 2);
  click(panel->rows()[0].remove);
  QApplication::processEvents();
  EXPECT_EQ(panel->editingPhrase(), 1);
  EXPECT_EQ(panel->statusLine()->text(), "Removed.");
  EXPECT_EQ(panel->nameField()->text(), "Name 2");
  click(panel->saveButton());
  EXPECT_EQ(names(), QStringList({"Name 1", "Name 2"}));

  click(panel->rows()[1].edit);
  click(panel->rows()[1].remove);
  QApplication::processEvents();
  EXPECT_FALSE(panel->formOpen());
  EXPECT_EQ(panel->editingPhrase(), std::nullopt);
  EXPECT_EQ(names(), QStringList({"Name 1"}));

  click(panel->rows()[0].remove);
  QApplication::processEvents();
  EXPECT_TRUE(panel->emptyText()->isVisible());
  EXPECT_FALSE(panel->rows().size() > 0);
}

TEST_F(PhrasesPanelTest, AStoredPhraseWithoutANameIsUntitled) {
  setDefault("savedPhrases", QVariantList{QVariantMap{{"name", ""}, {"text", "Kind regards"}}});
  store = openStore();
  open();
  ASSERT_EQ(panel->rows().size(), 1);
  EXPECT_EQ(panel->rows()[0].name->text(), "Untitled");
  EXPECT_EQ(panel->rows()[0].text->toolTip(), "Kind regards");
}

}  // namespace
}  // namespace quen
