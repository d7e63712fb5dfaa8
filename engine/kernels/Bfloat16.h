#pragma once
// bfloat16 bits to float and back, rounding to nearest even as MLX does;
// every NaN becomes 0x7FC0. Internal linkage, so a file compiled for a wide
// target keeps its own copy.

#include <cstdint>
#include <cstring>

namespace quen::engine {
namespace {

inline float bf16Value(uint16_t h) {
  uint32_t u = uint32_t(h) << 16;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

inline uint16_t bf16Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  if ((u & 0x7fffffffu) > 0x7f800000u) return 0x7FC0;
  u += 0x7FFFu + ((u >> 16) & 1u);
  return uint16_t(u >> 16);
}

}  // namespace
}  // namespace quen::engine
