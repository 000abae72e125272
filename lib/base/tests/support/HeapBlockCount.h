#pragma once

#include <cstdint>

namespace zor::base::test {

// Counts the heap blocks the calling thread takes between Start and Stop,
// through the sanitizer's allocator hook (installed once per process).
class HeapBlockCount {
public:
    // False in a build without a sanitizer: there is nothing to count with.
    static bool Available();

    void Start();
    void Stop();
    // The count goes back to zero.
    void Reset();
    std::uint64_t blocks() const;
};

}  // namespace zor::base::test
