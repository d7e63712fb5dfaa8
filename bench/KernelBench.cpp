// Kernel micro-benchmark: the 8-bit quantized matrix product, ours against
// mx::quantized_matmul on one stream, for decode (M = 1) and prefill
// (M = 512) shapes, plus the machine's memory bandwidth.
//
// usage: quen_bench_kernels [--threads N] [--quick] [--rows M] [--shape OUT IN]...

#include <mlx/mlx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/Bandwidth.h"
#include "bench/Timing.h"
#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"

namespace mx = mlx::core;
using namespace quen;
using bench::timeMs;

namespace {

struct Weights {
  mx::array w, scales, biases;
};

Weights makeWeights(int n, int k, mx::Dtype dtype) {
  mx::array dense = mx::astype(mx::random::normal({n, k}, mx::float32, 0.0f, 0.05f, mx::random::key(1)), dtype);
  auto q = mx::quantize(dense, 64, 8, "affine");
  mx::eval(q);
  return {q[0], q[1], q[2]};
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, customShapes = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) engine::setKernelThreadCount(std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--quick")) quick = true;
  }
  mx::set_default_device(mx::Device::cpu);
  engine::setFastKernelsEnabled(true);
  std::printf("kernels: %s, %d threads\n", engine::kernelIsa().c_str(), engine::kernelThreadCount());

  bench::Bandwidth bw = bench::measureBandwidth(quick ? size_t(1) << 24 : size_t(1) << 26);
  std::printf("memory bandwidth: triad %.1f GB/s, read %.1f GB/s (%d threads)\n\n", bw.triadGBs, bw.readGBs,
              bw.threads);

  struct Shape {
    int n, k;
  };
  std::vector<Shape> shapes = {{8192, 2048}, {2048, 8192}, {1536, 576}, {576, 1536}};
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--shape") && i + 2 < argc) {
      if (shapes.size() == 4 && !customShapes) shapes.clear();
      customShapes = true;
      shapes.push_back({std::atoi(argv[i + 1]), std::atoi(argv[i + 2])});
      i += 2;
    }
  std::vector<int> rows = quick ? std::vector<int>{1} : std::vector<int>{1, 512};
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = {std::atoi(argv[i + 1])};
  const int reps = quick ? 5 : 30;

  std::printf("%-11s %4s  %-24s %10s %9s %9s %9s\n", "out x in", "M", "implementation", "ms", "GB/s", "GFLOP/s",
              "vs MLX");
  for (const Shape& s : shapes) {
    Weights bf = makeWeights(s.n, s.k, mx::bfloat16);
    Weights f32{bf.w, mx::astype(bf.scales, mx::float32), mx::astype(bf.biases, mx::float32)};
    mx::eval({f32.scales, f32.biases});
    const double weightBytes = double(s.n) * s.k + 4.0 * s.n * (s.k / 64);
    for (int m : rows) {
      mx::array xbf = mx::astype(mx::random::normal({m, s.k}, mx::float32, mx::random::key(2)), mx::bfloat16);
      mx::array x32 = mx::astype(xbf, mx::float32);
      mx::eval({xbf, x32});
      const double flops = 2.0 * m * s.n * s.k;
      struct Run {
        std::string name;
        std::function<void()> fn;
        double budgetMs;
      };
      std::vector<Run> runs = {
          {"mlx f32 (one stream)",
           [&] { mx::eval(mx::quantized_matmul(x32, f32.w, f32.scales, f32.biases, true, 64, 8)); },
           m == 1 ? 2000.0 : 1.0},
          {"ours f32", [&] { mx::eval(engine::fastQuantizedMatmul(x32, f32.w, f32.scales, f32.biases)); }, 3000.0},
          {"ours bf16", [&] { mx::eval(engine::fastQuantizedMatmul(xbf, bf.w, bf.scales, bf.biases)); }, 3000.0},
      };
      if (m == 1)
        runs.insert(runs.begin() + 1,
                    {"mlx bf16 (one stream)",
                     [&] { mx::eval(mx::quantized_matmul(xbf, bf.w, bf.scales, bf.biases, true, 64, 8)); }, 1.0});
      double mlxMs = 0;
      for (const Run& run : runs) {
        double ms = timeMs(run.fn, reps, run.budgetMs);
        if (mlxMs == 0) mlxMs = ms;
        std::printf("%5dx%-5d %4d  %-24s %10.3f %9.1f %9.1f %8.1fx\n", s.n, s.k, m, run.name.c_str(), ms,
                    weightBytes / ms / 1e6, flops / ms / 1e6, mlxMs / ms);
      }
    }
  }
  return 0;
}
