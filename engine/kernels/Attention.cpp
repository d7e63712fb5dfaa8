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
#include "engine/kernels/RowKernels.h"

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

  size_t count() const {
    size_t n = 1;
    for (int d : shape) n *= size_t(d);
    return n;
  }

  // The elements in row-major order at out.
  void packInto(char* out) const {
    for (size_t i = 0, n = count(); i < n; ++i) {
      int64_t index = int64_t(i), loc = 0;
      for (int axis = int(shape.size()) - 1; axis >= 0; --axis) {
        loc += (index % shape[size_t(axis)]) * strides[size_t(axis)];
        index /= shape[size_t(axis)];
      }
      std::memcpy(out + i * itemSize, data + loc * int64_t(itemSize), itemSize);
    }
  }

  std::vector<char> pack() const {
    std::vector<char> out(count() * itemSize);
    packInto(out.data());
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
    const size_t at = size_t((bh / p.Hq) * p.outStride[0] + (bh % p.Hq) * p.outStride[1]);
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
  const size_t scratch = size_t(attn::kBlockQueries) * (size_t(p.Lk) + 3 * size_t(p.D));
  parallelFor(tasks, [&](int t) {
    const int block = t % blocks, h = (t / blocks) % p.Hq, b = t / (blocks * p.Hq);
    const int i0 = block * kQueriesPerTask, i1 = std::min(p.Lq, i0 + kQueriesPerTask);
    attend(p, b, h, i0, i1, threadScratch(scratch));
  }, width);
}

mx::Shape mergedShape(const mx::array& q) { return {q.shape(0), q.shape(2), q.shape(1) * q.shape(3)}; }

mx::array build(const std::string& isa, const mx::array& q, const mx::array& k, const mx::array& v, float scale,
                bool causal, bool merged, mx::StreamOrDevice s) {
  return mx::array(merged ? mergedShape(q) : q.shape(), q.dtype(),
                   std::make_shared<Attention>(mx::to_stream(s), scale, causal, merged, isa), {q, k, v});
}

std::vector<mx::array> buildStep(const std::string& isa, const mx::array& q, const mx::array& k,
                                 const mx::array& v, const mx::array& keys, const mx::array& values, int offset,
                                 int capacity, float scale, const std::optional<StepRope>& rope,
                                 mx::StreamOrDevice s) {
  const mx::Stream stream = mx::to_stream(s);
  std::optional<mx::array> periods;
  if (rope && rope->periods) periods = mx::astype(*rope->periods, mx::float32, s);
  auto withPeriods = [&](std::vector<mx::array> inputs) {
    if (periods) inputs.push_back(*periods);
    return inputs;
  };
  auto grown = [&](const mx::array& b) { return mx::Shape{b.shape(0), b.shape(1), capacity, b.shape(3)}; };
  mx::array newKeys(grown(keys), keys.dtype(), std::make_shared<CacheWrite>(stream, offset, capacity, rope),
                    withPeriods({keys, k}));
  mx::array newValues(grown(values), values.dtype(),
                      std::make_shared<CacheWrite>(stream, offset, capacity, std::nullopt), {values, v});
  mx::array out(q.shape(), q.dtype(), std::make_shared<AttentionStep>(stream, offset, scale, rope, isa),
                withPeriods({q, newKeys, newValues}));
  return {out, newKeys, newValues};
}

// Bytes a task of a buffer's copy takes.
constexpr size_t kCopyBytesPerTask = size_t(1) << 18;

void copyParallel(const char* from, char* to, size_t bytes) {
  const int tasks = int((bytes + kCopyBytesPerTask - 1) / kCopyBytesPerTask);
  parallelFor(tasks, [&](int t) {
    const size_t at = size_t(t) * kCopyBytesPerTask;
    std::memcpy(to + at, from + at, std::min(kCopyBytesPerTask, bytes - at));
  }, tasks);
}

}  // namespace

bool fastCacheWriteHandles(const mx::array& buffer, const mx::array& rows, int offset, int capacity,
                           const std::optional<StepRope>& rope, mx::StreamOrDevice s) {
  if (!fastKernelsEnabled() || mx::to_stream(s).device != mx::Device::cpu) return false;
  if (buffer.ndim() != 4 || rows.ndim() != 3 || rows.dtype() != buffer.dtype()) return false;
  if (buffer.dtype() != mx::float32 && buffer.dtype() != mx::bfloat16) return false;
  const int H = buffer.shape(1), D = buffer.shape(3), held = buffer.shape(2);
  if (rows.shape(0) != buffer.shape(0) || rows.shape(2) != H * D || rows.shape(1) < 1) return false;
  // A growing buffer keeps its first `offset` positions, so it must hold them.
  if (offset < 0 || offset + rows.shape(1) > capacity || capacity < held || (capacity > held && offset > held))
    return false;
  return !rope || (rope->dims > 0 && rope->dims % 2 == 0 && rope->dims <= D &&
                   (!rope->periods || (rope->periods->ndim() == 1 && rope->periods->shape(0) == rope->dims / 2)));
}

bool fastAttentionStepHandles(const mx::array& q, const mx::array& k, const mx::array& v, const mx::array& keys,
                              const mx::array& values, int offset, int capacity,
                              const std::optional<StepRope>& rope, mx::StreamOrDevice s) {
  if (!fastCacheWriteHandles(keys, k, offset, capacity, rope, s) ||
      !fastCacheWriteHandles(values, v, offset, capacity, std::nullopt, s))
    return false;
  const int D = keys.shape(3), Hkv = keys.shape(1);
  return D > 0 && D % 16 == 0 && D <= 1024 && Hkv > 0 && values.shape() == keys.shape() &&
         values.dtype() == keys.dtype() && k.shape(1) == 1 && v.shape(1) == 1 && q.ndim() == 3 &&
         q.dtype() == k.dtype() && q.shape(0) == k.shape(0) && q.shape(1) == 1 && q.shape(2) % D == 0 &&
         (q.shape(2) / D) % Hkv == 0;
}

mx::array fastCacheWrite(const mx::array& buffer, const mx::array& rows, int offset, int capacity,
                         const std::optional<StepRope>& rope, mx::StreamOrDevice s) {
  if (!fastCacheWriteHandles(buffer, rows, offset, capacity, rope, s))
    throw std::invalid_argument("fastCacheWrite: arguments it does not handle");
  std::vector<mx::array> inputs{buffer, rows};
  if (rope && rope->periods) inputs.push_back(mx::astype(*rope->periods, mx::float32, s));
  return mx::array({buffer.shape(0), buffer.shape(1), capacity, buffer.shape(3)}, buffer.dtype(),
                   std::make_shared<CacheWrite>(mx::to_stream(s), offset, capacity, rope), std::move(inputs));
}

std::vector<mx::array> fastAttentionStep(const mx::array& q, const mx::array& k, const mx::array& v,
                                         const mx::array& keys, const mx::array& values, int offset, int capacity,
                                         float scale, const std::optional<StepRope>& rope, mx::StreamOrDevice s) {
  if (!fastAttentionStepHandles(q, k, v, keys, values, offset, capacity, rope, s))
    throw std::invalid_argument("fastAttentionStep: arguments it does not handle");
  return buildStep(kernelIsa(), q, k, v, keys, values, offset, capacity, scale, rope, s);
}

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
  return build(kernelIsa(), q, k, v, scale, causal, false, s);
}

mx::array fastAttentionMerged(const mx::array& q, const mx::array& k, const mx::array& v, float scale, bool causal,
                              mx::StreamOrDevice s) {
  if (!fastKernelsEnabled() || !fastAttentionHandles(q, k, v, s)) {
    mx::array out = fastAttention(q, k, v, scale, causal, s);
    return mx::reshape(mx::transpose(out, {0, 2, 1, 3}, s), mergedShape(q), s);
  }
  return build(kernelIsa(), q, k, v, scale, causal, true, s);
}

namespace detail {
mx::array attentionWith(const std::string& isa, const mx::array& q, const mx::array& k, const mx::array& v,
                        float scale, bool causal, mx::StreamOrDevice s, bool merged) {
  if (!fastAttentionHandles(q, k, v, s)) throw std::invalid_argument("attentionWith: arguments it does not handle");
  return build(isa, q, k, v, scale, causal, merged, s);
}

std::vector<mx::array> attentionStepWith(const std::string& isa, const mx::array& q, const mx::array& k,
                                         const mx::array& v, const mx::array& keys, const mx::array& values,
                                         int offset, int capacity, float scale, const std::optional<StepRope>& rope,
                                         mx::StreamOrDevice s) {
  if (!fastAttentionStepHandles(q, k, v, keys, values, offset, capacity, rope, s))
    throw std::invalid_argument("attentionStepWith: arguments it does not handle");
  return buildStep(isa, q, k, v, keys, values, offset, capacity, scale, rope, s);
}
}  // namespace detail

namespace {

bool sameRope(const std::optional<StepRope>& a, const std::optional<StepRope>& b) {
  if (!a || !b) return !a && !b;
  return a->dims == b->dims && a->traditional == b->traditional && a->base == b->base && a->scale == b->scale;
}

// Rows [B, 1, H * D] as the kernels read them: packed when they are not.
struct Rows {
  const char* data;
  std::optional<Strided> view;

  static Rows of(const mx::array& a) {
    Rows r{a.data<char>(), std::nullopt};
    if (!a.flags().row_contiguous) r.view = Strided::of(a);
    return r;
  }

  const char* packed(std::vector<char>& scratch) const {
    if (!view) return data;
    scratch = view->pack();
    return scratch.data();
  }
};

}  // namespace

void CacheWrite::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  auto& encoder = mx::cpu::get_command_encoder(stream());
  for (const auto& a : inputs) encoder.set_input_array(a);
  // As slice_update treats its input: reused when nothing else holds it,
  // else copied whole (packed, when strided, as a fresh buffer of zeros is)
  // before the new position is written.
  const mx::array& in = inputs[0];
  const bool grows = out.shape(2) != in.shape(2);
  std::optional<Strided> copyFrom;
  if (!grows && in.is_donatable() && in.flags().row_contiguous) {
    out.copy_shared_buffer(in);
  } else {
    out.set_data(mx::allocator::malloc(out.nbytes()));
    copyFrom = Strided::of(in);
  }
  encoder.set_output_array(out);
  const bool hasPeriods = inputs.size() > 2;
  encoder.dispatch([copyFrom, grows, rows = Rows::of(inputs[1]), buffer = out.data<char>(), bytes = out.nbytes(),
                    B = out.shape(0), L = inputs[1].shape(1), H = out.shape(1), capacity = int64_t(out.shape(2)),
                    D = out.shape(3),
                    bf16 = out.dtype() == mx::bfloat16, rope = rope_,
                    periods = hasPeriods ? inputs[2].data<float>() : nullptr,
                    periodStride = hasPeriods ? inputs[2].strides()[0] : 0, offset = offset_]() {
    const size_t row = size_t(D) * (bf16 ? 2 : 4);
    if (copyFrom && grows) {
      // The first `offset` positions of each head kept, the rest zeros.
      const size_t item = copyFrom->itemSize;
      for (int b = 0; b < B; ++b) {
        for (int h = 0; h < H; ++h) {
          char* to = buffer + (size_t(b) * size_t(H) + size_t(h)) * size_t(capacity) * row;
          const auto& st = copyFrom->strides;
          for (int j = 0; j < offset; ++j) {
            const char* from = copyFrom->data + (b * st[0] + h * st[1] + j * st[2]) * int64_t(item);
            char* at = to + size_t(j) * row;
            if (st[3] == 1) {
              std::memcpy(at, from, row);
            } else {
              for (int d = 0; d < D; ++d) std::memcpy(at + size_t(d) * item, from + d * st[3] * int64_t(item), item);
            }
          }
          std::memset(to + size_t(offset) * row, 0, size_t(capacity - offset) * row);
        }
      }
    } else if (copyFrom) {
      if (copyFrom->strides == packedStrides(copyFrom->shape)) {
        copyParallel(copyFrom->data, buffer, bytes);
      } else {
        copyFrom->packInto(buffer);
      }
    }
    std::vector<char> scratch;
    const char* from = rows.packed(scratch);
    for (int b = 0; b < B; ++b) {
      for (int l = 0; l < L; ++l) {
        const char* in = from + (size_t(b) * size_t(L) + size_t(l)) * size_t(H) * row;
        char* at = buffer + (size_t(b) * size_t(H) * size_t(capacity) + size_t(offset + l)) * row;
        if (rope) {
          detail::ropeRows(in, D, at, capacity * D, H, D, bf16, rope->dims, rope->traditional, rope->base,
                           rope->scale, offset + l, periods, periodStride);
        } else {
          for (int h = 0; h < H; ++h)
            std::memcpy(at + size_t(h) * size_t(capacity) * row, in + size_t(h) * row, row);
        }
      }
    }
  });
}

void CacheWrite::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenCacheWrite has no GPU evaluation");
}

bool CacheWrite::is_equivalent(const mx::Primitive& other) const {
  const auto& o = static_cast<const CacheWrite&>(other);
  return offset_ == o.offset_ && capacity_ == o.capacity_ && sameRope(rope_, o.rope_);
}

std::vector<mx::Shape> CacheWrite::output_shapes(const std::vector<mx::array>& inputs) {
  const mx::Shape& in = inputs[0].shape();
  return {{in[0], in[1], capacity_, in[3]}};
}

void AttentionStep::eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) {
  auto& encoder = mx::cpu::get_command_encoder(stream());
  for (const auto& a : inputs) encoder.set_input_array(a);
  out.set_data(mx::allocator::malloc(out.nbytes()));
  encoder.set_output_array(out);
  const mx::array& keys = inputs[1];
  attn::Problem p;
  p.bf16 = out.dtype() == mx::bfloat16;
  p.B = out.shape(0);
  p.D = keys.shape(3);
  p.Hq = out.shape(2) / p.D;
  p.Hkv = keys.shape(1);
  p.Lq = 1;
  p.Lk = offset_ + 1;
  p.scale = scale_;
  p.out = out.data<void>();
  p.qStride[0] = p.outStride[0] = p.outStride[2] = int64_t(p.Hq) * p.D;
  p.qStride[1] = p.qStride[2] = p.outStride[1] = p.D;
  // The buffers are the written outputs of CacheWrite: packed.
  const int64_t capacity = keys.shape(2);
  p.kStride[0] = p.vStride[0] = int64_t(p.Hkv) * capacity * p.D;
  p.kStride[1] = p.vStride[1] = capacity * p.D;
  p.kStride[2] = p.vStride[2] = p.D;
  p.k = keys.data<void>();
  p.v = inputs[2].data<void>();
  const bool hasPeriods = inputs.size() > 3;
  encoder.dispatch([p, rows = Rows::of(inputs[0]), rope = rope_,
                    periods = hasPeriods ? inputs[3].data<float>() : nullptr,
                    periodStride = hasPeriods ? inputs[3].strides()[0] : 0, offset = offset_,
                    loops = loopsFor(isa_)]() mutable {
    std::vector<char> scratch;
    const char* q = rows.packed(scratch);
    std::vector<char> rotated;
    if (rope) {
      rotated.resize(size_t(p.B) * size_t(p.Hq) * size_t(p.D) * (p.bf16 ? 2 : 4));
      detail::ropeRows(q, p.D, rotated.data(), p.D, p.B * p.Hq, p.D, p.bf16, rope->dims, rope->traditional,
                       rope->base, rope->scale, offset, periods, periodStride);
      q = rotated.data();
    }
    p.q = q;
    run(p, loops);
  });
}

void AttentionStep::eval_gpu(const std::vector<mx::array>&, mx::array&) {
  throw std::runtime_error("QuenAttentionStep has no GPU evaluation");
}

bool AttentionStep::is_equivalent(const mx::Primitive& other) const {
  const auto& o = static_cast<const AttentionStep&>(other);
  return offset_ == o.offset_ && scale_ == o.scale_ && isa_ == o.isa_ && sameRope(rope_, o.rope_);
}

std::vector<mx::Shape> AttentionStep::output_shapes(const std::vector<mx::array>& inputs) {
  return {inputs[0].shape()};
}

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
  const int64_t rowSize = int64_t(p.D);
  if (merged_) {
    p.outStride[0] = int64_t(p.Lq) * p.Hq * rowSize;
    p.outStride[1] = rowSize;
    p.outStride[2] = int64_t(p.Hq) * rowSize;
  } else {
    p.outStride[0] = int64_t(p.Hq) * p.Lq * rowSize;
    p.outStride[1] = int64_t(p.Lq) * rowSize;
    p.outStride[2] = rowSize;
  }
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
  return scale_ == o.scale_ && causal_ == o.causal_ && merged_ == o.merged_ && isa_ == o.isa_;
}

std::vector<mx::Shape> Attention::output_shapes(const std::vector<mx::array>& inputs) {
  return {merged_ ? mergedShape(inputs[0]) : inputs[0].shape()};
}

}  // namespace quen::engine
