// The attention loops compiled for the portable target (see kernels.cmake).

#include "engine/kernels/AttentionKernelImpl.h"

namespace quen::engine::attn {

AttendFn portableAttend() { return attend; }

PartialFn portablePartial() { return partial; }

}  // namespace quen::engine::attn
