#pragma once
// Motion for the drawn pictures: animation curves, numbers that move to a
// new value over time, a value that swings back and forth for ever, and
// scripts of timed steps written as coroutines that wait on a `Clock`.
// Every value is read at a moment of the clock's monotonic time, so a test
// that drives a `ManualClock` sees exactly the picture of that moment.
// Main thread only.

#include "core/Clock.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <utility>

class QWidget;

namespace quen {

using Millis = std::chrono::milliseconds;

// How a change of value is spread over time.
struct Animation {
  enum class Kind { none, linear, easeIn, easeOut, easeInOut, spring };
  Kind kind = Kind::none;
  Millis duration{0};     // curves
  qreal response = 0;     // springs: seconds of one undamped period
  qreal damping = 1;      // springs: 1 settles without overshoot

  static Animation none() { return {}; }
  static Animation linear(Millis d) { return {Kind::linear, d}; }
  static Animation easeIn(Millis d) { return {Kind::easeIn, d}; }
  static Animation easeOut(Millis d) { return {Kind::easeOut, d}; }
  static Animation easeInOut(Millis d) { return {Kind::easeInOut, d}; }
  static Animation spring(qreal response, qreal damping = 1) { return {Kind::spring, Millis(0), response, damping}; }

  // The share of the way covered `elapsed` after the start (1 once done;
  // a spring with damping below 1 passes 1 on the way).
  qreal progress(Millis elapsed) const;
  // When the motion has come to rest.
  Millis length() const;
};

// A number that moves to each new target from wherever it is.
class Glide {
 public:
  explicit Glide(qreal value = 0) : from_(value), to_(value) {}

  qreal value(Millis now) const;
  qreal target() const { return to_; }
  bool moving(Millis now) const;
  // Starts moving to `target` at `now`; with no animation it jumps.
  void set(qreal target, const Animation& animation, Millis now);

 private:
  qreal from_;
  qreal to_;
  Millis start_{0};
  Animation animation_;
};

// A point moving the same way.
class PointGlide {
 public:
  explicit PointGlide(QPointF value = {}) : x_(value.x()), y_(value.y()) {}
  QPointF value(Millis now) const { return {x_.value(now), y_.value(now)}; }
  QPointF target() const { return {x_.target(), y_.target()}; }
  bool moving(Millis now) const { return x_.moving(now) || y_.moving(now); }
  void set(QPointF target, const Animation& a, Millis now) {
    x_.set(target.x(), a, now);
    y_.set(target.y(), a, now);
  }

 private:
  Glide x_, y_;
};

// A value that swings from `low` to `high` and back, ease-in-out, for as
// long as it runs; it rests at `low` until started.
class Swing {
 public:
  Swing(qreal low, qreal high, Millis halfPeriod) : low_(low), high_(high), half_(halfPeriod) {}
  void start(Millis now) {
    if (!running_) start_ = now;
    running_ = true;
  }
  bool running() const { return running_; }
  qreal value(Millis now) const;

 private:
  qreal low_, high_;
  Millis half_;
  Millis start_{0};
  bool running_ = false;
};

class ScriptRunner;

// A script: a coroutine that `co_await`s a runner's waits.
class Script {
 public:
  struct promise_type {
    Script get_return_object() { return Script(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() noexcept { std::terminate(); }
  };

  Script(Script&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Script& operator=(Script&&) = delete;
  ~Script() {
    if (handle_) handle_.destroy();
  }

 private:
  friend class ScriptRunner;
  explicit Script(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

// Runs one script at a time for a view: `start` when the view comes on
// screen, `cancel` when it leaves. A cancelled script is not stopped by
// force: its pending wait ends at once, so are its later waits, and the
// script ends at its next look at `cancelled()`.
class ScriptRunner {
 public:
  ScriptRunner(Clock& clock, QObject* context) : clock_(clock), context_(context) {}
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  Clock& clock() const { return clock_; }
  Millis now() const { return clock_.monotonic(); }

  // Cancels the running script (it finishes as above), then runs `script`
  // up to its first wait.
  void start(Script script);
  void cancel();
  bool cancelled() const { return cancelled_; }
  // A script is running and not yet finished.
  bool running() const;

  struct Wait {
    ScriptRunner* runner;
    Millis delay;
    bool await_ready() const noexcept { return runner->cancelled_ || delay <= Millis(0); }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
  };
  Wait wait(Millis delay) { return Wait{this, delay}; }

 private:
  void resume();
  void drop();

  Clock& clock_;
  QPointer<QObject> context_;
  std::coroutine_handle<Script::promise_type> handle_;
  std::coroutine_handle<> suspended_;
  quint64 waitSerial_ = 0;
  bool cancelled_ = false;
};

// Repaints `widget` about sixty times a second while `moving()` holds,
// then once more, and stops. `kick` after every animated change.
class FrameTicker {
 public:
  FrameTicker(QWidget& widget, std::function<bool()> moving);
  void kick();
  void stop() { timer_.stop(); }

 private:
  QWidget& widget_;
  std::function<bool()> moving_;
  QTimer timer_;
};

// What every drawn picture is built with: the clock its motion reads, and
// whether the user asked the desktop for less motion (the onboarding
// window passes the desktop's setting; unset means motion is on).
struct ArtOptions {
  Clock* clock = &Clock::system();
  std::function<bool()> reduceMotion;
};

}  // namespace quen
