/*
 * Turns loss reports, round-trip times and NACK counts into one send-rate estimate, kept in kbit/s
 * and published in bit/s. RTT samples and NACKs only record evidence; the regular step happens in
 * on_fraction_lost, which picks a state from loss and delay, places the estimate relative to the
 * last learned maximum, then changes the rate and clamps it. That order matters, since each stage
 * reads what the one before it wrote. Configured and receiver limits can also pull the estimate
 * down between reports.
 */
#include "zor/medialib/DBABandwidthEstimator.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/EngineClock.h"

#include <algorithm>
#include <cmath>

namespace zor::medialib {

namespace {

// Feedback closer than this to the last processed loss report is ignored.
constexpr double kMinReportGap = 0.4;
// After this, an increase step scales with the elapsed time.
constexpr double kLongGap = 1.6;
// Seconds after construction during which NACKs are not counted and the RTT threshold is not
// lowered.
constexpr double kWarmUp = 5.0;
// Seconds after construction during which only an estimate equal to the configured maximum counts
// as a local maximum.
constexpr double kLocalMaximumQuiet = 10.0;
// Seconds. Spaces out maxima learned from loss, and is also the time spent near the maximum before
// the estimate probes above it.
constexpr double kMaxLearnGap = 3.0;
constexpr double kNearMax = 20.0;  // kbit/s

std::uint32_t ToBps(double kbps) {
    const double bps = kbps * 1000.0;
    // The negated test also sends NaN to 0. The cap below keeps the cast in range, since
    // converting an oversized double is undefined.
    if (!(bps > 0)) {
        return 0;
    }
    return bps >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(bps);
}

}  // namespace

DBABandwidthEstimator::DBABandwidthEstimator(std::uint32_t config_min, std::uint32_t start,
                                             std::uint32_t config_max, FecType fec_type,
                                             std::uint32_t protected_frame_percent,
                                             const std::string& context)
    : BandwidthEstimator(config_min, start, config_max, fec_type, protected_frame_percent,
                         "medialib.bandwidthestimator.dba", context),
      m_estimation(m_start_bitrate) {
    // Starting all clocks here means that no maximum is learned from loss in the first 3 seconds,
    // and that RTT samples and loss-free reports in the first 0.4 seconds are ignored.
    const time_point now = zor::net::SteadyNow();
    m_lastMaxUpdate = now;
    m_startTime = now;
    m_lastUpdate = now;
    m_category.Trace("bitrate min: %u kbps, current: %u kbps, max: %u kbps, ", config_min / 1000,
                     start / 1000, config_max / 1000);
}

DBABandwidthEstimator::~DBABandwidthEstimator() = default;

double DBABandwidthEstimator::Seconds(time_point from, time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

const char* DBABandwidthEstimator::to_string(State state) {
    switch (state) {
        case State::Increase:
            return "Increase";
        case State::HoldRTT:
            return "HoldRTT";
        case State::HoldLoss:
            return "HoldLoss";
        case State::Decrease:
            return "Decrease";
    }
    return "?";
}

const char* DBABandwidthEstimator::to_string(MaxState state) {
    switch (state) {
        case MaxState::UnknownMax:
            return "UnknownMax";
        case MaxState::KnownMax:
            return "KnownMax";
        case MaxState::NearMax:
            return "NearMax";
        case MaxState::AboveMax:
            return "AboveMax";
    }
    return "?";
}

bool DBABandwidthEstimator::apply_config_max_bitrate() {
    if (!BandwidthEstimator::apply_config_max_bitrate()) {
        return false;
    }
    // Zero means no receiver limit is set, so the configured maximum takes its place and moves
    // with the configuration.
    if (m_receiverMaxBitrate == 0) {
        update_receiver_max_bitrate(config_max_used());
    }
    m_estimation = std::min(m_config_max, m_estimation);
    return true;
}

void DBABandwidthEstimator::set_receiver_max_bitrate(std::uint32_t bps) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The configured maximum must be current first, because the receiver's limit is clamped
    // against it.
    apply_config_max_bitrate();
    m_receiverMaxBitrate = bps;
    update_receiver_max_bitrate(bps);
}

void DBABandwidthEstimator::update_max_bitrate(double kbps) {
    // A learned maximum never exceeds what the receiver accepts.
    m_maxBitrate = std::min(kbps, m_receiver_max);
    m_category.Trace("%s(%.1f kbps)", "update_max_bitrate", m_maxBitrate);
}

void DBABandwidthEstimator::update_receiver_max_bitrate(std::uint32_t bps) {
    m_receiver_max = std::min(std::max(bps / 1000.0, m_config_min), m_config_max);
    // A receiver limit below the configured maximum is treated as a freshly learned maximum.
    // Stamping the time keeps loss from replacing it for the next 3 seconds.
    if (m_receiver_max != m_config_max) {
        update_max_bitrate(m_receiver_max);
        m_lastMaxUpdate = zor::net::SteadyNow();
    }
    // Leaves headroom below the limit: with a limit of 1000 kbit/s an estimate of 900 drops to 850
    // and counts as near the maximum, while 800 stays as it is.
    if (m_estimation > 0.85 * m_receiver_max) {
        m_estimation = 0.85 * m_receiver_max;
        m_maxState = MaxState::NearMax;
    } else {
        m_maxState = MaxState::KnownMax;
    }
    m_category.Trace("%s(%u kbps) receiver_max=%.1f kbps, estimation=%.1f kbps",
                     "update_receiver_max_bitrate", bps / 1000, m_receiver_max, m_estimation);
}

void DBABandwidthEstimator::on_roundtrip_time(duration rtt, duration) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const time_point now = zor::net::SteadyNow();
    // m_lastUpdate is moved by loss reports, not by this method, so several RTT samples between
    // two reports can all count.
    if (Seconds(m_lastUpdate, now) < kMinReportGap) {
        return;
    }
    const double s = std::chrono::duration<double>(rtt).count();
    // Must be compared before m_lastRtt is overwritten on the next line.
    m_rttRising = s > m_lastRtt;
    m_lastRtt = std::max(s, 0.001);
    // A negative average marks that no sample has arrived yet. Example: average 0.1 s and sample
    // 0.2 s give a new average of 0.11 s and a variance of 0.09 * 0.09 / 0.11, about 0.074. The
    // sample is above 0.1 s and above 1.1 * 0.11 s, so it signals congestion.
    m_averageRtt = m_averageRtt < 0 ? s : 0.1 * s + 0.9 * m_averageRtt;
    // A zero first sample leaves nothing to divide by.
    m_rttVariance = m_averageRtt > 0 ? (m_averageRtt - s) * (m_averageRtt - s) / m_averageRtt : 0.0;
    if (s > 0.033 && Seconds(m_startTime, now) > kWarmUp) {
        // Only ever lowered here, so the smallest sample above 33 ms after warm-up decides: a 50
        // ms sample caps the threshold at 150 ms.
        m_rttThreshold = std::min(m_rttThreshold, 3 * s);
    }
    m_rttCongestion =
        s > 0.1 && (s >= 1.1 * m_averageRtt || (s > m_averageRtt && m_rttVariance > 0.1));
    m_category.Trace(
        "on_round_trip_time(%.3f sec) average=%.3f sec, threshold=%.3f sec, variance=%.3f, "
        "congestion=%d",
        s, m_averageRtt, m_rttThreshold, m_rttVariance, m_rttCongestion ? 1 : 0);
}

void DBABandwidthEstimator::on_nack_request(std::uint32_t lost_packets) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (Seconds(m_startTime, zor::net::SteadyNow()) > kWarmUp) {
        // Latched until the next processed loss report consumes it. A request for a single packet
        // does not set it.
        m_nackLoss = m_nackLoss || lost_packets > 1;
    }
    m_category.Trace("%s: %u lost packets", "on_nack_request", lost_packets);
}

void DBABandwidthEstimator::load_knowledge(const zor::base::SettingsIO& settings) {
    const double smoothing =
        std::min(1.0, settings.ReadDouble(settingkeys::BA_AVERAGE_LOSS_SMOOTHING_FACTOR, 0.2));
    const double decrease =
        std::min(1.0, settings.ReadDouble(settingkeys::BA_AVERAGE_LOSS_THRESHOLD_DECREASE, 0.2));
    // Capped by the decrease threshold, so that rising average loss reaches the hold level no
    // later than the decrease level.
    const double holdloss = std::min(
        decrease, settings.ReadDouble(settingkeys::BA_AVERAGE_LOSS_THRESHOLD_HOLDLOSS, 0.02));
    // Three independent relaxed stores: a report handled at the same time may combine old and new
    // values, which the readers must tolerate.
    m_smoothingFactor.store(smoothing, kRelaxed);
    m_decreaseThreshold.store(decrease, kRelaxed);
    m_holdlossThreshold.store(holdloss, kRelaxed);
    m_category.Trace(
        "Config: min=%.1f, max=%.1f, start=%.1f kbps. Average loss: smoothing factor=%.2f, "
        "Decrease=%.2f, Holdloss=%.2f",
        m_config_min, config_max_used() / 1000.0, m_start_bitrate, smoothing, decrease, holdloss);
}

// Floor for the estimate, from the TCP throughput equation with 1000-byte packets and a
// retransmission timeout of four round trips, less 110 kbit/s. RTT and loss are raised to at least
// 0.2 s and 2 %, where the equation gives about 293 and the floor about 183 kbit/s. At 10 % loss
// it gives about 71, so the configured minimum applies.
double DBABandwidthEstimator::get_minimum_bitrate() const {
    if (m_averageRtt < 0) {
        return m_config_min;
    }
    const double r = std::max(0.2, m_averageRtt);
    const double p = std::max(0.02, m_averageLoss);
    const double x =
        8000.0 / (r * std::sqrt(2 * p / 3) + 12 * r * std::sqrt(3 * p / 8) * p * (1 + 32 * p * p)) /
        1000.0;
    return std::max(x - 110.0, m_config_min);
}

double DBABandwidthEstimator::get_max_bitrate_sigma() const {
    // A negative maximum means none is known. For 1000 kbit/s this gives 20, and sigma() returns
    // 60.
    return m_maxBitrate < 0 ? 0.0 : std::sqrt(0.4 * m_maxBitrate);
}

double DBABandwidthEstimator::sigma() const {
    return 3 * get_max_bitrate_sigma();
}

void DBABandwidthEstimator::update_estimation_state() {
    const State before = m_state;
    m_prevState = m_state;
    // The order of these tests is the priority: a latched NACK wins even over congestion seen in
    // both loss and delay.
    if (m_nackLoss) {
        m_state = State::HoldLoss;
        m_nackLoss = false;
    } else if ((m_lossCongestion && m_rttCongestion) ||
               m_averageLoss > m_decreaseThreshold.load(kRelaxed)) {
        m_state = State::Decrease;
    } else if (m_lastRtt >= m_rttThreshold) {
        if (m_lossCongestion && m_rttRising) {
            m_state = State::Decrease;
            // change_rate does not cut on a first Decrease that follows Increase or HoldRTT.
            // Rewriting the previous state makes the cut happen with this very report.
            m_prevState = State::Decrease;
        } else {
            m_state = State::HoldLoss;
        }
    } else if (m_lastLoss > 0.02 || m_averageLoss > m_holdlossThreshold.load(kRelaxed)) {
        m_state = State::HoldLoss;
    } else if (m_lastLoss > 0 || m_rttCongestion) {
        m_state = State::HoldRTT;
    } else {
        // Recovery from Decrease passes through HoldLoss for one report before the rate may grow
        // again.
        m_state = before == State::Decrease ? State::HoldLoss : State::Increase;
    }
}

void DBABandwidthEstimator::update_maximum_state() {
    const time_point now = zor::net::SteadyNow();
    if (m_state == State::Increase) {
        if (m_maxState == MaxState::UnknownMax) {
            return;
        }
        // Within 20 kbit/s of the maximum the estimate waits; after 3 seconds counted from
        // m_nearMaxSince it may probe above.
        if (m_estimation < m_maxBitrate - kNearMax) {
            m_maxState = MaxState::KnownMax;
            return;
        }
        m_maxState = MaxState::NearMax;
        if (!m_nearMaxSince) {
            m_nearMaxSince = now;
        }
        if (Seconds(*m_nearMaxSince, now) >= kMaxLearnGap) {
            m_maxState = MaxState::AboveMax;
        }
        return;
    }
    const bool learns = m_state == State::Decrease ||
                        (m_state == State::HoldLoss &&
                         (m_maxState == MaxState::NearMax || m_maxState == MaxState::AboveMax));
    // One bad report is not enough to learn from: the state before must already have been HoldLoss
    // or Decrease. This runs before change_rate, so the maximum recorded is the rate at which the
    // trouble appeared, not the reduced one.
    if (learns && (m_prevState == State::HoldLoss || m_prevState == State::Decrease)) {
        if (Seconds(m_lastMaxUpdate, now) > kMaxLearnGap) {
            update_max_bitrate(m_estimation);
            m_lastMaxUpdate = now;
        }
        m_maxState = MaxState::KnownMax;
        m_nearMaxSince.reset();
    }
}

void DBABandwidthEstimator::change_rate(double elapsed) {
    switch (m_state) {
        case State::Increase:
            switch (m_maxState) {
                case MaxState::UnknownMax: {
                    // Growth per second is 8 % with no known maximum and 2 % while an old one is
                    // remembered. At 500 kbit/s after 1 second, 8 % would add 40 and is capped to
                    // 30, while 2 % adds 10. After a 2-second gap the 8 % case adds min(75, 80) =
                    // 75.
                    const double factor = m_maxBitrate > 0 ? 1.02 : 1.08;
                    double increment = std::min(
                        30.0, (std::pow(factor, std::min(1.0, elapsed)) - 1) * m_estimation);
                    if (elapsed > kLongGap) {
                        increment = std::min(37.5 * elapsed, (factor - 1) * m_estimation * elapsed);
                    }
                    m_estimation += increment;
                    if (m_estimation > m_maxBitrate + sigma()) {
                        m_maxBitrate = -1.0;
                    }
                    break;
                }
                case MaxState::KnownMax: {
                    // One 9600-bit packet per response time.
                    const double alpha = elapsed > kLongGap
                                             ? 0.625 * elapsed
                                             : 0.5 * std::min(1.0, elapsed / (m_averageRtt + 0.1));
                    m_estimation += std::max(1.0, 9.6 * alpha);
                    break;
                }
                case MaxState::NearMax:
                    // Parks the estimate exactly on the boundary tested in update_maximum_state,
                    // so the next report does not fall back to KnownMax. Without a known maximum
                    // the estimate stays put.
                    if (m_maxBitrate > 0) {
                        m_estimation = m_maxBitrate - kNearMax;
                    }
                    break;
                case MaxState::AboveMax:
                    m_estimation += 0.5;
                    // With a maximum of 1000, probing ends above 1020, but the maximum is
                    // remembered and slows growth until the estimate passes 1060. Below about 111
                    // kbit/s sigma() is under 20, so the maximum is forgotten at once.
                    if (m_estimation > m_maxBitrate + kNearMax) {
                        m_maxState = MaxState::UnknownMax;
                        if (m_estimation > m_maxBitrate + sigma()) {
                            m_maxBitrate = -1.0;
                        }
                    }
                    break;
            }
            break;
        case State::HoldRTT:
            // A forgotten maximum is -1, so any positive estimate then drifts down too.
            if (m_estimation > m_maxBitrate) {
                m_estimation -= 0.5;
            }
            break;
        case State::HoldLoss:
            // The first HoldLoss after Increase really holds. Later ones shave 0.5 %, or 15 % when
            // reports were at least 1.6 seconds apart.
            if (m_prevState != State::Increase) {
                m_estimation *= elapsed < kLongGap ? 0.995 : 0.85;
            }
            break;
        case State::Decrease:
            if (m_prevState == State::HoldLoss || m_prevState == State::Decrease) {
                m_estimation *= 0.85;
            }
            break;
    }
}

bool DBABandwidthEstimator::on_fraction_lost(double fraction) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    apply_config_max_bitrate();
    const time_point now = zor::net::SteadyNow();
    const double elapsed = Seconds(m_lastUpdate, now);
    // Only loss-free reports are dropped for coming too early; any reported loss is processed.
    if (fraction == 0 && elapsed < kMinReportGap) {
        return false;
    }
    // Taken after the configured limit was applied, so the return value tells only whether this
    // report changed the estimate.
    const double before = m_estimation;
    const double smoothing = m_smoothingFactor.load(kRelaxed);
    m_lastLoss = fraction;
    // The first report sets the average. With smoothing 0.2, an average of 5 % and a report of 15
    // % give 7 %.
    m_averageLoss =
        m_averageLoss < 0 ? fraction : smoothing * fraction + (1 - smoothing) * m_averageLoss;
    m_lossCongestion = fraction > 0.1;
    m_category.Trace("%s(%.2f%%) average=%.2f%%, congestion=%d", "on_fraction_lost", fraction * 100,
                     m_averageLoss * 100, m_lossCongestion ? 1 : 0);

    update_estimation_state();
    update_maximum_state();
    change_rate(elapsed);

    m_lastUpdate = now;
    const double floor = get_minimum_bitrate();
    // The ceilings come after the floor, so they win whenever the computed floor is higher.
    m_estimation = std::min(std::max(m_estimation, floor), m_config_max);
    m_estimation = std::min(m_estimation, m_receiver_max);
    store_bitrates(ToBps(m_estimation), max_presentation_bitrate());

    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        const std::uint32_t payload = get_payload_estimation();
        m_category.Trace("payload estimation: %u kbps", payload / 1000);
        m_category.Trace(
            "Loss-based estimation = %.2f kbps (min=%.1f, max=%.1f, receiver_max=%.1f, "
            "payload=%d kbps) State: %s, MaxState: %s",
            m_estimation, std::max(m_config_min, floor), m_config_max, m_receiver_max,
            static_cast<int>(payload / 1000), get_state(), get_max_state());
    }
    return m_estimation != before;
}

std::uint32_t DBABandwidthEstimator::get_bitrate_estimation() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return ToBps(m_estimation);
}

void DBABandwidthEstimator::calc_bitrates() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Publishes the current estimate again without advancing the state machine.
    store_bitrates(ToBps(m_estimation), max_presentation_bitrate());
}

std::uint32_t DBABandwidthEstimator::get_payload_estimation() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::uint32_t payload = encoding_bitrate(m_fec_type, m_protected_frame_percent,
                                                   ToBps(m_estimation), m_fps, m_fec_level);
    m_category.Trace("payload estimation: %u kbps", payload / 1000);
    return payload;
}

// Not a pure query: it remembers the last reported maximum, so asking twice can give different
// answers.
bool DBABandwidthEstimator::is_local_maximum() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const time_point now = zor::net::SteadyNow();
    if (Seconds(m_startTime, now) < kLocalMaximumQuiet && m_estimation != m_config_max) {
        return false;
    }
    if ((m_maxState == MaxState::UnknownMax || m_maxState == MaxState::AboveMax) &&
        m_state == State::Increase && m_maxBitrate > 0) {
        // While climbing past a remembered maximum, each further 32 kbit/s counts as a new local
        // maximum.
        if (m_estimation - m_lastLocalMaximum < 32) {
            return false;
        }
        m_lastLocalMaximum = m_estimation;
        return true;
    }
    // A maximum learned less than 3 seconds ago, with the rate now being cut, is reported without
    // requiring a minimum change.
    if (m_maxState == MaxState::KnownMax && m_state == State::Decrease &&
        Seconds(m_lastMaxUpdate, now) < kMaxLearnGap &&
        (m_prevState != State::Decrease || m_rttCongestion)) {
        if (std::abs(m_estimation - m_lastLocalMaximum) > 100) {
            m_lastLocalMaximum = m_estimation;
        }
        return true;
    }
    // Exact comparison works because the clamps assign these very bounds to the estimate.
    const bool at_bound = m_estimation == m_config_min || m_estimation == m_receiver_max ||
                          m_estimation == m_config_max ||
                          std::abs(m_estimation - m_maxBitrate) <= 5;
    if (at_bound && std::abs(m_estimation - m_lastLocalMaximum) > 100) {
        m_category.Trace("Bitrate achieves local maximum. Loss-based estimation = %.2f kbps",
                         m_estimation);
        m_lastLocalMaximum = m_estimation;
        return true;
    }
    return false;
}

}  // namespace zor::medialib
