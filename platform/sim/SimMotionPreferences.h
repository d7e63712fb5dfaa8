#pragma once
// A reduce-motion switch that tests set by hand.

#include "platform/MotionPreferences.h"

namespace quen {

class SimMotionPreferences : public MotionPreferences {
 public:
  explicit SimMotionPreferences(bool reduce = false) : reduce_(reduce) {}
  void setReduceMotion(bool reduce) { reduce_ = reduce; }
  bool reduceMotion() override { return reduce_; }

 private:
  bool reduce_;
};

}  // namespace quen
