// The state layers' CPU primitives against MLX ops as mlx-lm runs them on
// the CPU (a compiled step per token, MLX's grouped convolution), at
// Qwen3.5-0.8B's shapes: the gated delta recurrence of one layer and the
// causal convolution over its 6144 channels, for a prefill chunk and one
// decoded token.
//
// usage: quen_bench_state [--threads N] [--tokens T]

#include <mlx/mlx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/Timing.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/models/GatedDelta.h"
#include "engine/models/StateCache.h"

namespace mx = mlx::core;
using namespace quen;

namespace {

double recurrenceMs(int T, bool fast) {
  engine::FastKernelsScope kernels(fast);
  const int Hk = 16, Hv = 16, Dk = 128, Dv = 128;
  auto key = mx::random::key(2);
  auto q = mx::astype(mx::random::normal({1, T, Hk, Dk}, mx::float32, 0, 0.1f, key), mx::bfloat16);
  auto k = mx::astype(mx::random::normal({1, T, Hk, Dk}, mx::float32, 0, 0.1f, key), mx::bfloat16);
  auto v = mx::astype(mx::random::normal({1, T, Hv, Dv}, mx::float32, 0, 1, key), mx::bfloat16);
  auto g = mx::random::uniform(0.5f, 1.0f, {1, T, Hv}, mx::float32, key);
  auto beta = mx::astype(mx::random::uniform(0.0f, 1.0f, {1, T, Hv}, mx::float32, key), mx::bfloat16);
  auto state = mx::zeros({1, Hv, Dv, Dk}, mx::float32);
  mx::eval({q, k, v, g, beta, state});
  return bench::timeMs([&] {
    auto [y, next] = models::gatedDelta(q, k, v, g, beta, state);
    mx::eval({y, next});
  }, 5, 20000);
}

double convolutionMs(int T, bool fast) {
  engine::FastKernelsScope kernels(fast);
  const int C = 6144, K = 4;
  auto key = mx::random::key(3);
  auto x = mx::astype(mx::random::normal({1, T, C}, mx::float32, 0, 1, key), mx::bfloat16);
  auto weight = mx::astype(mx::random::normal({C, K, 1}, mx::float32, 0, 0.3f, key), mx::bfloat16);
  mx::eval({x, weight});
  return bench::timeMs([&] {
    models::StateCache cache(1);
    auto out = models::causalConv(x, weight, std::nullopt, cache, 0);
    mx::eval(out);
  }, 9, 20000);
}

}  // namespace

int main(int argc, char** argv) {
  int tokens = 512;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) engine::setKernelThreadCount(std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--tokens") && i + 1 < argc) tokens = std::atoi(argv[++i]);
  }
  mx::set_default_device(mx::Device::cpu);
  std::printf("%d kernel threads\n", engine::kernelThreadCount());
  std::printf("%-34s %12s %12s %8s\n", "one layer", "ours ms", "MLX ops ms", "ratio");
  for (int T : {tokens, 1}) {
    const double ours = recurrenceMs(T, true), theirs = recurrenceMs(T, false);
    std::printf("gated delta recurrence, %4d tokens %12.2f %12.2f %7.1fx\n", T, ours, theirs, theirs / ours);
    const double oursConv = convolutionMs(T, true), theirsConv = convolutionMs(T, false);
    std::printf("causal convolution, %4d tokens     %12.2f %12.2f %7.1fx\n", T, oursConv, theirsConv,
                theirsConv / oursConv);
  }
  return 0;
}
