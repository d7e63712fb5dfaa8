#include "memory/WritingMemory.h"

#include "memory/testing/WritingFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

#include <csignal>

namespace quen {
namespace {

using namespace std::chrono_literals;
using Written = WritingMemory::Written;

Written withEnding(Written w, Written::Ending e) {
  w.ending = e;
  return w;
}

class WritingMemoryTest : public testing::WritingTest {
 protected:
  void SetUp() override {
    WritingTest::SetUp();
    relaunch();
  }
};

TEST(WritingKeepable, TheRulesInOrder) {
  const QString ok = QStringLiteral("see you at ten");  // 14 characters
  auto w = [](const QString& text, const QString& field = "Message", const QString& title = "Inbox",
              qint64 accepted = 0) {
    return testing::WritingTest::sent(text, "s", title, field, {}, accepted);
  };
  const QString hundred = QStringLiteral("word ").repeated(20);  // 100 characters, trimmed to 99
  struct Case {
    const char* name;
    Written written;
    std::optional<QString> kept;
  } cases[] = {
      {"14 characters", w(ok), std::nullopt},
      {"15 characters", w(ok + "!"), ok + "!"},
      {"1000 characters", w("ab c " + QString("x").repeated(995)), "ab c " + QString("x").repeated(995)},
      {"1001 characters", w("ab c " + QString("x").repeated(996)), std::nullopt},
      {"two long words", w(QString("x").repeated(40) + " " + QString("y").repeated(40)), std::nullopt},
      {"left the field", withEnding(w(ok + "!"), Written::Ending::left), std::nullopt},
      {"search label", w(ok + "!", "Quick SEARCH"), std::nullopt},
      {"search title", w(ok + "!", "Message", "Research notes"), std::nullopt},
      {"arrow", w("x => y and more"), std::nullopt},
      {"fence", w("look ```code``` here"), std::nullopt},
      {"call", w("then call run(); ok"), std::nullopt},
      {"7 in 100 code characters", w(QString("a").repeated(45) + " b c ((( ))) = " + QString("d").repeated(40)),
       std::nullopt},
      {"6 in 100 code characters",
       w(QString("a").repeated(46) + " b c ((( ))) " + QString("d").repeated(41)),
       QString("a").repeated(46) + " b c ((( ))) " + QString("d").repeated(41)},
      {"80% accepted", w(hundred.trimmed() + "s", "Message", "Inbox", 80), hundred.trimmed() + "s"},
      {"81% accepted", w(hundred.trimmed() + "s", "Message", "Inbox", 81), std::nullopt},
      {"more accepted than written", w(ok + "!", "Message", "Inbox", 100), std::nullopt},
      {"cleaned", w("  Please write to a@b.com\n\n   today   if you can  "), "Please write to [email]\ntoday if you can"},
  };
  for (const Case& c : cases) EXPECT_EQ(WritingMemory::keepableText(c.written), c.kept) << c.name;
}

TEST_F(WritingMemoryTest, KeepFillsTheSampleFromTheVisit) {
  memory->keep(sent("Thanks, that works for me.", "mail.example.com", QString("T").repeated(210),
                    QString("F").repeated(170), "  Can you do\n  Friday at " + QString("9").repeated(20) + "?",
                    13));
  ASSERT_EQ(memory->samples().size(), 1u);
  const WritingSample& s = memory->samples().front();
  EXPECT_EQ(s.text, "Thanks, that works for me.");
  EXPECT_EQ(s.app, "Mail");
  EXPECT_EQ(s.bundle, "org.example.Mail");
  EXPECT_EQ(s.title, QString("T").repeated(200));
  EXPECT_EQ(s.field, QString("F").repeated(160));
  EXPECT_EQ(s.replyingTo, "Can you do\nFriday at [number]?");
  EXPECT_DOUBLE_EQ(s.acceptedShare, 0.5);
  EXPECT_EQ(s.ending, "sent");
  EXPECT_EQ(s.createdAt, clock.now());
}

TEST_F(WritingMemoryTest, ADuplicateRenewsTheEarlierSampleAndMovesItToTheFront) {
  memory->keep(sent("Lunch at noon works great"));
  clock.advance(1h);
  memory->keep(sent("Another message entirely here"));
  clock.advance(1h);
  const RecordId first = memory->samples().back().id;
  memory->keep(sent("lunch  at NOON\nworks great"));
  ASSERT_EQ(memory->samples().size(), 2u);
  EXPECT_EQ(memory->samples().front().id, first);
  EXPECT_EQ(memory->samples().front().text, "Lunch at noon works great");
  EXPECT_EQ(memory->samples().front().createdAt, clock.now());

  relaunch();  // the new date was stored
  EXPECT_EQ(memory->samples().front().id, first);
}

TEST_F(WritingMemoryTest, PrunesByCountAndAge) {
  // Newest 2000 stay: the 2001st distinct keep drops the oldest everywhere.
  for (int i = 0; i < 2001; ++i) {
    memory->keep(sent(QStringLiteral("message number %1 here").arg(i)));
    clock.advance(1s);
  }
  testing::settle(embedder);
  ASSERT_EQ(memory->samples().size(), 2000u);
  EXPECT_EQ(memory->samples().back().text, "message number 1 here");
  EXPECT_FALSE(texts().contains("message number 0 here"));
  relaunch();
  EXPECT_EQ(memory->samples().size(), 2000u);
  EXPECT_FALSE(texts().contains("message number 0 here"));

  memory->forgetAll();
  memory->keep(sent("an old message kept"));
  clock.advance(24h * 89);
  relaunch();
  EXPECT_EQ(texts(), QStringList{"an old message kept"});
  clock.advance(24h * 2);
  memory->keep(sent("a new message today"));
  EXPECT_EQ(texts(), QStringList{"a new message today"});
  relaunch();
  EXPECT_EQ(texts(), QStringList{"a new message today"});
}

// Each keep starts a run that the relaunch cuts short; the next memory
// embeds what the last one did not, and every vector reaches the store.
TEST_F(WritingMemoryTest, ARelaunchDuringARunLosesNothing) {
  for (int i = 0; i < 40; ++i) {
    memory->keep(sent(QStringLiteral("message number %1 here").arg(i), "site.example", "v:1,0,0,0,0,0", ""));
    clock.advance(1s);
    relaunch();
  }
  relaunch();
  ASSERT_EQ(memory->samples().size(), 40u);
  EXPECT_EQ(memory->samples().front().text, "message number 39 here");
  for (const WritingSample& s : memory->samples()) {
    EXPECT_EQ(s.vector, vectorBytes({1, 0, 0, 0, 0, 0})) << s.text.toStdString();
    EXPECT_EQ(s.embedder, "scripted/model#1");
  }
  EXPECT_EQ(memory->vectors().size(), 40u);
}

TEST_F(WritingMemoryTest, SwitchedOffKeepsNothingButStillForgets) {
  memory->keep(sent("first kept message here"));
  memory->keep(sent("second kept message here"));
  memory->setEnabled(false);
  memory->keep(sent("third message not kept"));
  EXPECT_EQ(memory->samples().size(), 2u);
  memory->forget(memory->samples().front());
  EXPECT_EQ(texts(), QStringList{"first kept message here"});
  memory->forgetAll();
  EXPECT_TRUE(memory->samples().empty());
  relaunch(false);
  EXPECT_TRUE(memory->samples().empty());
}

TEST_F(WritingMemoryTest, ForgetAllLeavesNothingOnDisk) {
  for (int i = 0; i < 50; ++i) memory->keep(sent(QStringLiteral("zebracorn secret plan %1").arg(i)));
  testing::settle(embedder);
  ASSERT_TRUE(readFile(storePath()).contains("zebracorn"));
  const auto refs = memory->referenceVectors();
  const auto id = memory->embedderID();
  ASSERT_FALSE(refs.empty());
  memory->forgetAll();
  EXPECT_TRUE(memory->samples().empty());
  EXPECT_TRUE(memory->vectors().empty());
  EXPECT_FALSE(memory->mean());
  EXPECT_EQ(memory->referenceVectors(), refs);
  EXPECT_EQ(memory->embedderID(), id);
  for (const QString& name : QDir(home()).entryList(QDir::Files))
    EXPECT_FALSE(readFile(path(name)).contains("zebracorn")) << name.toStdString();
}

TEST_F(WritingMemoryTest, TheStoreIsTheUsersOnly) {
  memory->keep(sent("a message to keep here"));
  EXPECT_EQ(permissions(storePath()) & 0777, 0600);
}

TEST_F(WritingMemoryTest, ExportListsEverySampleWithTwelveKeys) {
  EXPECT_EQ(QJsonDocument::fromJson(memory->exportJSON().toUtf8()).array().size(), 0);
  EXPECT_TRUE(QJsonDocument::fromJson(memory->exportJSON().toUtf8()).isArray());
  keepAt("with a vector here", "site.example", {1, 0, 0, 0, 0, 0});
  memory->keep(sent("without any vector here", "", "", ""));
  testing::settle(embedder);
  const QJsonArray array = QJsonDocument::fromJson(memory->exportJSON().toUtf8()).array();
  ASSERT_EQ(array.size(), 2);
  const QJsonObject newest = array[0].toObject();
  EXPECT_EQ(newest.keys(), (QStringList{"accepted_share", "app", "bundle", "created_at", "embedder", "ending",
                                        "field", "has_vector", "replying_to", "site", "text", "title"}));
  EXPECT_EQ(newest["text"].toString(), "without any vector here");
  EXPECT_FALSE(newest["has_vector"].toBool());
  EXPECT_EQ(newest["created_at"].toString(), "2026-01-01T09:00:00Z");
  EXPECT_TRUE(array[1].toObject()["has_vector"].toBool());
  EXPECT_EQ(array[1].toObject()["embedder"].toString(), "scripted/model#1");
}

TEST(WritingPromptLines, HeaderTextAndBlankLines) {
  WritingSample bare;
  bare.text = "Just the text.";
  WritingSample full;
  full.site = " mail.example.com ";
  full.title = "Re:  Budget\napproval";
  full.replyingTo = "Can you approve   it\n" + QString("x").repeated(130);
  full.text = QString("a").repeated(300);
  const QString lines = WritingMemory::promptLines({{bare, 0.5f}, {full, 0.4f}});
  EXPECT_EQ(lines, "[]\nJust the text.\n\n"
                   "[mail.example.com \u00b7 Re: Budget approval, replying to \"\u2026" +
                       QString("x").repeated(120) + "\"]\n" + QString("a").repeated(112) + " \u2026 " +
                       QString("a").repeated(165));
  EXPECT_EQ(WritingMemory::promptLines({}), "");
}

TEST_F(WritingMemoryTest, AFileThatCannotBeOpenedLeavesTheMemoryWithoutAStore) {
  const QByteArray garbage("this is not a database, not at all, and it is long enough to look like a header...");
  memory.reset();
  writeFile(storePath(), garbage);
  memory = std::make_unique<WritingMemory>(embedder, requestLog, clock);
  memory->open(storePath());
  EXPECT_EQ(memory->problem(), "Couldn't open the writing memory store.");
  EXPECT_FALSE(memory->storeOpen());
  memory->keep(sent("a message to keep here"));
  EXPECT_TRUE(memory->samples().empty());
  memory->forgetAll();
  EXPECT_EQ(readFile(storePath()), garbage);

  // A folder where the file should be.
  memory.reset();
  QFile::remove(storePath());
  QDir(home()).mkdir("QuenbrookWriting.store");
  memory = std::make_unique<WritingMemory>(embedder, requestLog, clock);
  memory->open(storePath());
  EXPECT_EQ(memory->problem(), "Couldn't open the writing memory store.");
}

// Run in a child process: writes samples, then dies in the middle of a
// transaction that adds more.
TEST(WritingStoreChild, DISABLED_WriteThenDie) {
  const QString file = qEnvironmentVariable("QUEN_WRITING_STORE");
  ASSERT_FALSE(file.isEmpty());
  auto store = WritingStore::open(file);
  ASSERT_TRUE(store);
  for (int i = 0; i < 3; ++i) {
    WritingSample s(QStringLiteral("committed %1 sample").arg(i), "App", "b", "s", "t", "f", "", 0, "sent");
    ASSERT_TRUE(store->insert(s));
  }
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "killer");
  db.setDatabaseName(file);
  ASSERT_TRUE(db.open());
  ASSERT_TRUE(db.transaction());
  QSqlQuery q(db);
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO WritingSample (createdAt, text, app, bundle, site, title, field,"
                                      " replyingTo, embedder, acceptedShare, ending) VALUES"
                                      " (0, 'torn %1', '', '', '', '', '', '', '', 0, 'sent')")
                           .arg(QString("x").repeated(500) + QString::number(i))));
  std::raise(SIGKILL);
}

TEST_F(WritingMemoryTest, SurvivesAWriterKilledMidTransaction) {
  memory.reset();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QUEN_WRITING_STORE", storePath());
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=WritingStoreChild.DISABLED_WriteThenDie"});
  ASSERT_TRUE(child.waitForFinished(120000));
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

  relaunch();
  EXPECT_TRUE(memory->storeOpen());
  EXPECT_EQ(memory->samples().size(), 3u);
  for (const WritingSample& s : memory->samples()) EXPECT_TRUE(s.text.startsWith("committed")) << s.text.toStdString();
  memory->keep(sent("after the crash message"));
  relaunch();
  EXPECT_EQ(memory->samples().size(), 4u);
}

}  // namespace
}  // namespace quen
