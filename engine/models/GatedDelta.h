#pragma once
// The gated delta rule: a linear-attention recurrence whose state S
// [B, Hv, Dv, Dk] (float32) decays by g and is corrected towards each value:
//   S *= g;  delta = (v - S k) * beta;  S += delta k^T;  y = S q.

#include <mlx/array.h>

#include <utility>

namespace quen::models {

// q, k [B, T, Hk, Dk]; v [B, T, Hv, Dv]; g, beta [B, T, Hv] with Hk dividing
// Hv (each key head serves Hv / Hk value heads); state [B, Hv, Dv, Dk].
// Returns y [B, T, Hv, Dv] in q's type and the state after the last step.
// With the fast kernels on, one CPU primitive runs all T steps; otherwise
// MLX ops run one step at a time, as mlx-lm does on the CPU.
std::pair<mlx::core::array, mlx::core::array> gatedDelta(const mlx::core::array& q, const mlx::core::array& k,
                                                         const mlx::core::array& v, const mlx::core::array& g,
                                                         const mlx::core::array& beta, mlx::core::array state);

}  // namespace quen::models
