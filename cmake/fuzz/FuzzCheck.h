// Checks for fuzz targets: a failed check aborts, which libFuzzer reports
// with the input that caused it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <utility>

namespace fuzz {

inline void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Runs `work` and checks that it took less than `bound`; gives its answer.
template <typename F>
auto timed(std::chrono::milliseconds bound, F&& work) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = std::forward<F>(work)();
    check(std::chrono::steady_clock::now() - start < bound);
    return answer;
}

}  // namespace fuzz
