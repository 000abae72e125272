#include "zor/medialib/bitrate_measurer.h"

#include <algorithm>

namespace zor::medialib {

namespace {

std::uint32_t Saturate(std::int64_t bits) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(bits, 0, 0xFFFFFFFFll));
}

}  // namespace

bool bitrate_measurer::register_data(time_point now, std::uint32_t octets) {
    using namespace std::chrono;
    if (m_fresh || now - m_last > seconds(5)) {
        m_fresh = false;
        m_windowStart = now;
        m_octets = octets;
        m_first = true;
        m_last = now;
        m_bitrate.store(Saturate(static_cast<std::int64_t>(octets) * 8), std::memory_order_relaxed);
        return true;
    }
    const nanoseconds elapsed = now - m_windowStart;
    if (elapsed < seconds(1)) {
        m_octets += octets;
        m_last = now;
        if (!m_first) {
            return false;
        }
        m_bitrate.store(Saturate(static_cast<std::int64_t>(m_octets * 8)),
                        std::memory_order_relaxed);
        return true;
    }
    const auto measured = static_cast<std::int64_t>(static_cast<double>(m_octets) * 8.0 /
                                                    duration<double>(elapsed).count());
    const std::int64_t old = m_bitrate.load(std::memory_order_relaxed);
    m_bitrate.store(Saturate(m_first ? measured : old + (measured - old) / 5),
                    std::memory_order_relaxed);
    // The current datagram opens the next window.
    m_windowStart = now;
    m_octets = octets;
    m_first = false;
    m_last = now;
    return true;
}

void bitrate_measurer::reset(time_point windowStart, std::uint32_t octets, bool first) {
    m_windowStart = windowStart;
    m_octets = octets;
    m_first = first;
}

void bitrate_measurer::clear() {
    m_windowStart = {};
    m_last = {};
    m_octets = 0;
    m_first = true;
    m_fresh = true;
    m_bitrate.store(0, std::memory_order_relaxed);
}

}  // namespace zor::medialib
