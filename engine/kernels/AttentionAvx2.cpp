// The attention loops compiled for the avx2 target (see kernels.cmake).

#include "engine/kernels/AttentionKernelImpl.h"

namespace quen::engine::attn {

AttendFn avx2Attend() { return attend; }

PartialFn avx2Partial() { return partial; }

}  // namespace quen::engine::attn
