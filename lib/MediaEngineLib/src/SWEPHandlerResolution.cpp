// The desktop handler's capture and transmit resolution policy: gathers the
// camera modes, the session's codec, the far end's request and the bandwidth
// estimate, lets the pure decision choose, and applies the result to the
// main-video channel and the camera graph.

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>

#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/MaximumTransmitResolution.h"
#include "MediaEngineLib/SWEPHandler.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IMediaControls.h"
#include "zor/base/CPUInfo.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/BandwidthEstimator.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/ZvMediaDevice.h"
#include "zor/medialib/bandwidth_estimator_holder.h"

using zor::mediadescription::VideoResolution;
using zor::medialib::AvailableCaptureResolutions;
using zor::medialib::CaptureResolution;
using zor::medialib::Codec;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_VIDEO;

namespace {

// Only the exact values 90 and 270 count as portrait. 180 is an upside-down landscape, and a
// quarter turn written as -90 would count as landscape too.
bool IsLayoutPortrait(int orientation) {
    return orientation == 90 || orientation == 270;
}

// The indeterminate test has to come first: in a condition an indeterminate tribool behaves like
// false, so the last line alone would print "false" for it.
const char* TriboolText(boost::tribool value) {
    if (boost::indeterminate(value)) {
        return "indeterminate";
    }
    return value ? "true" : "false";
}

std::shared_ptr<DesktopVideoIOGraph> RequireGraph(const SWEPHandler::video_graph_container& graphs,
                                                  zor::medialib::MediaStreamType kind) {
    auto graph = graphs.find(kind, 0);
    if (!graph) {
        throw std::out_of_range("stream item not found");
    }
    return graph;
}

// The selected camera when it is one that lists its modes.
std::shared_ptr<ZvVideoDevice> SelectedCamera(
    const std::map<KDDeviceType, std::shared_ptr<ZvDevice>>& devices) {
    const auto it = devices.find(KDDeviceType_VideoCapture);
    // A null result covers three cases alike: no video capture entry, an empty entry, and a device
    // that is not a ZvVideoDevice.
    return it != devices.end() ? std::dynamic_pointer_cast<ZvVideoDevice>(it->second) : nullptr;
}

}  // namespace

// The setting holds only for peers that are not legacy. It is worked out at each call, so the crop
// decision follows a change of peer without any cached state to refresh.
bool SWEPHandler::crop_16x9_in_force() const {
    return crop_video_16x9 && !IsPeerLegacy();
}

unsigned SWEPHandler::cpu_core_count() const {
    try {
        return CPUInfo::GetNumberOfCPUCores();
    } catch (const std::exception& e) {
        // Unknown counts as one core: the shares then stay on the safe side.
        Log().Error("%s", e.what());
        return 1;
    }
}

// The codec has no influence on the answer. This overload gives a plain yes or no; the ones that
// take a size may also answer indeterminate, which callers hand on to the graph unchanged.
bool SWEPHandler::check_crop_video_16x9(const Codec& /*codec*/) const {
    return crop_16x9_in_force();
}

boost::tribool SWEPHandler::check_crop_video_16x9(const VideoResolution& size) const {
    return video_policy::check_crop_video_16x9(crop_16x9_in_force(), size);
}

boost::tribool SWEPHandler::check_crop_video_16x9(const Codec& /*codec*/,
                                                  const VideoResolution& size) const {
    return video_policy::check_crop_video_16x9(crop_16x9_in_force(), size);
}

// Without an endpoint the primary video is taken as favored. GetPresentationCPUPercentage makes
// the same assumption, and the two must agree because both shares describe one processor.
double SWEPHandler::GetVideoCPUPercentage() const {
    const endpoint::IEndpointBase* endpoint = GetEndpoint();
    return video_policy::video_cpu_share(cpu_core_count(),
                                         endpoint == nullptr || endpoint->getFavorPrimaryVideo());
}

double SWEPHandler::GetPresentationCPUPercentage() const {
    const endpoint::IEndpointBase* endpoint = GetEndpoint();
    return video_policy::presentation_cpu_share(
        cpu_core_count(), endpoint == nullptr || endpoint->getFavorPrimaryVideo());
}

// Appends to the caller's list and does not replace it, which lets GetMaximumTransmitResolution
// put the H.264 modes in first.
void SWEPHandler::GetVideoCaptureResolutions(AvailableCaptureResolutions& modes) {
    FlfTrace trace(Log(), "GetVideoCaptureResolutions");
    if (const auto camera = SelectedCamera(devices)) {
        // The camera's call clears its argument; the list may already hold
        // the camera's H.264 modes.
        AvailableCaptureResolutions own;
        camera->GetVideoCaptureResolutions(own);
        modes.insert(modes.end(), own.begin(), own.end());
    }
    // The swap runs over the whole list, including modes the caller had put in: 1280x720 becomes
    // 720x1280. Calling this twice on one list in portrait would turn the earlier entries back to
    // landscape.
    if (IsLayoutPortrait(layout_orientation)) {
        for (auto& mode : modes) {
            std::swap(mode.width, mode.height);
        }
    }
}

void SWEPHandler::set_capture_resolution(const std::shared_ptr<DesktopVideoIOGraph>& graph,
                                         const CaptureResolution& resolution) {
    graph->SetCaptureResolution(resolution);
}

// Packs the handler's state into plain inputs so that the policy can decide without knowing the
// handler. It applies nothing; the callers do that with the result.
MaximumTransmitResolution SWEPHandler::max_tx_resolution(
    const Codec& codec, const AvailableCaptureResolutions& modes, double cpu_share,
    const std::shared_ptr<const VSRVideoState>& request) {
    video_policy::TransmitInputs in;
    in.codec = codec;
    in.crop_16x9 = crop_16x9_in_force();
    in.layout_orientation = layout_orientation;
    in.encoder_caps = main_encoder_caps;
    in.cpu_cores = cpu_core_count();
    // The inputs carry a raw pointer, so this local shared pointer keeps the estimator alive until
    // the policy returns. With no holder the policy gets a null estimator.
    std::shared_ptr<zor::medialib::BandwidthEstimator> estimator;
    if (const auto& holder = GetBandwidthEstimatorHolder()) {
        estimator = holder->get_bandwidth_estimator();
    }
    in.estimator = estimator.get();
    // Borrowed from the caller's shared pointer for the length of the call. Null means that the
    // far end has made no request.
    in.request = request ? &request->request : nullptr;
    return video_policy::max_tx_resolution(in, modes, cpu_share, Log());
}

// Only decides and leaves channel and graph alone. ChooseCaptureResolution and
// process_video_source_request both go through here, so a new limit on the decision takes effect
// in both.
MaximumTransmitResolution SWEPHandler::GetMaximumTransmitResolution(
    const MediaSession& session, DualVideoMode mode,
    const std::shared_ptr<const VSRVideoState>& request) {
    FlfTrace trace(Log(), "GetMaximumTransmitResolution", "mode %u", static_cast<unsigned>(mode));
    const Codec& codec = session.video.at(MEDIA_STREAM_VIDEO, 0).transmit_codec;

    AvailableCaptureResolutions modes;
    const auto camera = SelectedCamera(devices);
    // The camera's H.264 modes are offered only for an H.264 codec with hardware H.264 enabled.
    // They have to be in the list before the next step, which also turns the modes for a portrait
    // layout.
    if (camera && video_policy::is_h264_class(codec.payload_class)) {
        const auto controls = GetMediaControls();
        if (controls && controls->GetHardwareAcceleratedH264Enabled()) {
            camera->GetH264CaptureResolutions(modes);
        }
    }
    GetVideoCaptureResolutions(modes);

    const unsigned cores = cpu_core_count();
    // Only dual video on a single core works with a reduced share. Dual video on four cores, or
    // main video alone on one, is decided with 1.0.
    const double share = mode == DualVideo && cores <= 1 ? GetVideoCPUPercentage() : 1.0;
    // Tested before pruning, so the simulated resolution stands for "no modes offered" and not for
    // "no mode suited the codec".
    if (modes.empty()) {
        return video_policy::simulated_video_resolution(codec.payload_class, crop_16x9_in_force(),
                                                        Log());
    }
    video_policy::prune_camera_modes(modes, codec.payload_class, crop_16x9_in_force(), cores,
                                     Log());
    return max_tx_resolution(codec, modes, share, request);
}

void SWEPHandler::ChooseCaptureResolution(const SessionPtr& session, DualVideoMode mode) {
    if (!session) {
        throw std::out_of_range("stream item not found");
    }
    ChooseCaptureResolution(*session, mode);
}

// Takes the decision, lets the media controls override parts of it, then applies it to the channel
// and the camera graph. The channel is checked first, so without one not even the stored
// constraint changes.
void SWEPHandler::ChooseCaptureResolution(const MediaSession& session, DualVideoMode mode) {
    FlfTrace trace(Log(), "ChooseCaptureResolution", "mode %u", static_cast<unsigned>(mode));
    const Codec& codec = session.video.at(MEDIA_STREAM_VIDEO, 0).transmit_codec;
    const auto channel = std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
        GetMediaChannel(MEDIA_STREAM_VIDEO, 0));
    if (!channel) {
        Log().Warn("%s: no video channel", "ChooseCaptureResolution");
        return;
    }
    const auto controls = GetMediaControls();

    MaximumTransmitResolution d = GetMaximumTransmitResolution(session, mode, GetVsrState());
    // A decision without a transmit rate takes over the capture rate. This happens before the
    // overrides, so a forced frame rate changes only the capture: with capture 30, transmit 0 and
    // a forced 15, the camera runs at 15 and the transmit limit is 30.
    if (d.transmit.frame_rate == 0 && d.capture.frame_rate != 0) {
        d.transmit.frame_rate = d.capture.frame_rate;
    }
    // Kept for the call statistics, which report it as transmitResolutionConstraint. It is stored
    // even when the decision turns out empty.
    transmit_resolution_constraint = d.constraint;
    if (d.is_empty()) {
        // No policy for the codec: the channel keeps its limits rather than
        // being held to 0x0 at 0 frames per second.
        Log().Warn("%s: no resolution decision, transmit limits left as they are",
                   "ChooseCaptureResolution");
        return;
    }
    // The overrides come after the empty check, so a forced size cannot stand in for a missing
    // decision. Each one applies only if its getter returns true.
    if (controls) {
        VideoResolution size;
        if (controls->GetForcedCaptureFrameSize(size)) {
            Log().Debug("applying forced capture frame size %ux%u", size.width, size.height);
            d.capture.width = size.width;
            d.capture.height = size.height;
        }
        std::uint32_t fps = 0;
        if (controls->GetForcedFrameRate(fps)) {
            Log().Debug("applying forced frame rate %u", fps);
            d.capture.frame_rate = fps;
        }
        if (controls->GetForcedTransmitFrameSize(size)) {
            Log().Debug("applying forced transmit frame size %ux%u", size.width, size.height);
            d.transmit.width = size.width;
            d.transmit.height = size.height;
        }
    }

    // Where the main stream carries the presentation or only a presentation is sent, the
    // presentation encoder's minimum applies, not the main encoder's.
    const auto& caps = mode == PresentationOverVideo || mode == PresentationOnly
                           ? presentation_encoder_caps
                           : main_encoder_caps;
    if ((caps.flags & zor::medialib::VideoEncoder::has_min_resolution) != 0) {
        channel->set_minimum_transmit_resolution(caps.min_resolution);
    }
    channel->set_maximum_transmit_resolution(d.transmit.size());
    // Asks for one and a half times the rate the capture size needs, but no more than the codec's
    // negotiated rate. If the size needs 1000000, the target is 1500000; with a codec rate of
    // 1200000 it becomes 1200000. Presentation over video leaves the channel's rate alone.
    if (mode != PresentationOverVideo) {
        const double needed =
            1.5 * zor::medialib::codec_resolution_bitrate(codec.payload_class, d.capture);
        const std::uint32_t wanted =
            needed >= codec.bitrate ? codec.bitrate : static_cast<std::uint32_t>(needed);
        channel->SetNegotiatedBitRate(wanted);
    }
    const FilterGraphs::RTPGraph* rtp = channel->GetRTPGraph();
    // The camera graph is touched only when the channel's RTP graph carries main video. The
    // channel limits are already set by then, so a missing graph throws with the decision half
    // applied.
    if (rtp != nullptr && rtp->stream_type() == MEDIA_STREAM_VIDEO) {
        const auto graph = RequireGraph(video_graphs, MEDIA_STREAM_VIDEO);
        set_capture_resolution(graph, d.capture);
        // The crop follows the transmit size, including a forced one, and not the capture size.
        graph->SetCropTo16X9(check_crop_video_16x9(d.transmit.size()));
    }
    channel->SetMaximumFrameRate(d.transmit.frame_rate);
}

// Decides again during a call and returns true only if new limits were applied. Unlike
// ChooseCaptureResolution it leaves the capture resolution as it is and does not consult the
// forced sizes.
bool SWEPHandler::process_video_source_request(
    const std::shared_ptr<const VSRVideoState>& request) {
    FlfTrace trace(Log(), "process_video_source_request");
    const auto& session = GetMediaSession();
    if (!session || session->local_hold) {
        return false;
    }
    const auto video_transport = session->transport.find(MEDIA_STREAM_VIDEO, 0);
    if (!video_transport || !video_transport->transmit_rtp) {
        return false;
    }
    const auto presentation = session->transport.find(MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // A second stream that really transmits makes this dual video, which on a single core lowers
    // the CPU share used in the decision.
    const DualVideoMode mode =
        presentation && presentation->transmit_rtp ? DualVideo : MainVideoOnly;
    const auto channel = std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
        GetMediaChannel(MEDIA_STREAM_VIDEO, 0));
    if (!channel) {
        return false;
    }
    const MaximumTransmitResolution d = GetMaximumTransmitResolution(*session, mode, request);
    // Read before the new limit is set, because the log line below shows old and new side by side.
    const VideoResolution old = channel->GetCodecGraph().get_maximum_transmit_resolution();
    session->video.at(MEDIA_STREAM_VIDEO, 0);
    if (d.is_empty()) {
        return false;
    }
    const boost::tribool use16x9 = check_crop_video_16x9(d.transmit.size());
    Log().Debug("Changing maximum transmit resolution %dx%d to %dx%d, use16x9 = %s",
                static_cast<int>(old.width), static_cast<int>(old.height),
                static_cast<int>(d.transmit.width), static_cast<int>(d.transmit.height),
                TriboolText(use16x9));
    channel->set_maximum_transmit_resolution(d.transmit.size());
    // Stored only once there is a decision, so a request that leads to none leaves the reported
    // constraint untouched.
    transmit_resolution_constraint = d.constraint;
    RequireGraph(video_graphs, MEDIA_STREAM_VIDEO)->SetCropTo16X9(use16x9);
    channel->SetMaximumFrameRate(d.transmit.frame_rate);
    channel->set_current_bitrate(d.bitrate, false);
    return true;
}

// After the base handler has dealt with the new rate, the last stored request is decided again,
// since the bandwidth may now allow a larger or smaller picture. The result is ignored: when
// nothing could be applied, the old limits stay.
void SWEPHandler::forwardOnVideoBitrate(std::uint32_t bitrate) {
    FlfTrace trace(Log(), "forwardOnVideoBitrate", "%u", bitrate);
    HardwareHandler::forwardOnVideoBitrate(bitrate);
    process_video_source_request(GetVsrState());
}
