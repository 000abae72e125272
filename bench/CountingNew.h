#pragma once

// Counts every C++ allocation of the process. Include it in exactly one file
// of a bench program: it replaces the global operator new and delete.

#include <atomic>
#include <cstdlib>
#include <new>

namespace zor::bench {

inline std::atomic<long> g_allocations{0};
// Counting is on unless a bench turns it off around timed work that
// allocates often, where the atomic add would weigh on the timing.
inline std::atomic<bool> g_counting{true};

// Allocations so far; compare two readings around the measured work.
inline long AllocationCount() {
    return g_allocations.load(std::memory_order_relaxed);
}

inline void SetAllocationCounting(bool on) {
    g_counting.store(on, std::memory_order_relaxed);
}

}  // namespace zor::bench

// New and delete pair on malloc and free here, which GCC cannot see across
// the replacement.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (zor::bench::g_counting.load(std::memory_order_relaxed)) {
        zor::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
