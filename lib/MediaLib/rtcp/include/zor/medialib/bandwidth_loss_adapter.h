#pragma once

#include <chrono>
#include <cstdint>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

class BandwidthEstimator;

// Lowers the dual (video plus presentation) send bitrate in steps when the
// receiver reports loss that stands out above the loss the path always has,
// and raises it again by at most 7 % a step once the loss has cleared. Owned
// by an ART estimator and used only on its sequence; it never talks to
// encoders or RTCP itself.
class bandwidth_loss_adapter {
public:
    using time_point = std::chrono::steady_clock::time_point;

    enum class State : std::uint32_t { Initial = 0, Normal = 1, StepDown = 2, StepUp = 3 };

    // The last five window losses.
    class loss_container {
    public:
        void set_loss(double loss);
        // Both at least 0.0001, also when empty.
        double get_max_loss() const;
        double get_avg_loss() const;
        void reset();
        int count() const { return m_count; }

    private:
        static constexpr int kSize = 5;
        double m_losses[kSize] = {};
        int m_count = 0;
        int m_index = 0;
    };

    explicit bandwidth_loss_adapter(BandwidthEstimator& owner);

    // Seconds; each non-zero argument replaces its timeout.
    void set_timeouts(std::uint32_t initial, std::uint32_t after_down, std::uint32_t step_down,
                      std::uint32_t step_up, std::uint32_t window);
    void set_max_allowed_video_bitrate(std::uint32_t bps);
    void set_max_allowed_presentation_bitrate(std::uint32_t bps);
    void set_max_dual_bitrate(bool has_video, bool has_presentation, std::uint32_t total);
    std::uint32_t get_min_dual_bitrate() const;

    // True when the report completed a loss window.
    bool update_loss_fraction(double fraction) { return set_short_loss(fraction); }
    bool set_short_loss(double loss);
    // Runs the state machine on what the encoders run at; sets the adapter's
    // video and presentation bitrates and returns the wire total of the new
    // dual bitrate.
    std::uint32_t recalc_total_bitrate(std::uint32_t receiver, std::uint32_t video,
                                       std::uint32_t presentation);

    bool check_if_need_down(std::uint32_t = 0, std::uint32_t = 0) const;
    bool check_if_need_up(bool has_video, bool has_presentation, int = 0) const;
    std::uint32_t step_down(std::uint32_t receiver, std::uint32_t current_total, time_point now);
    std::uint32_t step_up(bool has_video, bool has_presentation, time_point now);
    bool correct_by_max_values(std::uint32_t& video, std::uint32_t& presentation) const;

    State state() const { return m_state; }
    std::uint32_t video_bitrate() const { return m_videoOut; }
    std::uint32_t presentation_bitrate() const { return m_presentationOut; }
    std::uint32_t max_allowed_video_bitrate() const { return m_maxAllowedVideo; }
    std::uint32_t max_allowed_presentation_bitrate() const { return m_maxAllowedPresentation; }
    std::uint32_t max_dual_bitrate() const { return m_maxDual; }
    std::uint32_t current_dual_bitrate() const { return m_currentDual; }
    double step_loss() const { return m_stepLoss; }
    const loss_container& short_losses() const { return m_shortLosses; }
    const loss_container& net_losses() const { return m_netLosses; }

    static const char* to_string(State state);

private:
    void enter(State state, time_point now);

    BandwidthEstimator& m_owner;
    std::uint32_t m_initialTimeout = 6;
    std::uint32_t m_afterDownTimeout = 24;
    std::uint32_t m_stepDownInterval = 6;
    std::uint32_t m_stepUpInterval = 6;
    std::uint32_t m_lossWindow = 6;
    State m_state = State::Initial;
    time_point m_stateEntered;
    time_point m_lastChange;
    int m_recalcsInState = 0;
    double m_stepLoss = 0.0001;
    double m_oldLoss = 0.0001;
    zor::log::Category& m_category;
    loss_container m_shortLosses;
    loss_container m_netLosses;
    time_point m_lastReport;
    time_point m_windowStart;
    double m_windowLoss = 0.0;
    std::uint32_t m_maxAllowedVideo = 100000000;
    std::uint32_t m_maxAllowedPresentation = 100000000;
    std::uint32_t m_maxDual = 100000000;
    std::uint32_t m_currentDual = 0;
    int m_stepsInState = 0;
    std::uint32_t m_videoOut = 0;
    std::uint32_t m_presentationOut = 0;
    bool m_hasVideo = false;
    bool m_hasPresentation = false;
};

}  // namespace zor::medialib
