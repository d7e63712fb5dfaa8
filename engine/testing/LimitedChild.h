#pragma once
// Runs a check on hostile input in a child process with little memory and
// time to spare, so that a fault that would grow without bound or wait
// forever fails the test instead of the machine or the test run.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>

namespace quen::engine::testing {

// `check`'s result in a child allowed `extraBytes` of address space beyond
// what the test process has, and `seconds` of time; false when the child
// died instead (out of memory, killed by the alarm).
inline bool inLimitedChild(const std::function<bool()>& check, unsigned seconds = 10,
                           uint64_t extraBytes = 2ull << 30) {
  uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const uint64_t limit = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + extraBytes;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_AS, &cap);
    ::alarm(seconds);
    bool ok = false;
    try {
      ok = check();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quen::engine::testing
