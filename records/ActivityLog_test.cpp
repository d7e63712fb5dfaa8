#include "records/ActivityLog.h"

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimWorkspace.h"
#include "records/RequestLog.h"
#include "records/TrainingRecords.h"
#include "records/testing/FakeCapture.h"
#include "records/testing/RecordsFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

namespace quen {
namespace {

using std::chrono::milliseconds;
using testing::FakeCapture;

class ActivityLogTest : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(12, 29, 50), Qt::LocalTime));
    folder = path("activity");
    log = std::make_unique<ActivityLog>(folder, requests, clock);
    log->setCapture(&workspace, &accessibility, &services);
    setDefault("activityLogEnabled", true);
    bringToFront(41, "org.gnome.TextEditor", "Text Editor", "notes.txt");
  }

  void bringToFront(qint32 pid, const QString& bundle, const QString& app, const QString& title) {
    workspace.setFront(AppWindow{quint64(pid), pid, "wm title", app, bundle, "exe"});
    if (!accessibility.application(pid)) accessibility.addApplication(pid, app);
    accessibility.setFocusedWindow(pid, SimElement::make(QString(role::frame), title));
  }

  // Ticks once a second for `seconds` seconds.
  void run(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      log->tick();
      clock.advance(milliseconds(1000));
    }
  }

  void answer(const QString& text, WindowTextSource source = WindowTextSource::accessibility) {
    ASSERT_FALSE(services.reads.empty());
    auto read = std::move(services.reads.front());
    services.reads.erase(services.reads.begin());
    clock.advance(milliseconds(37));
    read.done(text, source);
  }

  QString today() const { return folder + "/" + clock.now().toLocalTime().date().toString("yyyy-MM-dd") + ".jsonl"; }
  QList<QJsonObject> records() const {
    QList<QJsonObject> out;
    for (const QFileInfo& f : QDir(folder).entryInfoList({"*.jsonl"}, QDir::Files, QDir::Name))
      for (const QByteArray& line : readLines(f.absoluteFilePath())) out << QJsonDocument::fromJson(line).object();
    return out;
  }

  ManualClock clock;
  RequestLog requests{clock};
  SimWorkspace workspace{1000};
  SimAccessibility accessibility;
  FakeCapture services;
  QString folder;
  std::unique_ptr<ActivityLog> log;
};

TEST_F(ActivityLogTest, LogRedactsStampsAndEscapesSlashes) {
  log->log(JsonObject{{"type", "suggest"},
                      {"mode", "complete"},
                      {"app", "Firefox"},
                      {"bundle", "firefox"},
                      {"site", "x.test/a"},
                      {"title", "Reset ?token=abc"},
                      {"field", "Bearer abcdefghijklmnop"},
                      {"page_text", "see https://x.test/?api_key=K1"},
                      {"page_source", "Accessibility"},
                      {"prefix", "id a1b2c3d4e5f6g7h8i9j0k1l2m3"},
                      {"options", QStringList{"ok", "?code=7"}}});
  const auto lines = readLines(today());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0],
            "{\"app\":\"Firefox\",\"bundle\":\"firefox\",\"field\":\"Bearer abcdefghijklmnop\",\"mode\":\"complete\","
            "\"options\":[\"ok\",\"?code=[redacted]\"],\"page_source\":\"Accessibility\",\"page_text\":"
            "\"see https:\\/\\/x.test\\/?api_key=[redacted]\",\"prefix\":\"id [redacted]\",\"site\":\"x.test\\/a\","
            "\"title\":\"Reset ?token=[redacted]\",\"ts\":\"" +
                clock.now().toUTC().toString(Qt::ISODate).toUtf8() + "\",\"type\":\"suggest\"}");
  EXPECT_EQ(permissions(today()), 0600);
}

TEST_F(ActivityLogTest, AcceptAndWrittenRecords) {
  const QString longText = QString(700, 'a') + "END";
  log->accept("Text Editor", "Text Editor", longText, 10000, "next words", 2);
  log->accept("Text Editor", "Text Editor", "abc def", 3, "x", 0);
  log->written(ActivityLog::Written{"Mail", "Mail", QString(2100, 'w'), false, true, 7});
  log->written(ActivityLog::Written{"Mail", "Mail", "sent it", true, false, 0});
  const auto r = records();
  ASSERT_EQ(r.size(), 4);
  EXPECT_EQ(r[0]["type"], "accept");
  EXPECT_EQ(r[0]["prefix"].toString(), QString(597, 'a') + "END");  // the caret past the end takes it all
  EXPECT_EQ(r[0]["index"].toInt(), 2);
  EXPECT_EQ(r[0]["text"], "next words");
  EXPECT_EQ(r[1]["prefix"], "abc");
  EXPECT_EQ(r[2]["type"], "written");
  EXPECT_EQ(r[2]["text"].toString().size(), 2000);
  EXPECT_EQ(r[2]["ending"], "left");
  EXPECT_EQ(r[2]["started_empty"], true);
  EXPECT_EQ(r[2]["accepted_chars"].toInt(), 7);
  EXPECT_EQ(r[3]["ending"], "sent");

  setDefault("activityLogEnabled", false);
  log->accept("a", "b", "c", 1, "d", 0);
  log->written(ActivityLog::Written{"Mail", "Mail", "x", true, false, 0});
  EXPECT_EQ(records().size(), 4);
}

TEST_F(ActivityLogTest, RecordsEitherSideOfMidnightGoToTheirOwnDays) {
  clock.setNow(QDateTime(QDate(2026, 12, 26), QTime(23, 59, 59), Qt::LocalTime));
  log->log(JsonObject{{"type", "suggest"}});
  clock.advance(milliseconds(2000));
  log->log(JsonObject{{"type", "suggest"}});
  EXPECT_EQ(readLines(folder + "/2026-12-26.jsonl").size(), 1);
  const auto after = readLines(folder + "/2026-12-27.jsonl");
  ASSERT_EQ(after.size(), 1);
  EXPECT_TRUE(after[0].contains(internetDateTime(clock.now()).toUtf8()));
}

TEST_F(ActivityLogTest, WriteFailuresGoToTheLastCheck) {
  writeFile(folder, "not a folder");
  log->log(JsonObject{{"type", "suggest"}});
  // The system's reason, not the path.
  EXPECT_EQ(requests.lastCheck(), "Activity log: " + QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

TEST_F(ActivityLogTest, RefreshRunsTheLoopForEitherUserAndPrunesOnlyForTheLog) {
  writeFile(folder + "/2026-12-01.jsonl", "{}\n");
  writeFile(folder + "/keep.txt", "x");
  writeFile(folder + "/2026-12-20.jsonl", "{}\n");
  setModified(folder + "/2026-12-01.jsonl", clock.now().addSecs(-604801));
  setModified(folder + "/keep.txt", clock.now().addDays(-30));
  setModified(folder + "/2026-12-20.jsonl", clock.now().addDays(-6));

  setDefault("activityLogEnabled", false);
  services.recentOn = true;
  log->refresh();
  EXPECT_TRUE(log->capturing());
  EXPECT_TRUE(QFileInfo::exists(folder + "/2026-12-01.jsonl"));

  services.recentOn = false;
  log->refresh();
  EXPECT_FALSE(log->capturing());

  setDefault("activityLogEnabled", true);
  log->refresh();
  EXPECT_TRUE(log->capturing());
  EXPECT_FALSE(QFileInfo::exists(folder + "/2026-12-01.jsonl"));
  EXPECT_TRUE(QFileInfo::exists(folder + "/keep.txt"));
  EXPECT_TRUE(QFileInfo::exists(folder + "/2026-12-20.jsonl"));
}

TEST_F(ActivityLogTest, ALinkedFolderIsNeitherPrunedNorWritten) {
  const QString outside = path("elsewhere");
  writeFile(outside + "/2026-12-01.jsonl", "{}\n");
  setModified(outside + "/2026-12-01.jsonl", clock.now().addDays(-30));
  ASSERT_TRUE(QFile::link(outside, folder));
  log->refresh();
  EXPECT_TRUE(QFileInfo::exists(outside + "/2026-12-01.jsonl"));
  log->log(JsonObject{{"type", "suggest"}});
  EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{"2026-12-01.jsonl"});
  EXPECT_EQ(requests.lastCheck(), "Activity log: " + folder + " is a link; nothing is written or removed through it");
}

TEST_F(ActivityLogTest, OffAndWithoutMemoryNothingIsCreated) {
  setDefault("activityLogEnabled", false);
  log->refresh();
  run(10);
  EXPECT_FALSE(log->capturing());
  EXPECT_TRUE(services.reads.empty());
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ActivityLogTest, AWindowIsReadAfterTwoSecondsInFrontAndLoggedOnce) {
  run(2);
  EXPECT_TRUE(services.reads.empty());
  run(1);
  ASSERT_EQ(services.reads.size(), 1u);
  EXPECT_EQ(services.reads[0].pid, 41);
  EXPECT_EQ(services.reads[0].title, "notes.txt");
  EXPECT_EQ(services.reads[0].limit, 8000);
  EXPECT_EQ(services.wakes, QList<qint32>{41});
  EXPECT_EQ(accessibility.timeout, milliseconds(100));
  run(3);  // a read is under way: no second one
  EXPECT_EQ(services.reads.size(), 1u);
  answer("Buy milk. Key a1b2c3d4e5f6g7h8i9j0k1l2m3");

  auto r = records();
  ASSERT_EQ(r.size(), 1);
  EXPECT_EQ(r[0]["type"], "window");
  EXPECT_EQ(r[0]["app"], "Text Editor");
  EXPECT_EQ(r[0]["bundle"], "org.gnome.TextEditor");
  EXPECT_EQ(r[0]["title"], "notes.txt");
  EXPECT_EQ(r[0]["source"], "Accessibility");
  EXPECT_EQ(r[0]["ms"].toInt(), 4037);  // 4 s of ticks while the read ran, and the read's own 37 ms
  EXPECT_EQ(r[0]["text"], "Buy milk. Key [redacted]");

  // Read again once a minute; the same text writes nothing new.
  run(60);  // up to 59.04 s after the read
  EXPECT_TRUE(services.reads.empty());
  run(1);
  ASSERT_EQ(services.reads.size(), 1u);
  answer("Buy milk. Key a1b2c3d4e5f6g7h8i9j0k1l2m3");
  EXPECT_EQ(records().size(), 1);
  run(61);
  answer("Buy bread.", WindowTextSource::screen);
  r = records();
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[1]["source"], "Screenshot + OCR");
  EXPECT_EQ(services.wakes.size(), 1);
}

TEST_F(ActivityLogTest, SwitchingBeforeTwoSecondsStartsANewDwell) {
  run(2);
  bringToFront(41, "org.gnome.TextEditor", "Text Editor", "other tab");
  run(2);
  bringToFront(52, "firefox", "Firefox", "News");
  run(2);
  EXPECT_TRUE(services.reads.empty());
  run(1);
  ASSERT_EQ(services.reads.size(), 1u);
  EXPECT_EQ(services.reads[0].pid, 52);
}

TEST_F(ActivityLogTest, AnEmptyReadIsRememberedAndAnUnreadableTitleStillMakesAKey) {
  accessibility.setFocusedWindow(41, nullptr);  // no accessible window: the window manager's title
  run(3);
  ASSERT_EQ(services.reads.size(), 1u);
  EXPECT_EQ(services.reads[0].title, "wm title");
  answer("");
  EXPECT_TRUE(records().isEmpty());
  run(61);
  answer("");
  EXPECT_TRUE(records().isEmpty());
  EXPECT_TRUE(services.touched.isEmpty());
}

TEST_F(ActivityLogTest, AReadAfterWhichTheAppChangedIsDiscarded) {
  run(3);
  bringToFront(52, "firefox", "Firefox", "News");
  answer("text of the editor");
  EXPECT_TRUE(records().isEmpty());
  bringToFront(41, "org.gnome.TextEditor", "Text Editor", "notes.txt");
  run(3);  // still eligible: nothing was kept of the discarded read
  ASSERT_EQ(services.reads.size(), 1u);
  answer("text of the editor");
  EXPECT_EQ(records().size(), 1);
}

TEST_F(ActivityLogTest, WithOnlyTheMemoryOnWindowsFeedItAndNoFileIsWritten) {
  setDefault("activityLogEnabled", false);
  services.recentOn = true;
  workspace.setFront(AppWindow{41, 41, "t", QString::fromUtf8("\u200eText Editor\t "), "org.gnome.TextEditor", "e"});
  run(3);
  answer("one ?token=abc two");
  ASSERT_EQ(services.ingested.size(), 1u);
  EXPECT_EQ(services.ingested[0].pieces, QStringList({"one", "?token=[redacted]", "two"}));
  EXPECT_EQ(services.ingested[0].app, "Text Editor");
  EXPECT_EQ(services.ingested[0].key, "org.gnome.TextEditor|notes.txt");
  EXPECT_EQ(services.ingested[0].bundle, "org.gnome.TextEditor");
  EXPECT_EQ(services.ingested[0].title, "notes.txt");

  // Unchanged text: touched, and fed again only when the memory lost it.
  run(61);
  answer("one ?token=abc two");
  EXPECT_EQ(services.touched, QStringList{"org.gnome.TextEditor|notes.txt"});
  EXPECT_EQ(services.ingested.size(), 1u);
  services.knownWindows.clear();
  run(61);
  answer("one ?token=abc two");
  EXPECT_EQ(services.ingested.size(), 2u);
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(ActivityLogTest, NothingIsReadWhereTheLoopMustNotLook) {
  struct Case {
    const char* why;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"suggestions off everywhere", [&] { services.everywhere = false; }},
      {"accessibility off", [&] { accessibility.enabled = false; }},
      {"our own window", [&] { bringToFront(1000, "quenbrook", "Quenbrook", "Request Log"); }},
      {"excluded app", [&] { services.excluded << "org.gnome.TextEditor"; }},
      {"password field",
       [&] {
         auto field = SimElement::make(QString(role::passwordText));
         accessibility.setFocused(41, field);
       }},
      {"nothing in front", [&] { workspace.setFront(std::nullopt); }},
  };
  for (const Case& c : cases) {
    services = FakeCapture{};
    accessibility.enabled = true;
    accessibility.setFocused(41, nullptr);
    bringToFront(41, "org.gnome.TextEditor", "Text Editor", "notes.txt");
    c.arrange();
    run(5);
    EXPECT_TRUE(services.reads.empty()) << c.why;
  }
}

}  // namespace
}  // namespace quen
