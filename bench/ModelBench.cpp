// Whole-model benchmark of our runtime on one request: the context already
// in the cache (as read-ahead leaves it), new tokens prefilled, then greedy
// decoding; and a cold prefill of the whole prompt. Prints one JSON line for
// bench/model-bench, which runs the peers the same way.
//
// usage: quen_bench_model MODEL_FOLDER PROMPT.json [--steps 24] [--reps 3]
//            [--cold-reps 2] [--threads N] [--mlx-kernels]

#include <mlx/mlx.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Bandwidth.h"
#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"
#include "engine/models/KVCache.h"
#include "engine/models/ModelFactory.h"

namespace mx = mlx::core;
using namespace quen;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

mx::array ids(const std::vector<int>& tokens) { return mx::array(tokens.data(), {1, int(tokens.size())}, mx::int32); }

// The most likely next token after `input`, as a lazy [1, 1] int32 array.
mx::array nextToken(const models::LanguageModel& model, const mx::array& input, models::Caches& caches) {
  return mx::astype(mx::argmax(model.lastLogits(input, caches), -1), mx::int32);
}

struct Request {
  double ttft = 0, decode = 0;
  std::vector<int> tokens;
};

// Greedy decoding with the next step's graph built while the current one
// runs, as mlx-lm does.
Request generate(const models::LanguageModel& model, const mx::array& prompt, models::Caches& caches, int steps) {
  Request r;
  auto start = Clock::now();
  mx::array y = nextToken(model, prompt, caches);
  mx::async_eval(y);
  Clock::time_point first;
  for (int i = 0; i < steps; ++i) {
    std::optional<mx::array> next;
    if (i + 1 < steps) {
      next = nextToken(model, y, caches);
      mx::async_eval(*next);
    }
    r.tokens.push_back(y.item<int>());
    if (i == 0) first = Clock::now();
    if (next) y = *next;
  }
  auto end = Clock::now();
  r.ttft = seconds(first - start);
  r.decode = seconds(end - first);
  return r;
}

// The process's resident memory now, in MiB.
double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

size_t bytesOf(const std::vector<mx::array>& arrays) {
  size_t n = 0;
  for (const auto& a : arrays) n += a.nbytes();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quen_bench_model MODEL_FOLDER PROMPT.json [--steps N] [--reps N] [--cold-reps N] "
                         "[--threads N] [--mlx-kernels]\n");
    return 2;
  }
  int steps = 24, reps = 3, coldReps = 2;
  bool mlxKernels = false;
  for (int i = 3; i < argc; ++i) {
    auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (!std::strcmp(argv[i], "--steps")) steps = value();
    else if (!std::strcmp(argv[i], "--reps")) reps = value();
    else if (!std::strcmp(argv[i], "--cold-reps")) coldReps = value();
    else if (!std::strcmp(argv[i], "--threads")) engine::setKernelThreadCount(value());
    else if (!std::strcmp(argv[i], "--mlx-kernels")) mlxKernels = true;
  }
  mx::set_default_device(mx::Device::cpu);
  engine::setFastKernelsEnabled(!mlxKernels);

  nlohmann::json prompt;
  std::ifstream(argv[2]) >> prompt;
  const std::vector<int> context = prompt["context"], fresh = prompt["new"];
  std::vector<int> whole = context;
  whole.insert(whole.end(), fresh.begin(), fresh.end());

  const double startRss = residentMb();
  auto loaded = models::loadModel(argv[1]);
  const double loadedRss = residentMb();
  const models::LanguageModel& model = *loaded.model;
  const size_t weightBytes = bytesOf(model.parameters());

  models::Caches held = model.makeCaches();
  model(ids(context), held);
  models::evalCaches(held);

  std::vector<double> ttft, decode;
  std::vector<int> greedy;
  size_t kvBytes = 0;
  for (int rep = 0; rep <= reps; ++rep) {
    models::Caches caches = models::copyCaches(held);
    Request r = generate(model, ids(fresh), caches, steps);
    if (rep == 0) continue;  // warm-up
    ttft.push_back(r.ttft);
    decode.push_back(r.decode);
    greedy = r.tokens;
    kvBytes = 0;
    for (const auto& c : caches) kvBytes += bytesOf(c->state());
  }

  std::vector<double> cold;
  for (int rep = 0; rep < coldReps; ++rep) {
    models::Caches caches = model.makeCaches();
    auto start = Clock::now();
    nextToken(model, ids(whole), caches).item<int>();
    cold.push_back(seconds(Clock::now() - start));
  }
  const double peakMlx = double(mx::get_peak_memory());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  bench::Bandwidth bw = bench::measureBandwidth();

  nlohmann::json out;
  out["runtime"] = mlxKernels ? "ours on MLX's kernel" : "ours";
  out["ttft_ms"] = median(ttft) * 1e3;
  out["decode_tps"] = (steps - 1) / median(decode);
  out["prefill_tps"] = coldReps > 0 ? double(whole.size()) / median(cold) : 0.0;
  out["warm_prefill_tps"] = double(fresh.size()) / median(ttft);
  out["weights_bytes"] = weightBytes;
  out["kv_bytes"] = kvBytes;
  out["peak_mlx_mb"] = peakMlx / double(1 << 20);
  out["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
  out["start_rss_mb"] = startRss;
  out["loaded_rss_mb"] = loadedRss;
  out["triad_gbs"] = bw.triadGBs;
  out["read_gbs"] = bw.readGBs;
  out["threads"] = mlxKernels ? 1 : engine::kernelThreadCount();
  out["kernels"] = mlxKernels ? "mlx" : engine::kernelIsa();
  out["greedy"] = greedy;
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
