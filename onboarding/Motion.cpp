#include "onboarding/Motion.h"

#include "core/MainThread.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quen {
namespace {

Clock* motionClock = nullptr;
std::vector<Tween*>& runningTweens() {
  static std::vector<Tween*> tweens;
  return tweens;
}

QTimer& frameTimer() {
  static QTimer* timer = [] {
    auto* t = new QTimer;
    t->setInterval(16);
    QObject::connect(t, &QTimer::timeout, [] { Motion::tick(); });
    return t;
  }();
  return *timer;
}

Millis millis(double seconds) { return Millis(std::llround(seconds * 1000)); }

double inSeconds(std::chrono::milliseconds ms) { return static_cast<double>(ms.count()) / 1000.0; }

}  // namespace

// The pictures' timing curves do the arithmetic; a curve adds only its
// repetition.
Animation Curve::animation() const {
  switch (kind) {
    case Kind::linear: return Animation::linear(millis(seconds));
    case Kind::easeOut: return Animation::easeOut(millis(seconds));
    case Kind::spring: return response > 0 ? Animation::spring(response, damping) : Animation::none();
  }
  return Animation::none();
}

double Curve::at(double t) const {
  if (t <= 0) return 0;
  if (kind == Kind::linear && repeatForever && seconds > 0) return std::fmod(t, seconds) / seconds;
  return animation().progress(millis(t));
}

double Curve::duration() const { return inSeconds(animation().length()); }

Tween::Tween(double value, QObject* parent) : QObject(parent), from_(value), to_(value) {}

Tween::~Tween() { std::erase(runningTweens(), this); }

double Tween::value() const {
  if (!running_) return to_;
  const double t = inSeconds(Motion::clock().monotonic() - started_);
  if (!curve_.repeatForever && t >= curve_.duration()) return to_;
  return from_ + (to_ - from_) * curve_.at(t);
}

void Tween::animateTo(double target, Curve curve, std::function<void()> done) {
  QUEN_ASSERT_MAIN_THREAD();
  from_ = value();
  to_ = target;
  curve_ = curve;
  done_ = std::move(done);
  if (curve.duration() <= 0) {
    running_ = false;
    std::erase(runningTweens(), this);
    emit changed();
    if (auto d = std::exchange(done_, {})) d();
    return;
  }
  started_ = Motion::clock().monotonic();
  if (!running_) {
    running_ = true;
    runningTweens().push_back(this);
  }
  if (!frameTimer().isActive()) frameTimer().start();
  emit changed();
}

void Tween::jumpTo(double value) {
  from_ = to_ = value;
  done_ = {};
  if (running_) {
    running_ = false;
    std::erase(runningTweens(), this);
  }
  emit changed();
}

void Tween::step() {
  if (!running_) return;
  const double t = inSeconds(Motion::clock().monotonic() - started_);
  if (!curve_.repeatForever && t >= curve_.duration()) {
    running_ = false;
    std::erase(runningTweens(), this);
    from_ = to_;
    emit changed();
    if (auto d = std::exchange(done_, {})) d();
    return;
  }
  emit changed();
}

namespace Motion {

void setClock(Clock* clock) { motionClock = clock; }

Clock& clock() { return motionClock ? *motionClock : Clock::system(); }

void tick() {
  // A step may start or end other tweens: step a copy, skipping the ended.
  const std::vector<Tween*> now = runningTweens();
  for (Tween* t : now)
    if (std::find(runningTweens().begin(), runningTweens().end(), t) != runningTweens().end()) t->step();
  if (runningTweens().empty()) frameTimer().stop();
}

int running() { return static_cast<int>(runningTweens().size()); }

}  // namespace Motion

}  // namespace quen
