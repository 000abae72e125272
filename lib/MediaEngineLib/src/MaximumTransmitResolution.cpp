/*
 * Works out what video may be sent: picture size, frame rate, bitrate and the reason for the
 * tightest limit. The centre is max_tx_resolution, which passes a size through camera, processor,
 * remote request, remote capability and bitrate in turn, each step starting from the result of the
 * one before. It expects camera modes sorted largest first, the order prune_camera_modes leaves
 * them in. The presentation helpers do similar work for a second stream, but count in macroblocks
 * of 256 pixels and in frame durations of 90000 ticks per second. The functions keep no state
 * between calls, so the result rests on the arguments and the codec tables.
 */
#include "MediaEngineLib/MaximumTransmitResolution.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/H264Option.h"
#include "zor/medialib/mem_block.h"
#include "zor/sip/SdpH264Parameters.h"

using zor::mediadescription::VideoResolution;
using zor::medialib::AspectRatio;
using zor::medialib::AvailableCaptureResolution;
using zor::medialib::AvailableCaptureResolutions;
using zor::medialib::CaptureResolution;
using zor::medialib::PayloadClass;
using zor::medialib::VideoDecoder;
using zor::medialib::VideoEncoder;

namespace {

constexpr std::uint32_t kBitrateFloor = 320000;
constexpr std::uint32_t kStartFrameRate = 25;
constexpr std::uint32_t kDefaultRequestFrameRate = 15;

// A square picture counts as portrait, so 480x480 takes the portrait path wherever this is asked.
bool IsPortrait(const VideoResolution& size) {
    return size.height >= size.width;
}

bool IsLayoutPortrait(int orientation) {
    return orientation == 90 || orientation == 270;
}

// Widening one factor first makes the product 64-bit, so large sizes don't wrap.
std::uint64_t Area(const VideoResolution& size) {
    return static_cast<std::uint64_t>(size.width) * size.height;
}

std::uint32_t Macroblocks(const VideoResolution& size) {
    return zor::medialib::capture_macroblocks(size.width, size.height);
}

// Gives null both for an empty option and for one of another codec, since the cast of a null
// pointer is null as well. The result points into the option, so it must not outlive it.
const zor::sip::SdpH264AVCParameters* AvcParameters(
    const std::shared_ptr<zor::medialib::CodecOption>& option) {
    const auto* h264 = dynamic_cast<const zor::medialib::H264Option*>(option.get());
    return h264 != nullptr ? &h264->parameters : nullptr;
}

}  // namespace

// Names what holds back the received video. The decoder's stated limits are each turned into an
// H.264 level and the lowest is kept; that level is then compared with the one the bandwidth
// allows.
std::uint32_t GetRxResolutionConstraint(PayloadClass cls, const VideoDecoder::capabilities_t& caps,
                                        int bandwidth_kbps) {
    using Params = zor::sip::SdpH264Parameters;
    if (!video_policy::is_h264_avc_class(cls)) {
        return RX_CONSTRAINT_CODEC;
    }
    const std::uint8_t limits =
        VideoDecoder::has_max_resolution | VideoDecoder::has_max_fs | VideoDecoder::has_max_mbps;
    // A decoder that states no limit ends the search here, before the bandwidth is looked at.
    if ((caps.flags & limits) == 0) {
        return RX_CONSTRAINT_NONE;
    }
    int level = Params::LEVEL_6_2;
    if ((caps.flags & VideoDecoder::has_max_resolution) != 0) {
        const int by_size = Params::highest_receivable_level_fs(Macroblocks(caps.max_resolution));
        if (by_size < 63) {
            level = std::min(level, by_size);
        }
    }
    if ((caps.flags & VideoDecoder::has_max_fs) != 0) {
        level = std::min<int>(level, Params::highest_receivable_level_fs(caps.max_fs));
    }
    if ((caps.flags & VideoDecoder::has_max_mbps) != 0) {
        level = std::min<int>(level, Params::highest_receivable_level_mbps(caps.max_mbps));
    }
    // Bandwidth is named only when its level is strictly lower. On a tie the answer comes from the
    // decoder level below.
    if (endpoint::GetMaxH264Level(bandwidth_kbps) < level) {
        return RX_CONSTRAINT_BANDWIDTH;
    }
    return level < Params::LEVEL_6_2 ? RX_CONSTRAINT_CPU_SPEED : RX_CONSTRAINT_NONE;
}

namespace video_policy {

bool is_h264_avc_class(PayloadClass cls) {
    return cls == PayloadClass::H264 || cls == PayloadClass::H264_SVC;
}

bool is_h264_class(PayloadClass cls) {
    return is_h264_avc_class(cls) || cls == PayloadClass::H264UC;
}

// The crop flag matters for landscape pictures only; a portrait or square one keeps the ratio
// derived from its own size. All landscape sizes therefore get the same answer for a given flag,
// which the mode search in max_tx_resolution relies on.
AspectRatio use_video_aspect_ratio(bool crop_16x9, const VideoResolution& size) {
    if (IsPortrait(size)) {
        return zor::medialib::GetAspectRatio(size).display();
    }
    return crop_16x9 ? AspectRatio::R16_9 : AspectRatio::R4_3;
}

// Portrait pictures give the third state, for which both "if (x)" and "if (!x)" fail. Callers have
// to test for indeterminate explicitly.
boost::tribool check_crop_video_16x9(bool crop_16x9, const VideoResolution& size) {
    if (IsPortrait(size)) {
        return boost::indeterminate;
    }
    return crop_16x9;
}

// With several cores each stream may count on the full budget. On one core the budget is split,
// and this share and presentation_cpu_share add up to 1 for the same flag: 0.65 here goes with
// 0.35 there. A core count of 0 is handled like 1.
double video_cpu_share(unsigned cpu_cores, bool favor_primary_video) {
    if (cpu_cores > 1) {
        return 1.0;
    }
    return favor_primary_video ? 0.65 : 0.35;
}

double presentation_cpu_share(unsigned cpu_cores, bool favor_primary_video) {
    if (cpu_cores > 1) {
        return 1.0;
    }
    return favor_primary_video ? 0.35 : 0.65;
}

// Sorts in place by long side, then short side, then width. For 1280x720 and 720x1280 the first
// two parts tie at (1280, 720), and the width puts the landscape mode first. Modes of equal size
// keep their relative order.
void sort_largest_first(AvailableCaptureResolutions& modes) {
    // One key for every entry, so mixed orientations still sort consistently.
    const auto key = [](const AvailableCaptureResolution& r) {
        return std::make_tuple(std::max(r.width, r.height), std::min(r.width, r.height), r.width);
    };
    std::stable_sort(modes.begin(), modes.end(),
                     [&key](const auto& a, const auto& b) { return key(a) > key(b); });
}

// Removes unsuitable modes from the caller's list and leaves the rest sorted. The list may end up
// empty, a case max_tx_resolution answers with a default-constructed result.
void prune_camera_modes(AvailableCaptureResolutions& modes, PayloadClass cls, bool crop_16x9,
                        unsigned cpu_cores, zor::log::Category& log) {
    zor::medialib::PruneNonSquarePixelResolutions(
        modes, log, "Pruning off resolutions that don't have square pixels");
    zor::medialib::PruneLowFrameRateResolutions(
        modes, 22, log, "Pruning off camera resolutions with low frame rates");
    if (cpu_cores == 1) {
        zor::medialib::PruneResolutionsAboveMacroblockLimit(
            modes, zor::mediadescription::QVGA_RESOLUTION, log,
            "Pruning off camera resolutions greater than QVGA");
    }
    if (cls == PayloadClass::H264UC) {
        zor::medialib::PruneLowFrameRateResolutions(
            modes, 15, log, "Pruning off camera resolutions with frame rates less than 15fps");
    } else if (!crop_16x9) {
        zor::medialib::PruneNon4x3Resolutions(modes, log, "Pruning off non 4x3 resolutions");
    }
    // After this the front is the largest mode and the back the smallest, which both the log line
    // below and max_tx_resolution depend on.
    sort_largest_first(modes);
    if (!modes.empty()) {
        log.Debug("Acceptable camera resolutions run the range of %ux%u to %ux%u",
                  modes.front().width, modes.front().height, modes.back().width,
                  modes.back().height);
    }
}

// Stands in for max_tx_resolution when there is no capture size to start from. Nothing is
// negotiated: the crop flag alone picks 640x360 or 640x480, capture equals transmit, and the
// bitrate is what the codec table gives for that size at 25 frames per second.
MaximumTransmitResolution simulated_video_resolution(PayloadClass cls, bool crop_16x9,
                                                     zor::log::Category& log) {
    const VideoResolution size =
        crop_16x9 ? zor::mediadescription::HD360_RESOLUTION : zor::mediadescription::VGA_RESOLUTION;
    log.Trace("Capture resolition is empty. Using resolution %s for simulated video.",
              crop_16x9 ? "640x360" : "640x480");
    MaximumTransmitResolution result;
    result.transmit = {size, kStartFrameRate};
    result.capture = result.transmit;
    result.bitrate =
        zor::medialib::codec_resolution_bitrate(cls, size.width, size.height, kStartFrameRate);
    result.constraint = TX_CONSTRAINT_CODEC;
    return result;
}

// Bit n of the mask stands for kRates[n], and the scan from the top returns the highest rate
// offered. A mask of 0x14 has bits 2 and 4 set and gives 30. Bits above 6 are ignored, and 0 means
// that no known rate is set.
std::uint32_t vsr_max_frame_rate(std::uint32_t bitmask) {
    static constexpr std::uint32_t kRates[] = {7, 12, 15, 25, 30, 50, 60};
    for (int bit = 6; bit >= 0; --bit) {
        if ((bitmask & (1u << bit)) != 0) {
            return kRates[bit];
        }
    }
    return 0;
}

// Sizes travel from step to step in the CaptureResolution values, while the frame rate ceiling is
// gathered separately in limit. The modes must be sorted largest first: the first one sets the
// aspect ratio for the whole calculation, and the search for a capture mode near the end walks the
// list backwards to meet the smallest first.
MaximumTransmitResolution max_tx_resolution(const TransmitInputs& in,
                                            const AvailableCaptureResolutions& modes,
                                            double cpu_share, zor::log::Category& log) {
    FlfTrace trace(log, "max_tx_resolution");
    const PayloadClass cls = in.codec.payload_class;
    const zor::medialib::MSVideoSourceRequest::Entry* entry = nullptr;
    if (in.request != nullptr) {
        for (const auto& e : in.request->entries) {
            // The first entry with the codec's payload type wins; later duplicates are not looked
            // at. Both a missing request and one without a match leave entry null, which selects
            // the default request further down.
            if (e.payload_type == in.codec.payload_type) {
                entry = &e;
                break;
            }
        }
    }
    if (modes.empty()) {
        log.Warn("No camera capture resolutions");
        return {};
    }
    const AspectRatio aspect =
        use_video_aspect_ratio(in.crop_16x9, {modes.front().width, modes.front().height});
    auto policy = zor::medialib::codec_resolution_policy(cls, in.codec.options, aspect);
    if (!policy) {
        log.Warn("Can't get ResolutionPolicy for %s codec",
                 zor::medialib::get_encoding_name(cls).c_str());
        return {};
    }
    const char* name = policy->name().c_str();
    log.Debug("%s: aspect ratio in use: %u:%u", name, aspect.horizontal, aspect.vertical);

    CaptureResolution default_request;
    std::uint32_t default_bitrate = 0;
    // Without a matching entry the policy's initial size at 15 frames per second takes the place
    // of the remote request, and its table bitrate replaces the requested one.
    if (entry == nullptr) {
        default_request = {policy->initial_resolution().size(), kDefaultRequestFrameRate};
        default_bitrate = zor::medialib::codec_resolution_bitrate(cls, default_request);
        log.Warn(
            "No X-ART entry with PType %hhu, resolution will be restricted by default value "
            "%ux%u@%u",
            in.codec.payload_type, default_request.width, default_request.height,
            kDefaultRequestFrameRate);
    }

    // Without any stated limit the encoder's processor budget is unknown, and
    // the processor step is left out rather than given nothing.
    std::uint32_t encoder_mbps = 0;
    const bool budget_known = zor::medialib::get_video_encoder_max_mbps(
        in.encoder_caps, {kStartFrameRate, 1}, encoder_mbps);
    // The share scales the encoder's macroblock rate: 108000 with a share of 0.35 leaves 37800 for
    // this stream.
    const double budget = encoder_mbps * cpu_share;
    log.Info("%s: Count of CPU cores = %u. The count of macroblocks is %.1f (CPU percentage: %.2f)",
             name, in.cpu_cores, budget, cpu_share);

    // Starts at 25 and is only lowered by the steps that follow. The last step may still raise the
    // reported rate to 15.
    std::uint32_t limit = kStartFrameRate;
    policy->update_frame_rates(modes, kStartFrameRate);
    const CaptureResolution max_codec = policy->max_codec_resolution();

    const CaptureResolution camera = policy->camera_restriction(modes);
    limit = std::min(limit, camera.frame_rate);
    log.Info("%s: Max tx resolution based on camera capabilities: %ux%u@%u", name, camera.width,
             camera.height, camera.frame_rate);

    // Begins as the camera result, so if the processor step is left out, the later steps and the
    // constraint check see no reduction from it.
    CaptureResolution performance = camera;
    if (!policy->skips_performance_restriction() && budget_known) {
        performance = policy->performance_restriction(camera, budget);
        limit = std::min(limit, performance.frame_rate);
        log.Info("%s: Max tx resolution based on performance: %ux%u@%u", name, performance.width,
                 performance.height, performance.frame_rate);
    }

    VideoResolution requested_size;
    std::uint32_t requested_pixels = 0;
    std::uint32_t requested_rate = 0;
    if (entry != nullptr) {
        requested_size = {entry->max_width, entry->max_height};
        requested_pixels = entry->max_number_of_pixels;
        requested_rate = kStartFrameRate;
        limit = std::min(limit, kStartFrameRate);
        log.Trace("%s: X-ART[%u] max frame size %ux%u, max pixel rate %u, bitrate %u, fps %u", name,
                  in.request->request_id, requested_size.width, requested_size.height,
                  requested_pixels, entry->min_bitrate,
                  vsr_max_frame_rate(entry->framerate_bitmask));
    } else {
        requested_size = default_request.size();
        // The area is computed in 64 bits and clamped, because a plain narrowing would turn a huge
        // area into a small pixel limit.
        requested_pixels = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            Area(requested_size), std::numeric_limits<std::uint32_t>::max()));
        requested_rate = kDefaultRequestFrameRate;
        limit = std::min(limit, kDefaultRequestFrameRate);
    }
    // A layout turned by 90 or 270 degrees needs the request turned too: 1280x720 becomes
    // 720x1280. The pixel limit stays valid, as the area doesn't change.
    if (IsLayoutPortrait(in.layout_orientation)) {
        std::swap(requested_size.width, requested_size.height);
    }
    const CaptureResolution request =
        policy->request_restriction(performance, requested_size, requested_pixels, requested_rate);
    log.Info("%s: Max tx resolution based on remote request: %ux%u@%u", name, request.width,
             request.height, request.frame_rate);

    const CaptureResolution capability = policy->capability_restriction(request, in.codec.options);
    log.Info("%s: Max tx resolution based on remote capability: %ux%u@%u", name, capability.width,
             capability.height, capability.frame_rate);

    // The wanted bitrate is capped by the codec's and then lifted to the floor: a request for
    // 250000 under a codec limit of 2000000 becomes 320000.
    std::uint32_t bitrate = entry != nullptr ? entry->min_bitrate : default_bitrate;
    if (bitrate >= in.codec.bitrate) {
        bitrate = in.codec.bitrate;
    }
    bitrate = std::max(bitrate, kBitrateFloor);
    std::uint32_t estimate = 0;
    if (in.estimator != nullptr) {
        // The estimator is told the bitrate for the size reached so far before it is asked for its
        // own figure, so the two calls must stay in this order.
        in.estimator->set_capture_resolution_bitrate(zor::medialib::codec_resolution_bitrate(
            cls, capability.width, capability.height, kStartFrameRate));
        estimate = in.estimator->get_video_bitrate();
        // An estimate of 0 means there is none yet. Any other value can only lower the bitrate,
        // and as the floor was applied earlier, an estimate of 200000 is taken as it is.
        if (estimate != 0 && estimate < bitrate) {
            bitrate = estimate;
        }
    }

    const CaptureResolution by_bitrate = policy->bitrate_restriction(capability, bitrate, 15);
    log.Info("%s: Max tx resolution based on bitrate[%u kbps]: %ux%u@%u", name, bitrate / 1000,
             by_bitrate.width, by_bitrate.height, limit);

    // The capture size starts from the processor result, not from the bitrate result, so a small
    // remote request or a narrow link doesn't shrink the camera mode.
    CaptureResolution capture = policy->capability_restriction(performance, in.codec.options);
    for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
        const VideoResolution size{it->width, it->height};
        // Walking from the smallest mode up, the first one with the right ratio and enough pixels
        // is taken. For a wanted 1024x576 (589824 pixels), 640x360 is too small and 1280x720 with
        // 921600 fits. If no mode qualifies, the computed size stays.
        if (use_video_aspect_ratio(in.crop_16x9, size) == aspect && Area(size) >= Area(capture)) {
            capture.width = size.width;
            capture.height = size.height;
            break;
        }
    }

    const std::uint32_t needed =
        zor::medialib::codec_resolution_bitrate(cls, by_bitrate.width, by_bitrate.height, limit);
    // Sending more than the chosen size needs is pointless, so the lower of the two is used, but
    // not less than the floor: a need of 200000 still yields 320000.
    std::uint32_t final_bitrate = std::max(std::min(bitrate, needed), kBitrateFloor);
    // A known estimate caps the bitrate, even below the floor.
    if (estimate != 0 && final_bitrate > estimate) {
        final_bitrate = estimate;
    }
    log.Info("%s: Max tx bitrate based on X-ART and resolution is %u", name, final_bitrate);

    if (final_bitrate < needed) {
        // When the bitrate falls short, the frame rate is cut in proportion. With limit 25, 800000
        // available and 1000000 needed, f is 20. The product is formed in 64 bits because 25 times
        // a large bitrate can exceed 32.
        std::uint64_t f = std::uint64_t{limit} * final_bitrate / needed;
        if (f >= 16) {
            for (;;) {
                // Bitrate need not be proportional to frame rate, so the scaled rate is priced
                // again and cut until it fits. If 20 frames cost 820000 against 800000, f becomes
                // 19. Each pass runs with r above final_bitrate, so f drops by at least one and
                // the loop ends, at 15 at the latest.
                const std::uint32_t r = zor::medialib::codec_resolution_bitrate(
                    cls, by_bitrate.width, by_bitrate.height, static_cast<std::uint32_t>(f));
                if (r <= final_bitrate) {
                    break;
                }
                f = f * final_bitrate / r;
                if (f <= 15) {
                    f = 15;
                    break;
                }
            }
        }
        limit = static_cast<std::uint32_t>(f);
    }
    log.Info("%s: Max tx framerate based on resolution and bitrate is %u", name, limit);

    // The reported rate is at least 15, even where the scaling gave less: 25 * 320000 / 1000000 is
    // 8, which is sent as 15.
    const std::uint32_t transmit_rate = std::max(limit, kDefaultRequestFrameRate);
    log.Info("%s: Accepted max tx resolution for session is %ux%u@%u", name, by_bitrate.width,
             by_bitrate.height, transmit_rate);
    log.Info("%s: Accepted max tx resolution for capture camera is %ux%u@%u", name, capture.width,
             capture.height, capture.frame_rate);

    // The checks run in pipeline order and each overwrites the one before, so the last step that
    // reduced the width is reported. With widths of camera 1280, performance 960, request 640 and
    // bitrate 640, the answer is the remote side. Only widths are compared; a cut in frame rate
    // alone doesn't show up here.
    std::uint32_t constraint =
        camera.width >= max_codec.width ? TX_CONSTRAINT_CODEC : TX_CONSTRAINT_CAMERA;
    if (performance.width < camera.width) {
        constraint = TX_CONSTRAINT_CPU_SPEED;
    }
    if (request.width < performance.width) {
        constraint = TX_CONSTRAINT_REMOTE_CAPABILITY;
    }
    if (by_bitrate.width < request.width) {
        constraint = TX_CONSTRAINT_BANDWIDTH;
    }

    MaximumTransmitResolution result;
    result.transmit = {by_bitrate.size(), transmit_rate};
    result.capture = capture;
    result.bitrate = final_bitrate;
    result.constraint = constraint;
    return result;
}

// Finds the picture size, in macroblocks, that a bitrate can carry at five frames per second. The
// codec model gives the bitrate for a pixel rate p, and this function solves it the other way
// round. The final division by 5 and by 256 turns pixels per second into macroblocks per picture:
// 6912000 gives 5400.
std::uint32_t bitrate_picture_macroblocks(std::uint32_t bitrate) {
    constexpr std::uint32_t kCap = 32400;
    constexpr double kFloorRate = 72000;  // pixels per second
    if (bitrate > 4500000) {
        return kCap;
    }
    const double a = zor::medialib::H264Bitrate::a;
    const double b = zor::medialib::H264Bitrate::b;
    const auto model = [a, b](double p) { return p * (a + b * std::log(p)); };
    // The model rises up to its peak at ln p = -a/b - 1 and falls after it.
    const double peak = std::exp(-a / b - 1.0);
    const double target = bitrate;
    double p = 0;
    // Low bitrates, 0 included, are held at the floor rate, so the smallest answer is 72000 / 5 /
    // 256, cut to 56.
    if (target <= model(kFloorRate)) {
        p = kFloorRate;
    } else if (target >= model(peak)) {
        // At or above the peak there is no point on the rising side left to search for, so the cap
        // is returned.
        return kCap;
    } else {
        // Newton from 6912000 on the rising side, kept inside the bracket
        // around the root (a step leaving it is replaced by bisection).
        double lo = kFloorRate;
        double hi = peak;
        p = std::clamp(6912000.0, lo, hi);
        for (int i = 0; i < 200; ++i) {
            const double f = model(p) - target;
            // Each pass moves one end of the bracket to p, so the root stays between lo and hi as
            // long as the model rises there.
            if (f < 0) {
                lo = p;
            } else {
                hi = p;
            }
            double next = p - f / (b * (std::log(p) + 1.0) + a);
            // The slope is zero at the peak, so a step from there can be infinite or not a number.
            // The negated test sends both to bisection, which a plain "next <= lo || next >= hi"
            // would not do for a NaN.
            if (!(next > lo && next < hi)) {
                next = (lo + hi) / 2;
            }
            const bool done = std::fabs(next - p) <= 1.0;
            p = next;
            if (done) {
                break;
            }
        }
    }
    return static_cast<std::uint32_t>(std::max(p, kFloorRate) / 5 / 256);
}

// The result is the smallest of three limits on a presentation picture: the encoder's, the remote
// side's and the bitrate's. All are taken at five frames per second, so they can be compared
// directly.
std::uint32_t get_maximum_picture_macroblocks(
    const VideoEncoder::capabilities_t& presentation_caps,
    const std::shared_ptr<zor::medialib::CodecOption>& option, std::uint32_t bitrate,
    std::uint32_t mode, double presentation_share, zor::log::Category& log) {
    FlfTrace trace(log, "get_maximum_picture_macroblocks", "%ubps", bitrate);
    std::uint32_t perf = 0;
    // 90000 / 18000 is the five frames per second used throughout. If no figure can be had, perf
    // is 0, and so is the final result.
    if (!zor::medialib::get_video_encoder_max_fs(presentation_caps, {90000, 18000}, perf)) {
        perf = 0;
    }
    // Only mode 0 scales the encoder limit by the share; other modes use it whole.
    if (mode == 0) {
        perf = static_cast<std::uint32_t>(perf * presentation_share);
    }
    log.Debug(
        "Maximum presentation resolution we can transmit based on performance is %u "
        "macroblocks",
        perf);
    // Starting from the largest value means that an option without H.264 parameters sets no limit.
    std::uint32_t remote = std::numeric_limits<std::uint32_t>::max();
    if (const auto* params = AvcParameters(option)) {
        // A macroblock rate becomes a picture size when divided by five frames: 108000 allows
        // 21600, so a max_fs of 3600 would be the tighter one.
        remote = std::min(params->max_fs(), params->max_mbps() / 5);
    }
    perf = std::min(perf, remote);
    log.Debug(
        "Maximum presentation resolution we can transmit based on remote capabilities is %u "
        "macroblocks",
        remote);
    const std::uint32_t by_bitrate = bitrate_picture_macroblocks(bitrate);
    log.Debug(
        "Maximum presentation resolution we can transmit based on bitrate %u is %ubps "
        "macroblocks",
        bitrate, by_bitrate);
    return std::min(perf, by_bitrate);
}

// Chooses how long a presentation frame lasts: base_ticks, or 36000 ticks, which is 2.5 frames per
// second, when the picture is too costly. The source is first reduced to the macroblock limit and
// to what the remote side accepts, and only that size is weighed. Modes other than 0, 2 and 3 get
// base_ticks back.
unsigned presentation_ticks_per_frame(const VideoResolution& source,
                                      const std::shared_ptr<zor::medialib::CodecOption>& option,
                                      std::uint32_t max_macroblocks, unsigned base_ticks,
                                      std::uint32_t mode, double presentation_share,
                                      zor::log::Category& log) {
    constexpr unsigned kLowRateTicks = 36000;
    // A base of 18000 ticks gives 5 frames per second; 0 gives a rate of 0 instead of a division
    // by zero.
    const std::uint32_t rate = base_ticks != 0 ? 90000 / base_ticks : 0;
    const CaptureResolution reduced =
        zor::medialib::H264AVCResolutionPolicy::screen_resolution_by_macroblocks(max_macroblocks,
                                                                                 {source, rate});
    const zor::medialib::H264AVCResolutionPolicy policy(
        zor::medialib::GetAspectRatio(reduced.size()).display());
    const CaptureResolution limited = policy.capability_restriction(reduced, option);
    // For a limited size of 1920x1080 this is 8100 macroblocks times 0.5061, about 4099.
    const float need = static_cast<float>(Area(limited.size()) / 256) * 0.5061f;
    if (mode == 0 && need >= static_cast<float>(max_macroblocks)) {
        log.Debug("Low frame rate was set for presentation in the Dual Video Mode");
        return kLowRateTicks;
    }
    // Here the need is also scaled by the share and by the frame duration relative to 36000. A
    // need of 4099 with share 0.65 and 18000 ticks counts as about 1332.
    if ((mode == 2 || mode == 3) &&
        static_cast<float>(presentation_share) * need * static_cast<float>(base_ticks) / 36000.0f >=
            static_cast<float>(max_macroblocks)) {
        log.Debug("Low frame rate was set for presentation sending over video");
        return kLowRateTicks;
    }
    return base_ticks;
}

// Tells whether a source can be sent beside the main video at five frames per second. Unlike
// presentation_ticks_per_frame it doesn't shrink the source to the limit first. A source left at
// 1920x1080 needs about 2049.7, so a limit of 2050 passes and 2049 fails; an exact match would
// fail too.
bool enough_macroblocks_for_dual_video(const VideoResolution& source,
                                       const std::shared_ptr<zor::medialib::CodecOption>& option,
                                       std::uint32_t max_macroblocks, zor::log::Category& log) {
    const zor::medialib::H264AVCResolutionPolicy policy(
        zor::medialib::GetRawAspectRatio(source).display());
    const CaptureResolution limited = policy.capability_restriction({source, 5}, option);
    const float need =
        static_cast<float>(Area(limited.size()) / 256) * 0.5061f * 18000.0f / 36000.0f;
    if (need >= static_cast<float>(max_macroblocks)) {
        log.Debug("There is no resources for dual video: max MBS = %d, accept MBS = %d",
                  static_cast<int>(max_macroblocks), static_cast<int>(need));
        return false;
    }
    return true;
}

// Carries over only the limits whose flags are set, so the rest stay as PerformanceLimits creates
// them. The maximum resolution is a fallback, turned into a frame size only when neither direct
// limit is there.
endpoint::PerformanceLimits encoder_limits(const VideoEncoder::capabilities_t& caps) {
    endpoint::PerformanceLimits limits;
    if ((caps.flags & VideoEncoder::has_max_fs) != 0) {
        limits.maxFrameSize = caps.max_fs;
    }
    if ((caps.flags & VideoEncoder::has_max_mbps) != 0) {
        limits.maxMacroblockRate = caps.max_mbps;
    }
    if (!limits.maxFrameSize && !limits.maxMacroblockRate &&
        (caps.flags & VideoEncoder::has_max_resolution) != 0) {
        limits.maxFrameSize = Macroblocks(caps.max_resolution);
    }
    return limits;
}

// Follows the same rules as encoder_limits, but the decoder has its own flags and capability type,
// so a change to the fallback has to be made in both.
endpoint::PerformanceLimits decoder_limits(const VideoDecoder::capabilities_t& caps) {
    endpoint::PerformanceLimits limits;
    if ((caps.flags & VideoDecoder::has_max_fs) != 0) {
        limits.maxFrameSize = caps.max_fs;
    }
    if ((caps.flags & VideoDecoder::has_max_mbps) != 0) {
        limits.maxMacroblockRate = caps.max_mbps;
    }
    if (!limits.maxFrameSize && !limits.maxMacroblockRate &&
        (caps.flags & VideoDecoder::has_max_resolution) != 0) {
        limits.maxFrameSize = Macroblocks(caps.max_resolution);
    }
    return limits;
}

}  // namespace video_policy
