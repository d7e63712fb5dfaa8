#pragma once
// Scaled dot-product attention as an MLX primitive with its own threaded CPU
// evaluation: every query against the keys and values read so far (causal
// or not), grouped-query heads, float32 accumulation and softmax. MLX's CPU
// build computes this as a graph of ops (matmuls, a mask, a softmax) in the
// inputs' type, one thread, with the whole score matrix in memory.
//
// fastAttention takes what mx::fast::scaled_dot_product_attention takes for
// the mask modes "" and "causal"; float16 inputs, head sizes that are not a
// multiple of 16, other masks and non-CPU streams go to MLX's own, as
// everything does while fastKernelsEnabled() is off (QuantizedMatmul.h).
//
// Builds graph nodes only; any thread that may build MLX graphs may call it.

#include <mlx/mlx.h>
#include <mlx/primitives.h>

#include <optional>
#include <string>
#include <vector>

namespace quen::engine {

namespace mx = mlx::core;

// q [B, Hq, Lq, D], k and v [B, Hkv, Lk, D] -> [B, Hq, Lq, D].
mx::array fastAttention(const mx::array& q, const mx::array& k, const mx::array& v, float scale, bool causal,
                        mx::StreamOrDevice s = {});

// The same with the heads merged, [B, Lq, Hq * D], as the output projection
// reads it: written so by the kernels, without the transpose's copy.
mx::array fastAttentionMerged(const mx::array& q, const mx::array& k, const mx::array& v, float scale, bool causal,
                              mx::StreamOrDevice s = {});

bool fastAttentionHandles(const mx::array& q, const mx::array& k, const mx::array& v, mx::StreamOrDevice s = {});

// RoPE as fastRope takes it: `periods` [dims / 2] when given, else `base`.
struct StepRope {
  int dims = 0;
  bool traditional = false;
  float base = 0;
  float scale = 1;
  std::optional<mx::array> periods;
};

// One decoding step of attention over a cache: q [B, 1, Hq * D] and k, v
// [B, 1, Hkv * D] as the projections give them; RoPE, when given, on q and k
// at position `offset`; k and v written at `offset` into the cache's buffers
// keys and values (as fastCacheWrite writes them, to `capacity` positions);
// then q against the first offset + 1 positions. Returns {out [B, 1, Hq * D],
// keys, values}, the bits of fastRope, mx::slice_update and fastAttention one
// after another, in three primitives instead of about ten.
std::vector<mx::array> fastAttentionStep(const mx::array& q, const mx::array& k, const mx::array& v,
                                         const mx::array& keys, const mx::array& values, int offset, int capacity,
                                         float scale, const std::optional<StepRope>& rope,
                                         mx::StreamOrDevice s = {});

// Whether fastAttentionStep takes these; the caller goes the unfused way
// otherwise.
bool fastAttentionStepHandles(const mx::array& q, const mx::array& k, const mx::array& v, const mx::array& keys,
                              const mx::array& values, int offset, int capacity,
                              const std::optional<StepRope>& rope, mx::StreamOrDevice s = {});

// The rows [B, L, H * D] of L new positions, as a projection gives them,
// written at `offset` into a cache's buffer [B, H, capacity, D], rotated
// first when RoPE is given (position offset + l for row l): the bits of
// fastRope and mx::slice_update after the transpose. A buffer nothing else
// holds is written in place; a shared one is copied first, as slice_update
// does. The written buffer holds `capacity` positions: the buffer's own, or
// more, when its first `offset` positions are kept and the rest start as
// zeros (a cache growing, without the concatenation's copies).
mx::array fastCacheWrite(const mx::array& buffer, const mx::array& rows, int offset, int capacity,
                         const std::optional<StepRope>& rope, mx::StreamOrDevice s = {});
bool fastCacheWriteHandles(const mx::array& buffer, const mx::array& rows, int offset, int capacity,
                           const std::optional<StepRope>& rope, mx::StreamOrDevice s = {});

// fastAttentionStep's parts, one output each so that a buffer nothing else
// holds is donated. CacheWrite: inputs a buffer [B, H, capacity, D], the
// rows [B, L, H * D] and the periods if any; the buffer with the rows,
// rotated when RoPE is given, from `offset` on.
class CacheWrite : public mx::UnaryPrimitive {
 public:
  CacheWrite(mx::Stream stream, int offset, int capacity, std::optional<StepRope> rope)
      : mx::UnaryPrimitive(stream), offset_(offset), capacity_(capacity), rope_(std::move(rope)) {
    if (rope_) rope_->periods.reset();
  }

  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenCacheWrite"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override;

 private:
  int offset_;
  int capacity_;
  std::optional<StepRope> rope_;  // without its periods, which are an input
};

// AttentionStep: inputs q [B, 1, Hq * D], the written buffers and the
// periods if any; q, rotated when RoPE is given, against the first
// offset + 1 positions.
class AttentionStep : public mx::UnaryPrimitive {
 public:
  AttentionStep(mx::Stream stream, int offset, float scale, std::optional<StepRope> rope, const std::string& isa)
      : mx::UnaryPrimitive(stream), offset_(offset), scale_(scale), rope_(std::move(rope)), isa_(isa) {
    if (rope_) rope_->periods.reset();
  }

  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenAttentionStep"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override;

 private:
  int offset_;
  float scale_;
  std::optional<StepRope> rope_;
  std::string isa_;
};

class Attention : public mx::UnaryPrimitive {
 public:
  // `merged`: the output is [B, Lq, Hq * D] rather than [B, Hq, Lq, D].
  Attention(mx::Stream stream, float scale, bool causal, bool merged, const std::string& isa)
      : mx::UnaryPrimitive(stream), scale_(scale), causal_(causal), merged_(merged), isa_(isa) {}

  void eval_cpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  void eval_gpu(const std::vector<mx::array>& inputs, mx::array& out) override;
  const char* name() const override { return "QuenAttention"; }
  bool is_equivalent(const mx::Primitive& other) const override;
  std::vector<mx::Shape> output_shapes(const std::vector<mx::array>& inputs) override;

 private:
  float scale_;
  bool causal_;
  bool merged_;
  std::string isa_;
};

namespace detail {
// The same with a chosen kernel copy ("portable", "avx2", "avx512").
mx::array attentionWith(const std::string& isa, const mx::array& q, const mx::array& k, const mx::array& v,
                        float scale, bool causal, mx::StreamOrDevice s = {}, bool merged = false);
std::vector<mx::array> attentionStepWith(const std::string& isa, const mx::array& q, const mx::array& k,
                                         const mx::array& v, const mx::array& keys, const mx::array& values,
                                         int offset, int capacity, float scale, const std::optional<StepRope>& rope,
                                         mx::StreamOrDevice s = {});
}  // namespace detail

}  // namespace quen::engine
