#pragma once
// A network path whose state tests set by hand.

#include "platform/NetworkPath.h"

#include <atomic>
#include <mutex>

namespace quen {

class SimNetworkPath : public NetworkPath {
 public:
  void setState(const NetworkState& state);
  NetworkState current() override;
  int queries() const { return queries_; }

 private:
  std::mutex mutex_;
  NetworkState state_;
  std::atomic<int> queries_{0};
};

}  // namespace quen
