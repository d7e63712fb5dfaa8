#include "memory/RecentWindows.h"

#include "memory/testing/ScriptedEmbedder.h"
#include "records/RequestLog.h"
#include "records/testing/RecordsFixture.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace quen {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedEmbedder;

class RecentWindowsTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    script->fallback = [](const QString&) { return Vector{1, 0}; };
    windows.setEnabled(true);
  }

  // Ingests one window whose pieces embed as the table says, and waits.
  void ingest(const QString& key, const QString& app, const QString& title, const QStringList& pieces,
              const QString& bundle = {}) {
    windows.ingest(pieces, app, key, bundle.isEmpty() ? key : bundle, title);
    testing::settle(embedder);
  }
  QString pick(const QString& key, const QString& bundle = QStringLiteral("focused"),
               const QString& title = QStringLiteral("Compose"), const QString& nearby = {},
               const QString& further = {}) {
    QString answer = QStringLiteral("<none>");
    windows.pick(key, bundle, title, nearby, further, [&](QString lines) { answer = lines; });
    testing::settle(embedder);
    return answer;
  }
  QStringList keys() const {
    QStringList out;
    for (const auto& e : windows.entries()) out << e.key;
    return out;
  }

  std::shared_ptr<ScriptedEmbedder::Script> script = std::make_shared<ScriptedEmbedder::Script>();
  ManualClock clock;
  RequestLog requestLog{clock};
  WindowEmbedder embedder{std::make_unique<ScriptedEmbedder>(script)};
  RecentWindows windows{embedder, requestLog, nullptr, clock};
};

QString letters(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QChar(u'a' + i % 26);
  return s;
}

TEST(RecentWindowsChunks, PiecesOf800EveryStep650CountingGraphemes) {
  const QString text = letters(1450);
  struct Case {
    QString text;
    QStringList pieces;
  } cases[] = {
      {QString(), {QString()}},
      {letters(800), {letters(800)}},
      {letters(801), {letters(801).left(800), letters(801).mid(650)}},
      {text, {text.left(800), text.mid(650, 800), text.mid(1300)}},
  };
  for (const Case& c : cases) EXPECT_EQ(RecentWindows::chunkText(c.text), c.pieces) << c.text.size();

  // "e" with a combining acute is one character: 800 of them are one piece.
  QString accented;
  for (int i = 0; i < 800; ++i) accented += QStringLiteral("e\u0301");
  EXPECT_EQ(RecentWindows::chunkText(accented).size(), 1);
  EXPECT_EQ(RecentWindows::chunkText(accented + u'x').size(), 2);
  EXPECT_EQ(RecentWindows::chunkText(accented + u'x')[1].size(), 151 * 2 - 1);
}

TEST_F(RecentWindowsTest, IngestReplacesTheSameKeyAtTheFrontAndKeepsForty) {
  ingest("a", "A", "one", {"x"});
  ingest("b", "B", "two", {"y"});
  ingest("a", "A", "one again", {"z"});
  EXPECT_EQ(keys(), (QStringList{"a", "b"}));
  EXPECT_EQ(windows.entries().front().title, "one again");
  EXPECT_EQ(windows.entries().front().chunks.front().text, "z");

  for (int i = 0; i < 40; ++i) {
    ingest(QString::number(i), "App", "t", {"p"});
    clock.advance(1s);
  }
  // Forty newer windows push out the two oldest insertions, whatever their seen time.
  ASSERT_EQ(windows.entries().size(), 40u);
  EXPECT_FALSE(keys().contains("a"));
  EXPECT_FALSE(keys().contains("b"));
  EXPECT_EQ(keys().front(), "39");
}

TEST_F(RecentWindowsTest, TouchKeepsAWindowTenMinutesFromTheTouch) {
  ingest("a", "A", "one", {"x"});
  clock.advance(5min);
  EXPECT_TRUE(windows.touch("a"));
  EXPECT_FALSE(windows.touch("missing"));
  clock.advance(9min);
  pick("field");  // prunes
  EXPECT_EQ(keys(), QStringList{"a"});
  EXPECT_EQ(windows.recentCount(), 1);
  clock.advance(1min + 1s);
  EXPECT_EQ(windows.recentCount(), 0);
  pick("field2");
  EXPECT_TRUE(windows.entries().empty());
}

TEST_F(RecentWindowsTest, PiecesWithoutVectorsAreLeftOutAndAWindowWithNoneIsNotStored) {
  script->fallback = nullptr;
  script->table = {{"good", {1, 0}}};
  ingest("a", "A", "old", {"good"});
  ingest("a", "A", "new", {"bad", "", "worse"});
  ASSERT_EQ(windows.entries().size(), 1u);
  EXPECT_EQ(windows.entries().front().title, "old");
  ingest("a", "A", "newer", {"bad", "good"});
  ASSERT_EQ(windows.entries().front().chunks.size(), 1u);
  EXPECT_EQ(windows.entries().front().chunks.front().text, "good");
}

TEST_F(RecentWindowsTest, ProblemComesFromTheEmbedderAndClearsWhenItWorks) {
  script->unavailable = "No on-device embedding model for English";
  ingest("a", "A", "one", {"x"});
  EXPECT_TRUE(windows.entries().empty());
  EXPECT_EQ(windows.problem(), "No on-device embedding model for English");
  EXPECT_EQ(pick("field"), "");
  script->unavailable.clear();
  script->loadError = "bad file";
  ingest("a", "A", "one", {"x"});
  EXPECT_EQ(windows.problem(), "Couldn't load the embedding model: bad file");
  script->loadError.clear();
  ingest("a", "A", "one", {"x"});
  EXPECT_EQ(windows.problem(), "");
  EXPECT_EQ(windows.entries().size(), 1u);
  EXPECT_EQ(script->loads, 3);  // a failed load is tried again; a good one is kept
}

TEST_F(RecentWindowsTest, PickLeavesOutTheWindowBeingWrittenIn) {
  ingest("mail|Compose", "Mail", "Compose", {"x"}, "mail");
  EXPECT_EQ(pick("k", "mail", "Compose"), "");
  ASSERT_EQ(windows.picks().count("k"), 1u);
  EXPECT_TRUE(windows.picks().at("k").second.empty());
  EXPECT_TRUE(windows.facts().empty());

  // The same title in another application is a candidate; only the first
  // 160 characters of the titles are compared.
  const QString longTitle = letters(160);
  ingest("mail|long", "Mail", longTitle + "A", {"x"}, "mail");
  EXPECT_FALSE(pick("k2", "mail", longTitle + "B").contains(longTitle));
  EXPECT_TRUE(pick("k3", "chat", "Compose").startsWith("Recent window [r1] Mail"));
}

TEST_F(RecentWindowsTest, PickAnswersTheBestTwoWithIdentifiersAndNotesThem) {
  const QString query = "Compose\nnear";
  script->table = {{query, {1, 0}}, {"far", {0, 1}}, {"close", {1, 0.1f}}, {"mid", {1, 1}}, {"tie", {1, 1}}};
  ingest("a", "Notes", "Friday offsite", {"far", "close"});  // best piece: close
  ingest("b", "Chat", "", {"mid"});
  ingest("c", "Docs", "Plan", {"far"});
  clock.advance(3min);
  const QString lines = pick("k", "focused", "Compose", "near");
  EXPECT_EQ(lines,
            "Recent window [r1] Notes \"Friday offsite\" (3 min ago): close\n"
            "Recent window [r2] Chat (3 min ago): mid");
  ASSERT_EQ(windows.facts().size(), 2u);
  EXPECT_EQ(windows.facts().at("r1").app, "Notes");
  EXPECT_EQ(requestLog.lastCheck(), "Recent windows for this field (of 3): [r1] Notes · Friday offsite 0.995, "
                                    "[r2] Chat 0.707");

  // Equal scores: the more recently ingested window comes first.
  ingest("d", "Later", "", {"tie"});
  EXPECT_TRUE(pick("k-other", "focused", "Compose", "near").contains("[r2] Later"));
}

TEST_F(RecentWindowsTest, QueryJoinsTitleAndTailsOfNearbyAndFurtherText) {
  ingest("a", "A", "t", {"x"});
  pick("k", "focused", "Title", letters(700), "");
  EXPECT_EQ(script->embedded.back(), "Title\n" + letters(700).right(600));
  pick("k2", "focused", "", "", "typed");
  EXPECT_EQ(script->embedded.back(), "typed");
}

TEST_F(RecentWindowsTest, VectorsOfAnotherLengthScoreMinusOneAndCanStillBePicked) {
  script->table = {{"Compose", {1, 0}}, {"odd", {1, 0, 0}}};
  ingest("a", "A", "t", {"odd"});
  EXPECT_EQ(pick("k"), "Recent window [r1] A \"t\" (just now): odd");
  EXPECT_EQ(windows.facts().at("r1").score, -1.0f);
}

TEST_F(RecentWindowsTest, PickCacheLivesSixtySeconds) {
  ingest("a", "A", "t", {"x"});
  pick("k");
  const int asked = script->embedded.size();
  requestLog.noteCheck("other");
  clock.advance(59s);
  EXPECT_FALSE(pick("k").isEmpty());
  EXPECT_EQ(script->embedded.size(), asked);
  EXPECT_EQ(requestLog.lastCheck(), "other");
  clock.advance(1s);
  pick("k");
  EXPECT_EQ(script->embedded.size(), asked + 1);
}

TEST_F(RecentWindowsTest, AFailedQueryLeavesPicksAndFactsAsTheyWere) {
  script->table = {{"x", {1, 0}}};
  script->fallback = nullptr;
  ingest("a", "A", "t", {"x"});
  script->table["Compose"] = {1, 0};
  pick("k");
  ASSERT_EQ(windows.facts().size(), 1u);
  EXPECT_EQ(pick("k2", "focused", "no vector"), "");
  EXPECT_EQ(windows.facts().size(), 1u);
  EXPECT_EQ(windows.picks().count("k2"), 0u);
  EXPECT_EQ(windows.picks().count("k"), 1u);
}

TEST_F(RecentWindowsTest, PromptLineAges) {
  RecentWindows::Hit hit{"r1", "Notes", "", "", "  Hi all,\n the bus   leaves ", 0.5f, {}};
  struct Case {
    std::chrono::seconds ago;
    const char* line;
  } cases[] = {
      {59s, "Recent window [r1] Notes (just now): Hi all, the bus leaves"},
      {61s, "Recent window [r1] Notes (1 min ago): Hi all, the bus leaves"},
      {3600s, "Recent window [r1] Notes (60 min ago): Hi all, the bus leaves"},
  };
  for (const Case& c : cases) {
    hit.seen = clock.now().addSecs(-c.ago.count());
    EXPECT_EQ(windows.promptLine(hit), c.line);
  }
  hit.title = " Friday \n offsite ";
  hit.text = letters(500);
  EXPECT_EQ(windows.promptLine(hit), "Recent window [r1] Notes \"Friday offsite\" (60 min ago): " + letters(450));
}

TEST_F(RecentWindowsTest, FactUsedNeedsALongOrNumberWordNewToTheField) {
  windows.setFacts({{"r1", RecentWindows::Hit{"r1", "Notes", "", "", "The bus leaves at 8 from the north gate",
                                              0.5f, {}}}});
  struct Case {
    const char* id;
    QStringList suggestions;
    const char* before;
    const char* nearby;
    bool used;
  } cases[] = {
      {" [R1] ", {"see the north"}, "", "", true},     // five letters, new
      {"r1", {"the gate is"}, "", "", false},          // only four letters shared
      {"r1", {"at 8 then"}, "", "", true},             // a number
      {"r1", {"north side"}, "go north", "", false},   // already before the caret
      {"r1", {"north side"}, "", "North wind", false}, // already nearby
      {"r2", {"north"}, "", "", false},                // not a fact
      {"r1", {"nope", "leaves soon"}, "", "", true},   // any suggestion
  };
  for (const Case& c : cases)
    EXPECT_EQ(windows.factUsed(c.id, c.suggestions, c.before, c.nearby), c.used) << c.id << c.suggestions.join("|").toStdString();
}

TEST_F(RecentWindowsTest, TurningOffForgetsEverythingAndIsWrittenEachTime) {
  ingest("a", "A", "t", {"x"});
  pick("k", "other");
  ASSERT_FALSE(windows.facts().empty());
  windows.setEnabled(false);
  EXPECT_TRUE(windows.entries().empty());
  EXPECT_TRUE(windows.picks().empty());
  EXPECT_TRUE(windows.facts().empty());
  EXPECT_EQ(QSettings("Quenbrook", "Quenbrook").value("recentWindowsEnabled").toString(), "false");
  EXPECT_FALSE(windows.touch("a"));
  EXPECT_EQ(pick("k"), "");
  // An ingest that was under way when the memory went off stores nothing.
  windows.setEnabled(true);
  windows.ingest({"x"}, "A", "late", "late", "t");
  windows.setEnabled(false);
  testing::settle(embedder);
  windows.setEnabled(true);
  EXPECT_TRUE(windows.entries().empty());
}

}  // namespace
}  // namespace quen
