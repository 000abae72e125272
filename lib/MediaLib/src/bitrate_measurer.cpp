#include "zor/medialib/bitrate_measurer.h"

namespace zor::medialib {

void bitrate_measurer::register_data(time_point t, std::uint32_t bytes) {
    using namespace std::chrono;
    if (!m_started || t - m_last > seconds(5) || t < m_windowStart) {
        m_started = true;
        m_windowStart = t;
        m_windowBytes = 0;
        m_haveValue = false;
        m_value.store(0, std::memory_order_relaxed);
    }
    m_last = t;
    m_windowBytes += bytes;
    const auto elapsed = duration_cast<nanoseconds>(t - m_windowStart).count();
    if (elapsed < 1000000000) {
        return;
    }
    const double measured =
        static_cast<double>(m_windowBytes) * 8.0 * 1e9 / static_cast<double>(elapsed);
    // Half of each new window, so a step settles within a few seconds.
    const double smoothed =
        m_haveValue ? 0.5 * m_value.load(std::memory_order_relaxed) + 0.5 * measured : measured;
    m_value.store(smoothed >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(smoothed),
                  std::memory_order_relaxed);
    m_haveValue = true;
    m_windowStart = t;
    m_windowBytes = 0;
}

}  // namespace zor::medialib
