#include "onboarding/art/Motion.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quen {
namespace {

// Cubic Bézier timing curves through (0,0) and (1,1), as the common
// ease curves define them.
qreal bezier(qreal x1, qreal y1, qreal x2, qreal y2, qreal x) {
  auto at = [](qreal a, qreal b, qreal t) { return 3 * a * t * (1 - t) * (1 - t) + 3 * b * t * t * (1 - t) + t * t * t; };
  qreal lo = 0, hi = 1, t = x;
  for (int i = 0; i < 40; ++i) {
    t = (lo + hi) / 2;
    if (at(x1, x2, t) < x)
      lo = t;
    else
      hi = t;
  }
  return at(y1, y2, t);
}

constexpr qreal restWithin = 0.001;

}  // namespace

qreal Animation::progress(Millis elapsed) const {
  if (kind == Kind::none) return 1;
  const qreal ms = static_cast<qreal>(elapsed.count());
  if (ms <= 0) return 0;
  if (kind == Kind::spring) {
    if (elapsed >= length()) return 1;
    const qreal t = ms / 1000;
    const qreal w = 2 * std::numbers::pi / std::max(response, 0.01);
    if (damping >= 1) return 1 - (1 + w * t) * std::exp(-w * t);
    const qreal wd = w * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-damping * w * t) * (std::cos(wd * t) + damping * w / wd * std::sin(wd * t));
  }
  const qreal d = static_cast<qreal>(duration.count());
  if (d <= 0 || ms >= d) return 1;
  const qreal x = ms / d;
  switch (kind) {
    case Kind::linear: return x;
    case Kind::easeIn: return bezier(0.42, 0, 1, 1, x);
    case Kind::easeOut: return bezier(0, 0, 0.58, 1, x);
    case Kind::easeInOut: return bezier(0.42, 0, 0.58, 1, x);
    default: return 1;
  }
}

Millis Animation::length() const {
  if (kind == Kind::none) return Millis(0);
  if (kind != Kind::spring) return duration;
  // The envelope e^(-ζωt) (times 1 + ωt when critically damped) falls
  // below the rest threshold.
  const qreal w = 2 * std::numbers::pi / std::max(response, 0.01);
  const qreal z = std::clamp(damping, 0.05, 1.0);
  qreal t = 0;
  while (t < 10) {
    const qreal envelope = z >= 1 ? (1 + w * t) * std::exp(-w * t) : std::exp(-z * w * t) / std::sqrt(1 - z * z);
    if (envelope < restWithin) break;
    t += 0.005;
  }
  return Millis(static_cast<long long>(std::ceil(t * 1000)));
}

qreal Glide::value(Millis now) const {
  const qreal p = animation_.progress(now - start_);
  if (p >= 1 && !moving(now)) return to_;
  return from_ + (to_ - from_) * p;
}

bool Glide::moving(Millis now) const { return now - start_ < animation_.length(); }

void Glide::set(qreal target, const Animation& animation, Millis now) {
  from_ = value(now);
  to_ = target;
  start_ = now;
  animation_ = animation;
}

qreal Swing::value(Millis now) const {
  if (!running_ || half_.count() <= 0) return low_;
  const long long half = half_.count();
  const long long t = std::max<long long>(0, (now - start_).count());
  const long long leg = t / half;
  const Millis into(t % half);
  const qreal p = Animation::easeInOut(half_).progress(into);
  const qreal up = leg % 2 == 0 ? p : 1 - p;
  return low_ + (high_ - low_) * up;
}

ScriptRunner::~ScriptRunner() {
  ++waitSerial_;
  drop();
}

void ScriptRunner::drop() {
  if (handle_) handle_.destroy();
  handle_ = {};
  suspended_ = {};
}

bool ScriptRunner::running() const { return handle_ && !handle_.done(); }

void ScriptRunner::start(Script script) {
  cancel();
  drop();
  cancelled_ = false;
  handle_ = std::exchange(script.handle_, {});
  suspended_ = handle_;
  resume();
}

void ScriptRunner::cancel() {
  if (!running()) return;
  cancelled_ = true;
  ++waitSerial_;  // the clock's pending call no longer resumes
  resume();
}

void ScriptRunner::resume() {
  if (!suspended_ || !handle_ || handle_.done()) return;
  std::coroutine_handle<> h = std::exchange(suspended_, {});
  h.resume();
}

void ScriptRunner::Wait::await_suspend(std::coroutine_handle<> h) {
  runner->suspended_ = h;
  const quint64 serial = ++runner->waitSerial_;
  ScriptRunner* r = runner;
  // Dropped with the context; a cancelled or replaced wait is ignored.
  r->clock_.callAfter(delay, r->context_, [r, serial, context = r->context_] {
    if (!context || r->waitSerial_ != serial) return;
    r->resume();
  });
}

FrameTicker::FrameTicker(QWidget& widget, std::function<bool()> moving)
    : widget_(widget), moving_(std::move(moving)) {
  timer_.setInterval(16);
  QObject::connect(&timer_, &QTimer::timeout, &widget_, [this] {
    widget_.update();
    if (!moving_()) timer_.stop();
  });
}

void FrameTicker::kick() {
  widget_.update();
  if (!timer_.isActive()) timer_.start();
}

}  // namespace quen
