#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace zor::medialib {

// A window of the last ten integer samples (bandwidth probes, in bit/s) with
// a robust estimate of them. Not locked: one owner calls it from one thread.
class KernelDensityEstimator {
public:
    static constexpr std::size_t kWindow = 10;

    // Appends; the oldest sample goes once the window would exceed ten.
    void add_value(int value);
    // Replaces the newest sample; nothing on an empty window.
    void update_last_value(int value);
    void reset();
    // Ten copies of `value`.
    void reset_to_value(unsigned value);

    std::size_t getSize() const { return window.size(); }
    // More than four samples: enough for getEstimate(bool).
    bool isFilledQueue() const { return window.size() > 4; }

    // The smaller of mean and median (truncated), cached until the window
    // changes; 0 with four samples or fewer. The argument has no effect.
    int getEstimate(bool unused = false);
    // The mode of a triangular-kernel density over the window (the median
    // below `minimumCount` samples), written to `estimate` when `dirty` is
    // set; `dirty` is cleared. Returns `estimate`.
    int getEstimate(std::size_t minimumCount, int& estimate, bool& dirty) const;

private:
    int Median() const;

    std::deque<std::int32_t> window;
    std::int32_t cached = 0;
    bool is_dirty = true;
};

}  // namespace zor::medialib
