#pragma once
// The loops behind Attention, one copy per instruction set (the same source
// compiled with each set's flags); plain types only, as in QmmKernels.h.

#include <cstddef>
#include <cstdint>

namespace quen::engine::attn {

// softmax(scale * q k^T [+ causal mask]) v for one batch row and query head,
// over keys and values of the head's group, all read through strides (in
// elements; the last axis is contiguous). Accumulates in float32.
struct Problem {
  const void* q = nullptr;
  const void* k = nullptr;
  const void* v = nullptr;
  void* out = nullptr;     // [B, Hq, Lq, D] through outStride, rows contiguous
  bool bf16 = false;       // else float32, for all four
  int B = 0, Hq = 0, Hkv = 0, Lq = 0, Lk = 0, D = 0;
  float scale = 1;
  bool causal = false;     // query i sees keys up to i + Lk - Lq
  int64_t qStride[3] = {}, kStride[3] = {}, vStride[3] = {};  // batch, head, position
  int64_t outStride[3] = {};
};

// Queries are taken in blocks of up to this many, which share each key and
// value row they read.
constexpr int kBlockQueries = 8;

// Queries [i0, i1) of head h in batch b; scratch holds
// kBlockQueries * (Lk + 3 * D) floats.
using AttendFn = void (*)(const Problem& p, int b, int h, int i0, int i1, float* scratch);

AttendFn portableAttend();
AttendFn avx2Attend();
AttendFn avx512Attend();

// Keys [j0, j1) of a decoding step (Lq == 1) for each query head of key and
// value head kvHead in batch b, so each key and value row is read and
// widened once for the group. For the group's g-th head, at
// partial + g * headStride: [0] the largest score, [1] the sum of
// exp(score - largest), [2 ..] the D values weighted by those exps,
// unnormalised; runs of keys merge from these. scratch holds
// (Hq / Hkv) * ((j1 - j0) + D) + 8 * D floats.
using PartialFn = void (*)(const Problem& p, int b, int kvHead, int j0, int j1, float* scratch, float* partial,
                           size_t headStride);

PartialFn portablePartial();
PartialFn avx2Partial();
PartialFn avx512Partial();

}  // namespace quen::engine::attn
