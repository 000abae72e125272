/*
 * Counts allocations per thread: a process-wide malloc hook bumps a thread-local counter while
 * that thread's flag is set. Available() installs the hook, so call it first; otherwise the count
 * stays at zero.
 */
#include "HeapBlockCount.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's allocator hook (its header is clang's only).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define VELMORA_HEAP_HOOKS 1
#endif

namespace zor::base::test {
namespace {

// Both belong to the thread, not the object: two counters on one thread share them, and other
// threads' allocations don't show.
thread_local bool t_counting = false;
thread_local std::uint64_t t_blocks = 0;

#ifdef VELMORA_HEAP_HOOKS
// Runs within the allocator, so it must not allocate.
void OnMalloc(const volatile void*, std::size_t) {
    if (t_counting) {
        ++t_blocks;
    }
}

void OnFree(const volatile void*) {}
#endif

}  // namespace

bool HeapBlockCount::Available() {
#ifdef VELMORA_HEAP_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
#else
    return false;
#endif
}

// Keeps the earlier count; several Start/Stop stretches add up until Reset.
void HeapBlockCount::Start() {
    t_counting = true;
}

void HeapBlockCount::Stop() {
    t_counting = false;
}

void HeapBlockCount::Reset() {
    t_blocks = 0;
}

std::uint64_t HeapBlockCount::blocks() const {
    return t_blocks;
}

}  // namespace zor::base::test
