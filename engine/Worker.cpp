#include "engine/Worker.h"

#include "engine/FreedMemory.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

namespace quen::engine {

namespace {

// Jobs queued or running on any worker. Never destroyed: exit handlers
// read them.
std::mutex& jobsLock = *new std::mutex;
std::condition_variable& jobsDone = *new std::condition_variable;
int unfinishedJobs = 0;

// The allocator keeps what a job freed for the next job's buffers; a
// worker that stayed idle this long after a job hands it back.
constexpr auto kIdleBeforeReturn = std::chrono::seconds(10);

void jobFinished() {
  std::lock_guard lock(jobsLock);
  if (--unfinishedJobs == 0) jobsDone.notify_all();
}

// A job still running when the program exits would free MLX buffers while
// MLX's allocator is destroyed. Registered when the first worker starts,
// after the model's first allocations, so it runs before those statics go.
void waitForJobsAtExit() {
  std::unique_lock lock(jobsLock);
  jobsDone.wait_for(lock, std::chrono::seconds(10), [] { return unfinishedJobs == 0; });
}

}  // namespace

Worker::Worker(const std::string& name) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  auto* state = new std::shared_ptr<State>(state_);
  const int error = pthread_create(&thread_, &attributes, &Worker::loop, state);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete state;
    throw std::system_error(error, std::generic_category(), "cannot start the thread " + name);
  }
  pthread_setname_np(thread_, name.substr(0, 15).c_str());
  static const bool waitsAtExit = std::atexit(waitForJobsAtExit) == 0;
  (void)waitsAtExit;
}

Worker::~Worker() {
  stop();
  if (onWorkerThread())
    pthread_detach(thread_);
  else
    pthread_join(thread_, nullptr);
}

bool Worker::submit(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return false;
    {
      std::lock_guard count(jobsLock);
      ++unfinishedJobs;
    }
    state_->jobs.push_back(std::move(job));
  }
  state_->condition.notify_one();
  return true;
}

void Worker::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->condition.notify_all();
}

bool Worker::stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

bool Worker::onWorkerThread() const {
  return pthread_equal(pthread_self(), thread_) != 0;
}

void* Worker::loop(void* arg) {
  std::shared_ptr<State> state = std::move(*static_cast<std::shared_ptr<State>*>(arg));
  delete static_cast<std::shared_ptr<State>*>(arg);
  bool ranSinceReturn = false;
  while (true) {
    {
      std::function<void()> job;
      {
        std::unique_lock lock(state->mutex);
        auto ready = [&] { return !state->jobs.empty() || state->stopped; };
        if (ranSinceReturn && !state->condition.wait_for(lock, kIdleBeforeReturn, ready)) {
          lock.unlock();
          returnFreedMemory();
          ranSinceReturn = false;
          lock.lock();
        }
        state->condition.wait(lock, ready);
        if (state->jobs.empty()) return nullptr;
        job = std::move(state->jobs.front());
        state->jobs.pop_front();
      }
      job();
      ranSinceReturn = true;
    }  // what the job held is released before it counts as done
    jobFinished();
  }
}

}  // namespace quen::engine
