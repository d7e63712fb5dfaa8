#include "engine/models/Rope.h"

#include "engine/kernels/RowKernels.h"
#include "engine/models/Config.h"
#include "engine/models/ModelError.h"

#include <mlx/fast.h>
#include <mlx/ops.h>
#include <mlx/transforms.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace mx = mlx::core;

namespace quen::models {

namespace {

// Scaling parameters are factors, lengths and exponents: any finite number
// of sensible size, scaling factors above 0.
double numberOr(const nlohmann::json& j, const char* key, double fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return fallback;
  const bool factor = std::string(key).find("factor") != std::string::npos;
  return checkedNumber(key, *it, {factor ? 1e-6 : -1e9, 1e9}, false);
}

// base ** (arange(0, dims, 2) / dims), computed by MLX in float32 as the
// reference implementation does.
mx::array basePeriods(int dims, float base) {
  auto exponents = mx::divide(mx::arange(0, dims, 2, mx::float32), mx::array(static_cast<float>(dims)));
  return mx::power(mx::array(base), exponents);
}

Rope llama3Rope(int dims, float base, bool traditional, const nlohmann::json& s) {
  const float factor = static_cast<float>(numberOr(s, "factor", 1.0));
  const float lowFactor = static_cast<float>(numberOr(s, "low_freq_factor", 1.0));
  const float highFactor = static_cast<float>(numberOr(s, "high_freq_factor", 4.0));
  const float oldContext = static_cast<float>(numberOr(s, "original_max_position_embeddings", 8192));
  const float lowWavelen = oldContext / lowFactor;
  const float highWavelen = oldContext / highFactor;
  auto periods = basePeriods(dims, base);
  auto wavelens = mx::multiply(mx::array(static_cast<float>(2 * M_PI)), periods);
  periods = mx::where(mx::greater(wavelens, mx::array(lowWavelen)), mx::multiply(periods, mx::array(factor)), periods);
  auto medium = mx::logical_and(mx::greater(wavelens, mx::array(highWavelen)), mx::less(wavelens, mx::array(lowWavelen)));
  auto smooth = mx::divide(mx::subtract(mx::divide(mx::array(oldContext), wavelens), mx::array(lowFactor)),
                           mx::array(highFactor - lowFactor));
  auto smoothPeriods = mx::divide(
      periods, mx::add(mx::divide(mx::subtract(mx::array(1.0f), smooth), mx::array(factor)), smooth));
  return Rope(dims, traditional, mx::where(medium, smoothPeriods, periods));
}

Rope yarnRope(int dims, float base, bool traditional, const nlohmann::json& s) {
  const double factor = numberOr(s, "factor", 1.0);
  const double original = numberOr(s, "original_max_position_embeddings", 4096);
  const double betaFast = numberOr(s, "beta_fast", 32);
  const double betaSlow = numberOr(s, "beta_slow", 1);
  const double mscale = numberOr(s, "mscale", 1);
  const double mscaleAllDim = numberOr(s, "mscale_all_dim", 0);
  auto correctionDim = [&](double rotations) {
    return dims * std::log(original / (rotations * 2 * M_PI)) / (2 * std::log(static_cast<double>(base)));
  };
  auto getMscale = [&](double m) { return factor <= 1 ? 1.0 : 0.1 * m * std::log(factor) + 1.0; };
  double low = std::max(std::floor(correctionDim(betaFast)), 0.0);
  double high = std::min(std::ceil(correctionDim(betaSlow)), static_cast<double>(dims - 1));
  if (low == high) high += 0.001;
  auto ramp = mx::clip(mx::divide(mx::subtract(mx::arange(dims / 2, mx::float32), mx::array(static_cast<float>(low))),
                                  mx::array(static_cast<float>(high - low))),
                       mx::array(0.0f), mx::array(1.0f));
  auto mask = mx::subtract(mx::array(1.0f), ramp);
  auto extra = basePeriods(dims, base);
  auto inter = mx::multiply(mx::array(static_cast<float>(factor)), extra);
  auto periods = mx::divide(mx::multiply(inter, extra),
                            mx::add(mx::multiply(inter, mask), mx::multiply(extra, mx::subtract(mx::array(1.0f), mask))));
  return Rope(dims, traditional, periods, static_cast<float>(getMscale(mscale) / getMscale(mscaleAllDim)));
}

Rope proportionalRope(int dims, float base, bool traditional, const nlohmann::json& s) {
  const double partial = numberOr(s, "partial_rotary_factor", 1.0);
  if (!(partial > 0 && partial <= 1)) throw ModelError("partial_rotary_factor must be above 0 and at most 1");
  const int rotated = static_cast<int>(dims * partial);
  const float factor = static_cast<float>(numberOr(s, "factor", 1.0));
  auto exponents = mx::divide(mx::arange(0, rotated, 2, mx::float32), mx::array(static_cast<float>(dims)));
  auto periods = mx::multiply(mx::array(factor), mx::power(mx::array(base), exponents));
  // An infinite period leaves the pair unrotated.
  auto unrotated = mx::full({(dims - rotated) / 2}, std::numeric_limits<float>::infinity(), mx::float32);
  return Rope(dims, traditional, mx::concatenate({periods, unrotated}));
}

}  // namespace

Rope::Rope(int dims, bool traditional, float base, float scale)
    : dims_(dims), traditional_(traditional), base_(base), scale_(scale) {}

Rope::Rope(int dims, bool traditional, mx::array periods, float inputScale)
    : dims_(dims), traditional_(traditional), periods_(std::move(periods)), inputScale_(inputScale) {
  // Computed here, on the loading thread's stream: a lazy graph left for the
  // model server's worker would name a stream that thread does not have.
  mx::eval(*periods_);
}

mx::array Rope::operator()(const mx::array& x, int offset) const {
  mx::array in = x;
  if (inputScale_ != 1.0f) {
    const int last = x.shape(-1);
    if (dims_ >= last) {
      in = mx::multiply(x, mx::array(inputScale_, x.dtype()));
    } else {
      auto parts = mx::split(x, mx::Shape{dims_}, -1);
      in = mx::concatenate({mx::multiply(parts[0], mx::array(inputScale_, x.dtype())), parts[1]}, -1);
    }
  }
  return engine::fastRope(in, dims_, traditional_, base_, scale_, offset, periods_);
}

std::optional<engine::StepRope> Rope::stepRope() const {
  if (inputScale_ != 1.0f) return std::nullopt;
  return engine::StepRope{dims_, traditional_, base_.value_or(0.0f), scale_, periods_};
}

Rope makeRope(int dims, float base, bool traditional, const nlohmann::json& scaling, int /*maxPositions*/) {
  std::string type = "default";
  if (scaling.is_object()) {
    if (auto it = scaling.find("type"); it != scaling.end() && it->is_string())
      type = it->get<std::string>();
    else if (auto jt = scaling.find("rope_type"); jt != scaling.end() && jt->is_string())
      type = jt->get<std::string>();
  }
  if (type == "default" || type == "mrope") return Rope(dims, traditional, base);
  if (type == "linear") return Rope(dims, traditional, base, static_cast<float>(1.0 / numberOr(scaling, "factor", 1.0)));
  if (type == "llama3") return llama3Rope(dims, base, traditional, scaling);
  if (type == "yarn" || type == "deepseek_yarn") return yarnRope(dims, base, traditional, scaling);
  if (type == "proportional") return proportionalRope(dims, base, traditional, scaling);
  throw ModelError("RoPE scaling \"" + type + "\" is not supported");
}

}  // namespace quen::models
