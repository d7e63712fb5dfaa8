#include "engine/kernels/KernelThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quen::engine {
namespace {

TEST(KernelThreads, RunsEveryTaskOnceAcrossManyJobs) {
  for (int tasks : {1, 2, 15, 100, 1000}) {
    std::vector<std::atomic<int>> hits(static_cast<size_t>(tasks));
    for (int round = 0; round < 50; ++round) parallelFor(tasks, [&](int t) { hits[size_t(t)]++; });
    for (int t = 0; t < tasks; ++t) ASSERT_EQ(hits[size_t(t)].load(), 50) << tasks << " tasks, task " << t;
  }
}

TEST(KernelThreads, ConcurrentAndNestedCallersAllFinish) {
  std::atomic<long> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 200; ++round)
        parallelFor(8, [&](int) { parallelFor(4, [&](int t) { total += t + 1; }); });
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(total.load(), 4L * 200 * 8 * 10);
}

// Workers that went to sleep between jobs must wake for the next one: each
// job's tasks wait until a second thread has joined (or ten seconds pass, so
// a lost wake-up fails rather than hangs).
TEST(KernelThreads, SleepingWorkersWakeForTheNextJob) {
  setKernelThreadCount(4);
  for (int round = 0; round < 5; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 4));
    std::mutex mutex;
    std::set<std::thread::id> seen;
    parallelFor(2, [&](int) {
      {
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < until) {
        std::lock_guard lock(mutex);
        if (seen.size() >= 2) break;
      }
    }, 2);
    EXPECT_EQ(seen.size(), 2u) << "round " << round;
  }
  setKernelThreadCount(0);
}

TEST(KernelThreads, CountCanBeSetAndRestored) {
  int before = kernelThreadCount();
  EXPECT_GE(before, 1);
  setKernelThreadCount(3);
  EXPECT_EQ(kernelThreadCount(), 3);
  std::atomic<int> n{0};
  parallelFor(64, [&](int) { n++; });
  EXPECT_EQ(n.load(), 64);
  setKernelThreadCount(0);
  EXPECT_EQ(kernelThreadCount(), before);
}

}  // namespace
}  // namespace quen::engine
