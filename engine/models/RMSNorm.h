#pragma once
// Root-mean-square normalisation over the last axis with a learned scale.

#include "engine/models/Weights.h"

#include <mlx/array.h>

#include <string>
#include <vector>

namespace quen::models {

class RMSNorm {
 public:
  // "<prefix>.weight".
  static RMSNorm load(const Weights& weights, const std::string& prefix, float eps);

  mlx::core::array operator()(const mlx::core::array& x) const;
  const mlx::core::array& weight() const { return weight_; }
  float eps() const { return eps_; }
  void appendParameters(std::vector<mlx::core::array>& out) const { out.push_back(weight_); }

 private:
  RMSNorm(mlx::core::array weight, float eps) : weight_(std::move(weight)), eps_(eps) {}

  mlx::core::array weight_;
  float eps_;
};

}  // namespace quen::models
