#pragma once
// Wall-clock timing shared by the benchmarks.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace quen::bench {

// Median wall time of `fn` in milliseconds, after one warm-up call; stops
// early once `budgetMs` is spent.
inline double timeMs(const std::function<void()>& fn, int reps, double budgetMs) {
  fn();
  std::vector<double> times;
  double spent = 0;
  for (int r = 0; r < reps && (r < 1 || spent < budgetMs); ++r) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
    spent += ms;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace quen::bench
