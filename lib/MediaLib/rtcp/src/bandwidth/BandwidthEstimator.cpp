/*
 * Keeps the limits, encoder bitrates and listeners that bandwidth estimators share, and does the
 * arithmetic between link bandwidth and encoder payload. A derived estimator calculates under
 * m_stateMutex and stores the results, which the bitrate getters read from atomics without the
 * lock. A new configured maximum is only parked by set_config_max_bitrate and takes effect once
 * the derived class calls apply_config_max_bitrate. Starting or stopping a presentation triggers a
 * recalculation through recalc_for_presentation while the lock is held.
 */
#include "zor/medialib/BandwidthEstimator.h"

#include "zor/log/Category.h"
#include "zor/medialib/XulpfecLevelTable.h"
#include "zor/medialib/bandwidth_estimator_listener.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zor::medialib {

namespace {

// set_frame_rate raises lower rates to this, which also keeps the halved rate in
// x_ulpfec_encoding_bitrate above zero.
constexpr std::uint32_t kMinFps = 5;
// Figures of the payload arithmetic, bits.
constexpr std::uint64_t kPacketPayload = 9600;     // 1200 bytes per media packet
constexpr std::uint64_t kFecPacketPayload = 9728;  // 16 bytes more per FEC packet
constexpr std::uint64_t kPacketOverhead = 528;     // 66 bytes per packet
constexpr std::uint32_t kAllowances =
    BandwidthEstimator::kAudioBitrate + BandwidthEstimator::kRtcpBitrate;

// Clamps where a plain cast would wrap to a small number.
std::uint32_t Saturate(std::uint64_t v) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// NaN fails the comparison and gives 0, like zero and negative values. Large values are clamped
// before the cast, which would otherwise be undefined.
std::uint32_t Truncate(double v) {
    if (!(v > 0)) {
        return 0;
    }
    return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max()
                             : static_cast<std::uint32_t>(v);
}

// Bits per second of a media packets and b FEC packets per second.
std::uint64_t GroupCost(std::uint64_t a, std::uint64_t b) {
    // Ten media packets and one FEC packet cost 96000 + 9728 + 11 * 528 = 111536 bits.
    return kPacketPayload * a + kFecPacketPayload * b + kPacketOverhead * (a + b);
}

}  // namespace

// Arguments are in bps; the double members hold kbps, while the two config_max atomics stay in
// bps. Those two start equal, so nothing is pending at first. m_receiver_max reads m_config_max,
// which therefore has to be declared before it.
BandwidthEstimator::BandwidthEstimator(std::uint32_t config_min, std::uint32_t start,
                                       std::uint32_t config_max, FecType fec_type,
                                       std::uint32_t protected_frame_percent,
                                       const std::string& prefix, const std::string& context)
    : m_config_min(config_min / 1000.0),
      m_config_max(config_max / 1000.0),
      m_start_bitrate(start / 1000.0),
      m_receiver_max(m_config_max),
      m_fec_type(fec_type),
      m_protected_frame_percent(protected_frame_percent),
      m_category(zor::log::Category::GetInstance(zor::log::Category::concat(prefix, context))),
      m_config_max_used(config_max),
      m_config_max_changed(config_max) {
    m_category.Trace(
        "%s(): config_min=%.0f kbps, config_max=%.0f kbps, start_bitrate=%.0f kbps, "
        "receiver_max=%.0f kbps, config_max_used=%u, config_max_changed=%u, fps=%u",
        "BandwidthEstimator", m_config_min, m_config_max, m_start_bitrate, m_receiver_max,
        config_max, config_max, m_fps);
}

BandwidthEstimator::~BandwidthEstimator() = default;

// This and the other empty handlers below let a derived estimator override only the inputs it
// uses.
void BandwidthEstimator::on_roundtrip_time(duration, duration) {}

void BandwidthEstimator::load_knowledge(const zor::base::SettingsIO&) {}

// False tells the caller that no bitrate changed.
bool BandwidthEstimator::on_fraction_lost(double) {
    return false;
}

void BandwidthEstimator::on_nack_request(std::uint32_t) {}

void BandwidthEstimator::set_receiver_max_bitrate(std::uint32_t) {}

// The value is ignored here, but listeners are still told.
void BandwidthEstimator::set_receiver_estimation(std::uint32_t) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    notify_listeners();
}

void BandwidthEstimator::set_ms_vsr_bitrate(std::uint32_t, std::uint32_t, std::uint32_t) {}

// Returns true if a new maximum was taken over. Only the last value set since the previous call
// counts, and setting the old value again leaves nothing to apply. m_config_max is a plain double
// read under m_stateMutex, so callers should hold that lock.
bool BandwidthEstimator::apply_config_max_bitrate() {
    const std::uint32_t changed = m_config_max_changed.load();
    const std::uint32_t used = m_config_max_used.load(kRelaxed);
    if (changed == used) {
        m_category.Trace("%s(): nothing to apply config_max_used=%u (%u kbps)",
                         "apply_config_max_bitrate", used, used / 1000);
        return false;
    }
    m_config_max = changed / 1000.0;
    m_config_max_used.store(changed, kRelaxed);
    m_category.Trace(
        "%s(): config_max_changed=%u (%u kbps), _config_max_used=%u (%u kbps), config_max=%.0f "
        "kbps",
        "apply_config_max_bitrate", changed, changed / 1000, changed, changed / 1000, m_config_max);
    return true;
}

// Takes no lock and leaves m_config_max alone, so a calculation in progress keeps the maximum it
// started with.
void BandwidthEstimator::set_config_max_bitrate(std::uint32_t bps) {
    const std::uint32_t previous = m_config_max_changed.exchange(bps);
    m_category.Trace("%s(%u kbps): config_max_changed=%u", "set_config_max_bitrate", bps / 1000,
                     previous);
}

// Logs only a real change and does not recalculate; the next split picks the value up.
void BandwidthEstimator::set_max_presentation_bitrate(std::uint32_t bps) {
    if (m_max_presentation_bitrate.exchange(bps, kRelaxed) != bps) {
        m_category.Info("%s: %u", "set_max_presentation_bitrate", bps);
    }
}

void BandwidthEstimator::set_frame_rate(std::uint32_t fps) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    if (fps == m_fps) {
        return;
    }
    // A request for 3 frames per second is stored as 5.
    m_fps = std::max(fps, kMinFps);
    m_category.Trace("%s(%u): fps= %u", "set_frame_rate", fps, m_fps);
}

void BandwidthEstimator::set_fec_level(std::uint32_t level) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::lock_guard lock(m_stateMutex);
    m_fec_level = level;
    m_category.Trace("%s(%u)", "set_fec_level", level);
}

void BandwidthEstimator::set_capture_resolution_bitrate(std::uint32_t bps) {
    if (m_capture_resolution_bitrate.exchange(bps, kRelaxed) != bps) {
        m_category.Info("%s to = %u", "set_capture_resolution_bitrate", bps);
    }
}

// Records what the encoder runs at now, as opposed to the bitrate chosen for it. The ART estimator
// reads 0 as no video being encoded.
void BandwidthEstimator::set_video_encoding_bitrate(std::uint32_t bps) {
    m_video_encoding_bitrate.store(bps, kRelaxed);
}

void BandwidthEstimator::set_presentation_encoding_bitrate(std::uint32_t bps) {
    m_presentation_encoding_bitrate.store(bps, kRelaxed);
}

// The flag and the limit must both be set before the recalculation, which reads them. A limit
// under kStreamFloor, including 0, is raised to it.
void BandwidthEstimator::start_presentation(std::uint32_t max_bps) {
    std::lock_guard lock(m_stateMutex);
    m_presentation_active.store(true, kRelaxed);
    m_max_presentation_bitrate.store(std::max(max_bps, kStreamFloor), kRelaxed);
    recalc_for_presentation();
    m_category.Trace("%s, max bitrate = %u", "start_presentation",
                     m_max_presentation_bitrate.load(kRelaxed));
}

void BandwidthEstimator::stop_presentation() {
    std::lock_guard lock(m_stateMutex);
    m_presentation_active.store(false, kRelaxed);
    m_max_presentation_bitrate.store(0, kRelaxed);
    // Runs after the flag is cleared, so the calculation sees that the presentation has ended and
    // can drop its bitrate.
    recalc_for_presentation();
}

// A stored 0 stands for no bitrate chosen yet, and the configured maximum is returned in its
// place.
std::uint32_t BandwidthEstimator::get_video_bitrate() const {
    const std::uint32_t video = m_video_bitrate.load(kRelaxed);
    return video != 0 ? video : m_config_max_used.load(kRelaxed);
}

// Gives 0 whenever no presentation is active, whatever is still stored. During one, a stored 0
// falls back to the presentation limit.
std::uint32_t BandwidthEstimator::get_presentation_bitrate() const {
    if (!m_presentation_active.load(kRelaxed)) {
        return 0;
    }
    const std::uint32_t presentation = m_presentation_bitrate.load(kRelaxed);
    return presentation != 0 ? presentation : m_max_presentation_bitrate.load(kRelaxed);
}

// Only the pointer is kept, so a listener has to unsubscribe before it is destroyed.
void BandwidthEstimator::subscribe(bandwidth_estimator_listener* listener) {
    if (listener == nullptr) {
        return;
    }
    std::lock_guard lock(m_listenerMutex);
    m_listeners.insert(listener);
}

void BandwidthEstimator::unsubscribe(bandwidth_estimator_listener* listener) {
    if (listener == nullptr) {
        return;
    }
    std::lock_guard lock(m_listenerMutex);
    m_listeners.erase(listener);
}

// Replaces the present listeners and does not merge. The self check is needed because the same
// mutex would otherwise be locked twice. scoped_lock takes both mutexes without deadlock even if
// two estimators copy from each other at once.
void BandwidthEstimator::copy_listeners_from(const BandwidthEstimator& other) {
    if (&other == this) {
        return;
    }
    std::scoped_lock lock(m_listenerMutex, other.m_listenerMutex);
    m_listeners = other.m_listeners;
}

// Callbacks run with m_listenerMutex held, so a listener must not subscribe or unsubscribe from
// inside on_bandwidth_updated. In return, unsubscribe waits for a running round on another thread
// to end.
void BandwidthEstimator::notify_listeners() {
    std::lock_guard lock(m_listenerMutex);
    for (bandwidth_estimator_listener* listener : m_listeners) {
        listener->on_bandwidth_updated();
    }
}

// Divides total between the two streams, by thresholds in multiples of kStreamFloor. The video
// argument is also an input: if it is 0 on entry, the middle band reserves nothing for video.
void BandwidthEstimator::split_dual_video_bitrate(std::uint32_t total, bool has_video,
                                                  bool has_presentation, std::uint32_t& video,
                                                  std::uint32_t& presentation) const {
    const std::uint32_t max_presentation = m_max_presentation_bitrate.load(kRelaxed);
    const std::uint32_t config_max = m_config_max_used.load(kRelaxed);
    if (!has_video) {
        video = 0;
    }
    if (has_presentation && has_video) {
        // Too little for two floors, yet both streams get one, so the sum can exceed total. The
        // presentation limit is not applied here.
        if (total < 2 * kStreamFloor) {
            video = kStreamFloor;
            presentation = kStreamFloor;
        } else if (total < 3 * kStreamFloor) {
            if (video == 0) {
                presentation = std::min(total, max_presentation);
            } else {
                video = kStreamFloor;
                presentation = std::min(total - kStreamFloor, max_presentation);
            }
        } else if (max_presentation < 2 * static_cast<std::uint64_t>(total) / 3) {
            // The presentation reaches its limit before two thirds of the total, and video gets
            // the rest. A total of 3000000 with a limit of 1500000 gives 1500000 each, if the
            // configured maximum allows it.
            presentation = max_presentation;
            video = std::min(total - max_presentation, config_max);
        } else {
            // One third goes to video, the rest to the presentation: 3000000 becomes 1000000 and
            // 2000000. If the configured maximum holds video to 800000, the presentation can take
            // 2200000, up to its own limit.
            video = std::min(total / 3, config_max);
            presentation = std::min(total - video, max_presentation);
        }
    } else if (has_presentation) {
        // The limit is applied after the floor, so a limit under the floor wins.
        presentation = std::min(std::max(total, kStreamFloor), max_presentation);
    } else if (has_video) {
        presentation = 0;
        video = std::min(std::max(total, kStreamFloor), config_max);
    } else {
        presentation = 0;
        video = 0;
    }
}

// Counts packets per frame, rounded up, because each frame starts a new packet. 1000000 bps at 30
// fps is 33333 bits per frame, so 4 packets, and 30 * 4 * 528 = 63360 bps of overhead.
std::uint32_t BandwidthEstimator::overhead_bitrate(std::uint32_t bitrate, std::uint32_t fps) {
    if (fps == 0) {
        return 0;
    }
    const std::uint64_t per_frame = bitrate / fps;
    const std::uint64_t packets = (per_frame + kPacketPayload - 1) / kPacketPayload;
    return Saturate(fps * packets * kPacketOverhead);
}

std::uint32_t BandwidthEstimator::encoding_bitrate(FecType type,
                                                   std::uint32_t protected_frame_percent,
                                                   std::uint32_t bitrate, std::uint32_t fps,
                                                   std::uint32_t fec_level) {
    if (type == FecType::x_ulpfecuc) {
        return x_ulpfec_encoding_bitrate(protected_frame_percent, bitrate, fps, fec_level);
    }
    // A bitrate too small for even one packet per frame leaves nothing.
    const std::uint32_t overhead = overhead_bitrate(bitrate, fps);
    // In the case of 1000000 bps at 30 fps, 936640 remain. At 10000 bps the overhead of 15840 is
    // larger than the bitrate, and the unsigned subtraction would wrap.
    return bitrate > overhead ? bitrate - overhead : 0;
}

// Fills the bitrate with groups of media packets and their FEC packets until the cost reaches it,
// then scales the bitrate by the media share of that cost. The last group may overshoot, which
// does no harm because only the ratio is used.
std::uint32_t BandwidthEstimator::x_ulpfec_encoding_bitrate(std::uint32_t protected_frame_percent,
                                                            std::uint32_t bitrate,
                                                            std::uint32_t fps,
                                                            std::uint32_t fec_level) {
    // With no budget the loops would not run, and the final division would be 0 by 0.
    if (bitrate == 0) {
        return 0;
    }
    const std::uint64_t budget = bitrate;
    const auto fec_packets = [fec_level](std::uint64_t k) -> std::uint64_t {
        return xulpfec_fec_packets(fec_level, static_cast<unsigned>(k));
    };
    // 64-bit sums: a group of 16 at a high frame rate passes 2^32 bits.
    std::uint64_t media_bits = 0;
    std::uint64_t spent = 0;
    // All frames are protected: l and m count media and FEC packets per frame, and f turns them
    // into packets per second.
    if (protected_frame_percent >= 100) {
        const std::uint64_t f = fps;
        // No frame rate, no packets to count: as the plain arithmetic does.
        if (f == 0) {
            return bitrate;
        }
        std::uint64_t l = 0;
        std::uint64_t m = 0;
        while (spent < budget) {
            const std::uint64_t rest = budget - spent;
            std::uint64_t k = 16;
            // Looks for the largest group, from 16 down, that still fits in every frame of the
            // second.
            while (k >= 2 && GroupCost(k * f, fec_packets(k) * f) > rest) {
                --k;
            }
            // A single packet is taken even if it does not fit, so each pass adds cost and the
            // loop ends. With no FEC packets, 1000000 bps at 30 fps takes a group of 3, then 1,
            // costing 1215360 for 1152000 media bits, which gives about 947867.
            if (k < 2) {
                k = 1;
            }
            l += k;
            m += fec_packets(k);
            spent = GroupCost(l * f, m * f);
        }
        media_bits = kPacketPayload * l * f;
    } else {
        // Raised to 1 because the percentage is a divisor below.
        const std::uint64_t p = std::max<std::uint32_t>(protected_frame_percent, 1);
        // Protected and unprotected frames get half the rate each, rounded down: 25 fps gives 12
        // of each.
        const std::uint64_t f = fps / 2;
        const std::uint64_t g = f;
        // At 0 or 1 fps no group would add any cost and the loop would never end.
        if (f == 0) {
            return bitrate;
        }
        // Unprotected packets that go with t protected ones, at least 1. At 60 percent, 16
        // protected packets go with 16 * 40 / 60 = 10.
        const auto unprotected = [p](std::uint64_t t) {
            return std::max<std::uint64_t>(1, t * (100 - p) / p);
        };
        std::uint64_t l = 0;
        std::uint64_t m = 0;
        std::uint64_t o = 0;
        std::uint64_t w = 0;
        while (spent < budget) {
            const std::uint64_t rest = budget - spent;
            std::uint64_t t = 16;
            // The same search from 16 down, but the cost now includes the unprotected packets that
            // go with each group.
            while (t >= 2 && GroupCost(unprotected(t) * g + t * f, fec_packets(t) * f) > rest) {
                --t;
            }
            if (t < 2) {
                t = 1;
            }
            o += t;
            l += unprotected(t);
            m += fec_packets(t);
            // All media packets per second, protected or not; FEC packets are counted apart in m.
            w = l * g + o * f;
            spent = GroupCost(w, m * f);
        }
        media_bits = kPacketPayload * w;
    }
    // Done in double because the integer product can pass 64 bits. At least one group was added,
    // so spent is not 0.
    return Truncate(static_cast<double>(bitrate) * static_cast<double>(media_bits) /
                    static_cast<double>(spent));
}

// The early return also keeps the unsigned subtraction from wrapping.
std::uint32_t BandwidthEstimator::dual_bitrate_from_total_bitrate(std::uint32_t total) {
    if (total <= kAllowances) {
        return 0;
    }
    return Truncate((total - kAllowances) * kDualFactor);
}

// Reverses dual_bitrate_from_total_bitrate, except that truncation can lose a little on the way. A
// dual bitrate of 0 still needs the allowances.
std::uint32_t BandwidthEstimator::total_bitrate_from_dual_bitrate(std::uint32_t dual) {
    return Saturate(std::uint64_t{Truncate(dual / kDualFactor)} + kAllowances);
}

// Finds the bandwidth of which the given percentage carries this video bitrate plus the
// allowances. If those come to 800000 bps, 80 percent gives 1000000. Multiplying by 100 before the
// division keeps the precision, and a percentage of 0 returns the largest value so that nothing is
// divided by zero.
std::uint32_t BandwidthEstimator::get_bandwidth_from_video_dual_bitrate(std::uint32_t video,
                                                                        std::uint32_t percent) {
    if (percent == 0) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    const std::uint64_t scaled =
        std::uint64_t{Truncate(video / kDualFactor)} * 100 + std::uint64_t{kAllowances} * 100;
    return Saturate(scaled / percent);
}

}  // namespace zor::medialib
