// The attention loops compiled for the avx512 target (see kernels.cmake).

#include "engine/kernels/AttentionKernelImpl.h"

namespace quen::engine::attn {

AttendFn avx512Attend() { return attend; }

PartialFn avx512Partial() { return partial; }

}  // namespace quen::engine::attn
