#pragma once
// Whether the network is usable now and whether it costs: the check before
// downloading a model unasked. The real layer asks NetworkManager;
// platform/sim/ is set by tests.

namespace quen {

struct NetworkState {
  bool satisfied = true;    // a connection is up
  bool constrained = false; // the user asked to save data
  bool expensive = false;   // metered
  friend bool operator==(const NetworkState&, const NetworkState&) = default;
};

// Any thread; `current` may block for up to a few seconds.
class NetworkPath {
 public:
  virtual ~NetworkPath() = default;
  // When nothing can tell, a usable, unmetered network.
  virtual NetworkState current() = 0;
};

}  // namespace quen
