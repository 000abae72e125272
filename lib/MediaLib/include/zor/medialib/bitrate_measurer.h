#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zor::medialib {

// Send bitrate from the bytes registered with their times: measured over
// windows of about a second and smoothed; a gap of more than 5 s starts
// over. Registering is for one thread; the value may be read from any.
class bitrate_measurer {
public:
    using time_point = std::chrono::steady_clock::time_point;

    void register_data(time_point t, std::uint32_t bytes);
    // Bits per second; 0 before the first full window.
    std::uint32_t value() const { return m_value.load(std::memory_order_relaxed); }

private:
    bool m_started = false;
    time_point m_windowStart{};
    time_point m_last{};
    std::uint64_t m_windowBytes = 0;
    bool m_haveValue = false;
    std::atomic<std::uint32_t> m_value{0};
};

}  // namespace zor::medialib
