#pragma once
// Animated values for the onboarding: timing curves (linear, ease-out,
// spring by response and damping fraction, in seconds, computed by the
// drawn pictures' `Animation`), and `Tween`, one number moving to a target
// along a curve. Time comes from one motion clock (the system clock unless
// tests set a driven one); running tweens are stepped by a frame timer, or
// by `Motion::tick()` in tests after moving the clock.
// Main thread only.

#include "core/Clock.h"
#include "onboarding/art/Motion.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace quen {

struct Curve {
  enum class Kind { linear, easeOut, spring };
  Kind kind = Kind::linear;
  double seconds = 0;       // linear and ease-out: the length
  double response = 0;      // spring: seconds of one undamped swing
  double damping = 1;       // spring: damping fraction (1 = critical)
  bool repeatForever = false;  // linear only: start over from the beginning at the end

  static Curve linear(double seconds, bool repeat = false) { return {Kind::linear, seconds, 0, 1, repeat}; }
  // The standard ease-out (cubic Bézier 0, 0, 0.58, 1).
  static Curve easeOut(double seconds) { return {Kind::easeOut, seconds, 0, 1, false}; }
  static Curve spring(double response, double damping) { return {Kind::spring, 0, response, damping, false}; }

  // Progress from 0 to 1 after `t` seconds; a spring may overshoot 1.
  double at(double t) const;
  // How long the curve runs: a spring until it is within 0.1 % of its end.
  double duration() const;
  // The same curve as the pictures' motion spells it (without the repeat).
  Animation animation() const;
};

class Tween : public QObject {
  Q_OBJECT
 public:
  explicit Tween(double value = 0, QObject* parent = nullptr);
  ~Tween() override;

  double value() const;
  double target() const { return to_; }
  bool running() const { return running_; }

  // Moves from the current value to `target` along `curve`; a zero-length
  // curve jumps. `done` runs once when the curve completes (not when it is
  // replaced by another move or a jump).
  void animateTo(double target, Curve curve, std::function<void()> done = {});
  void jumpTo(double value);

  // Re-reads the clock: emits `changed`, and ends the move when it is over.
  void step();

 signals:
  void changed();

 private:
  double from_ = 0;
  double to_ = 0;
  Curve curve_;
  std::chrono::milliseconds started_{0};
  bool running_ = false;
  std::function<void()> done_;
};

namespace Motion {
// The clock motion reads; null restores the system clock.
void setClock(Clock* clock);
Clock& clock();
// Steps every running tween once (the frame timer does this 60 times a second).
void tick();
int running();
}  // namespace Motion

}  // namespace quen
