// jemalloc's options for the processes that run a model, read when it
// starts; linked into each such program (a library's object would be left
// out, as nothing refers to it).
//
// One arena, so a buffer freed on the stream thread is reused by the next
// allocation of that size whichever thread makes it. No decay: pages freed
// during a request stay mapped for the next one. Returned after each free,
// every request faulted its activations in again, and the kernel threads
// queued on the page-table lock (a tenth of a 3B model's first token at 15
// threads). The engine's worker gives them back once it is idle
// (returnFreedMemory).
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "narenas:1,dirty_decay_ms:-1";
}
