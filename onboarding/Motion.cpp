#include "onboarding/Motion.h"

#include "core/MainThread.h"

#include <QEasingCurve>
#include <QPointF>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>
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

const QEasingCurve& easeOutCurve() {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
  }();
  return curve;
}

double seconds(std::chrono::milliseconds ms) { return static_cast<double>(ms.count()) / 1000.0; }

}  // namespace

double Curve::at(double t) const {
  if (t <= 0) return 0;
  switch (kind) {
    case Kind::linear:
      if (seconds <= 0) return 1;
      if (repeatForever) return std::fmod(t, seconds) / seconds;
      return std::min(1.0, t / seconds);
    case Kind::easeOut:
      if (seconds <= 0 || t >= seconds) return 1;
      return easeOutCurve().valueForProgress(t / seconds);
    case Kind::spring: {
      if (response <= 0) return 1;
      // A unit mass on a spring of stiffness (2π/response)², released at 0
      // towards 1 with no speed.
      const double w0 = 2 * std::numbers::pi / response;
      const double z = std::max(0.0, damping);
      if (z < 1) {
        const double wd = w0 * std::sqrt(1 - z * z);
        return 1 - std::exp(-z * w0 * t) * (std::cos(wd * t) + z * w0 / wd * std::sin(wd * t));
      }
      return 1 - std::exp(-w0 * t) * (1 + w0 * t);  // critical (and over-damped, treated alike)
    }
  }
  return 1;
}

double Curve::duration() const {
  switch (kind) {
    case Kind::linear:
    case Kind::easeOut: return std::max(0.0, seconds);
    case Kind::spring: {
      if (response <= 0) return 0;
      const double w0 = 2 * std::numbers::pi / response;
      const double z = std::clamp(damping, 0.05, 1.0);
      return std::log(1000.0) / (z * w0) + (z >= 1 ? 2 / w0 : 0);
    }
  }
  return 0;
}

Tween::Tween(double value, QObject* parent) : QObject(parent), from_(value), to_(value) {}

Tween::~Tween() { std::erase(runningTweens(), this); }

double Tween::value() const {
  if (!running_) return to_;
  const double t = seconds(Motion::clock().monotonic() - started_);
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
  const double t = seconds(Motion::clock().monotonic() - started_);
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
