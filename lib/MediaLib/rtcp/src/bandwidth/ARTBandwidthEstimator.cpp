/*
 * Turns the receiver's bandwidth estimate into bitrates for video and presentation, and lowers
 * them when packets are lost. New estimates, new limits and presentation changes all end in
 * calc_bitrates_locked, which stores a new pair only if the encoders run outside a band around the
 * estimate or the presentation state has changed. Loss reports take their own path through the
 * loss adapter in on_fraction_lost. The state is guarded by the base class's m_stateMutex, and
 * listeners are called only after it is released, since the getters they may use take it again.
 */
#include "zor/medialib/ARTBandwidthEstimator.h"

#include "zor/log/Category.h"

#include <algorithm>
#include <mutex>

namespace zor::medialib {

namespace {

// In kbps, to be subtracted from m_receiverEstimate, which is held in the same unit.
constexpr double kAllowancesKbps =
    (BandwidthEstimator::kAudioBitrate + BandwidthEstimator::kRtcpBitrate) / 1000.0;
// The band of the receiver's estimate the encoders may run in.
constexpr std::uint32_t kBandLow = 65;
constexpr std::uint32_t kBandMiddle = 72;
// Also the share that the estimate returned to callers is based on.
constexpr std::uint32_t kBandHigh = 80;
// Video bitrate given up per FEC level when the FEC is not x-ulpfecuc.
constexpr double kFecLevelShare = 0.03;

// The negated test sends NaN to 0 along with zero and negative values. The upper clamp comes
// before the cast because converting an out-of-range double to an integer is undefined.
std::uint32_t ToBps(double bps) {
    if (!(bps > 0)) {
        return 0;
    }
    return bps >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(bps);
}

}  // namespace

// The bitrate arguments are in bps, while m_receiverEstimate and the x-art limits are in kbps.
// Each bandwidth is cut to whole kbps before the two are added, so the sum cannot overflow. The
// resulting estimate serves until set_receiver_estimation delivers a real one.
ARTBandwidthEstimator::ARTBandwidthEstimator(std::uint32_t config_min, std::uint32_t start,
                                             std::uint32_t config_max, FecType fec_type,
                                             std::uint32_t protected_frame_percent,
                                             const std::string& context)
    : BandwidthEstimator(config_min, start, config_max, fec_type, protected_frame_percent,
                         "medialib.bandwidthestimator.art", context),
      m_xArtMax(m_config_max),
      m_lossAdapter(*this) {
    // The estimate for which the start bitrate lies in the middle of the
    // band calc_bitrates uses.
    m_receiverEstimate = (get_bandwidth_from_video_dual_bitrate(start, kBandHigh) / 1000 +
                          get_bandwidth_from_video_dual_bitrate(start, kBandLow) / 1000) /
                         2;
    m_category.Info("%s(): receiver_est=%.0f kbps, x-art-min=%.0f kbps, x-art-max=%.0f kbps",
                    "ARTBandwidthEstimator", m_receiverEstimate, m_xArtMin, m_xArtMax);
}

ARTBandwidthEstimator::~ARTBandwidthEstimator() = default;

// Only the flag changes here; stored bitrates follow at the next calculation or loss report.
void ARTBandwidthEstimator::enable_loss_adapter(bool enable) {
    std::lock_guard lock(m_stateMutex);
    m_lossAdapterEnabled = enable;
}

// Takes the given percentage of the receiver's estimate, removes the audio and RTCP allowances and
// scales the rest by kDualFactor. The inner ToBps works on a kbps figure, so the result in bps is
// cut to whole kbps: 437.8 kbps becomes 437000. A share that does not exceed the allowances gives
// 0. The caller holds m_stateMutex.
std::uint32_t ARTBandwidthEstimator::dual_estimate(std::uint32_t percent) const {
    const double share = percent / 100.0 * m_receiverEstimate;
    if (share <= kAllowancesKbps) {
        return 0;
    }
    return ToBps(static_cast<double>(ToBps((share - kAllowancesKbps) * kDualFactor)) * 1000.0);
}

// Returns kbps and ignores the configured limits, unlike the overload without an argument, which
// returns bps and clamps to them.
std::uint32_t ARTBandwidthEstimator::get_bitrate_estimation(std::uint32_t percent) const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    return dual_estimate(percent) / 1000;
}

// Used for tracing: the setters read it before they overwrite the fields, so the log shows the old
// value.
double ARTBandwidthEstimator::previous_estimation() const {
    return std::min(m_xArtMax, m_receiverEstimate);
}

// Ceiling for the loss adapter: the video limit if video is being encoded, plus the presentation
// limit if one is active, cut to bound. An m_xArtMin of 0 means no such limit. With a video limit
// of 1500000, a presentation limit of 800000 and a bound of 2000000, the sum of 2300000 comes back
// as 2000000. The sum is 64-bit because two 32-bit limits can overflow.
std::uint32_t ARTBandwidthEstimator::max_dual_bitrate(std::uint32_t bound) const {
    std::uint64_t video_max = 0;
    if (video_encoding_bitrate() != 0) {
        video_max = config_max_used();
        if (m_xArtMin != 0) {
            video_max = std::min<std::uint64_t>(video_max, ToBps(m_xArtMin * 1000.0));
        }
    }
    const std::uint64_t presentation_max = presentation_active() ? max_presentation_bitrate() : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(video_max + presentation_max, bound));
}

void ARTBandwidthEstimator::recalc_max_dual_bitrate(std::uint32_t bound) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    if (m_lossAdapterEnabled) {
        m_lossAdapter.set_max_dual_bitrate(video_encoding_bitrate() != 0, presentation_active(),
                                           max_dual_bitrate(bound));
    }
}

void ARTBandwidthEstimator::calc_bitrates() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    calc_bitrates_locked();
}

// The base class calls this from start_presentation and stop_presentation with m_stateMutex
// already held, so it must not lock again.
void ARTBandwidthEstimator::recalc_for_presentation() {
    calc_bitrates_locked();
}

// Needs m_stateMutex held by the caller. It picks a target total from the estimate, splits it,
// applies the limits one after another, and only at the end decides whether the result replaces
// the stored bitrates. It does not notify listeners; that is left to the caller.
void ARTBandwidthEstimator::calc_bitrates_locked() {
    const std::uint32_t video_encoding = video_encoding_bitrate();
    const std::uint32_t presentation_encoding = presentation_encoding_bitrate();
    const std::uint64_t current = std::uint64_t{video_encoding} + presentation_encoding;
    const std::uint32_t min = dual_estimate(kBandLow);
    const std::uint32_t average = dual_estimate(kBandMiddle);
    const std::uint32_t max = dual_estimate(kBandHigh);
    const bool presenting = presentation_active();
    // A zero in either limit leaves the cap at kStreamFloor.
    const std::uint32_t cap =
        std::max(kStreamFloor, std::min(ToBps(m_xArtMin * 1000.0), m_resolutionBitrate));
    // The cap concerns video alone. While presenting, the total is shared by two streams, so the
    // cap must wait until after the split.
    const std::uint32_t total = presenting ? average : std::min(cap, average);
    m_category.Trace("%s: presentation - %s, bnd %u, min %u, avr %u, max %u, total %u",
                     "calc_bitrates", presenting ? "on" : "off",
                     static_cast<std::uint32_t>(m_receiverEstimate), min, average, max, total);

    // A non-zero video value keeps 320000 for video in the middle band.
    std::uint32_t video = kStreamFloor;
    std::uint32_t presentation = 0;
    split_dual_video_bitrate(total, video_encoding != 0, presenting, video, presentation);
    video = std::min({video, config_max_used(), cap});
    // Zero means that the capture resolution sets no limit.
    if (capture_resolution_bitrate() != 0) {
        video = std::min(video, capture_resolution_bitrate());
    }
    // At level 5 the divisor is 1.15, so 1150000 bps drops to about 1000000.
    if (m_fec_level != 0 && m_fec_type == FecType::none) {
        video = ToBps(video / (1 + kFecLevelShare * m_fec_level));
        m_category.Trace("%s: decrease video bitrate to %u due to FEC level %u.", "calc_bitrates",
                         video, m_fec_level);
    }
    // Comes after all the reductions above, so that none of them leaves video under the floor.
    // Only the loss adapter below can still go lower.
    video = std::max(video, kStreamFloor);
    if (presenting) {
        presentation = std::min(presentation, max_presentation_bitrate());
    }
    if (m_lossAdapterEnabled) {
        // The ceiling has to be in place before the adapter recalculates. Its figures are kept up
        // to date in the Normal state too, but they only bind in the other states, and then they
        // can only lower the result.
        m_lossAdapter.set_max_dual_bitrate(video_encoding != 0, presenting,
                                           max_dual_bitrate(average));
        m_lossAdapter.recalc_total_bitrate(ToBps(m_receiverEstimate * 1000.0), video_encoding,
                                           presentation_encoding);
        if (m_lossAdapter.state() != bandwidth_loss_adapter::State::Normal) {
            video = std::min(video, m_lossAdapter.video_bitrate());
            presentation = std::min(presentation, m_lossAdapter.presentation_bitrate());
        }
    }

    // While the encoders run inside the band, small moves of the receiver's
    // estimate leave them alone.
    const std::uint64_t new_total = std::uint64_t{video} + presentation;
    const std::uint32_t stored_presentation = stored_presentation_bitrate();
    // The band includes both ends. With min 900000 and max 1100000, encoders at 950000 are left
    // alone and encoders at 1200000 get the new values. Encoders already at the new total are
    // skipped even outside the band, which happens when a limit holds them there.
    const bool outside_band = (current < min || current > max) && current != new_total;
    // The stored presentation bitrate should be non-zero exactly while presenting. Starting or
    // stopping a presentation therefore forces an update even inside the band.
    const bool presentation_disagrees =
        (presenting && stored_presentation == 0) || (!presenting && stored_presentation != 0);
    if (outside_band || presentation_disagrees) {
        store_bitrates(video, presentation);
        m_localMaximum = true;
        m_category.Info("%s: video bitrate - %u, presentation bitrate - %u", "calc_bitrates", video,
                        presentation);
    }
}

// A pending configured maximum is applied first so that this calculation already uses it. The
// estimate is cut to whole kbps: 1234567 bps becomes 1234. The inner block ends the lock before
// listeners are called, and they are called even if no bitrate changed.
void ARTBandwidthEstimator::set_receiver_estimation(std::uint32_t bps) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    {
        std::lock_guard lock(m_stateMutex);
        apply_config_max_bitrate();
        const double previous = previous_estimation();
        m_receiverEstimate = bps / 1000;
        m_category.Trace("%s(%u): _receiver_est=%.0f kbps, prev_estimation=%.0f kbps",
                         "set_receiver_estimation", bps, m_receiverEstimate, previous);
        calc_bitrates_locked();
    }
    notify_listeners();
}

// Units differ between the fields: the two x-art limits are kept in whole kbps,
// m_resolutionBitrate stays in bps. Listeners are not notified from here.
void ARTBandwidthEstimator::set_ms_vsr_bitrate(std::uint32_t min_bps, std::uint32_t max_bps,
                                               std::uint32_t resolution_bps) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    apply_config_max_bitrate();
    const double previous = previous_estimation();
    m_xArtMin = min_bps / 1000;
    m_xArtMax = max_bps / 1000;
    m_resolutionBitrate = resolution_bps;
    m_category.Trace(
        "set X-ART bitrate: resolution-br=%.0f kbps, x-art-min=%.0f kbps, x-art-max=%.0f kbps, "
        "prev_estimation=%.0f kbps",
        resolution_bps / 1000.0, m_xArtMin, m_xArtMax, previous);
    if (m_lossAdapterEnabled) {
        const std::uint32_t before = m_lossAdapter.max_allowed_video_bitrate();
        m_lossAdapter.set_max_allowed_video_bitrate(std::min(resolution_bps, min_bps));
        // A changed ceiling counts as a local maximum even if the calculation below stores
        // nothing.
        if (m_lossAdapter.max_allowed_video_bitrate() != before) {
            m_localMaximum = true;
        }
    }
    calc_bitrates_locked();
}

// Returns true only if new bitrates were stored and listeners told. A disabled adapter, a fraction
// the adapter does not act on, or a result equal to what the encoders already run at gives false.
bool ARTBandwidthEstimator::on_fraction_lost(double fraction) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::unique_lock lock(m_stateMutex);
    if (fraction != 0) {
        m_category.Trace("%s: %f", "on_fraction_lost", fraction);
    }
    if (!m_lossAdapterEnabled || !m_lossAdapter.update_loss_fraction(fraction)) {
        return false;
    }
    const bool presenting = presentation_active();
    const std::uint32_t video_encoding = video_encoding_bitrate();
    const std::uint32_t presentation_encoding = presentation_encoding_bitrate();
    // Without video the ceiling is reset to the presentation's own limit; with video the one from
    // the last calculation stays.
    if (video_encoding == 0) {
        m_lossAdapter.set_max_dual_bitrate(false, presenting,
                                           presenting ? max_presentation_bitrate() : 0);
    }
    m_lossAdapter.recalc_total_bitrate(ToBps(m_receiverEstimate * 1000.0), video_encoding,
                                       presentation_encoding);
    const std::uint32_t video = std::min(m_lossAdapter.video_bitrate(), config_max_used());
    const std::uint32_t presentation =
        std::min(m_lossAdapter.presentation_bitrate(), max_presentation_bitrate());
    if (video == video_encoding && presentation == presentation_encoding) {
        return false;
    }
    store_bitrates(video, presentation);
    m_localMaximum = true;
    m_category.Info("%s: video bitrate - %u, presentation bitrate - %u", "on_fraction_lost", video,
                    presentation);
    // Released by hand, which is why a unique_lock is used: listeners must run without the state
    // lock.
    lock.unlock();
    notify_listeners();
    return true;
}

std::uint32_t ARTBandwidthEstimator::get_bitrate_estimation() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    return bitrate_estimation_locked();
}

// Clamps the 80 percent figure to the configured range, working in kbps and returning bps. With a
// range of 300 to 2000 kbps, 2500 becomes 2000000 bps. The maximum is applied last, so it wins if
// the range is inverted.
std::uint32_t ARTBandwidthEstimator::bitrate_estimation_locked() const {
    double estimation = dual_estimate(kBandHigh) / 1000.0;
    m_category.Trace(
        "%s(): receiver_est=%.0f kbps, estimation_kbps=%.0f kbps, config_min=%.0f kbps, "
        "config_max=%.0f kbps",
        "get_bitrate_estimation", m_receiverEstimate, estimation, m_config_min, m_config_max);
    estimation = std::min(std::max(estimation, m_config_min), m_config_max);
    m_category.Debug("%s(): return estimation_kbps=%.0f kbps", "get_bitrate_estimation",
                     estimation);
    return ToBps(estimation * 1000.0);
}

// Starts from the clamped estimate, takes off packet and FEC cost for the current frame rate, then
// applies the x-art minimum as an upper limit unless it is 0.
std::uint32_t ARTBandwidthEstimator::get_payload_estimation() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    const std::uint32_t estimation = bitrate_estimation_locked();
    const std::uint32_t payload =
        encoding_bitrate(m_fec_type, m_protected_frame_percent, estimation, m_fps, m_fec_level);
    const std::uint32_t x_art_min = ToBps(m_xArtMin * 1000.0);
    m_category.Trace(
        "%s(): estimation_bps=%u (%u kbps), x-art-min=%u (%u kbps), encoding_rate==%u (%u kbps)",
        "get_payload_estimation", estimation, estimation / 1000, x_art_min, x_art_min / 1000,
        payload, payload / 1000);
    std::uint32_t result = payload;
    if (x_art_min != 0 && x_art_min < result) {
        result = x_art_min;
    }
    // The cost of x-ulpfecuc is already taken off in encoding_bitrate, so the share per level
    // applies only without it.
    if (m_fec_type == FecType::none && m_fec_level != 0) {
        result = ToBps(result / (1 + kFecLevelShare * m_fec_level));
        m_category.Trace("%s: decrease bitrate to %u due to FEC level %u.",
                         "get_payload_estimation", result, m_fec_level);
    }
    m_category.Trace("%s(): return %u (%u kbps)", "get_payload_estimation", result, result / 1000);
    return result;
}

// Reading clears the flag, so a second call returns false until another change sets it.
bool ARTBandwidthEstimator::is_local_maximum() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    const bool result = m_localMaximum;
    m_localMaximum = false;
    m_category.Trace("local maximum: %s", result ? "yes" : "no");
    return result;
}

}  // namespace zor::medialib
