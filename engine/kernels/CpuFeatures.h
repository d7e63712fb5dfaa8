#pragma once
// What the processor can run, read once from CPUID. The kernels pick their
// code path from this at run time, so one binary serves every x86-64 CPU.

#include <string>

namespace quen::engine {

struct CpuFeatures {
  bool avx2 = false;     // with FMA and F16C
  bool avx512 = false;   // F, BW, VL, DQ
  bool avx512Vnni = false;
  bool avxVnni = false;
};

// Any thread may call it.
const CpuFeatures& cpuFeatures();

// The widest vector path the kernels will use: "avx512", "avx2" or
// "portable". QUENBROOK_KERNEL_ISA (same names) can lower it, e.g. to test a
// narrower path on a wide machine; a value the CPU cannot run is ignored.
// A KernelIsaScope overrides both.
std::string kernelIsa();

// For tests that run whole models on each path: kernels built while it lives
// use `isa` ("portable", "avx2", "avx512"; one the CPU can run). Scopes nest;
// graphs built before or after it keep the path they were built with.
class KernelIsaScope {
 public:
  explicit KernelIsaScope(const std::string& isa);
  ~KernelIsaScope();
  KernelIsaScope(const KernelIsaScope&) = delete;
  KernelIsaScope& operator=(const KernelIsaScope&) = delete;

 private:
  int was_;
};

}  // namespace quen::engine
