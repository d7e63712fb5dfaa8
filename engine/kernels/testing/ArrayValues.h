#pragma once
// An array's values as floats in row-major order, for tests.

#include <mlx/mlx.h>

#include <vector>

namespace quen::engine::testing {

inline std::vector<float> floats(const mlx::core::array& a) {
  mlx::core::array f = mlx::core::contiguous(mlx::core::astype(a, mlx::core::float32));
  mlx::core::eval(f);
  return std::vector<float>(f.data<float>(), f.data<float>() + f.size());
}

}  // namespace quen::engine::testing
