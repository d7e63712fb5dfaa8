#pragma once
// One dedicated thread that runs queued jobs in order, first in first out.
// submit may be called from any thread; once stopped, the thread finishes
// the jobs already queued and ends.

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quen::engine {

class Worker {
 public:
  static constexpr size_t stackBytes = 16 * 1024 * 1024;

  // Starts the thread before returning. Linux keeps only the first 15 bytes
  // of a thread name.
  explicit Worker(const std::string& name);
  // Stops the worker and waits for its queued jobs; from inside a job (the
  // last owner released on the worker thread) it lets the thread finish
  // alone. The program's exit waits (up to 10 s) for every queued job of
  // every worker, so none runs while the libraries' statics are torn down.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues a job; false (and the job is dropped) once the worker is stopped.
  bool submit(std::function<void()> job);
  // Sets `stopped`; never cleared.
  void stop();
  bool stopped() const;
  bool onWorkerThread() const;

 private:
  // Shared with the thread, which may outlive the Worker object.
  struct State {
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::function<void()>> jobs;
    bool stopped = false;
  };
  static void* loop(void* state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  pthread_t thread_{};
};

}  // namespace quen::engine
