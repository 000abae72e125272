#include "zor/medialib/BandwidthStatistics.h"

#include "zor/log/Category.h"
#include "zor/medialib/ChannelStat.h"

#include <algorithm>
#include <cmath>

namespace zor::medialib {

BandwidthStatistics::BandwidthStatistics()
    : m_category(zor::log::Category::GetInstance("BandwidthStatistics")) {}

void BandwidthStatistics::on_roundtrip_time(std::chrono::nanoseconds rtt,
                                            std::chrono::nanoseconds average_rtt) {
    if (m_next != nullptr) {
        m_next->on_roundtrip_time(rtt, average_rtt);
    }
}

void BandwidthStatistics::OnFractionLost(double fraction) {
    if (m_next != nullptr) {
        m_next->OnFractionLost(fraction);
    }
}

void BandwidthStatistics::OnNackRequest(unsigned count) {
    if (m_next != nullptr) {
        m_next->OnNackRequest(count);
    }
}

void BandwidthStatistics::OnTmmbrRequest(const BitrateInfo& info) {
    if (m_next != nullptr) {
        m_next->OnTmmbrRequest(info);
    }
}

void BandwidthStatistics::OnEstimatedBandwidth(const BitrateInfo& info) {
    const std::uint32_t bitrate = info.bitrate;
    if (m_count == 0) {
        m_smoothed = bitrate;
        m_minimum = bitrate;
    } else {
        m_smoothed =
            static_cast<std::uint32_t>(m_smoothed * kHistoryWeight + bitrate * kNewValueWeight);
        m_minimum = std::min(m_minimum, bitrate);
    }
    m_maximum = std::max(m_maximum, bitrate);
    ++m_count;
    m_sum += bitrate;
    const double delta = bitrate - m_mean;
    m_mean += delta / static_cast<double>(m_count);
    m_squares += delta * (bitrate - m_mean);
    if (m_next != nullptr) {
        m_next->OnEstimatedBandwidth(info);
    }
}

void BandwidthStatistics::OnNewMaximumTransmitBandwidth(unsigned bitrate) {
    if (m_next != nullptr) {
        m_next->OnNewMaximumTransmitBandwidth(bitrate);
    }
}

void BandwidthStatistics::reset() {
    m_smoothed = 0;
    m_maximum = 0;
    m_minimum = 0;
    m_count = 0;
    m_sum = 0;
    m_mean = 0;
    m_squares = 0;
}

void BandwidthStatistics::get_statictics(ChannelStat* stat) const {
    if (stat == nullptr) {
        return;
    }
    std::uint32_t mean = 0;
    std::uint32_t deviation = 0;
    if (m_count == 1) {
        mean = static_cast<std::uint32_t>(m_sum);
    } else if (m_count >= 2) {
        mean = static_cast<std::uint32_t>(m_sum / m_count);
        // Rounding can leave a hair below zero for equal values.
        const double variance = std::max(0.0, m_squares / static_cast<double>(m_count - 1));
        deviation = static_cast<std::uint32_t>(std::sqrt(variance));
    }
    Stat& total = stat->total;
    total.estimated_bandwidth = m_smoothed;
    total.min_estimated_bandwidth = m_minimum;
    total.max_estimated_bandwidth = m_maximum;
    total.mean_estimated_bandwidth = mean;
    total.estimated_bandwidth_deviation = deviation;
    m_category.Trace("Bandwidth statistics calculated from %u elements",
                     static_cast<unsigned>(m_count));
}

}  // namespace zor::medialib
