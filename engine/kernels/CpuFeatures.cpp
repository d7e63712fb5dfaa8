#include "engine/kernels/CpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace quen::engine {

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = [] {
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    f.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    f.avx512 = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    f.avx512Vnni = f.avx512 && __builtin_cpu_supports("avx512vnni");
#if __GNUC__ >= 11
    f.avxVnni = f.avx2 && __builtin_cpu_supports("avxvnni");
#endif
#endif
    return f;
  }();
  return features;
}

namespace {

const char* const isaNames[] = {"portable", "avx2", "avx512"};

// An index into isaNames, or -1 for none.
std::atomic<int> isaOverride{-1};

std::string chosenIsa() {
  static const std::string isa = [] {
    const CpuFeatures& f = cpuFeatures();
    std::string best = f.avx512 ? "avx512" : f.avx2 ? "avx2" : "portable";
    const char* asked = std::getenv("QUENBROOK_KERNEL_ISA");
    if (!asked) return best;
    std::string want = asked;
    if (want == "portable") return want;
    if (want == "avx2" && f.avx2) return want;
    if (want == "avx512" && f.avx512) return want;
    return best;
  }();
  return isa;
}

}  // namespace

std::string kernelIsa() {
  const int forced = isaOverride.load(std::memory_order_relaxed);
  return forced >= 0 ? isaNames[forced] : chosenIsa();
}

KernelIsaScope::KernelIsaScope(const std::string& isa) : was_(isaOverride.load()) {
  const CpuFeatures& f = cpuFeatures();
  int index = -1;
  for (int i = 0; i < 3; ++i)
    if (isa == isaNames[i]) index = i;
  if (index < 0 || (index == 1 && !f.avx2) || (index == 2 && !f.avx512))
    throw std::invalid_argument("this CPU cannot run the kernel path " + isa);
  isaOverride.store(index);
}

KernelIsaScope::~KernelIsaScope() { isaOverride.store(was_); }

}  // namespace quen::engine
