#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zor::medialib {

// Send bitrate over one-second windows: the first window (after
// construction, clear() or more than 5 s of silence) follows the octets
// registered so far; each later window moves the value a fifth of the way
// to what that window measured. Registering is for one thread (or under the
// owner's lock); the value may be read from any thread.
class bitrate_measurer {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // True when the bitrate value changed its basis (a window closed, or the
    // first window grew).
    bool register_data(time_point now, std::uint32_t octets);
    // Window start, octets in it and the first-window flag; the last
    // registration and the bitrate stay.
    void reset(time_point windowStart, std::uint32_t octets, bool first);
    void clear();

    // Bits per second.
    std::uint32_t value() const { return m_bitrate.load(std::memory_order_relaxed); }

private:
    time_point m_windowStart{};
    time_point m_last{};
    std::uint64_t m_octets = 0;
    bool m_first = true;
    bool m_fresh = true;  // nothing registered since construction or clear()
    std::atomic<std::uint32_t> m_bitrate{0};
};

}  // namespace zor::medialib
