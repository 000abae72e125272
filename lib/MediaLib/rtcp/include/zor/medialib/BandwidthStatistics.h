#pragma once

#include "zor/medialib/BandwidthFeedbackHandler.h"

#include <cstdint>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class ChannelStat;

// Sits between the RTCP controller and the real feedback handler: forwards
// every call unchanged and keeps statistics of the estimated bandwidths that
// pass, for the call statistics. Running sums only, so a long call costs no
// memory. Called on the controller's dispatcher; the graph reads it there.
class BandwidthStatistics : public BandwidthFeedbackHandler {
public:
    BandwidthStatistics();

    void on_roundtrip_time(std::chrono::nanoseconds rtt,
                           std::chrono::nanoseconds average_rtt) override;
    void OnFractionLost(double fraction) override;
    void OnNackRequest(unsigned count) override;
    void OnTmmbrRequest(const BitrateInfo& info) override;
    void OnEstimatedBandwidth(const BitrateInfo& info) override;
    void OnNewMaximumTransmitBandwidth(unsigned bitrate) override;

    // Not owned; null forwards nowhere.
    void set_bandwidth_feedback_handler(BandwidthFeedbackHandler* handler) { m_next = handler; }
    void reset();
    // Writes smoothed, minimum, maximum, mean and deviation into the five
    // estimated-bandwidth fields of stat->total.
    void get_statictics(ChannelStat* stat) const;

    static constexpr double kHistoryWeight = 0.7;
    static constexpr double kNewValueWeight = 0.3;

private:
    zor::log::Category& m_category;
    std::uint32_t m_smoothed = 0;
    std::uint32_t m_maximum = 0;
    std::uint32_t m_minimum = 0;
    // Welford's running mean and sum of squared deviations from it: the
    // deviation is taken from the exact mean without keeping the values.
    std::uint64_t m_count = 0;
    std::uint64_t m_sum = 0;
    double m_mean = 0;
    double m_squares = 0;
    BandwidthFeedbackHandler* m_next = nullptr;
};

}  // namespace zor::medialib
