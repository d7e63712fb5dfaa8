#include "records/RequestLogFile.h"

#include "records/RequestLog.h"
#include "records/testing/RecordsFixture.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace quen {
namespace {

using std::chrono::milliseconds;

class RequestLogFileTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(12, 30, 58), Qt::LocalTime));
    folder = path("requests");
    file = std::make_unique<RequestLogFile>(folder, log, clock);
  }

  LogEntry entry() const {
    LogEntry e;
    e.id = QUuid("{0f8fad5b-d9cb-469f-a165-70867728950e}");
    e.started = QDateTime(QDate(2026, 12, 26), QTime(12, 30, 58), Qt::UTC).addMSecs(700);
    e.mode = CompleteMode::complete;
    e.host = "example.com";
    e.engine = LogEntry::Engine::fallbackAfterEmpty;
    e.status = LogEntry::Status::done;
    return e;
  }

  QString dayFile(const QDate& d) const { return folder + "/" + d.toString("yyyy-MM-dd") + ".jsonl"; }

  ManualClock clock;
  RequestLog log{clock};
  QString folder;
  std::unique_ptr<RequestLogFile> file;
};

TEST_F(RequestLogFileTest, AMinimalEntryHasExactlyTheThirteenKeysInOrder) {
  EXPECT_EQ(*requestLogLine(entry()),
            QByteArray("{\"context_used\":[],\"engine\":\"Apple Intelligence \xe2\x86\x92 Fallback\",\"host\":"
                       "\"example.com\",\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"instructions\":\"\","
                       "\"mode\":\"complete\",\"prompt\":\"\",\"raw\":\"\",\"sources\":[],\"status\":\"done\","
                       "\"suggestions\":[],\"ts\":\"2026-12-26T12:30:58Z\",\"warmth\":\"\"}"));
}

TEST_F(RequestLogFileTest, OptionalKeysSlashesAndRedactedTextOnDiskOnly) {
  LogEntry e = entry();
  e.mode = CompleteMode::draft;
  e.engine = LogEntry::Engine::local;
  e.status = LogEntry::Status::failed;
  e.model = "HuggingFaceTB/SmolLM2-135M-Instruct";
  e.error = "load /models/x: Bearer abcdefghijklmnop";
  e.duration = 1.5;
  e.firstShown = 0.25;
  e.lead = 0.125;
  e.prompt = "see https://x.test/?access_token=T0k3n";
  e.rawResponse = "key a1b2c3d4e5f6g7h8i9j0k1l2m3";
  e.suggestions = {"ok", "?code=99"};
  e.contextUsed = {"clip: Basic QWxhZGRpbjpvcGVuc2VzYW1l"};
  e.sources = {"Clipboard: copied from Keys"};
  e.instructions = "Write like me.";
  e.warmth = "warm";
  EXPECT_EQ(*requestLogLine(e),
            QByteArray("{\"context_used\":[\"clip: [redacted]\"],\"duration\":1.5,\"engine\":\"Open model\","
                       "\"error\":\"load /models/x: [redacted]\",\"first_shown\":0.25,\"host\":\"example.com\","
                       "\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"instructions\":\"Write like me.\","
                       "\"lead\":0.125,\"mode\":\"draft\",\"model\":\"HuggingFaceTB/SmolLM2-135M-Instruct\","
                       "\"prompt\":\"see https://x.test/?access_token=[redacted]\",\"raw\":\"key [redacted]\","
                       "\"sources\":[\"Clipboard: copied from Keys\"],\"status\":\"failed\","
                       "\"suggestions\":[\"ok\",\"?code=[redacted]\"],\"ts\":\"2026-12-26T12:30:58Z\","
                       "\"warmth\":\"warm\"}"));
  EXPECT_EQ(e.prompt, "see https://x.test/?access_token=T0k3n");
}

TEST_F(RequestLogFileTest, LinesGoToTheDayOfTheWriteWithMode0600) {
  const QDate day(2026, 12, 26);
  clock.setNow(QDateTime(day, QTime(23, 59, 59), Qt::LocalTime));
  file->writeRequestLine(entry());
  clock.advance(milliseconds(2000));  // just after local midnight
  file->writeRequestLine(entry());
  file->writeRequestLine(entry());
  EXPECT_EQ(readLines(dayFile(day)).size(), 1);
  EXPECT_EQ(readLines(dayFile(day.addDays(1))).size(), 2);
  EXPECT_EQ(permissions(dayFile(day)), 0600);
  EXPECT_EQ(log.lastCheck(), "Waiting for you to type in another app");
}

TEST_F(RequestLogFileTest, AnExistingFileKeepsItsModeAndATornLineStaysApart) {
  const QString today = dayFile(clock.now().date());
  writeFile(today, "{\"id\":\"A\"}\n{\"torn\":");
  QFile::setPermissions(today, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  file->writeRequestLine(entry());
  const auto lines = readLines(today);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "{\"id\":\"A\"}");
  EXPECT_EQ(lines[1], "{\"torn\":");
  EXPECT_EQ(lines[2], *requestLogLine(entry()));
  EXPECT_EQ(permissions(today), 0640);
}

TEST_F(RequestLogFileTest, PrunesFilesOlderThanSevenDaysOncePerProcess) {
  const QDateTime now = clock.now();
  writeFile(folder + "/old.jsonl", "x\n");
  writeFile(folder + "/recent.jsonl", "x\n");
  setModified(folder + "/old.jsonl", now.addSecs(-604801));
  setModified(folder + "/recent.jsonl", now.addDays(-6));
  file->writeRequestLine(entry());
  EXPECT_FALSE(QFileInfo::exists(folder + "/old.jsonl"));
  EXPECT_TRUE(QFileInfo::exists(folder + "/recent.jsonl"));

  writeFile(folder + "/old2.jsonl", "x\n");
  setModified(folder + "/old2.jsonl", now.addDays(-30));
  file->writeRequestLine(entry());
  EXPECT_TRUE(QFileInfo::exists(folder + "/old2.jsonl"));
}

TEST_F(RequestLogFileTest, AnOldFolderGoesWithItsContentsButALinkLeavesItsTarget) {
  const QDateTime old = clock.now().addDays(-8);
  writeFile(folder + "/old-folder/inner/2026-12-01.jsonl", "x\n");
  setModified(folder + "/old-folder", old);
  writeFile(folder + "/new-folder/2026-12-20.jsonl", "x\n");
  const QString outside = path("elsewhere");
  writeFile(outside + "/keep.jsonl", "x\n");
  setModified(outside, old);
  ASSERT_TRUE(QFile::link(outside, folder + "/link"));
  file->writeRequestLine(entry());
  EXPECT_FALSE(QFileInfo::exists(folder + "/old-folder"));
  EXPECT_TRUE(QFileInfo::exists(folder + "/new-folder/2026-12-20.jsonl"));
  EXPECT_FALSE(QFileInfo(folder + "/link").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(outside + "/keep.jsonl"));
}

TEST_F(RequestLogFileTest, NeitherAPruneNorAWriteGoesThroughALink) {
  // The requests folder is a link to a folder of the system's.
  const QString outside = path("system");
  const QDateTime old = clock.now().addDays(-30);
  writeFile(outside + "/passwd", "root:x:0:0\n");
  writeFile(outside + "/lib/module.so", "code");
  setModified(outside + "/passwd", old);
  setModified(outside + "/lib/module.so", old);
  setModified(outside + "/lib", old);
  ASSERT_TRUE(QFile::link(outside, folder));
  file->writeRequestLine(entry());
  EXPECT_TRUE(QFileInfo::exists(outside + "/passwd"));
  EXPECT_TRUE(QFileInfo::exists(outside + "/lib/module.so"));
  EXPECT_FALSE(QFileInfo::exists(outside + "/" + clock.now().date().toString("yyyy-MM-dd") + ".jsonl"));
  EXPECT_EQ(log.lastCheck(), "Request log file: " + folder + " is a link; nothing is written or removed through it");
  file->pruneRequestFiles();
  EXPECT_TRUE(QFileInfo::exists(outside + "/passwd"));

  // Today's file is a link to a file elsewhere: the line is not appended there.
  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_TRUE(QDir().mkpath(folder));
  writeFile(outside + "/shadow", "root:*:20000\n");
  setModified(outside + "/shadow", clock.now());
  ASSERT_TRUE(QFile::link(outside + "/shadow", dayFile(clock.now().date())));
  file->writeRequestLine(entry());
  EXPECT_EQ(readFile(outside + "/shadow"), "root:*:20000\n");
  EXPECT_EQ(log.lastCheck(), "Request log file: " + QString::fromLocal8Bit(std::strerror(ELOOP)));
}

TEST_F(RequestLogFileTest, AFolderThatCannotBeWrittenIsReportedAndLaterWritesTryAgain) {
  writeFile(folder, "a file where the folder should be");
  file->writeRequestLine(entry());
  // The system's reason, not the path.
  EXPECT_EQ(log.lastCheck(), "Request log file: " + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
  EXPECT_TRUE(log.lastCheckAt().isValid());

  QFile::remove(folder);
  file->writeRequestLine(entry());
  EXPECT_EQ(readLines(dayFile(clock.now().date())).size(), 1);
}

TEST_F(RequestLogFileTest, TheSwitchReadsOnlyABoolAndGatesTheWholeWrite) {
  struct Case {
    std::optional<QVariant> value;
    bool on;
  };
  const Case cases[] = {{std::nullopt, false}, {QVariant(true), true}, {QVariant(false), false},
                        {QVariant(1), false},   {QVariant("yes"), false}};
  for (const Case& c : cases) {
    if (c.value)
      setDefault("requestLogToDisk", *c.value);
    else
      removeDefault("requestLogToDisk");
    EXPECT_EQ(requestLogToDisk(), c.on) << (c.value ? c.value->toString().toStdString() : "absent");
  }

  // Through the log, with the default writer wiring replaced by this file.
  setDefault("requestLogToDisk", QVariant(1));
  RequestLog viaLog(clock);
  viaLog.setFileWriter([this](const LogEntry& e) { file->writeRequestLine(e); });
  const auto id = viaLog.begin(CompleteMode::complete, "x", LogEntry::Engine::local);
  viaLog.finish(id, ModelExchange{}, {"a"}, 1.0);
  clock.advance(milliseconds(600));
  EXPECT_FALSE(QFileInfo::exists(folder));

  setDefault("requestLogToDisk", true);
  const auto id2 = viaLog.begin(CompleteMode::complete, "x", LogEntry::Engine::local);
  viaLog.finish(id2, ModelExchange{}, {"a"}, 1.0);
  clock.advance(milliseconds(600));
  EXPECT_EQ(readLines(dayFile(clock.now().date())).size(), 1);
}

}  // namespace
}  // namespace quen
