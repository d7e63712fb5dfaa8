#include "records/RequestLog.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace quen {
namespace {

using std::chrono::milliseconds;

class RequestLogTest : public ::testing::Test {
 protected:
  RequestLogTest() : log(clock) {
    log.setDiskSwitch([this] { return toDisk; });
    log.setFileWriter([this](const LogEntry& e) { written.push_back(e); });
  }

  ManualClock clock;
  RequestLog log;
  bool toDisk = true;
  std::vector<LogEntry> written;
};

TEST_F(RequestLogTest, BeginBuildsAPendingEntryAtTheFront) {
  const auto first = log.begin(CompleteMode::complete, "example.com", LogEntry::Engine::local);
  const auto second = log.begin(CompleteMode::draft, "Mail", LogEntry::Engine::cache);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(log.entries().size(), 2u);
  const LogEntry& e = log.entries()[0];
  EXPECT_EQ(e.id, *second);
  EXPECT_EQ(e.mode, CompleteMode::draft);
  EXPECT_EQ(e.host, "Mail");
  EXPECT_EQ(e.engine, LogEntry::Engine::cache);
  EXPECT_EQ(e.status, LogEntry::Status::pending);
  EXPECT_EQ(e.started, clock.now());
  EXPECT_FALSE(e.lead || e.duration || e.firstShown || e.error);
}

TEST_F(RequestLogTest, KeepsTheNewest200) {
  std::optional<QUuid> oldest;
  for (int i = 0; i < 200; ++i) {
    const auto id = log.begin(CompleteMode::complete, QString::number(i), LogEntry::Engine::local);
    if (i == 0) oldest = id;
  }
  const auto newest = log.begin(CompleteMode::complete, "new", LogEntry::Engine::local);
  ASSERT_EQ(log.entries().size(), 200u);
  EXPECT_EQ(log.entries().front().id, *newest);
  EXPECT_EQ(log.entries().back().host, "1");
  EXPECT_EQ(log.entry(*oldest), nullptr);
  log.recordModel(oldest, "gone");  // an evicted id changes nothing
}

TEST_F(RequestLogTest, PausedBeginsNothingAndKeepsTheTrigger) {
  log.setTrigger(clock.now());
  log.setPaused(true);
  const auto id = log.begin(CompleteMode::complete, "x", LogEntry::Engine::local);
  EXPECT_FALSE(id);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_TRUE(log.trigger());
  log.finish(id, ModelExchange{}, {"a"}, 1.0);
  EXPECT_TRUE(written.empty());
}

TEST_F(RequestLogTest, LeadOnlyBelowFiveSecondsAndOnlyOnce) {
  struct Case {
    int triggerMsBefore;
    std::optional<double> lead;
  };
  for (const Case& c : {Case{4900, 4.9}, Case{5000, std::nullopt}, Case{7000, std::nullopt}}) {
    log.setTrigger(clock.now().addMSecs(-c.triggerMsBefore));
    log.begin(CompleteMode::complete, "x", LogEntry::Engine::local);
    EXPECT_EQ(log.entries()[0].lead.has_value(), c.lead.has_value()) << c.triggerMsBefore;
    if (c.lead) {
      EXPECT_NEAR(*log.entries()[0].lead, *c.lead, 1e-9);
    }
    EXPECT_FALSE(log.trigger());
    log.begin(CompleteMode::complete, "y", LogEntry::Engine::local);
    EXPECT_FALSE(log.entries()[0].lead);
  }
}

TEST_F(RequestLogTest, FinishDecidesStatusOnTheExchangesOwnError) {
  struct Case {
    std::optional<QString> error;
    QStringList suggestions;
    bool fallingBack;
    std::optional<QString> expectedError;
    LogEntry::Status status;
  };
  const Case cases[] = {
      {std::nullopt, {}, true, "Failed. Falling back to the built-in phrases.", LogEntry::Status::done},
      {"Model crashed", {}, true, "Model crashed. Falling back to the built-in phrases.", LogEntry::Status::failed},
      {"Partial", {"kept"}, false, "Partial", LogEntry::Status::done},
      {"Empty", {}, false, "Empty", LogEntry::Status::failed},
      {std::nullopt, {"a", "b"}, false, std::nullopt, LogEntry::Status::done},
  };
  for (const Case& c : cases) {
    const auto id = log.begin(CompleteMode::complete, "x", LogEntry::Engine::local);
    ModelExchange exchange{"sys", "prompt", "raw", {"from exchange"}, {"ctx"}, c.error, "warm"};
    log.finish(id, exchange, c.suggestions, 1.25, c.fallingBack);
    const LogEntry& e = *log.entry(*id);
    EXPECT_EQ(e.error, c.expectedError);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.suggestions, c.suggestions);
    EXPECT_EQ(e.instructions, "sys");
    EXPECT_EQ(e.rawResponse, "raw");
    EXPECT_EQ(e.contextUsed, QStringList{"ctx"});
    EXPECT_EQ(e.warmth, "warm");
    EXPECT_EQ(e.duration, 1.25);
    EXPECT_EQ(e.engine, LogEntry::Engine::local);
  }
  const auto id = log.begin(CompleteMode::complete, "x", LogEntry::Engine::appleIntelligence);
  log.finish(id, ModelExchange{}, {"a"}, 0.5, false, true);
  EXPECT_EQ(log.entry(*id)->engine, LogEntry::Engine::fallbackAfterEmpty);
  EXPECT_EQ(LogEntry::engineName(LogEntry::Engine::fallbackAfterEmpty), QString::fromUtf8("Apple Intelligence → Fallback"));
  EXPECT_EQ(LogEntry::engineFromName("Open model"), LogEntry::Engine::local);
  EXPECT_FALSE(LogEntry::engineFromName("open model"));
}

TEST_F(RequestLogTest, TimeOutServeFromCacheAndSources) {
  const auto waited = log.begin(CompleteMode::complete, "x", LogEntry::Engine::appleIntelligence);
  log.timeOut(waited);
  EXPECT_EQ(log.entry(*waited)->error, "Timed out after 5 s waiting for an earlier request to finish.");
  EXPECT_EQ(log.entry(*waited)->duration, 5.0);
  EXPECT_EQ(log.entry(*waited)->status, LogEntry::Status::failed);

  const QDateTime start = clock.now();
  const auto cached = log.begin(CompleteMode::complete, "x", LogEntry::Engine::cache);
  clock.advance(milliseconds(250));
  const CachedReply reply{{"one", "two"}, {{ContextSource::Kind::calendar, "Today", ""}}, start.addMSecs(-42900)};
  log.serveFromCache(cached, "k%1", reply, start);
  const LogEntry& e = *log.entry(*cached);
  EXPECT_EQ(e.prompt, "Served from the reply cache: k%1, 42 s old. No model call.");
  EXPECT_EQ(e.suggestions, QStringList({"one", "two"}));
  EXPECT_EQ(e.sources, QStringList{"Calendar: Today"});
  EXPECT_DOUBLE_EQ(*e.duration, 0.25);
  EXPECT_EQ(e.status, LogEntry::Status::done);

  log.recordSources(waited, {{ContextSource::Kind::recent, "Notes", "n"}, {ContextSource::Kind::window, "Mail", ""}});
  EXPECT_EQ(log.entry(*waited)->sources, QStringList({"Recent window: Notes", "Window text (Accessibility): Mail"}));
}

TEST_F(RequestLogTest, WritesOnceHalfASecondAfterLeavingPendingAsItThenStands) {
  const auto id = log.begin(CompleteMode::complete, "x", LogEntry::Engine::local);
  log.markFirstShown(id, 0.3);  // still pending: no write scheduled
  EXPECT_EQ(clock.pendingTimers(), 0);
  log.finish(id, ModelExchange{}, {"a"}, 1.0);
  log.finish(id, ModelExchange{}, {"b"}, 2.0);  // already done: no second write
  EXPECT_EQ(clock.pendingTimers(), 1);
  clock.advance(milliseconds(400));
  log.recordModel(id, "SmolLM2");
  EXPECT_TRUE(written.empty());
  clock.advance(milliseconds(100));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].model, "SmolLM2");
  EXPECT_EQ(written[0].suggestions, QStringList{"b"});
  log.recordModel(id, "later");
  clock.advance(milliseconds(1000));
  EXPECT_EQ(written.size(), 1u);
}

TEST_F(RequestLogTest, ClearDuringTheWaitOrTheSwitchOffWritesNothing) {
  const auto cleared = log.begin(CompleteMode::complete, "x", LogEntry::Engine::local);
  log.finish(cleared, ModelExchange{}, {"a"}, 1.0);
  log.clear();
  clock.advance(milliseconds(600));
  EXPECT_TRUE(written.empty());

  toDisk = false;
  const auto off = log.begin(CompleteMode::complete, "x", LogEntry::Engine::local);
  log.finish(off, ModelExchange{}, {"a"}, 1.0);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(RequestLogTest, SameLastCheckNotifiesNobodyButMovesItsTime) {
  QSignalSpy textSpy(&log, &RequestLog::lastCheckChanged);
  QSignalSpy timeSpy(&log, &RequestLog::lastCheckAtChanged);
  EXPECT_EQ(log.lastCheck(), "Waiting for you to type in another app");
  log.noteCheck("Ready");
  const QDateTime first = log.lastCheckAt();
  clock.advance(milliseconds(1000));
  log.noteCheck("Ready");
  EXPECT_EQ(textSpy.count(), 1);
  EXPECT_EQ(timeSpy.count(), 2);
  EXPECT_EQ(log.lastCheckAt(), first.addSecs(1));

  QSignalSpy pausedSpy(&log, &RequestLog::pausedChanged);
  log.setPaused(false);
  log.setTapInstalled(false);
  EXPECT_EQ(pausedSpy.count(), 0);
}

}  // namespace
}  // namespace quen
