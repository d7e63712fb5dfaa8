#include "engine/kernels/Attention.h"

#include <mlx/backend/cpu/encoder.h>
#include <mlx/fast.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/kernels/AttentionKernels.h"
#include "engine/kernels/Bfloat16.h"
#include "engine/kernels/CpuFeatures.h"
#include "engine/kernels/KernelThreads.h"
#include "engine/kernels/QuantizedMatmul.h"

namespace quen::engine {
namespace {

struct Loops {
  attn::AttendFn attend;
  attn::PartialFn partial;
};

Loops loopsFor(const std::string& isa) {
  if (isa == "avx512") return {attn::avx512Attend(), attn::avx512Partial()};
  if (isa == "avx2") return {attn::avx2Attend(), attn::avx2Partial()};
  return {attn::portableAttend(), attn::portablePartial()};
}

mx::Strides packedStrides(const mx::Shape& shape) {
  mx::Strides strides(shape.size(), 1);
  for (int i = int(shape.size()) - 2; i >= 0; --i) strides[size_t(i)] = strides[size_t(i) + 1] * shape[size_t(i) + 1];
  return strides;
}

// An input as its data pointer, shape and element strides.
struct Strided {
  const char* data;
  mx::Shape shape;
  mx::Strides strides;
  size_t itemSize;

  static Strided of(const mx::array& a) { return {a.data<char>(), a.shape(), a.strides(), a.itemsize()}; }

  std::vector<char> pack() const {
    size_t count = 1;
    for (int n : shape) count *= size_t(n);
    std::vector<char> out(count * itemSize);
    for (size_t i = 0; i < count; ++i) {
      int64_t index = int64_t(i), loc = 0;
      for (int axis = int(shape.size()) - 1; axis >= 0; --axis) {
        loc += (index % shape[size_t(axis)]) * strides[size_t(axis)];
        index /= shape[size_t(axis)];
      }
      std::memcpy(out.data() + i * itemSize, data + loc * int64_t(itemSize), itemSize);
    }
    return out;
  }
};

float* threadScratch(size_t floats) {
  thread_local std::vector<float> scratch;
  if (scratch.size() < floats) scratch.resize(floats);
  return scratch.data();
}

// Queries per task: enough work to be worth a claim (one block that shares
// its key and value reads), few enough that the long rows at the end of a
// causal prompt spread over threads.
constexpr int kQueriesPerTask = attn::kBlockQueries;
// A decoding step's attention is one query per head over the whole cache:
// spread over heads and runs of this many keys once each brings a few
// microseconds. The runs depend on the cache's length alone, so the bits do
// not depend on the thread count.
constexpr double kFlopsPerThread = 1e5;
constexpr int kKeysPerRun = 256;

// One query per head, its keys in runs merged by their largest scores; the
// heads that share a key and value head are one task per run.
void runDecode(const attn::Problem& p, attn::PartialFn partial, int width) {
  const int runs = (p.Lk + kKeysPerRun - 1) / kKeysPerRun;
  const size_t stride = 2 + size_t(p.D);
  std::vector<float> partials(size_t(p.B) * size_t(p.Hq) * size_t(runs) * stride);
  const int group = p.Hq / p.Hkv;
  parallelFor(p.B * p.Hkv * runs, [&](int t) {
    const int run = t % runs, kv = (t / runs) % p.Hkv, b = t / (runs * p.Hkv);
    const int j0 = run * kKeysPerRun, j1 = std::min(p.Lk, j0 + kKeysPerRun);
    const size_t first = (size_t(b) * size_t(p.Hq) + size_t(kv) * size_t(group)) * size_t(runs) + size_t(run);
    partial(p, b, kv, j0, j1, threadScratch(size_t(group) * (size_t(kKeysPerRun) + size_t(p.D)) + 8 * size_t(p.D)),
            &partials[first * stride], size_t(runs) * stride);
  }, width);
  std::vector<float> acc(size_t(p.D));
  for (int bh = 0; bh < p.B * p.Hq; ++bh) {
    const float* first = &partials[size_t(bh) * size_t(runs) * stride];
    float best = -INFINITY;
    for (int r = 0; r < runs; ++r) best = std::max(best, first[size_t(r) * stride]);
    float total = 0;
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int r = 0; r < runs; ++r) {
      const float* part = first + size_t(r) * stride;
      const float weight = std::exp(part[0] - best);
      total += part[1] * weight;
      for (int d = 0; d < p.D; ++d) acc[size_t(d)] += part[2 + d] * weight;
    }
    const float norm = 1.0f / total;
    const size_t at = size_t(bh) * size_t(p.D);
    for (int d = 0; d < p.D; ++d) {
      const float v = acc[size_t(d)] * norm;
      if (p.bf16) {
        static_cast<uint16_t*>(p.out)[at + size_t(d)] = bf16Bits(v);
      } else {
        static_cast<float*>(p.out)[at + size_t(d)] = v;
      }
    }
  }
}

void run(const attn::Problem& p, const Loops& loops) {
  const int blocks = (p.Lq + kQueriesPerTask - 1) / kQueriesPerTask;
  const int tasks = p.B * p.Hq * blocks;
  const double flops = 4.0 * p.B * p.Hq * double(p.Lq) * double(p.Lk) * p.D * (p.causal && p.Lq > 1 ? 0.5 : 1.0);
  const int width = int(std::clamp(flops / kFlopsPerThread, 1.0, double(kernelThreadCount())));
  if (p.Lq == 1) return runDecode(p, loops.partial, width);
  const attn::AttendFn attend = loops.attend;
  const size_t scratch = size_t(attn::kBlockQueries) * (size_t(p.Lk) + 2 * size_t(p.D)) + size_t(p.D);
  parallelFor(tasks, [&](int t) {
    const int block = t % blocks, h = (t / blocks) % p.Hq, b = t / (blocks * p.Hq);
    const int i0 = block * kQueriesPerTask, i1 = std::min(p.Lq, i0 + kQueriesPerTask);
    attend(p, b, h, i0, i1, threadScratch(scratch));
  }, width);
}

mx::array build(const std::string& isa, const mx::array& q, const mx::array& k, const mx::array& v, float scale,
                bool causal, mx::StreamOrDevice s) {
  return mx::array(q.shape(), q.dtype(), std::make_shared<Attention>(mx::to_stream(s), scale, causal, isa),
                   {q, k, v});
}

}  // namespace

bool fastAttentionHandles(const mx::array& q, const mx::array& k, const mx::array& v, mx::StreamOrDevice s) {
  if (mx::to_stream(s).device != mx::Device::cpu) return false;
  if (q.ndim() != 4 || k.ndim() != 4 || v.ndim() != 4) return false;
  if (q.dtype() != k.dtype() || q.dtype() != v.dtype()) return false;
  if (q.dtype() != mx::float32 && q.dtype() != mx::bfloat16) return false;
  const int D = q.shape(3);
  if (D % 16 != 0 || D > 1024 || k.shape(3) != D || v.shape(3) != D) return false;
  if (k.shape(0) != q.shape(0) || v.shape(0) != q.shape(0) || k.shape(1) != v.shape(1) || k.shape(2) != v.shape(2))
    return false;
  const int hkv = k.shape(1);
  return hkv > 0 && q.shape(1) % hkv == 0 && k.shape(2) > 0 && q.shape(2) > 0;
}

mx::array fastAttention(const mx::array& q, const mx::array& k, const mx::array& v, float scale, bool causal,
                        mx::StreamOrDevice s) {
  if (!fastKernelsEnabled() || !fastAttentionHandles(q, k, v, s))
    return mx::fast::scaled_dot_product_attention(q, k, v, scale, causal ? "causal" : "", std::nullopt, std::nullopt,
                                                  false, s);
  return build(kernelIsa(), q, k, v, scale, causal, s);
}

namespace detail {
mx::array attentionWith(const std::string& isa, const mx::array& q, const mx::array& k, const mx::array& v,
                        float scale, bool causal, mx::StreamOrDevice s) {
  if (!fastAttentionHandles(q, k, v, s)) throw std::invalid_argument("attentionWith: arguments it does not handle");
  return build(isa, q, k, v, scale, causal, s);
}
}  // namespace detail

void Attention::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  auto& encoder = mx::cpu::get_command_encoder(stream());
  out.set_data(mx::allocator::malloc(out.nbytes()));
  for (const auto& a : inputs) encoder.set_input_array(a);
  encoder.set_output_array(out);

  attn::Problem p;
  p.out = out.data<void>();
  p.bf16 = out.dtype() == mx::bfloat16;
  p.B = inputs[0].shape(0);
  p.Hq = inputs[0].shape(1);
  p.Lq = inputs[0].shape(2);
  p.D = inputs[0].shape(3);
  p.Hkv = inputs[1].shape(1);
  p.Lk = inputs[1].shape(2);
  p.scale = scale_;
  p.causal = causal_;
  std::vector<Strided> views;
  for (const auto& a : inputs) views.push_back(Strided::of(a));
  encoder.dispatch([p, views = std::move(views), loops = loopsFor(isa_)]() mutable {
    // Inputs whose last axis is strided are read from a packed copy.
    std::vector<std::vector<char>> copies;
    const void** data[3] = {&p.q, &p.k, &p.v};
    int64_t* strides[3] = {p.qStride, p.kStride, p.vStride};
    for (int i = 0; i < 3; ++i) {
      Strided& view = views[size_t(i)];
      if (view.strides.back() != 1 && view.shape.back() != 1) {
        copies.push_back(view.pack());
        view.data = copies.back().data();
        view.strides = packedStrides(view.shape);
      }
      *data[i] = view.data;
      for (int axis = 0; axis < 3; ++axis) strides[i][axis] = view.strides[size_t(axis)];
    }
    run(p, loops);
  });
}

void Attention::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenAttention has no GPU evaluation");
}

bool Attention::is_equivalent(const mx::Primitive& other) const {
  const auto& o = static_cast<const Attention&>(other);
  return scale_ == o.scale_ && causal_ == o.causal_ && isa_ == o.isa_;
}

std::vector<mx::Shape> Attention::output_shapes(const std::vector<mx::array>& inputs) { return {inputs[0].shape()}; }

}  // namespace quen::engine
