#include "inspectors/WritingMemoryInspector.h"

#include "inspectors/LogWindowParts.h"
#include "inspectors/WritingMemoryQueryTester.h"
#include "memory/testing/WritingFixture.h"
#include "settings/styles/testing/Pictures.h"
#include "settings/styles/testing/WindowFit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quen {
namespace {

using testing::settle;

class WritingMemoryInspectorTest : public testing::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    relaunch();
  }
  void TearDown() override {
    inspector.reset();
    WritingTest::TearDown();
  }
  void open(WritingMemory* shown = nullptr) {
    WritingMemoryInspector::Services s;
    s.memory = shown ? shown : memory.get();
    s.embedder = &embedder;
    s.revealFile = [this](const QString& file) { revealed << file; };
    inspector = std::make_unique<WritingMemoryInspector>(std::move(s));
    inspector->resize(920, 620);
    inspector->show();
    QApplication::processEvents();
  }
  // Three embedded messages and one without a vector.
  void keepFour() {
    keepAt("Thanks, see you at the standup tomorrow", "chat.example.com", {1, 0, 0, 0, 0, 0});
    keepAt("Sounds good, I will send the slides", "chat.example.com", {0.9f, 0.1f, 0, 0, 0, 0});
    keepAt("Dear Ann, the invoice is attached here", "mail.example.com", {0, 1, 0, 0, 0, 0});
    memory->keep(sent("Lunch at noon works well for me", "Slack", "General", "Message", "Who is in?"));
    settle(embedder);
  }
  QStringList listed() const {
    QStringList out;
    for (int i = 0; i < inspector->model()->rowCount(); ++i)
      out << inspector->model()->index(i).data(RowRole::text).toString();
    return out;
  }
  int rowOf(const QString& text) const { return int(listed().indexOf(text)); }
  void tap(int row) {
    QListView* list = inspector->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
  }
  QStringList detailTexts() const {
    QStringList out;
    if (QWidget* d = inspector->detail())
      for (QLabel* l : d->findChildren<QLabel*>()) out << l->text();
    return out;
  }
  WritingMemoryQueryTester* runQuery(const QString& site, const QString& title, const QString& field = {},
                                     const QString& reply = {}) {
    WritingMemoryQueryTester* t = inspector->tester();
    EXPECT_TRUE(t);
    t->siteField()->setText(site);
    t->titleField()->setText(title);
    t->fieldLabelField()->setText(field);
    t->replyingToField()->setPlainText(reply);
    QTest::mouseClick(t->rankButton(), Qt::LeftButton);
    settle(embedder);
    return t;
  }
  void picture(const QString& name) {
    expectFits(*inspector, name);
    savePicture(renderWidget(*inspector), name);
  }

  std::unique_ptr<WritingMemoryInspector> inspector;
  QStringList revealed;
};

TEST_F(WritingMemoryInspectorTest, AnEmptyMemory) {
  open();
  EXPECT_EQ(inspector->placeholder()->text(), "Nothing saved yet. Turn on Learn from what I write and send a message.");
  EXPECT_TRUE(inspector->countsLabel()->text().startsWith("0 saved · 0 embedded · "));
  EXPECT_FALSE(inspector->copyAction()->isEnabled());
  EXPECT_EQ(inspector->learningPill()->text(), "Learning");
  EXPECT_EQ(inspector->promptPill()->text(), "In prompts");
  memory->setUseInPrompt(false);
  EXPECT_EQ(inspector->promptPill()->text(), "Not in prompts");
  EXPECT_TRUE(inspector->showStoreAction()->isEnabled());
  EXPECT_EQ(inspector->showStoreAction()->toolTip(), storePath());
  inspector->showStoreAction()->trigger();
  EXPECT_EQ(revealed, QStringList{storePath()});
  picture("writing-memory-empty");
}

TEST_F(WritingMemoryInspectorTest, NoStoreShowsTheProblemAndCannotBeShown) {
  ASSERT_TRUE(QDir().mkpath(path("a-folder")));
  WritingMemory broken(embedder, requestLog, clock);
  broken.open(path("a-folder"));
  open(&broken);
  EXPECT_FALSE(inspector->showStoreAction()->isEnabled());
  EXPECT_EQ(inspector->showStoreAction()->toolTip(), "Store not open");
  EXPECT_TRUE(inspector->problemLabel()->isVisible());
  EXPECT_EQ(inspector->problemLabel()->text(), broken.problem());
  EXPECT_FALSE(broken.problem().isEmpty());

  // A query whose text yields no vector leaves the standing problem alone.
  const QString standing = broken.problem();
  inspector->tryAction()->trigger();
  runQuery("chat.example.com", "no vector here");
  EXPECT_EQ(broken.problem(), standing);
  EXPECT_EQ(inspector->problemLabel()->text(), standing);
  inspector.reset();
}

TEST_F(WritingMemoryInspectorTest, ListFilterAndDetail) {
  keepFour();
  open();
  EXPECT_EQ(inspector->countsLabel()->text().section(" · ", 0, 1), "4 saved · 3 embedded");
  EXPECT_EQ(inspector->placeholder()->text(), "Select a message.");
  const QString lunch = "Lunch at noon works well for me";
  EXPECT_EQ(inspector->model()->index(rowOf(lunch)).data(RowRole::badge).toString(), "no vector");
  EXPECT_EQ(inspector->model()->index(rowOf("Dear Ann, the invoice is attached here")).data(RowRole::badge).toString(),
            "");

  struct Case {
    const char* filter;
    int count;
  } cases[] = {
      {"  ", 4}, {"  STANDUP ", 1}, {"chat.example", 2}, {"tomorrow chat", 1},  // text's last word, site's first
      {"general", 1}, {"who is in", 0},  // replying-to is not searched
      {"Mail", 1},                       // the site, not the app
  };
  for (const Case& c : cases) {
    inspector->filterField()->setText(c.filter);
    EXPECT_EQ(listed().size(), c.count) << c.filter;
  }
  inspector->filterField()->clear();

  tap(rowOf("Thanks, see you at the standup tomorrow"));
  ASSERT_TRUE(inspector->detail());
  QStringList d = detailTexts();
  for (const char* expected : {"Text", "Where", "chat.example.com", "Mail", "org.example.Mail", "0.00", "sent",
                               "(nothing read)", "Embedded text", "scripted/model#1", "6 numbers, length 1.000",
                               "1.0000  0.0000  0.0000  0.0000  0.0000  0.0000  …", "Closest saved messages"})
    EXPECT_TRUE(d.contains(QString::fromUtf8(expected))) << expected;
  const QList<PickRow*> closest = inspector->detail()->findChildren<PickRow*>("neighbour");
  ASSERT_EQ(closest.size(), 2);
  EXPECT_EQ(closest[0]->bodyText(), "Sounds good, I will send the slides");
  picture("writing-memory-detail");

  inspector->filterField()->setText("invoice");  // hidden by the filter, still shown
  EXPECT_TRUE(inspector->detail());
  inspector->filterField()->clear();

  tap(rowOf(lunch));
  d = detailTexts();
  EXPECT_TRUE(d.contains("Not embedded yet"));
  EXPECT_TRUE(d.contains("No other embedded messages"));
  EXPECT_TRUE(d.contains("Who is in?"));
  EXPECT_TRUE(d.contains("Slack\nGeneral\nMessage\nWho is in?"));

  inspector->copyAction()->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), memory->exportJSON());
  EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("\"has_vector\": false"));
}

TEST_F(WritingMemoryInspectorTest, DeletingTheShownMessage) {
  keepAt("Thanks, see you at the standup tomorrow", "chat.example.com", {1, 0, 0, 0, 0, 0});
  keepAt("Dear Ann, the invoice is attached here", "mail.example.com", {0, 1, 0, 0, 0, 0});
  open();
  tap(0);
  ASSERT_TRUE(inspector->deleteButton());
  QTest::mouseClick(inspector->deleteButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(memory->samples().size(), 1u);
  EXPECT_EQ(inspector->selection(), std::nullopt);
  EXPECT_EQ(inspector->placeholder()->text(), "Select a message.");
  tap(0);
  QTest::mouseClick(inspector->deleteButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(inspector->placeholder()->text(), "Nothing saved yet. Turn on Learn from what I write and send a message.");
  relaunch();  // gone from the store too
  EXPECT_TRUE(memory->samples().empty());
}

TEST_F(WritingMemoryInspectorTest, TheQueryTesterRanksAsRecallWould) {
  keepFour();
  open();
  tap(0);
  inspector->tryAction()->trigger();
  WritingMemoryQueryTester* t = inspector->tester();
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->ran());
  runQuery("chat.example.com", "v:1,0,0,0,0,0");
  EXPECT_TRUE(t->ran());
  ASSERT_EQ(t->pickRows().size(), 2);
  EXPECT_EQ(t->pickRows()[0]->bodyText(), "Thanks, see you at the standup tomorrow");
  EXPECT_EQ(t->resultTexts().front(), "Picked (2 of top 3, after floors)");
  EXPECT_TRUE(t->resultTexts().contains("Prompt block"));
  EXPECT_EQ(t->allRows().size(), 3);  // the message without a vector is in neither list
  EXPECT_EQ(t->results()->findChild<QLabel*>("promptBlock")->text(), WritingMemory::promptLines(t->picks()));
  picture("writing-memory-query");

  // Nothing above the floors: no picks, no prompt block, every embedded message still ranked.
  runQuery("elsewhere.example", "v:0,0,0,0,0,1");
  EXPECT_EQ(t->resultTexts().front(), "Picked (0 of top 3, after floors)");
  EXPECT_TRUE(t->resultTexts().contains("Nothing passed the floors"));
  EXPECT_FALSE(t->resultTexts().contains("Prompt block"));
  EXPECT_EQ(t->allRows().size(), 3);

  // Empty fields embed nothing; the embedder is not asked.
  const qsizetype asked = script->embedded.size();
  runQuery(" ", "\t", "", "  \n ");
  EXPECT_EQ(script->embedded.size(), asked);
  EXPECT_EQ(t->resultTexts().front(), "Picked (0 of top 3, after floors)");
  EXPECT_TRUE(memory->problem().isEmpty());

  // A tap on a row leaves the tester; turning it on again starts empty.
  tap(1);
  EXPECT_FALSE(inspector->testing());
  EXPECT_FALSE(inspector->tryAction()->isChecked());
  EXPECT_TRUE(inspector->detail());
  inspector->tryAction()->trigger();
  EXPECT_TRUE(inspector->tester()->siteField()->text().isEmpty());
  EXPECT_FALSE(inspector->tester()->ran());
}

TEST_F(WritingMemoryInspectorTest, OnlyTheNewestRunShowsAndFailuresBecomeTheProblem) {
  keepFour();
  open();
  inspector->tryAction()->trigger();
  WritingMemoryQueryTester* t = inspector->tester();
  int shown = 0;
  QObject::connect(t, &WritingMemoryQueryTester::ranked, [&] { ++shown; });
  t->titleField()->setText("v:0,1,0,0,0,0");
  t->siteField()->setText("mail.example.com");
  t->rank();
  t->titleField()->setText("v:1,0,0,0,0,0");
  t->siteField()->setText("chat.example.com");
  t->rank();
  settle(embedder);
  EXPECT_EQ(shown, 1);  // the older answer is dropped
  ASSERT_FALSE(t->picks().empty());
  EXPECT_EQ(t->picks().front().sample.site, "chat.example.com");

  // The embedding model is missing: its text becomes the memory's problem.
  script->unavailable = "No on-device embedding model for English";
  WindowEmbedder fresh(std::make_unique<testing::ScriptedEmbedder>(script));
  WritingMemoryInspector::Services s{memory.get(), &fresh, {}};
  WritingMemoryInspector other(s);
  other.tryAction()->trigger();
  other.tester()->titleField()->setText("v:1,0,0,0,0,0");
  other.tester()->rank();
  settle(fresh);
  EXPECT_EQ(memory->problem(), "No on-device embedding model for English");
  EXPECT_EQ(other.problemLabel()->text(), "No on-device embedding model for English");
  EXPECT_TRUE(other.tester()->resultTexts().contains("Nothing passed the floors"));
  EXPECT_TRUE(other.tester()->allRows().isEmpty());
}

TEST(WritingVectorSummary, SizeAndPreview) {
  EXPECT_EQ(vectorSize({3, 4, 0}), "3 numbers, length 5.000");
  EXPECT_EQ(vectorPreview({0.5f, -0.25f, 1}), "0.5000  -0.2500  1.0000  …");
  EXPECT_EQ(vectorPreview(Vector(10, 0.125f)), QString("0.1250  ").repeated(8) + QStringLiteral("…"));
}

}  // namespace
}  // namespace quen
