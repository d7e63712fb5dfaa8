#include "platform/sim/SimNetworkPath.h"

namespace quen {

void SimNetworkPath::setState(const NetworkState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

NetworkState SimNetworkPath::current() {
  ++queries_;
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace quen
