#include "engine/kernels/QuantizedMatmul.h"

#include <mlx/allocator.h>
#include <mlx/backend/cpu/encoder.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/kernels/Bfloat16.h"
#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QmmKernels.h"
#include "engine/kernels/RowKernels.h"

namespace quen::engine {
namespace {

using qmm::FloatType;

const qmm::KernelSet& kernelsFor(const std::string& isa) {
  if (isa == "avx512") return qmm::avx512Kernels();
  if (isa == "avx2") return qmm::avx2Kernels();
  return qmm::portableKernels();
}

bool isFloat(mx::Dtype d) { return d == mx::float32 || d == mx::bfloat16 || d == mx::float16; }

FloatType floatType(mx::Dtype d) {
  if (d == mx::bfloat16) return FloatType::BFloat16;
  if (d == mx::float16) return FloatType::Float16;
  return FloatType::Float32;
}

int64_t elementOffset(int64_t index, const mx::Shape& shape, const mx::Strides& strides) {
  int64_t loc = 0;
  for (int i = int(shape.size()) - 1; i >= 0; --i) {
    loc += (index % shape[i]) * strides[i];
    index /= shape[i];
  }
  return loc;
}

// A buffer the kernels may reuse on one thread.
float* threadScratch(size_t floats) {
  thread_local std::vector<float> scratch;
  if (scratch.size() < floats) scratch.resize(floats);
  return scratch.data();
}

// Where an input's bytes are, and how to read them when they are strided.
struct Source {
  const char* data = nullptr;
  bool contiguous = true;
  mx::Shape shape;
  mx::Strides strides;
  size_t itemSize = 0;
  size_t size = 0;

  static Source of(const mx::array& a) {
    return {a.data<char>(), bool(a.flags().row_contiguous), a.shape(), a.strides(), a.itemsize(), a.size()};
  }

  // Elements [first, first + count) in row-major order, as bytes into dst.
  void gather(size_t first, size_t count, char* dst) const {
    if (contiguous) {
      std::memcpy(dst, data + first * itemSize, count * itemSize);
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      int64_t loc = elementOffset(int64_t(first + i), shape, strides);
      std::memcpy(dst + i * itemSize, data + loc * int64_t(itemSize), itemSize);
    }
  }
};

// A row-contiguous copy of a strided weight, scale or bias input.
struct Contiguous {
  const void* data;
  std::vector<char> copy;

  explicit Contiguous(const Source& s) {
    if (s.contiguous) {
      data = s.data;
    } else {
      copy.resize(s.size * s.itemSize);
      s.gather(0, s.size, copy.data());
      data = copy.data();
    }
  }
};

// One weight matrix of a job and where its outputs go.
struct Product {
  Source w, scales, biases;
  FloatType scaleType;
  void* out;
  int N;
};

// Products that share their input x [M][K]: the rows of one decoding step's
// projections are spread over the threads together.
struct Job {
  const qmm::KernelSet* kernels;
  Source x;
  FloatType xType, outType;
  std::vector<Product> products;
  int M, K, groupSize;
  std::optional<Source> normWeight;  // x is RMS-normalised with it first
  float eps = 0;
  std::optional<Source> residual;  // added to the only product's output
  void* swiglu = nullptr;  // when set, the only output: swiglu(product 0, product 1), M == 1
};

// y = residual + y as MLX adds two arrays of the output type (float32 or
// bfloat16): the product rounded to that type first, the sum in float32.
void addResidual(FloatType type, const char* residual, float* y, size_t n) {
  if (type == FloatType::Float32) {
    const float* r = reinterpret_cast<const float*>(residual);
    for (size_t i = 0; i < n; ++i) y[i] = r[i] + y[i];
    return;
  }
  const uint16_t* r = reinterpret_cast<const uint16_t*>(residual);
  for (size_t i = 0; i < n; ++i) y[i] = bf16Value(r[i]) + bf16Value(bf16Bits(y[i]));
}

// How much work justifies one more thread. A decode product streams its
// weights once, and the workers are spinning between the products of a
// decoding step, so a share of 16 KiB (about two microseconds of reading)
// outweighs handing it over: decode products go over every thread, by rows.
// A prefill block costs a wake-up more to start.
constexpr double kWeightBytesPerThread = 16 * 1024;
constexpr double kFlopsPerThread = 2e6;
constexpr double kWeightBytesPerRun = 64 * 1024;

int widthFor(double work, double perThread) {
  return int(std::clamp(work / perThread, 1.0, double(kernelThreadCount())));
}

// A prefill's rows are normalised or widened in tasks of about this many
// elements (a few microseconds): on one thread, the norm of 30 rows held up
// every worker.
constexpr size_t kElementsPerRowTask = 4096;

constexpr int kRowsPerMBlock = 96;
constexpr int kMaxColsPerBlock = 64;

size_t sizeOf(FloatType t) { return t == FloatType::Float32 ? 4 : 2; }

// Every product's rows, in runs of a multiple of 4 rows that never cross
// from one product into the next; a row's value does not depend on its run.
// A large product's runs are small (up to 16 a thread), so the threads
// finish it together: with 3 a thread, the caller waited an eighth of a 3B
// model's decoding step for the last run. A small product keeps 3 a thread,
// as claiming a run costs more than the wait it saves.
void runGemv(const Job& job, const std::vector<qmm::Problem>& problems, const char* residual) {
  double bytes = 0;
  int rows = 0;
  for (const auto& p : problems) {
    bytes += double(p.N) * double(p.K);
    rows += p.N;
  }
  const int threads = widthFor(bytes, kWeightBytesPerThread);
  const int runsByBytes = int(std::clamp(bytes / kWeightBytesPerRun, 3.0 * threads, 16.0 * threads));
  const int tasks = std::max(1, std::min((rows + 15) / 16, runsByBytes));
  const int listedRows = job.swiglu ? problems[0].N : rows;
  const int chunk = ((listedRows + tasks - 1) / tasks + 3) / 4 * 4;
  struct Run {
    int product, n0, n1;
  };
  std::vector<Run> runs;
  // SwiGLU's runs are rows of the first product, each with the second's.
  const int listed = job.swiglu ? 1 : int(problems.size());
  for (int i = 0; i < listed; ++i)
    for (int n0 = 0; n0 < problems[size_t(i)].N; n0 += chunk)
      runs.push_back({i, n0, std::min(problems[size_t(i)].N, n0 + chunk)});
  const size_t outSize = sizeOf(job.outType);
  if (job.swiglu) {
    // Each run computes its rows of both products, rounds them to the output
    // type as their arrays would hold them, and finishes them.
    parallelFor(int(runs.size()), [&](int t) {
      const Run& r = runs[size_t(t)];
      const size_t n = size_t(r.n1 - r.n0);
      float* gate = threadScratch(2 * n);
      float* up = gate + n;
      job.kernels->gemv(problems[0], r.n0, r.n1, gate);
      job.kernels->gemv(problems[1], r.n0, r.n1, up);
      if (job.outType != FloatType::Float32) {
        thread_local std::vector<uint16_t> rounded;
        rounded.resize(n);
        for (float* y : {gate, up}) {
          job.kernels->fromFloat(y, job.outType, rounded.data(), n);
          job.kernels->toFloat(rounded.data(), job.outType, y, n);
        }
      }
      detail::swigluValues(gate, up, int64_t(n), job.outType == FloatType::BFloat16,
                           static_cast<char*>(job.swiglu) + size_t(r.n0) * outSize);
    }, threads);
    return;
  }
  parallelFor(int(runs.size()), [&](int t) {
    const Run& r = runs[size_t(t)];
    const qmm::Problem& p = problems[size_t(r.product)];
    char* out = static_cast<char*>(job.products[size_t(r.product)].out) + size_t(r.n0) * outSize;
    if (job.outType == FloatType::Float32 && !residual) {
      job.kernels->gemv(p, r.n0, r.n1, reinterpret_cast<float*>(out));
    } else {
      float* y = threadScratch(size_t(r.n1 - r.n0));
      job.kernels->gemv(p, r.n0, r.n1, y);
      if (residual) addResidual(job.outType, residual + size_t(r.n0) * outSize, y, size_t(r.n1 - r.n0));
      job.kernels->fromFloat(y, job.outType, out, size_t(r.n1 - r.n0));
    }
  }, threads);
}

// Every product's blocks of rows and columns in one parallel loop, so the
// small products of a job (the k and v of grouped heads) run beside the
// large ones rather than each on a few threads after them. A value's bits
// depend on neither its block nor the thread count.
void runGemm(const Job& job, const std::vector<qmm::Problem>& problems, const char* residual) {
  const int M = problems[0].M;
  double flops = 0;
  int columns = 0;
  for (const auto& p : problems) {
    flops += 2.0 * M * double(p.N) * double(p.K);
    columns += p.N;
  }
  const int threads = widthFor(flops, kFlopsPerThread);
  const int mBlock = std::min(M, kRowsPerMBlock);
  const int mBlocks = (M + mBlock - 1) / mBlock;
  const int wantNBlocks = std::max(1, (2 * threads + mBlocks - 1) / mBlocks);
  const int nBlock = std::clamp((columns / wantNBlocks + 3) / 4 * 4, 8, kMaxColsPerBlock);
  struct Block {
    int product, m0, n0;
  };
  std::vector<Block> blocks;
  for (int i = 0; i < int(problems.size()); ++i)
    for (int m0 = 0; m0 < M; m0 += mBlock)
      for (int n0 = 0; n0 < problems[size_t(i)].N; n0 += nBlock) blocks.push_back({i, m0, n0});
  const size_t outSize = sizeOf(job.outType);
  parallelFor(int(blocks.size()), [&](int t) {
    const Block& blk = blocks[size_t(t)];
    const qmm::Problem& p = problems[size_t(blk.product)];
    const int m0 = blk.m0, m1 = std::min(M, m0 + mBlock);
    const int n0 = blk.n0, n1 = std::min(p.N, n0 + nBlock);
    float* scratch = threadScratch(size_t(nBlock) * qmm::kBlock + size_t(mBlock) * size_t(nBlock));
    char* out = static_cast<char*>(job.products[size_t(blk.product)].out) +
                (size_t(m0) * size_t(p.N) + size_t(n0)) * outSize;
    if (job.outType == FloatType::Float32 && !residual) {
      job.kernels->gemm(p, m0, m1, n0, n1, reinterpret_cast<float*>(out), size_t(p.N), scratch);
      return;
    }
    float* c = scratch + size_t(nBlock) * qmm::kBlock;
    job.kernels->gemm(p, m0, m1, n0, n1, c, size_t(n1 - n0), scratch);
    for (int m = m0; m < m1; ++m) {
      float* row = c + size_t(m - m0) * size_t(n1 - n0);
      const size_t at = (size_t(m) * size_t(p.N) + size_t(n0)) * outSize;
      if (residual) addResidual(job.outType, residual + at, row, size_t(n1 - n0));
      job.kernels->fromFloat(row, job.outType, out + size_t(m - m0) * size_t(p.N) * outSize, size_t(n1 - n0));
    }
  }, threads);
}

void run(const Job& job) {
  const size_t M = size_t(job.M), K = size_t(job.K);

  const float* x = nullptr;
  std::optional<mx::allocator::Data> xData;
  std::optional<Contiguous> normWeight;
  if (job.normWeight) normWeight.emplace(*job.normWeight);
  if (job.xType == FloatType::Float32 && job.x.contiguous && !normWeight) {
    x = reinterpret_cast<const float*>(job.x.data);
  } else {
    xData.emplace(mx::allocator::malloc(M * K * sizeof(float)));
    float* xf = static_cast<float*>(xData->buffer().raw_ptr());
    const size_t rowsPerTask = std::max<size_t>(1, kElementsPerRowTask / K);
    const int tasks = int((M + rowsPerTask - 1) / rowsPerTask);
    parallelFor(tasks, [&](int t) {
      const size_t r0 = size_t(t) * rowsPerTask, r1 = std::min(M, r0 + rowsPerTask);
      if (normWeight) {
        std::vector<char> row(job.x.contiguous ? 0 : K * job.x.itemSize);
        for (size_t r = r0; r < r1; ++r) {
          const char* in = job.x.data + r * K * job.x.itemSize;
          if (!job.x.contiguous) {
            job.x.gather(r * K, K, row.data());
            in = row.data();
          }
          detail::rmsNormRow(in, 1, normWeight->data, 1, int64_t(K), job.xType == FloatType::BFloat16, job.eps,
                             xf + r * K);
        }
        return;
      }
      if (job.x.contiguous) {
        job.kernels->toFloat(job.x.data + r0 * K * job.x.itemSize, job.xType, xf + r0 * K, (r1 - r0) * K);
        return;
      }
      std::vector<char> row(K * job.x.itemSize);
      for (size_t r = r0; r < r1; ++r) {
        job.x.gather(r * K, K, row.data());
        job.kernels->toFloat(row.data(), job.xType, xf + r * K, K);
      }
    }, tasks);
    x = xf;
  }

  std::vector<Contiguous> held;
  held.reserve(job.products.size() * 3);
  std::vector<qmm::Problem> problems;
  for (const Product& product : job.products) {
    const Contiguous& w = held.emplace_back(product.w);
    const Contiguous& scales = held.emplace_back(product.scales);
    const Contiguous& biases = held.emplace_back(product.biases);
    qmm::Problem& p = problems.emplace_back();
    p.x = x;
    p.w = static_cast<const uint8_t*>(w.data);
    p.scales = scales.data;
    p.biases = biases.data;
    p.scaleType = product.scaleType;
    p.M = job.M;
    p.N = product.N;
    p.K = job.K;
    p.groupSize = job.groupSize;
  }
  // A decoding step's products read x as 16-bit integers where the output is
  // a 16-bit float: the activations' rounding (a part in 65534 of each
  // group's largest value) stays far below the output's own, and the
  // integer products run at twice the float ones' width.
  if (job.M == 1 && job.outType != FloatType::Float32) {
    thread_local std::vector<int16_t> xq;
    thread_local std::vector<float> xStep, xSum;
    xq.resize(K);
    xStep.resize(K / size_t(job.groupSize));
    xSum.resize(xStep.size());
    job.kernels->quantize(x, job.K, job.groupSize, xq.data(), xStep.data(), xSum.data());
    for (qmm::Problem& p : problems) {
      p.xq = xq.data();
      p.xStep = xStep.data();
      p.xSum = xSum.data();
    }
  }
  std::optional<Contiguous> residual;
  if (job.residual) residual.emplace(*job.residual);
  const char* r = residual ? static_cast<const char*>(residual->data) : nullptr;
  if (job.swiglu && job.M != 1) throw std::logic_error("the fused SwiGLU takes one row");
  if (job.M == 1) {
    runGemv(job, problems, r);
  } else {
    runGemm(job, problems, r);
  }
}

mx::Shape outputShape(const mx::array& x, const mx::array& w) {
  mx::Shape shape = x.shape();
  shape.back() = w.shape(0);
  return shape;
}

// The extra inputs a fusion reads.
struct FusionInputs {
  std::optional<mx::array> normWeight = std::nullopt;
  std::optional<mx::array> residual = std::nullopt;
};

std::vector<mx::array> buildMany(const qmm::KernelSet& kernels, const mx::array& x,
                                 const std::vector<QuantizedWeight>& weights, mx::StreamOrDevice s,
                                 QuantizedMatmulFusion fusion = {}, const FusionInputs& extra = {}) {
  std::vector<mx::Shape> shapes;
  std::vector<mx::Dtype> dtypes;
  std::vector<mx::array> inputs{x};
  if (fusion.norm) inputs.push_back(*extra.normWeight);
  for (const auto& q : weights) {
    shapes.push_back(outputShape(x, q.w));
    dtypes.push_back(mx::promote_types(x.dtype(), q.scales.dtype()));
    inputs.insert(inputs.end(), {q.w, q.scales, q.biases});
  }
  if (fusion.residual) inputs.push_back(*extra.residual);
  if (fusion.swiglu) {
    shapes.resize(1);
    dtypes.erase(dtypes.begin() + 1, dtypes.end());
  }
  return mx::array::make_arrays(
      std::move(shapes), dtypes,
      std::make_shared<QuantizedMatmul8>(mx::to_stream(s), weights[0].groupSize, kernels, fusion), inputs);
}

// Whether the kernels take all of `weights` in one primitive on x.
bool handlesTogether(const mx::array& x, const std::vector<QuantizedWeight>& weights, mx::StreamOrDevice s) {
  bool together = fastKernelsEnabled() && !weights.empty();
  for (const auto& q : weights)
    together = together && q.groupSize == weights[0].groupSize && q.scales.dtype() == weights[0].scales.dtype() &&
               fastQuantizedMatmulHandles(x, q.w, q.scales, q.biases, true, q.groupSize, 8, s);
  return together;
}

mx::array build(const qmm::KernelSet& kernels, const mx::array& x, const mx::array& w, const mx::array& scales,
                const mx::array& biases, int groupSize, mx::StreamOrDevice s) {
  return buildMany(kernels, x, {QuantizedWeight{w, scales, biases, groupSize}}, s)[0];
}

std::atomic<bool>& fastKernelsFlag() {
  static std::atomic<bool> flag = [] {
    const char* env = std::getenv("QUENBROOK_FAST_KERNELS");
    return !(env && std::string(env) == "0");
  }();
  return flag;
}

}  // namespace

bool fastKernelsEnabled() { return fastKernelsFlag().load(std::memory_order_relaxed); }

void setFastKernelsEnabled(bool on) { fastKernelsFlag().store(on, std::memory_order_relaxed); }

bool fastQuantizedMatmulHandles(const mx::array& x, const mx::array& w, const mx::array& scales,
                                const mx::array& biases, bool transpose, int groupSize, int bits,
                                mx::StreamOrDevice s) {
  if (!transpose || bits != 8) return false;
  if (groupSize != 32 && groupSize != 64 && groupSize != 128) return false;
  if (mx::to_stream(s).device != mx::Device::cpu) return false;
  if (x.ndim() < 1 || w.ndim() != 2 || scales.ndim() != 2 || biases.ndim() != 2) return false;
  if (w.dtype() != mx::uint32 || !isFloat(x.dtype()) || !isFloat(scales.dtype()) ||
      scales.dtype() != biases.dtype())
    return false;
  const int64_t K = x.shape(-1), N = w.shape(0);
  if (K <= 0 || N <= 0 || K % groupSize != 0 || int64_t(w.shape(1)) * 4 != K) return false;
  if (scales.shape() != mx::Shape{int(N), int(K / groupSize)} || biases.shape() != scales.shape()) return false;
  const int64_t M = int64_t(x.size()) / K;
  return M > 0 && M < INT_MAX && N * K < (int64_t(1) << 40);
}

mx::array fastQuantizedMatmul(const mx::array& x, const mx::array& w, const mx::array& scales,
                              const mx::array& biases, bool transpose, int groupSize, int bits,
                              mx::StreamOrDevice s) {
  if (!fastKernelsEnabled() || !fastQuantizedMatmulHandles(x, w, scales, biases, transpose, groupSize, bits, s))
    return mx::quantized_matmul(x, w, scales, biases, transpose, groupSize, bits, "affine", s);
  return build(kernelsFor(kernelIsa()), x, w, scales, biases, groupSize, s);
}

std::vector<mx::array> fastQuantizedMatmuls(const mx::array& x, const std::vector<QuantizedWeight>& weights,
                                            mx::StreamOrDevice s) {
  if (handlesTogether(x, weights, s)) return buildMany(kernelsFor(kernelIsa()), x, weights, s);
  std::vector<mx::array> out;
  for (const auto& q : weights) out.push_back(fastQuantizedMatmul(x, q.w, q.scales, q.biases, true, q.groupSize, 8, s));
  return out;
}

namespace {

// The cases fastRmsNorm itself evaluates, so a fused norm's bits are its own.
bool normFuses(const mx::array& x, const mx::array& normWeight) {
  return (x.dtype() == mx::float32 || x.dtype() == mx::bfloat16) && normWeight.dtype() == x.dtype() &&
         normWeight.ndim() == 1 && x.ndim() >= 1 && normWeight.shape(0) == x.shape(-1);
}

}  // namespace

std::vector<mx::array> fastNormQuantizedMatmuls(const mx::array& x, const mx::array& normWeight, float eps,
                                                const std::vector<QuantizedWeight>& weights, mx::StreamOrDevice s) {
  if (!normFuses(x, normWeight) || !handlesTogether(x, weights, s))
    return fastQuantizedMatmuls(fastRmsNorm(x, normWeight, eps, s), weights, s);
  return buildMany(kernelsFor(kernelIsa()), x, weights, s, {.norm = true, .eps = eps}, {.normWeight = normWeight});
}

mx::array fastNormQuantizedSwiglu(const mx::array& x, const mx::array& normWeight, float eps,
                                  const QuantizedWeight& gate, const QuantizedWeight& up, mx::StreamOrDevice s) {
  const mx::Dtype out = mx::promote_types(x.dtype(), gate.scales.dtype());
  const bool fused = normFuses(x, normWeight) && x.size() == size_t(x.shape(-1)) &&
                     handlesTogether(x, {gate, up}, s) && gate.w.shape(0) == up.w.shape(0) &&
                     (out == mx::float32 || out == mx::bfloat16);
  if (!fused) {
    auto both = fastNormQuantizedMatmuls(x, normWeight, eps, {gate, up}, s);
    return fastSwiglu(both[0], both[1], s);
  }
  return buildMany(kernelsFor(kernelIsa()), x, {gate, up}, s, {.norm = true, .eps = eps, .swiglu = true},
                   {.normWeight = normWeight})[0];
}

mx::array fastQuantizedMatmulAdd(const mx::array& x, const QuantizedWeight& weight, const mx::array& residual,
                                 mx::StreamOrDevice s) {
  const bool fused = handlesTogether(x, {weight}, s) && residual.shape() == outputShape(x, weight.w) &&
                     residual.dtype() == mx::promote_types(x.dtype(), weight.scales.dtype()) &&
                     (residual.dtype() == mx::float32 || residual.dtype() == mx::bfloat16);
  if (!fused)
    return mx::add(residual, fastQuantizedMatmul(x, weight.w, weight.scales, weight.biases, true, weight.groupSize, 8, s),
                   s);
  return buildMany(kernelsFor(kernelIsa()), x, {weight}, s, {.residual = true}, {.residual = residual})[0];
}

namespace detail {
mx::array quantizedMatmulWith(const std::string& isa, const mx::array& x, const mx::array& w,
                              const mx::array& scales, const mx::array& biases, int groupSize,
                              mx::StreamOrDevice s) {
  if (!fastQuantizedMatmulHandles(x, w, scales, biases, true, groupSize, 8, s))
    throw std::invalid_argument("quantizedMatmulWith: arguments the kernels do not handle");
  return build(kernelsFor(isa), x, w, scales, biases, groupSize, s);
}
}  // namespace detail

void QuantizedMatmul8::eval_cpu(const std::vector<mx::array>& inputs, std::vector<mx::array>& outputs) {
  const mx::array& x = inputs[0];
  auto& encoder = mx::cpu::get_command_encoder(stream());
  for (const auto& in : inputs) encoder.set_input_array(in);
  Job job;
  job.kernels = kernels_;
  job.x = Source::of(x);
  job.xType = floatType(x.dtype());
  job.outType = floatType(outputs[0].dtype());
  job.K = x.shape(-1);
  job.M = int(x.size() / size_t(job.K));
  job.groupSize = groupSize_;
  if (fusion_.norm) {
    job.normWeight = Source::of(inputs[1]);
    job.eps = fusion_.eps;
  }
  if (fusion_.residual) job.residual = Source::of(inputs.back());
  const size_t first = size_t(firstProduct());
  for (auto& out : outputs) {
    out.set_data(mx::allocator::malloc(out.nbytes()));
    encoder.set_output_array(out);
  }
  if (fusion_.swiglu) job.swiglu = outputs[0].data<void>();
  const size_t end = inputs.size() - (fusion_.residual ? 1 : 0);
  for (size_t at = first, i = 0; at < end; at += 3, ++i) {
    const mx::array& w = inputs[at];
    job.products.push_back({Source::of(w), Source::of(inputs[at + 1]), Source::of(inputs[at + 2]),
                            floatType(inputs[at + 1].dtype()), fusion_.swiglu ? nullptr : outputs[i].data<void>(),
                            w.shape(0)});
  }
  encoder.dispatch([job = std::move(job)]() { run(job); });
}

void QuantizedMatmul8::eval_gpu(const std::vector<mx::array>&, std::vector<mx::array>&) {
  throw std::runtime_error("QuenQuantizedMatmul8 has no GPU evaluation");
}

bool QuantizedMatmul8::is_equivalent(const mx::Primitive& other) const {
  const auto& o = static_cast<const QuantizedMatmul8&>(other);
  return groupSize_ == o.groupSize_ && kernels_ == o.kernels_ && fusion_ == o.fusion_;
}

std::vector<mx::Shape> QuantizedMatmul8::output_shapes(const std::vector<mx::array>& inputs) {
  std::vector<mx::Shape> shapes;
  const size_t end = inputs.size() - (fusion_.residual ? 1 : 0);
  for (size_t i = size_t(firstProduct()); i < end; i += 3) shapes.push_back(outputShape(inputs[0], inputs[i]));
  if (fusion_.swiglu) shapes.resize(1);
  return shapes;
}

}  // namespace quen::engine
