#include "records/TrainingLog.h"

#include "prompt/PromptBuilder.h"
#include "records/Redaction.h"
#include "records/UserDefaults.h"
#include "records/testing/RecordsFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>

#include <sys/stat.h>

namespace quen {
namespace {

using std::chrono::milliseconds;

QStringList messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; }

class TrainingLogTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(12, 30, 58), Qt::LocalTime));
    folder = path("training");
    log = std::make_unique<TrainingLog>(folder, clock);
    log->setEnabled(true);
  }

  QString dayFile(const QDate& d) const { return folder + "/" + d.toString("yyyy-MM-dd") + ".jsonl"; }

  static TrainingPrompt prompt(const QString& excerpt = "page text") {
    TrainingPrompt t;
    t.engine = "Open model";
    t.model = "SmolLM2";
    PromptContext& p = t.context;
    p.url = "https://mail.example.com/reset?token=abc123&u=A@B.COM";
    p.title = "Inbox - a@example.com";
    p.app = "Firefox";
    p.field = "Reply";
    p.excerpt = excerpt;
    p.connected = "Lunch at 1";
    p.now = "Saturday, 12:30";
    p.writing = "earlier note";
    p.phrases = {{"sig", "Best"}};
    p.after = "not recorded";
    return t;
  }

  static QString digest(CompleteMode mode) {
    return QCryptographicHash::hash(PromptBuilder::instructions(mode, "").toUtf8(), QCryptographicHash::Sha256)
        .left(6)
        .toHex();
  }

  static TrainingVisit visitAt(const QString& id, const QDateTime& startedAt) {
    TrainingVisit v;
    v.id = id;
    v.startedAt = startedAt;
    return v;
  }

  const QUuid visitId{"{0f8fad5b-d9cb-469f-a165-70867728950e}"};
  ManualClock clock;
  QString folder;
  std::unique_ptr<TrainingLog> log;
};

TEST_F(TrainingLogTest, RedactionLayers) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"mail JOHN.DOE@EXAMPLE.COM now", "mail [email] now"},
      {"card 4111 1111 1111 1111 ok", "card [number] ok"},
      {"acct 1234567890123 ok", "acct 1234567890123 ok"},  // 13 digits stay
      {"?session=abc&x=1", "?session=[redacted]&x=1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrainingLog::redact(c.in), c.out) << c.in;
}

// The e-mail mask tries one start per run of address characters; it must
// find exactly what the plain search from every position finds.
TEST_F(TrainingLogTest, RedactionMatchesThePlainSearchAndStaysLinearInLongRuns) {
  const Redaction email("[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}", "[email]", true);
  const Redaction number("\\b\\d[\\d -]{12,}\\d\\b", "[number]");
  auto plain = [&](const QString& text) { return number.apply(email.apply(quen::redact(text))); };
  const QString pieces[] = {"a",     "Z",     "9",   ".", "_", "%", "+", "-",
                            "@",     "@",     "co",  "x.io", " ", "!", "/", "1234 5678 ",
                            QString(QChar(0x017F)), QString(QChar(0x212A)), QString::fromUtf8("\u00e9"),
                            QString::fromUtf8("\U0001F600"), "@b.cc", ".d@e.ff"};
  std::mt19937 random(11);
  for (int i = 0; i < 4000; ++i) {
    QString text;
    for (int n = int(random() % 30); n > 0; --n) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(TrainingLog::redact(text).toStdString(), plain(text).toStdString()) << text.toStdString();
  }
  // Every character of the Basic Multilingual Plane joins the part before
  // "@" exactly when the pattern, in any case, takes it there.
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (QChar::isSurrogate(c)) continue;
    const QString text = "a" + QString(QChar(c)) + "a@b.cc";
    ASSERT_EQ(TrainingLog::redact(text).toStdString(), plain(text).toStdString()) << std::hex << unsigned(c);
  }
  // The next address may begin where the last one ended.
  EXPECT_EQ(TrainingLog::redact("a@b.cc.d@e.ff"), "[email][email]");
  EXPECT_EQ(TrainingLog::redact("a@b.cc.de@f.gg"), "[email]@f.gg");
  // A run of a few hundred thousand address characters: the plain search
  // needs minutes here.
  EXPECT_EQ(TrainingLog::redact("see " + QString(300000, 'x') + "@mail.example.org."), "see [email].");
  EXPECT_EQ(TrainingLog::redact(QString(300000, 'x') + "@").size(), 300001);
}

TEST_F(TrainingLogTest, TheAppVersionCarriesTheBuildNumber) {
  const QString version = TrainingLog::appVersion();
  EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+ \(\d+\)$)").match(version).hasMatch()) << version.toStdString();
}

TEST_F(TrainingLogTest, AVisitWithItsEventsIsOneLineInTheDayFileOfItsStart) {
  clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(23, 59, 30), Qt::LocalTime));
  log->startVisit(visitId, "Firefox", "firefox", "mail.example.com", true);
  clock.advance(milliseconds(1234));
  log->shown(CompleteMode::complete, "Hi bob@example.com, see", " you", {"you soon", "you at 5"}, prompt());
  clock.advance(milliseconds(500));
  log->shown(CompleteMode::complete, "Hi", "", {"there"}, std::nullopt);  // from cache
  clock.advance(milliseconds(500));
  log->accepted(CompleteMode::complete, "Hi", {"there"}, 0);
  log->dismissed();
  clock.advance(milliseconds(60000));  // past midnight
  log->finishVisit(visitId, false, "  Hi there  ", 5, TrainingScreen{"Inbox", "Reply", "Can we meet?"});
  EXPECT_FALSE(log->current());

  const QString digest = TrainingLogTest::digest(CompleteMode::complete);
  ASSERT_EQ(digest.size(), 12);
  const QString version = TrainingLog::appVersion();
  const QByteArray expected =
      QString("{\"accepted_chars\":5,\"app\":\"Firefox\",\"app_version\":\"" + version +
              "\",\"bundle\":\"firefox\",\"ended_at\":\"%1\",\"ending\":\"left\",\"events\":["
              "{\"after\":\" you\",\"context\":{\"app\":\"Firefox\",\"connected\":\"Lunch at 1\",\"excerpt\":"
              "\"page text\",\"field\":\"Reply\",\"phrases\":[{\"name\":\"sig\",\"text\":\"Best\"}],\"title\":"
              "\"Inbox - [email]\",\"url\":\"https://mail.example.com/reset?token=[redacted]&u=A@B.COM\","
              "\"writing\":\"earlier note\"},\"engine\":\"Open model\",\"instructions\":\"" + digest +
              "\",\"mode\":\"complete\",\"model\":\"SmolLM2\",\"now\":\"Saturday, 12:30\",\"options\":"
              "[\"you soon\",\"you at 5\"],\"prefix\":\"Hi [email], see\",\"t\":1.234,\"type\":\"shown\"},"
              "{\"cached\":true,\"mode\":\"complete\",\"options\":[\"there\"],\"prefix\":\"Hi\",\"t\":1.734,"
              "\"type\":\"shown\"},"
              "{\"index\":0,\"mode\":\"complete\",\"options\":[\"there\"],\"prefix\":\"Hi\",\"t\":2.234,"
              "\"type\":\"accepted\"},{\"t\":2.234,\"type\":\"dismissed\"}],\"final_text\":\"Hi there\",\"id\":"
              "\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"site\":\"mail.example.com\",\"start\":{\"field\":\"Reply\","
              "\"nearby\":\"Can we meet?\",\"title\":\"Inbox\"},\"started_at\":\"%2\",\"started_empty\":true,\"v\":1}")
          .arg(internetDateTime(clock.now()),
               internetDateTime(QDateTime(QDate(2026, 12, 26), QTime(23, 59, 30), Qt::LocalTime)))
          .toUtf8();
  const auto lines = readLines(dayFile(QDate(2026, 12, 26)));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], expected);
  EXPECT_FALSE(QFileInfo::exists(dayFile(QDate(2026, 12, 27))));
  EXPECT_EQ(permissions(dayFile(QDate(2026, 12, 26))), 0600);
  EXPECT_EQ(log->visitCount(), 1);
  EXPECT_EQ(log->bytes(), expected.size() + 1);
}

TEST_F(TrainingLogTest, ContextIsRecordedWhenItDiffersFromTheLastOne) {
  log->startVisit(visitId, "Firefox", "firefox", "site", false);
  for (const char* excerpt : {"one", "one", "two", "one"})
    log->shown(CompleteMode::complete, "p", "", {"x"}, prompt(excerpt));
  log->shown(CompleteMode::complete, "p", "", {"x"}, std::nullopt);
  const auto& events = log->current()->events;
  ASSERT_EQ(events.size(), 5u);
  EXPECT_TRUE(events[0].context);
  EXPECT_FALSE(events[1].context);
  EXPECT_TRUE(events[2].context);
  EXPECT_TRUE(events[3].context);
  EXPECT_FALSE(events[4].context || events[4].engine || events[4].model || events[4].instructions || events[4].now);
  EXPECT_EQ(log->lastContext()->excerpt, "one");  // a cached list leaves it alone
}

TEST_F(TrainingLogTest, DraftsEmptyListsAndEmptyModels) {
  log->startVisit(visitId, "Mail", "mail", "Mail", false);
  log->shown(CompleteMode::draft, "", "", {}, prompt());  // nothing to record
  TrainingPrompt noModel = prompt();
  noModel.model = "";
  log->shown(CompleteMode::draft, "", "", {"Dear team,"}, noModel);
  log->accepted(CompleteMode::draft, "", {}, 0);
  const auto& events = log->current()->events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].prefix, "");
  EXPECT_FALSE(events[0].after);
  EXPECT_EQ(events[0].engine, "Open model");
  EXPECT_FALSE(events[0].model);
  EXPECT_EQ(events[0].instructions, digest(CompleteMode::draft));
  EXPECT_NE(digest(CompleteMode::draft), digest(CompleteMode::complete));
  EXPECT_EQ(events[1].options, QStringList{});
}

TEST_F(TrainingLogTest, WhatGetsWrittenWhenAVisitEnds) {
  struct Case {
    const char* why;
    bool withEvent;
    bool sent;
    const char* text;
    std::optional<QString> ending;  // none: not written
  };
  const Case cases[] = {{"empty, no events", false, false, " \n ", std::nullopt},
                        {"text, left", false, false, "hello", "left"},
                        {"text, sent", false, true, "hello", "sent"},
                        {"empty with an event", true, true, "", "nothing"}};
  int written = 0;
  for (const Case& c : cases) {
    clock.advance(milliseconds(1000));  // newest first in `readAll`
    const QUuid id = QUuid::createUuid();
    log->startVisit(id, "App", "app", "App", true);
    if (c.withEvent) log->dismissed();
    log->finishVisit(QUuid::createUuid(), c.sent, c.text, 0, std::nullopt);  // another visit: ignored
    ASSERT_TRUE(log->current()) << c.why;
    log->finishVisit(id, c.sent, c.text, 0, std::nullopt);
    if (c.ending) ++written;
    const auto visits = log->readAll();
    ASSERT_EQ(int(visits.size()), written) << c.why;
    if (c.ending) {
      EXPECT_EQ(visits.front().ending, *c.ending) << c.why;
      EXPECT_FALSE(visits.front().start) << c.why;
    }
  }
}

TEST_F(TrainingLogTest, OffRecordsNothingAndTurningOffDropsTheVisitUnderWay) {
  QSignalSpy enabledSpy(log.get(), &TrainingLog::enabledChanged);
  log->startVisit(visitId, "App", "app", "App", true);
  log->setEnabled(false);
  EXPECT_FALSE(log->current());
  EXPECT_EQ(readBoolDefault("trainingLogEnabled"), false);
  log->shown(CompleteMode::complete, "p", "", {"x"}, std::nullopt);
  log->dismissed();
  log->startVisit(QUuid::createUuid(), "App", "app", "App", true);
  EXPECT_FALSE(log->current());
  log->setEnabled(true);
  log->finishVisit(visitId, false, "text of the dropped visit", 0, std::nullopt);
  EXPECT_TRUE(log->readAll().empty());

  const QUuid next = QUuid::createUuid();
  log->startVisit(next, "App", "app", "App", true);
  log->finishVisit(next, false, "kept", 0, std::nullopt);
  EXPECT_EQ(log->readAll().size(), 1u);
  EXPECT_EQ(enabledSpy.count(), 2);
  TrainingLog reopened(folder, clock);
  EXPECT_TRUE(reopened.enabled());
  EXPECT_EQ(reopened.visitCount(), 1);
}

TEST_F(TrainingLogTest, PrunesByDayNameAndBySize) {
  writeFile(dayFile(QDate(2026, 9, 26)), "{}\n");
  writeFile(dayFile(QDate(2026, 9, 27)), "{}\n");
  writeFile(folder + "/notes.jsonl", "{}\n");
  const QUuid id = QUuid::createUuid();
  log->startVisit(id, "App", "app", "App", true);
  log->finishVisit(id, false, "x", 0, std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(dayFile(QDate(2026, 9, 26))));
  EXPECT_TRUE(QFileInfo::exists(dayFile(QDate(2026, 9, 27))));
  EXPECT_TRUE(QFileInfo::exists(folder + "/notes.jsonl"));
  EXPECT_EQ(log->visitCount(), 3);

  QDir(folder).removeRecursively();
  for (const QDate& d : {QDate(2026, 12, 20), QDate(2026, 12, 21), QDate(2026, 12, 22)}) {
    writeFile(dayFile(d), "");
    QFile(dayFile(d)).resize(20 * 1024 * 1024);  // sparse
  }
  log->write(visitAt("A", QDateTime(QDate(2026, 12, 19), QTime(9, 0), Qt::LocalTime)));
  EXPECT_FALSE(QFileInfo::exists(dayFile(QDate(2026, 12, 19))));
  EXPECT_FALSE(QFileInfo::exists(dayFile(QDate(2026, 12, 20))));
  EXPECT_TRUE(QFileInfo::exists(dayFile(QDate(2026, 12, 21))));
  EXPECT_TRUE(QFileInfo::exists(dayFile(QDate(2026, 12, 22))));
  EXPECT_EQ(log->bytes(), 40 * 1024 * 1024);

  QDir(folder).removeRecursively();
  writeFile(dayFile(QDate(2026, 12, 22)), "");
  QFile(dayFile(QDate(2026, 12, 22))).resize(60 * 1024 * 1024);
  // The newest file, alone, stays however large.
  log->write(visitAt("B", QDateTime(QDate(2026, 12, 22), QTime(9, 0), Qt::LocalTime)));
  EXPECT_TRUE(QFileInfo::exists(dayFile(QDate(2026, 12, 22))));
  EXPECT_GT(QFileInfo(dayFile(QDate(2026, 12, 22))).size(), 60 * 1024 * 1024);
}

TEST_F(TrainingLogTest, AFolderThatCannotBeWrittenLogsAndKeepsTheCounts) {
  writeFile(folder, "a file where the folder should be");
  TrainingLog blocked(folder, clock);
  messages.clear();
  const auto previous = qInstallMessageHandler(collect);
  blocked.write(visitAt("A", clock.now()));
  qInstallMessageHandler(previous);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0], "Couldn't write the training log: " + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
  EXPECT_EQ(blocked.visitCount(), 0);
  EXPECT_EQ(blocked.bytes(), 0);
  EXPECT_TRUE(blocked.readAll().empty());
}

TEST_F(TrainingLogTest, ALinkedFolderIsNeitherPrunedClearedNorWritten) {
  const QString outside = path("elsewhere");
  const QString other = path("training-elsewhere");
  writeFile(outside + "/2020-01-01.jsonl", "{}\n");
  writeFile(outside + "/2026-12-25.jsonl", "{}\n");
  ASSERT_TRUE(QFile::link(outside, other));
  TrainingLog linked(other, clock);
  EXPECT_TRUE(QFileInfo::exists(outside + "/2020-01-01.jsonl")) << "an old day file behind the link stays";
  linked.deleteAll();
  EXPECT_TRUE(QFileInfo::exists(outside + "/2026-12-25.jsonl"));
  messages.clear();
  const auto previous = qInstallMessageHandler(collect);
  linked.write(visitAt("A", clock.now()));
  qInstallMessageHandler(previous);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].endsWith("is a link; nothing is written or removed through it")) << messages[0].toStdString();
  EXPECT_EQ(QDir(outside).entryList(QDir::Files).size(), 2);
}

TEST_F(TrainingLogTest, DayFilesThatAreNotRegularFilesAreNeverRead) {
  // A link to /dev/zero once grew to the memory cap at start-up; a FIFO
  // would block the read forever.
  log->write(visitAt("A", clock.now()));
  ASSERT_TRUE(QFile::link("/dev/zero", folder + "/2026-12-24.jsonl"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/2026-12-23.jsonl").constData(), 0600), 0);
  writeFile(path("elsewhere.jsonl"), "{}\n{}\n{}\n");
  ASSERT_TRUE(QFile::link(path("elsewhere.jsonl"), folder + "/2026-12-22.jsonl"));
  TrainingLog reopened(folder, clock);
  EXPECT_EQ(reopened.visitCount(), 1);
  const auto visits = reopened.readAll();
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].id, "A");
}

TEST_F(TrainingLogTest, AKilledWriterCostsOnlyItsOwnLine) {
  const QUuid first = QUuid::createUuid();
  log->startVisit(first, "App", "app", "App", true);
  log->finishVisit(first, false, "first", 0, std::nullopt);
  {
    QFile f(dayFile(clock.now().date()));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("{\"accepted_chars\":0,\"app\":\"Ap");  // the process died here
  }
  const QUuid second = QUuid::createUuid();
  log->startVisit(second, "App", "app", "App", true);
  log->finishVisit(second, false, "second", 0, std::nullopt);
  const auto visits = log->readAll();
  ASSERT_EQ(visits.size(), 2u);
  QStringList texts{visits[0].finalText, visits[1].finalText};
  texts.sort();
  EXPECT_EQ(texts, QStringList({"first", "second"}));
}

TEST_F(TrainingLogTest, DeleteAllEmptiesTheFolderAndDropsTheVisit) {
  const QUuid id = QUuid::createUuid();
  log->startVisit(id, "App", "app", "App", true);
  log->finishVisit(id, false, "x", 0, std::nullopt);
  log->startVisit(QUuid::createUuid(), "App", "app", "App", true);
  log->deleteAll();
  EXPECT_FALSE(log->current());
  EXPECT_EQ(log->visitCount(), 0);
  EXPECT_EQ(log->bytes(), 0);
  QDir(folder).removeRecursively();
  log->deleteAll();
  EXPECT_EQ(log->visitCount(), 0);
}

}  // namespace
}  // namespace quen
