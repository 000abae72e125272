#pragma once

// The desktop handler's video resolution decisions as pure functions of their
// inputs: the main video's capture and transmit limits and the presentation's
// frame period, picture size and dual-video check. The handler gathers the
// inputs (session, camera, settings, capabilities) and applies the results.

#include <cstdint>
#include <memory>

#include <boost/logic/tribool.hpp>

#include "zor/endpoint/PerformanceInfo.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/VideoDecoder.h"
#include "zor/medialib/VideoEncoder.h"

namespace zor::log {
class Category;
}
namespace zor::medialib {
class BandwidthEstimator;
class CodecOption;
struct MSVideoSourceRequest;
}  // namespace zor::medialib

// What max_tx_resolution decides; all zero when no decision could be made.
struct MaximumTransmitResolution {
    zor::medialib::CaptureResolution transmit;
    zor::medialib::CaptureResolution capture;
    std::uint32_t bitrate = 0;     // bit/s
    std::uint32_t constraint = 0;  // TransmitResolutionConstraint bits

    bool is_empty() const { return *this == MaximumTransmitResolution{}; }
    friend bool operator==(const MaximumTransmitResolution&,
                           const MaximumTransmitResolution&) = default;
};

// What limited the transmit picture; reported in the call statistics.
enum TransmitResolutionConstraint : std::uint32_t {
    TX_CONSTRAINT_NONE = 0,
    TX_CONSTRAINT_CAMERA = 1,
    TX_CONSTRAINT_BANDWIDTH = 2,
    TX_CONSTRAINT_CODEC = 4,
    TX_CONSTRAINT_CPU_SPEED = 8,
    TX_CONSTRAINT_REMOTE_CAPABILITY = 16,
    TX_CONSTRAINT_MASK = 31,
};

// What limits the picture we can receive.
enum ReceiveResolutionConstraint : std::uint32_t {
    RX_CONSTRAINT_NONE = 0,
    RX_CONSTRAINT_BANDWIDTH = 1,
    RX_CONSTRAINT_CODEC = 2,
    RX_CONSTRAINT_CPU_SPEED = 4,
    RX_CONSTRAINT_MASK = 7,
};

// 2 for a class other than the two H.264 ones; 0 when the decoder states no
// limit; else 1 when the bandwidth (kbit/s) allows a lower level than the
// decoder, 4 when the decoder stays below level 6.2, 0 otherwise.
std::uint32_t GetRxResolutionConstraint(zor::medialib::PayloadClass cls,
                                        const zor::medialib::VideoDecoder::capabilities_t& caps,
                                        int bandwidth_kbps);

namespace video_policy {

// The two classes named "H264" (not the layered one).
bool is_h264_avc_class(zor::medialib::PayloadClass cls);
// Those two and the layered "X-H264UC".
bool is_h264_class(zor::medialib::PayloadClass cls);

// Portrait (or square) pictures keep their own shape; landscape ones are
// sent 16:9 when cropping is in force, else 4:3.
zor::medialib::AspectRatio use_video_aspect_ratio(
    bool crop_16x9, const zor::mediadescription::VideoResolution& size);
// Indeterminate for portrait (or square) pictures, else whether cropping is
// in force.
boost::tribool check_crop_video_16x9(bool crop_16x9,
                                     const zor::mediadescription::VideoResolution& size);

// The encoder share of the main video and of the presentation.
double video_cpu_share(unsigned cpu_cores, bool favor_primary_video);
double presentation_cpu_share(unsigned cpu_cores, bool favor_primary_video);

// Largest first by the larger side, then by the smaller one; a landscape mode
// before a portrait one of the same sides.
void sort_largest_first(zor::medialib::AvailableCaptureResolutions& modes);

// The pruning passes, then the sort; logs the range that is left.
void prune_camera_modes(zor::medialib::AvailableCaptureResolutions& modes,
                        zor::medialib::PayloadClass cls, bool crop_16x9, unsigned cpu_cores,
                        zor::log::Category& log);

// The answer without camera modes: a simulated 640x360 (cropping) or 640x480
// picture at 25 frames per second, constraint codec.
MaximumTransmitResolution simulated_video_resolution(zor::medialib::PayloadClass cls,
                                                     bool crop_16x9, zor::log::Category& log);

struct TransmitInputs {
    zor::medialib::Codec codec;
    bool crop_16x9 = false;  // in force: the user's wish and no legacy peer
    int layout_orientation = 0;
    zor::medialib::VideoEncoder::capabilities_t encoder_caps;  // main video
    unsigned cpu_cores = 1;
    // The call's estimator, or null.
    zor::medialib::BandwidthEstimator* estimator = nullptr;
    // The latest video source request, or null.
    const zor::medialib::MSVideoSourceRequest* request = nullptr;
};

// The decision over camera modes sorted largest first.
MaximumTransmitResolution max_tx_resolution(const TransmitInputs& in,
                                            const zor::medialib::AvailableCaptureResolutions& modes,
                                            double cpu_share, zor::log::Category& log);

// Highest rate of an X-ART frame-rate bitmask; 0 when no bit is set.
std::uint32_t vsr_max_frame_rate(std::uint32_t bitmask);

// Macroblocks per frame at 5 frames per second that a presentation bitrate
// (bit/s) carries under the H.264 bitrate model; at least 56, and 32400 above
// the model's range.
std::uint32_t bitrate_picture_macroblocks(std::uint32_t bitrate);

// The largest presentation picture in macroblocks: the presentation
// encoder's frame size (shared in dual video), the far end's max-fs and
// max-mbps at 5 frames per second, and the bitrate.
std::uint32_t get_maximum_picture_macroblocks(
    const zor::medialib::VideoEncoder::capabilities_t& presentation_caps,
    const std::shared_ptr<zor::medialib::CodecOption>& option, std::uint32_t bitrate,
    std::uint32_t mode, double presentation_share, zor::log::Category& log);

// Frame period (90 kHz ticks) of an H.264 presentation whose source has that
// size, given the allowed macroblocks and the base period.
unsigned presentation_ticks_per_frame(const zor::mediadescription::VideoResolution& source,
                                      const std::shared_ptr<zor::medialib::CodecOption>& option,
                                      std::uint32_t max_macroblocks, unsigned base_ticks,
                                      std::uint32_t mode, double presentation_share,
                                      zor::log::Category& log);

// Whether a source of that size fits the allowed macroblocks at 2.5 frames
// per second.
bool enough_macroblocks_for_dual_video(const zor::mediadescription::VideoResolution& source,
                                       const std::shared_ptr<zor::medialib::CodecOption>& option,
                                       std::uint32_t max_macroblocks, zor::log::Category& log);

// The capability records as the endpoint's video streams read them.
endpoint::PerformanceLimits encoder_limits(const zor::medialib::VideoEncoder::capabilities_t& caps);
endpoint::PerformanceLimits decoder_limits(const zor::medialib::VideoDecoder::capabilities_t& caps);

}  // namespace video_policy
