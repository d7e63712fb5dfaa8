#include "platform/linux/NmNetworkPath.h"

#include <gtest/gtest.h>

namespace quen {
namespace {

TEST(NmNetworkPath, ReadsNetworkManagersStatesAsAPath) {
  struct Case {
    unsigned state, connectivity, metered;
    NetworkState expected;
  };
  const Case cases[] = {
      {70, 4, 2, {true, false, false}},   // connected, full, not metered
      {70, 4, 1, {true, false, true}},    // metered
      {70, 4, 3, {true, false, true}},    // guessed metered
      {70, 4, 4, {true, false, false}},   // guessed not metered
      {20, 1, 0, {false, false, false}},  // disconnected
      {40, 0, 0, {false, false, false}},  // still connecting
      {10, 0, 0, {false, false, false}},  // asleep
      {60, 1, 2, {false, false, false}},  // up, but no connectivity
      {50, 3, 0, {true, false, false}},   // local only, limited: let the hub answer
      {0, 0, 0, {true, false, false}},    // nothing known
  };
  for (const auto& c : cases)
    EXPECT_EQ(networkStateFrom(c.state, c.connectivity, c.metered), c.expected)
        << c.state << " " << c.connectivity << " " << c.metered;
}

TEST(NmNetworkPath, AnswersWithoutNetworkManagerToo) {
  // On a machine without NetworkManager (or without a system bus) the
  // network counts as usable; with one, the call returns its reading.
  NmNetworkPath path;
  const NetworkState state = path.current();
  EXPECT_FALSE(state.constrained);
}

}  // namespace
}  // namespace quen
