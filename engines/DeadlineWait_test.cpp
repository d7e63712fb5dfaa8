// Waiting for an engine task against a deadline on a driven clock, the slot
// of the newest task, and the local early-result adapters.
#include "engines/DeadlineWait.h"

#include "engines/testing/EngineFixture.h"
#include "text/TestPrinters.h"

#include <QPromise>

using namespace quen;
using namespace quen::testing;

namespace {

struct ControlledTask {
  ControlledTask() {
    promise->start();
    task = std::make_shared<EngineTask>(promise->future(), CancellationToken());
  }
  void finish(const QString& error) {
    ModelExchange x;
    x.error = error;
    promise->addResult(std::optional<ModelExchange>(x));
    promise->finish();
  }
  std::shared_ptr<QPromise<std::optional<ModelExchange>>> promise =
      std::make_shared<QPromise<std::optional<ModelExchange>>>();
  EngineTaskPtr task;
};

class DeadlineTest : public ::testing::Test {
 protected:
  ManualClock clock;
};

TEST_F(DeadlineTest, AReachedDeadlineAnswersAtOnce) {
  ControlledTask t;
  for (qint64 ms : {0, -1000}) {
    auto value = valueUntil(t.task, clock.now().addMSecs(ms), clock);
    ASSERT_TRUE(value.isFinished());
    EXPECT_EQ(value.result(), std::nullopt);
  }
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(DeadlineTest, WhicheverComesFirstWins) {
  ControlledTask early;
  auto value = valueUntil(early.task, clock.now().addSecs(5), clock);
  clock.advance(std::chrono::milliseconds(4999));
  early.finish("first");
  const auto got = resultOf(value);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error, "first");
  clock.advance(std::chrono::milliseconds(1));  // the timer finds it done
  EXPECT_EQ(value.result()->error, "first");

  ControlledTask late;
  auto timedOut = valueUntil(late.task, clock.now().addSecs(5), clock);
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(resultOf(timedOut), std::nullopt);
  late.finish("too late");
  QCoreApplication::processEvents();
  EXPECT_EQ(timedOut.result(), std::nullopt);
  EXPECT_FALSE(late.task->isCancelled()) << "waiting never cancels the task";
}

TEST_F(DeadlineTest, AnEndedTaskLeavesTheSlotOnlyWhenStillThere) {
  ControlledTask older, newer;
  currentEngineTask() = older.task;
  clearWhenDone(older.task);
  currentEngineTask() = newer.task;
  clearWhenDone(newer.task);
  older.finish("");
  QCoreApplication::processEvents();
  EXPECT_EQ(currentEngineTask(), newer.task);
  newer.finish("");
  ASSERT_TRUE(waitUntil([] { return !currentEngineTask(); }));
}

TEST_F(DeadlineTest, LocalAdaptersDeliverTheFirstCleanListOnce) {
  RequestLog log(clock);
  log.setDiskSwitch([] { return false; });
  const auto id = log.begin(CompleteMode::complete, "h", LogEntry::Engine::local);
  QList<QStringList> firsts;
  QStringList grown;
  const Cleaner clean = [](const QStringList& list) {
    QStringList kept;
    for (const QString& s : list)
      if (!s.startsWith("junk")) kept.append(s.toUpper());
    return kept;
  };
  const auto start = clock.monotonic();
  const LocalAdapters a = localAdapters([&](const QStringList& l) { firsts.append(l); },
                                        [&](const QString& t) { grown.append(t); }, std::make_shared<ShownOnce>(),
                                        clean, std::make_shared<ShownOnce>(), log, id, clock, start);
  clock.advance(std::chrono::milliseconds(100));
  a.deliverGrowth("junk");
  a.deliverFirst({"junk 1"});
  EXPECT_EQ(log.entry(*id)->firstShown, std::nullopt) << "nothing shown yet";
  clock.advance(std::chrono::milliseconds(150));
  a.deliverGrowth("grow");
  clock.advance(std::chrono::milliseconds(150));
  a.deliverFirst({"one", "junk 2", "two"});
  a.deliverFirst({"three"});
  a.deliverGrowth("more");
  EXPECT_EQ(grown, QStringList({"GROW"}));
  EXPECT_EQ(firsts, QList<QStringList>({{"ONE", "TWO"}}));
  EXPECT_EQ(log.entry(*id)->firstShown, 0.25) << "the first shown text fixes the time";

  // Without the caller's callbacks nothing is cleaned or marked.
  int cleaned = 0;
  const LocalAdapters quiet = localAdapters({}, {}, std::make_shared<ShownOnce>(),
                                            [&](const QStringList& l) { cleaned++; return l; },
                                            std::make_shared<ShownOnce>(), log, id, clock, start);
  quiet.deliverFirst({"x"});
  quiet.deliverGrowth("y");
  EXPECT_EQ(cleaned, 0);
}

}  // namespace
