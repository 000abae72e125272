#pragma once

#include "zor/medialib/BandwidthEstimator.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zor::medialib {

// Loss- and delay-driven send-bitrate estimator with a learnt maximum, for
// calls without x-art: probes upwards, holds on early signs of trouble,
// decreases on clear loss, remembers where trouble started and approaches
// it carefully, and never goes below a TCP-friendly floor (RFC 5348).
// Internal bitrates in kbit/s, durations in seconds.
class DBABandwidthEstimator : public BandwidthEstimator {
public:
    using time_point = std::chrono::steady_clock::time_point;

    enum class State : std::uint32_t { Increase = 0, HoldRTT = 1, HoldLoss = 2, Decrease = 3 };
    enum class MaxState : std::uint32_t { UnknownMax = 0, KnownMax = 1, NearMax = 2, AboveMax = 3 };

    DBABandwidthEstimator(std::uint32_t config_min, std::uint32_t start, std::uint32_t config_max,
                          FecType fec_type, std::uint32_t protected_frame_percent,
                          const std::string& context);
    ~DBABandwidthEstimator() override;

    // Feedback entries.
    void on_roundtrip_time(duration rtt, duration average_rtt) override;
    // "AverageLossSmoothingFactor", "AverageLossThresholdDecrease",
    // "AverageLossThresholdHoldLoss" of the "BandwidthEstimation" subkey.
    void load_knowledge(const zor::base::SettingsIO& settings) override;
    bool on_fraction_lost(double fraction) override;
    void on_nack_request(std::uint32_t lost_packets) override;
    void set_receiver_max_bitrate(std::uint32_t bps) override;

    bool is_local_maximum() override;
    std::uint32_t get_payload_estimation() const override;
    bool apply_config_max_bitrate() override;
    std::uint32_t get_bitrate_estimation() const override;
    void calc_bitrates() override;

    void update_receiver_max_bitrate(std::uint32_t bps);
    void update_max_bitrate(double kbps);
    void update_estimation_state();
    void update_maximum_state();
    // The TCP-friendly floor, kbit/s.
    double get_minimum_bitrate() const;
    double get_max_bitrate_sigma() const;
    const char* get_state() const { return to_string(m_state); }
    const char* get_max_state() const { return to_string(m_maxState); }

    static const char* to_string(State state);
    static const char* to_string(MaxState state);

    // State, for tests and logs.
    State state() const { return m_state; }
    State prev_state() const { return m_prevState; }
    MaxState max_state() const { return m_maxState; }
    double estimation_kbps() const { return m_estimation; }
    double max_bitrate_kbps() const { return m_maxBitrate; }
    double average_rtt() const { return m_averageRtt; }
    double average_loss() const { return m_averageLoss; }
    bool rtt_congestion() const { return m_rttCongestion; }
    bool nack_loss() const { return m_nackLoss; }
    time_point last_update() const { return m_lastUpdate; }
    double smoothing_factor() const { return m_smoothingFactor.load(kRelaxed); }
    double decrease_threshold() const { return m_decreaseThreshold.load(kRelaxed); }
    double holdloss_threshold() const { return m_holdlossThreshold.load(kRelaxed); }

private:
    void change_rate(double elapsed);
    double sigma() const;
    static double Seconds(time_point from, time_point to);

    State m_state = State::Increase;
    State m_prevState = State::Increase;
    MaxState m_maxState = MaxState::UnknownMax;
    double m_maxBitrate = -1.0;
    double m_averageRtt = -1.0;
    double m_rttVariance = 0.4;
    double m_lastRtt = 0.3;
    double m_rttThreshold = 1.0;
    bool m_rttRising = false;
    double m_averageLoss = -1.0;
    double m_lastLoss = 0.0;
    double m_estimation;
    // Settings may arrive from the channel's thread.
    std::atomic<double> m_smoothingFactor{0.2};
    std::atomic<double> m_decreaseThreshold{0.2};
    std::atomic<double> m_holdlossThreshold{0.02};
    std::optional<time_point> m_nearMaxSince;
    time_point m_lastMaxUpdate;
    bool m_rttCongestion = false;
    bool m_lossCongestion = false;
    bool m_nackLoss = false;
    time_point m_startTime;
    time_point m_lastUpdate;
    double m_lastLocalMaximum = -1000.0;
    std::uint32_t m_receiverMaxBitrate = 0;
};

}  // namespace zor::medialib
