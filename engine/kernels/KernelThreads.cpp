#include "engine/kernels/KernelThreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUEN_CPU_RELAX() _mm_pause()
#else
#define QUEN_CPU_RELAX() std::this_thread::yield()
#endif

namespace quen::engine {
namespace {

int defaultThreadCount() {
  if (const char* env = std::getenv("QUENBROOK_THREADS")) {
    int n = std::atoi(env);
    if (n > 0) return n;
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? int(hw) : 1;
}

// Workers spin this long after a job before they sleep. The jobs of one
// decoding step follow each other within tens of microseconds, and waking a
// sleeping thread costs from a few to tens of microseconds on the caller's
// path, so the pool stays awake through a step and sleeps between requests.
constexpr auto kSpin = std::chrono::milliseconds(2);
// A spinning thread that has waited this long gives its core to any other
// runnable thread between checks: with more threads than cores (a busy
// machine, or every core asked for) the thread it waits on may be that one.
constexpr auto kSpinAlone = std::chrono::microseconds(50);

void futexWait(std::atomic<uint32_t>& word, uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Calls done() until it holds: spinning, yielding the core once it has
// spun for kSpinAlone, and returning false once `limit` has passed.
template <typename Done>
bool spinUntil(Done&& done, std::chrono::steady_clock::duration limit) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1;; ++i) {
    if (done()) return true;
    if ((i & 255) == 0) {
      const auto spun = std::chrono::steady_clock::now() - start;
      if (spun > limit) return false;
      if (spun > kSpinAlone) sched_yield();
    }
    QUEN_CPU_RELAX();
  }
}

// A job is published as `work` = generation << 32 | next task index. Its
// description sits in one of two slots chosen by the generation's parity, so
// the caller can fill the next job's slot while late workers still read the
// current one; a worker only runs a task after a compare-exchange on `work`
// proves the generation it read the slot under is still current. Every job
// moves `epoch`, which idle workers watch, and offers `seats` to as many
// workers as it asks for; the rest go back to watching. Workers that slept
// are woken with one call, however many they are.
class Pool {
 public:
  Pool() { start(defaultThreadCount()); }
  ~Pool() { stop(); }

  int threads() const { return threadCount_; }

  void resize(int n) {
    std::lock_guard lock(runMutex_);
    stop();
    start(n > 0 ? n : defaultThreadCount());
  }

  void run(int tasks, KernelTask fn, void* context, int width) {
    if (tasks <= 0) return;
    std::unique_lock lock(runMutex_, std::try_to_lock);
    width = std::min({width, tasks, threadCount_});
    if (!lock.owns_lock() || width <= 1) {
      for (int i = 0; i < tasks; ++i) fn(context, i);
      return;
    }
    uint64_t gen = (work_.load(std::memory_order_relaxed) >> 32) + 1;
    Slot& slot = slots_[gen & 1];
    slot.fn.store(fn, std::memory_order_relaxed);
    slot.context.store(context, std::memory_order_relaxed);
    slot.count.store(tasks, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    seats_.store(width - 1, std::memory_order_relaxed);
    work_.store(gen << 32, std::memory_order_release);
    announce();

    work(gen);
    spinUntil([&] { return finished_.load(std::memory_order_acquire) >= tasks; },
              std::chrono::steady_clock::duration::max());
  }

 private:
  struct Slot {
    std::atomic<KernelTask> fn{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<int> count{0};
  };

  // Sequentially consistent with the sleeper's count-then-check in
  // waitForEpoch(), so one of the two always sees the other.
  void announce() {
    epoch_.fetch_add(1);
    if (sleepers_.load() > 0) futexWakeAll(epoch_);
  }

  // Returns once `epoch` moved past `seen`: spinning at first, then asleep.
  uint32_t waitForEpoch(uint32_t seen) {
    for (;;) {
      uint32_t now = seen;
      if (spinUntil([&] { return (now = epoch_.load(std::memory_order_acquire)) != seen; }, kSpin)) return now;
      sleepers_.fetch_add(1);
      while (epoch_.load() == seen) futexWait(epoch_, seen);
      sleepers_.fetch_sub(1);
    }
  }

  // Runs tasks of generation `gen` until none are left or a newer job began.
  void work(uint64_t gen) {
    for (;;) {
      uint64_t w = work_.load(std::memory_order_acquire);
      if ((w >> 32) != gen) return;
      const Slot& slot = slots_[gen & 1];
      KernelTask fn = slot.fn.load(std::memory_order_relaxed);
      void* context = slot.context.load(std::memory_order_relaxed);
      int count = slot.count.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if ((work_.load(std::memory_order_relaxed) >> 32) != gen) return;
      uint32_t index = uint32_t(w);
      if (index >= uint32_t(count)) return;
      if (!work_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel)) continue;
      fn(context, int(index));
      finished_.fetch_add(1, std::memory_order_acq_rel);
    }
  }

  void workerLoop() {
    // Zero, the epoch's first value, not a fresh read: a job announced
    // before this thread runs must still count.
    uint32_t seen = 0;
    for (;;) {
      seen = waitForEpoch(seen);
      if (stopping_.load(std::memory_order_acquire)) return;
      // A seat taken late may belong to the next job; work() then helps
      // that one, which is as good.
      if (seats_.fetch_sub(1, std::memory_order_acq_rel) > 0) work(work_.load(std::memory_order_acquire) >> 32);
    }
  }

  void start(int n) {
    threadCount_ = n;
    stopping_.store(false);
    epoch_.store(0);
    for (int i = 1; i < n; ++i) workers_.emplace_back([this] { workerLoop(); });
  }

  void stop() {
    stopping_.store(true);
    announce();
    for (auto& w : workers_) w.join();
    workers_.clear();
  }

  std::mutex runMutex_;
  std::vector<std::thread> workers_;
  int threadCount_ = 1;
  Slot slots_[2];
  std::atomic<uint64_t> work_{0};
  std::atomic<int> finished_{0};
  alignas(64) std::atomic<uint32_t> epoch_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<int> seats_{0};
  std::atomic<bool> stopping_{false};
};

// Never destroyed: a stream's last kernels may still run while the
// program's statics are torn down at exit, and must find the pool whole.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

int kernelThreadCount() { return pool().threads(); }

void setKernelThreadCount(int n) { pool().resize(n); }

void parallelFor(int tasks, KernelTask task, void* context, int width) { pool().run(tasks, task, context, width); }

}  // namespace quen::engine
