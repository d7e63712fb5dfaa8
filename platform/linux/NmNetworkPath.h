#pragma once
// The network path as NetworkManager reports it on the system bus: its
// global state and connectivity say whether a connection is up, "Metered"
// whether it costs. Without NetworkManager the network counts as usable.
// Linux has no notion of a data-saving mode, so `constrained` stays false.

#include "platform/NetworkPath.h"

namespace quen {

class NmNetworkPath : public NetworkPath {
 public:
  NetworkState current() override;
};

// NetworkManager's readings (NMState, NMConnectivityState, NMMetered) as a
// network state; exposed for tests.
NetworkState networkStateFrom(unsigned state, unsigned connectivity, unsigned metered);

}  // namespace quen
