#pragma once
// Memory the allocator holds for reuse, handed back to the system.

namespace quen::engine {

// Returns the freed pages jemalloc keeps (see JemallocOptions.cpp); does
// nothing in a program without jemalloc. Any thread may call it.
void returnFreedMemory();

}  // namespace quen::engine
