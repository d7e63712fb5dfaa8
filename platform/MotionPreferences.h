#pragma once
// Whether the user asked the desktop for less motion. The real layer reads
// the desktop's animation switch through the settings portal; platform/sim/
// is set by tests. Main thread.

namespace quen {

class MotionPreferences {
 public:
  virtual ~MotionPreferences() = default;
  // False when nothing can tell: motion is on.
  virtual bool reduceMotion() = 0;
};

}  // namespace quen
