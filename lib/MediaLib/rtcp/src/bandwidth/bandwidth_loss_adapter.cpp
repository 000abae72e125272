/*
 * Steps the combined video and presentation bitrate down when packet loss rises above the path's
 * usual level, and back up when it settles. set_short_loss averages reports into windows and files
 * them as recent or background loss; recalc_total_bitrate compares the two histories and runs the
 * state machine. Normal leads to StepDown, StepDown to StepUp, and StepUp back to Normal once the
 * target is reached. Rate changes restart the clock that spaces out the steps. A "dual" rate is
 * the sum of both streams, while a "total" rate is converted from it by BandwidthEstimator.
 */
#include "zor/medialib/bandwidth_loss_adapter.h"

#include "zor/log/Category.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/net/EngineClock.h"

#include <algorithm>

namespace zor::medialib {

namespace {

// Neither loss history reports less than this, even when empty.
constexpr double kLeastLoss = 0.0001;
// Loss that always stands out, and the share of it that does.
constexpr double kLossMargin = 0.025;
constexpr double kLossRatio = 1.2;
// A later step down needs two thirds of the loss of the one before.
constexpr double kRepeatedStepRatio = 0.67;
// Above this the first step down is derived from the receiver's rate.
constexpr double kHeavyLoss = 0.08;
// Percent of the current dual bitrate added per step up.
constexpr std::uint64_t kStepUpPercent = 7;
constexpr std::uint32_t kFloor = BandwidthEstimator::kStreamFloor;
constexpr std::uint32_t kAllowances =
    BandwidthEstimator::kAudioBitrate + BandwidthEstimator::kRtcpBitrate;

// Truncates, so 1.9 seconds counts as 1 and a timeout of 2 needs two full seconds.
long long WholeSeconds(bandwidth_loss_adapter::time_point from,
                       bandwidth_loss_adapter::time_point to) {
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

long long WholeMilliseconds(bandwidth_loss_adapter::time_point from,
                            bandwidth_loss_adapter::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::uint32_t Saturate(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

}  // namespace

void bandwidth_loss_adapter::loss_container::set_loss(double loss) {
    // Ring buffer: once full, the oldest entry is overwritten. Until then the entries fill from
    // index 0, so the first m_count are the valid ones.
    m_losses[m_index] = loss;
    m_index = (m_index + 1) % kSize;
    m_count = std::min(m_count + 1, kSize);
}

double bandwidth_loss_adapter::loss_container::get_max_loss() const {
    double result = kLeastLoss;
    for (int i = 0; i < m_count; ++i) {
        result = std::max(result, m_losses[i]);
    }
    return result;
}

double bandwidth_loss_adapter::loss_container::get_avg_loss() const {
    if (m_count == 0) {
        return kLeastLoss;
    }
    double sum = 0;
    for (int i = 0; i < m_count; ++i) {
        sum += m_losses[i];
    }
    return std::max(sum / m_count, kLeastLoss);
}

void bandwidth_loss_adapter::loss_container::reset() {
    // Old values stay in the array but are out of reach with a zero count.
    m_count = 0;
    m_index = 0;
}

bandwidth_loss_adapter::bandwidth_loss_adapter(BandwidthEstimator& owner)
    : m_owner(owner),
      m_category(zor::log::Category::GetInstance("medialib.bandwidthestimator.loss_adapter")) {
    const time_point now = zor::net::SteadyNow();
    m_stateEntered = now;
    m_lastChange = now;
    m_lastReport = now;
    m_windowStart = now;
}

const char* bandwidth_loss_adapter::to_string(State state) {
    switch (state) {
        case State::Initial:
            return "INITIAL";
        case State::Normal:
            return "NORMAL";
        case State::StepDown:
            return "STEP_DOWN";
        case State::StepUp:
            return "STEP_UP";
    }
    return "?";
}

// Leaves m_lastChange alone: the step timers run from the last rate change, not from entering a
// state.
void bandwidth_loss_adapter::enter(State state, time_point now) {
    m_state = state;
    m_recalcsInState = 0;
    m_stepsInState = 0;
    m_stateEntered = now;
    if (state == State::Normal) {
        m_category.Info("%s", to_string(state));
    } else {
        m_category.Trace("%s", to_string(state));
    }
}

// Values are in seconds; zero keeps the current setting.
void bandwidth_loss_adapter::set_timeouts(std::uint32_t initial, std::uint32_t after_down,
                                          std::uint32_t step_down, std::uint32_t step_up,
                                          std::uint32_t window) {
    const auto replace = [](std::uint32_t& value, std::uint32_t with) {
        if (with != 0) {
            value = with;
        }
    };
    replace(m_initialTimeout, initial);
    replace(m_afterDownTimeout, after_down);
    replace(m_stepDownInterval, step_down);
    replace(m_stepUpInterval, step_up);
    replace(m_lossWindow, window);
}

void bandwidth_loss_adapter::set_max_allowed_video_bitrate(std::uint32_t bps) {
    bps = std::max(bps, kFloor);
    if (bps == m_maxAllowedVideo) {
        return;
    }
    m_category.Info("%s: %u", "set_max_allowed_video_bitrate", bps);
    m_maxAllowedVideo = bps;
    // In Normal the output follows the new limit at once. In the other states it waits for the
    // next recalc_total_bitrate.
    if (m_state == State::Normal) {
        m_videoOut = bps;
    }
}

void bandwidth_loss_adapter::set_max_allowed_presentation_bitrate(std::uint32_t bps) {
    bps = std::max(bps, kFloor);
    if (bps == m_maxAllowedPresentation) {
        return;
    }
    m_category.Info("%s: %u", "set_max_allowed_presentation_bitrate", bps);
    m_maxAllowedPresentation = bps;
    if (m_state == State::Normal) {
        m_presentationOut = bps;
    }
}

void bandwidth_loss_adapter::set_max_dual_bitrate(bool has_video, bool has_presentation,
                                                  std::uint32_t total) {
    // The flags must be set first, because the minimum below is one floor per active stream.
    m_hasVideo = has_video;
    m_hasPresentation = has_presentation;
    total = std::max(total, get_min_dual_bitrate());
    if (total != m_maxDual) {
        m_category.Info("%s: %u", "set_max_dual_bitrate", total);
        m_maxDual = total;
    }
}

std::uint32_t bandwidth_loss_adapter::get_min_dual_bitrate() const {
    return (static_cast<std::uint32_t>(m_hasVideo) +
            static_cast<std::uint32_t>(m_hasPresentation)) *
           kFloor;
}

// Returns true only when a window has just closed, which is when the loss histories can have
// changed.
bool bandwidth_loss_adapter::set_short_loss(double loss) {
    const time_point now = zor::net::SteadyNow();
    if (m_state == State::Initial) {
        // Reports during the initial timeout are dropped without moving the clocks, so the first
        // accepted one stands for all the time since construction.
        if (WholeSeconds(m_stateEntered, now) < m_initialTimeout) {
            return false;
        }
        enter(State::Normal, now);
    }
    // Each report weighs with the time since the one before it.
    const long long window = std::max(1LL, WholeMilliseconds(m_windowStart, now));
    const long long since_report = WholeMilliseconds(m_lastReport, now);
    if (loss != 0 || m_windowLoss != 0) {
        // Time-weighted mean. Example: 2 % over the first 3000 ms and a report of 10 % for the
        // next 1000 ms give (0.02 * 3000 + 0.1 * 1000) / 4000 = 4 %.
        m_windowLoss = (m_windowLoss * static_cast<double>(window - since_report) +
                        loss * static_cast<double>(since_report)) /
                       static_cast<double>(window);
    }
    m_lastReport = now;
    if (window < static_cast<long long>(m_lossWindow) * 1000) {
        return false;
    }
    // Stored before the check below, which reads the short history.
    m_shortLosses.set_loss(m_windowLoss);
    // After a step down, windows may still contain loss from the higher rate, so they are not
    // considered as background until the second recalculation.
    const bool judged = m_state == State::Normal || m_state == State::StepUp ||
                        (m_state == State::StepDown && m_recalcsInState >= 2);
    if (judged && !check_if_need_down()) {
        // Background loss, which the path has anyway.
        const double net_max = m_netLosses.get_max_loss();
        m_netLosses.set_loss(m_windowLoss);
        m_category.Trace("Set loss to %f", m_windowLoss);
        if (m_netLosses.get_max_loss() != net_max) {
            m_category.Trace("Set net loss to %f", m_netLosses.get_max_loss());
        }
    }
    m_windowLoss = 0;
    m_windowStart = now;
    return true;
}

bool bandwidth_loss_adapter::check_if_need_down(std::uint32_t, std::uint32_t) const {
    const double cur = m_shortLosses.get_max_loss();
    const double net_max = m_netLosses.get_max_loss();
    const double net_avg = m_netLosses.get_avg_loss();
    if (net_max > cur || net_avg + kLossMargin > cur) {
        return false;
    }
    // Right after a climb, or during one, the loss must also have grown against the earlier loss.
    // Either test suffices: from 5 % the ratio is met at 6 %, from 20 % the margin is met at 22.5
    // %.
    if ((m_state == State::Normal && m_recalcsInState <= 1) || m_state == State::StepUp) {
        const double old = std::max(m_oldLoss, m_stepLoss);
        m_category.Trace("%s: cur_max_loss %f, old_loss %f", "check_if_need_down", cur, old);
        return cur >= kLossRatio * old || cur >= old + kLossMargin;
    }
    if (m_state == State::StepDown) {
        // Allows at most two cuts per stay in StepDown. If the first was made at 10 % loss, the
        // second needs at least 6.7 %.
        if (m_stepsInState > 1) {
            return false;
        }
        m_category.Trace("%s: cur_max_loss %f, _before_step_loss %f", "check_if_need_down", cur,
                         m_stepLoss);
        return cur >= kRepeatedStepRatio * m_stepLoss;
    }
    m_category.Trace("%s: cur_max_loss %f", "check_if_need_down", cur);
    return true;
}

std::uint32_t bandwidth_loss_adapter::step_down(std::uint32_t receiver, std::uint32_t current_total,
                                                time_point now) {
    const double cur = m_shortLosses.get_max_loss();
    const double net_max = m_netLosses.get_max_loss();
    const double net_avg = m_netLosses.get_avg_loss();
    // Both histories describe the old rate, so they start afresh after being read.
    m_shortLosses.reset();
    m_netLosses.reset();
    // Entering zeroes the step counter, so the test below can tell the first cut from a repeated
    // one.
    if (m_state != State::StepDown) {
        enter(State::StepDown, now);
    }
    std::uint32_t total = 0;
    if (cur < kHeavyLoss || m_stepsInState > 0) {
        // Cuts by twice the loss: 5 % at 1000000 bit/s gives 900000. From 50 % on the factor would
        // be zero or negative, and a negative value must not be converted to unsigned.
        total = cur >= 0.5 ? 0 : static_cast<std::uint32_t>((1 - 2 * cur) * current_total);
    } else {
        // The send rate that would deliver the receiver's rate at this loss,
        // less what is sent now; total loss leaves no such rate.
        long long excess = -1;
        if (cur < 1) {
            excess = static_cast<long long>(receiver / (1 - cur)) -
                     static_cast<long long>(current_total);
        }
        // Example: a receiver rate of 750000 at 25 % loss corresponds to sending 1000000. With
        // 950000 sent now the excess is 50000, and if the allowances leave room for it, the new
        // total is 80 % of 700000, or 560000. A negative or too large excess falls back to the
        // minimum.
        if (excess >= 0 && excess < static_cast<long long>(receiver) - kAllowances) {
            total = static_cast<std::uint32_t>((receiver - excess) * 8 / 10);
        } else {
            total = get_min_dual_bitrate();
        }
    }
    std::uint32_t dual = BandwidthEstimator::dual_bitrate_from_total_bitrate(total);
    if (dual > m_maxDual) {
        dual = m_maxDual;
        // Recomputed from the cap, so that the comparison with current_total below sees the rate
        // actually chosen.
        total = BandwidthEstimator::total_bitrate_from_dual_bitrate(m_maxDual);
    } else if (dual < get_min_dual_bitrate()) {
        dual = get_min_dual_bitrate();
    }
    m_category.Info("DECREASE to %u, current packet loss %f, step loss %f, net loss %f (max %f)",
                    dual, cur, m_stepLoss, net_avg, net_max);
    // Kept as the reference for a repeated cut and for judging loss on the way up. It is
    // overwritten only after the log line has shown the old value.
    m_stepLoss = cur;
    if (total != current_total) {
        m_lastChange = now;
    }
    ++m_stepsInState;
    return dual;
}

bool bandwidth_loss_adapter::check_if_need_up(bool has_video, bool has_presentation, int) const {
    // After a cut no loss test is made here: the caller has already ruled out another cut and
    // waited for the timeout.
    if (m_state == State::StepDown) {
        return true;
    }
    if (m_state != State::StepUp) {
        return false;
    }
    std::uint32_t video = 0;
    std::uint32_t presentation = 0;
    m_owner.split_dual_video_bitrate(m_maxDual, has_video, has_presentation, video, presentation);
    video = std::min(video, m_maxAllowedVideo);
    // Nothing is left to gain once the current rate reaches what the split would grant under the
    // video limit.
    if (std::uint64_t{m_currentDual} >= std::uint64_t{video} + presentation) {
        return false;
    }
    const double cur = m_shortLosses.get_max_loss();
    const double net_threshold = kLossRatio * m_netLosses.get_max_loss();
    if (cur < kLossMargin) {
        return true;
    }
    // Moderate loss does not stop the climb if it is near the background, or no clear rise over
    // the last step: a step loss of 4 % tolerates anything below 4.8 %.
    return net_threshold > cur || (kLossRatio * m_stepLoss > cur && m_stepLoss + kLossMargin > cur);
}

std::uint32_t bandwidth_loss_adapter::step_up(bool has_video, bool has_presentation,
                                              time_point now) {
    const double cur = m_shortLosses.get_max_loss();
    const double net_max = m_netLosses.get_max_loss();
    // Only the recent history is cleared. The background loss stays valid for judging the higher
    // rate.
    m_shortLosses.reset();
    if (m_state != State::StepUp) {
        enter(State::StepUp, now);
    }
    // The previous video share goes in, so that with both streams in the
    // 640000..959999 band video keeps its floor.
    std::uint32_t video = m_videoOut;
    std::uint32_t presentation = 0;
    m_owner.split_dual_video_bitrate(m_maxDual, has_video, has_presentation, video, presentation);
    const std::uint32_t target = Saturate(std::uint64_t{video} + presentation);
    std::uint32_t next = target;
    if (target > m_currentDual) {
        const std::uint64_t step =
            std::min<std::uint64_t>(target - m_currentDual, kStepUpPercent * m_currentDual / 100);
        next = Saturate(m_currentDual + step);
    }
    if (next != m_currentDual) {
        m_lastChange = now;
        m_category.Info("INCREASE to %u of %u, current packet loss %f, step loss %f, net loss %f",
                        next, target, cur, m_stepLoss, net_max);
        m_stepLoss = cur;
    }
    // The loss seen at the top becomes the reference that the first checks in Normal must exceed.
    if (next == target) {
        enter(State::Normal, now);
        m_oldLoss = cur;
    }
    ++m_stepsInState;
    return next;
}

bool bandwidth_loss_adapter::correct_by_max_values(std::uint32_t& video,
                                                   std::uint32_t& presentation) const {
    const std::uint32_t v = std::min(video, m_maxAllowedVideo);
    const std::uint32_t p = std::min(presentation, m_maxAllowedPresentation);
    // Compared before the arguments are overwritten, since the caller skips the state machine when
    // a limit took effect.
    const bool changed = v != video || p != presentation;
    video = v;
    presentation = p;
    return changed;
}

// Takes the receiver's rate and the current stream rates and returns the new total. The split per
// stream is left in m_videoOut and m_presentationOut.
std::uint32_t bandwidth_loss_adapter::recalc_total_bitrate(std::uint32_t receiver,
                                                           std::uint32_t video,
                                                           std::uint32_t presentation) {
    const time_point now = zor::net::SteadyNow();
    m_category.Trace("Current video bitrate %u, presentation %u", video, presentation);
    std::uint32_t dual = Saturate(std::uint64_t{video} + presentation);
    // Based on the rates as passed in, before any limit is applied, because the cuts scale what is
    // being sent now.
    const std::uint32_t current_total = BandwidthEstimator::total_bitrate_from_dual_bitrate(dual);
    const long long dt = WholeSeconds(m_lastChange, now);
    // Counted before the state machine runs, so the first recalculation after entering a state
    // sees 1.
    ++m_recalcsInState;
    if (correct_by_max_values(video, presentation)) {
        m_category.Debug("Corrected by max values");
        dual = Saturate(std::uint64_t{video} + presentation);
    } else {
        const bool has_video = video != 0;
        const bool has_presentation = presentation != 0;
        switch (m_state) {
            case State::Initial:
                if (dt >= m_initialTimeout) {
                    enter(State::Normal, now);
                }
                break;
            case State::Normal:
                if (dt >= m_stepDownInterval && check_if_need_down()) {
                    dual = step_down(receiver, current_total, now);
                }
                break;
            case State::StepDown:
            case State::StepUp: {
                const std::uint32_t up_after =
                    m_state == State::StepDown ? m_afterDownTimeout : m_stepUpInterval;
                // The cut is tested before the climb, so rising loss wins when both timers have
                // expired.
                if (dt >= m_stepDownInterval && check_if_need_down()) {
                    dual = step_down(receiver, current_total, now);
                } else if (dt >= up_after && check_if_need_up(has_video, has_presentation)) {
                    dual = step_up(has_video, has_presentation, now);
                }
                break;
            }
        }
    }
    // Written after the state machine, because check_if_need_up and step_up work from the previous
    // round's value.
    m_currentDual = dual;
    // An unchanged sum keeps the caller's split. The sum is formed in 64 bits because dual is
    // saturated and a 32-bit sum could wrap.
    if (std::uint64_t{dual} == std::uint64_t{video} + presentation) {
        m_videoOut = video;
        m_presentationOut = presentation;
    } else {
        m_owner.split_dual_video_bitrate(dual, video != 0, presentation != 0, m_videoOut,
                                         m_presentationOut);
        if (m_videoOut != video) {
            // A shift between the streams also counts as a change and restarts the step timers.
            m_lastChange = now;
            m_category.Info("Set video bitrate to %u", m_videoOut);
        }
    }
    if (m_presentationOut != presentation) {
        m_lastChange = now;
        m_category.Info("Set presentation bitrate to %u", m_presentationOut);
    }
    return BandwidthEstimator::total_bitrate_from_dual_bitrate(dual);
}

}  // namespace zor::medialib
