#pragma once
// The attention loops, written so the compiler vectorises them for the
// target of the file that includes this (each lane its own partial sum, so
// no reassociation is needed). Internal linkage throughout.

#include <math.h>

#include "engine/kernels/AttentionKernels.h"

// The helpers below pass 32-byte vectors by value; they are internal and
// inlined, so the ABI note for builds without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quen::engine::attn {
namespace {

constexpr int kLanes = 16;

inline void loadRow(const void* base, int64_t at, int n, bool bf16, float* out) {
  if (bf16) {
    const uint16_t* h = static_cast<const uint16_t*>(base) + at;
    for (int i = 0; i < n; ++i) {
      uint32_t u = uint32_t(h[i]) << 16;
      __builtin_memcpy(out + i, &u, 4);
    }
  } else {
    const float* f = static_cast<const float*>(base) + at;
    for (int i = 0; i < n; ++i) out[i] = f[i];
  }
}

inline uint16_t toBf16(float f) {
  uint32_t u;
  __builtin_memcpy(&u, &f, 4);
  if ((u & 0x7fffffffu) > 0x7f800000u) return 0x7FC0;
  u += 0x7FFFu + ((u >> 16) & 1u);
  return uint16_t(u >> 16);
}

// q . k over D (a multiple of kLanes), each lane its own partial sum.
inline float dot(const float* q, const float* k, int D) {
  float acc[kLanes] = {};
  for (int d = 0; d < D; d += kLanes)
    for (int l = 0; l < kLanes; ++l) acc[l] += q[d + l] * k[d + l];
  float s = 0;
  for (int l = 0; l < kLanes; ++l) s += acc[l];
  return s;
}

typedef float Lanes8 __attribute__((vector_size(32)));
static_assert(kBlockQueries == 8, "a block's queries are the lanes of one Lanes8");

inline Lanes8 loadLanes(const float* p) {
  Lanes8 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void storeLanes(float* p, Lanes8 v) { __builtin_memcpy(p, &v, sizeof v); }

// r[i][l] becomes r[l][i].
inline void transpose8(Lanes8 r[8]) {
  Lanes8 t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int c = 0; c < 4; ++c) {
    r[c] = __builtin_shufflevector(u[c], u[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    r[c + 4] = __builtin_shufflevector(u[c], u[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// Keys and values go in blocks of this many, widened once for the group.
constexpr int kBlockKeys = 8;

// acc[0, D) += e[k] * rows[k] for the first `keys` rows of a block (D floats
// apart), one key at a time in key order, the sums held in registers.
inline void addWeightedRows(const float* e, const float* rows, int keys, int D, float* acc) {
  for (int d = 0; d < D; d += 16) {
    Lanes8 a0 = loadLanes(acc + d), a1 = loadLanes(acc + d + 8);
    for (int k = 0; k < keys; ++k) {
      const float* v = rows + size_t(k) * size_t(D) + d;
      a0 += e[k] * loadLanes(v);
      a1 += e[k] * loadLanes(v + 8);
    }
    storeLanes(acc + d, a0);
    storeLanes(acc + d + 8, a1);
  }
}

// Queries [i0, i1), at most kBlockQueries of them, of head h: each key and
// value row is read and widened once for all of them. The queries sit
// transposed, one lane each, so a key's scores for the block come out of
// one vector; every lane sums in dot()'s order, so the bits are dot()'s.
template <bool Bf16>
void attendBlock(const Problem& p, int b, int h, int i0, int i1, float* scratch) {
  const int D = p.D, n = i1 - i0;
  const int kvHead = h / (p.Hq / p.Hkv);
  float* scores = scratch;                        // [n][Lk]
  float* q = scores + size_t(n) * size_t(p.Lk);  // [D][kBlockQueries]
  float* acc = q + size_t(kBlockQueries) * size_t(D);  // [n][D]
  float* row = acc + size_t(n) * size_t(D);      // [kBlockKeys][D]
  const int64_t kBase = b * p.kStride[0] + kvHead * p.kStride[1];
  const int64_t vBase = b * p.vStride[0] + kvHead * p.vStride[1];
  int keys[kBlockQueries];
  float best[kBlockQueries], total[kBlockQueries];
  int most = 0;
  for (int i = 0; i < kBlockQueries * D; ++i) q[i] = 0;
  for (int r = 0; r < n; ++r) {
    const int i = i0 + r;
    loadRow(p.q, b * p.qStride[0] + h * p.qStride[1] + i * p.qStride[2], D, Bf16, row);
    for (int d = 0; d < D; ++d) q[size_t(d) * kBlockQueries + size_t(r)] = row[d] * p.scale;
    keys[r] = p.causal ? (i + p.Lk - p.Lq + 1 < p.Lk ? i + p.Lk - p.Lq + 1 : p.Lk) : p.Lk;
    most = keys[r] > most ? keys[r] : most;
    best[r] = -INFINITY;
    total[r] = 0;
  }
  for (int j = 0; j < most; ++j) {
    loadRow(p.k, kBase + j * p.kStride[2], D, Bf16, row);
    Lanes8 lane[kLanes] = {};
    for (int d = 0; d < D; d += kLanes) {
      for (int l = 0; l < kLanes; ++l) {
        Lanes8 qd;
        __builtin_memcpy(&qd, q + size_t(d + l) * kBlockQueries, sizeof qd);
        lane[l] += qd * row[d + l];
      }
    }
    Lanes8 sum = {};
    for (int l = 0; l < kLanes; ++l) sum += lane[l];
    for (int r = 0; r < n; ++r) {
      if (j >= keys[r]) continue;
      scores[size_t(r) * size_t(p.Lk) + size_t(j)] = sum[r];
      best[r] = sum[r] > best[r] ? sum[r] : best[r];
    }
  }
  for (int r = 0; r < n; ++r) {
    float* sr = scores + size_t(r) * size_t(p.Lk);
    for (int j = 0; j < keys[r]; ++j) {
      float e = expf(sr[j] - best[r]);
      sr[j] = e;
      total[r] += e;
    }
    for (int d = 0; d < D; ++d) acc[size_t(r) * size_t(D) + size_t(d)] = 0;
  }
  // Each query's outputs add up their weighted values a block of keys at a
  // time.
  for (int j = 0; j < most; j += kBlockKeys) {
    const int m = most - j < kBlockKeys ? most - j : kBlockKeys;
    for (int k = 0; k < m; ++k) loadRow(p.v, vBase + (j + k) * p.vStride[2], D, Bf16, row + size_t(k) * size_t(D));
    for (int r = 0; r < n; ++r) {
      const int seen = keys[r] - j < m ? keys[r] - j : m;
      const float* e = scores + size_t(r) * size_t(p.Lk) + size_t(j);
      if (seen > 0) addWeightedRows(e, row, seen, D, acc + size_t(r) * size_t(D));
    }
  }
  for (int r = 0; r < n; ++r) {
    const float norm = keys[r] > 0 ? 1.0f / total[r] : 0.0f;
    const float* ar = acc + size_t(r) * size_t(D);
    const size_t at = size_t(b * p.outStride[0] + h * p.outStride[1] + (i0 + r) * p.outStride[2]);
    if (Bf16) {
      uint16_t* out = static_cast<uint16_t*>(p.out) + at;
      for (int d = 0; d < D; ++d) out[d] = toBf16(ar[d] * norm);
    } else {
      float* out = static_cast<float*>(p.out) + at;
      for (int d = 0; d < D; ++d) out[d] = ar[d] * norm;
    }
  }
}

template <bool Bf16>
void attendTyped(const Problem& p, int b, int h, int i0, int i1, float* scratch) {
  for (int i = i0; i < i1; i += kBlockQueries)
    attendBlock<Bf16>(p, b, h, i, i + kBlockQueries < i1 ? i + kBlockQueries : i1, scratch);
}

// The scores of one query against a block of keys kb [kBlockKeys][D], one
// lane per key. Each lane sums in dot()'s order: its 16 partial sums are
// those of dot(), transposed so that all keys add them up at once.
inline Lanes8 blockScores(const float* q, const float* kb, int D) {
  Lanes8 s = {};
  for (int half = 0; half < kLanes; half += 8) {
    Lanes8 acc[kBlockKeys] = {};
    for (int r = 0; r < kBlockKeys; ++r)
      for (int d = half; d < D; d += kLanes) acc[r] += loadLanes(q + d) * loadLanes(kb + size_t(r) * size_t(D) + d);
    transpose8(acc);
    for (int l = 0; l < 8; ++l) s += acc[l];
  }
  return s;
}

template <bool Bf16>
void partialTyped(const Problem& p, int b, int kvHead, int j0, int j1, float* scratch, float* partial,
                  size_t headStride) {
  const int D = p.D, n = j1 - j0, group = p.Hq / p.Hkv;
  float* scores = scratch;                               // [group][n]
  float* q = scores + size_t(group) * size_t(n);         // [group][D]
  float* block = q + size_t(group) * size_t(D);          // [kBlockKeys][D]
  const int64_t kBase = b * p.kStride[0] + kvHead * p.kStride[1];
  const int64_t vBase = b * p.vStride[0] + kvHead * p.vStride[1];
  for (int g = 0; g < group; ++g) {
    float* qg = q + size_t(g) * size_t(D);
    loadRow(p.q, b * p.qStride[0] + (kvHead * group + g) * p.qStride[1], D, Bf16, qg);
    for (int d = 0; d < D; ++d) qg[d] *= p.scale;
    partial[size_t(g) * headStride] = -INFINITY;
  }
  for (int j = j0; j < j1; j += kBlockKeys) {
    const int m = j1 - j < kBlockKeys ? j1 - j : kBlockKeys;
    for (int r = 0; r < kBlockKeys; ++r) {
      if (r < m) {
        loadRow(p.k, kBase + (j + r) * p.kStride[2], D, Bf16, block + size_t(r) * size_t(D));
      } else {
        for (int d = 0; d < D; ++d) block[size_t(r) * size_t(D) + size_t(d)] = 0;
      }
    }
    for (int g = 0; g < group; ++g) {
      const Lanes8 s = blockScores(q + size_t(g) * size_t(D), block, D);
      float* sg = scores + size_t(g) * size_t(n) + size_t(j - j0);
      float& best = partial[size_t(g) * headStride];
      for (int r = 0; r < m; ++r) {
        sg[r] = s[r];
        best = s[r] > best ? s[r] : best;
      }
    }
  }
  for (int g = 0; g < group; ++g) {
    float* sg = scores + size_t(g) * size_t(n);
    float* out = partial + size_t(g) * headStride;
    const float best = out[0];
    float total = 0;
    for (int j = 0; j < n; ++j) {
      float e = expf(sg[j] - best);
      sg[j] = e;
      total += e;
    }
    out[1] = total;
    for (int d = 0; d < D; ++d) out[2 + d] = 0;
  }
  // Each output adds up its weighted values a block of keys at a time.
  for (int j = j0; j < j1; j += kBlockKeys) {
    const int m = j1 - j < kBlockKeys ? j1 - j : kBlockKeys;
    for (int r = 0; r < m; ++r) loadRow(p.v, vBase + (j + r) * p.vStride[2], D, Bf16, block + size_t(r) * size_t(D));
    for (int g = 0; g < group; ++g) {
      const float* e = scores + size_t(g) * size_t(n) + size_t(j - j0);
      addWeightedRows(e, block, m, D, partial + size_t(g) * headStride + 2);
    }
  }
}

void partial(const Problem& p, int b, int kvHead, int j0, int j1, float* scratch, float* out, size_t headStride) {
  if (p.bf16) {
    partialTyped<true>(p, b, kvHead, j0, j1, scratch, out, headStride);
  } else {
    partialTyped<false>(p, b, kvHead, j0, j1, scratch, out, headStride);
  }
}

void attend(const Problem& p, int b, int h, int i0, int i1, float* scratch) {
  if (p.bf16) {
    attendTyped<true>(p, b, h, i0, i1, scratch);
  } else {
    attendTyped<false>(p, b, h, i0, i1, scratch);
  }
}

}  // namespace
}  // namespace quen::engine::attn
