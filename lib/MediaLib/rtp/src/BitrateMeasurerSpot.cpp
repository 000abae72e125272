/*
 * Measures bitrate over a sliding window by storing running octet totals with their times and
 * dividing the difference between newest and oldest by their span. Old samples leave only when new
 * data is registered.
 */
#include "zor/medialib/BitrateMeasurerSpot.h"

#include "zor/base/Clock.h"
#include "zor/base/NtpTime.h"

namespace zor::medialib {

BitrateMeasurerSpot::BitrateMeasurerSpot(double window)
    : m_window(window), m_minimumSpan(window / 2) {}

void BitrateMeasurerSpot::register_data(std::uint32_t octets) {
    zor::base::NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    register_data(now, octets);
}

void BitrateMeasurerSpot::register_data(const zor::base::NtpTime& time, std::uint32_t octets) {
    const double t = time.TotalSeconds();
    const double before = m_samples.empty() ? 0.0 : m_samples.back().kilooctets;
    // Totals are cumulative, so the oldest sample's own octets drop out: 1000 octets at 0, 0.5 and
    // 1 s give (3 - 1) * 8000 / 1 = 16000 bit/s.
    m_samples.push_back({t, octets / 1000.0 + before});
    while (!m_samples.empty() && t - m_samples.front().time > m_window) {
        m_samples.pop_front();
    }
}

std::uint32_t BitrateMeasurerSpot::get_bitrate() const {
    if (m_samples.size() < 2) {
        return 0;
    }
    const double span = m_samples.back().time - m_samples.front().time;
    // Too short a span would inflate the rate.
    if (!(span > m_minimumSpan)) {
        return 0;
    }
    const double bits =
        (m_samples.back().kilooctets - m_samples.front().kilooctets) * 1000.0 * 8.0 / span;
    return bits >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bits);
}

}  // namespace zor::medialib
