#include "zor/medialib/BitrateMeasurerSpot.h"

namespace zor::medialib {

BitrateMeasurerSpot::BitrateMeasurerSpot(double windowSeconds)
    : m_window(windowSeconds > 0 ? windowSeconds : 1.0) {}

void BitrateMeasurerSpot::register_data(const zor::base::NtpTime& time, unsigned bytes) {
    const double now = time.TotalSeconds();
    m_samples.emplace_back(now, bytes);
    m_bytes += bytes;
    while (!m_samples.empty() && now - m_samples.front().first >= m_window) {
        m_bytes -= m_samples.front().second;
        m_samples.pop_front();
    }
    m_bitrate.store(static_cast<unsigned>(static_cast<double>(m_bytes) * 8.0 / m_window),
                    std::memory_order_relaxed);
}

}  // namespace zor::medialib
