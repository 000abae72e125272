#pragma once

#include "zor/base/NtpTime.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

namespace zor::medialib {

// Received bitrate over a sliding window: the bytes registered within the
// last `window` seconds, in bits per second. Registering is for one thread;
// the value may be read from any.
class BitrateMeasurerSpot {
public:
    explicit BitrateMeasurerSpot(double windowSeconds);

    void register_data(const zor::base::NtpTime& time, unsigned bytes);
    // Bits per second over the window ending at the latest registration.
    unsigned get_bitrate() const { return m_bitrate.load(std::memory_order_relaxed); }

private:
    double m_window;
    std::deque<std::pair<double, unsigned>> m_samples;  // (seconds, bytes)
    std::uint64_t m_bytes = 0;
    std::atomic<unsigned> m_bitrate{0};
};

}  // namespace zor::medialib
