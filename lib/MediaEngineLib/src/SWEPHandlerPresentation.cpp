// The desktop handler's presentation sizing (capture frame period, largest
// picture, room for a second video stream) and the cached H.264 codec
// capabilities the endpoint's video streams announce.

#include <stdexcept>

#include "FilterGraphs/VideoChannel.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/MaximumTransmitResolution.h"
#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IEndpointCall.h"
#include "zor/endpoint/Session.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoCodecFactory.h"
#include "zor/medialib/VideoSourceInfo.h"

using zor::mediadescription::VideoResolution;
using zor::medialib::Codec;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_VIDEO;
using zor::medialib::MediaStreamType;

namespace {

// Both periods count ticks of the 90 kHz video clock: 90000 / 18000 gives 5 frames per second and
// 90000 / 6000 gives 15. A larger value therefore means fewer frames.
constexpr unsigned kOptimizedTicks = 18000;  // 5 frames per second
constexpr unsigned kSmoothTicks = 6000;      // 15 frames per second

// Asks the graph for its source info at each call, so the answer follows the picture being shared
// at that moment and not the size that was negotiated.
VideoResolution SourceSize(DesktopVideoIOGraph& graph) {
    zor::medialib::VideoSourceInfo info;
    graph.GetSourceInfo(info);
    return {info.width, info.height};
}

// Turns a missing graph into an exception, so callers can use the result without a null check.
// SetPresentationTicksPerFrame lets it escape to its caller, while IsEnoughResourcesForDualVideo
// catches it and answers no.
std::shared_ptr<DesktopVideoIOGraph> RequireGraph(const SWEPHandler::video_graph_container& graphs,
                                                  MediaStreamType kind) {
    auto graph = graphs.find(kind, 0);
    if (!graph) {
        throw std::out_of_range("stream item not found");
    }
    return graph;
}

}  // namespace

// Tells which stream carries the presentation. PresentationOverVideo settles it at once; in the
// other modes a zero clock rate on the second stream's transmit codec is taken as "no codec
// there", and the presentation falls back to the main video stream.
MediaStreamType SWEPHandler::presentation_stream_kind(const MediaSession& session,
                                                      DualVideoMode mode) {
    if (mode == PresentationOverVideo) {
        return MEDIA_STREAM_VIDEO;
    }
    const auto& presentation = session.video.at(MEDIA_STREAM_SECONDARY_VIDEO, 0);
    return presentation.transmit_codec.clock_rate != 0 ? MEDIA_STREAM_SECONDARY_VIDEO
                                                       : MEDIA_STREAM_VIDEO;
}

// Supplies the policy with the presentation encoder's capabilities and CPU share, even when the
// codec options passed in belong to the main stream. The capabilities are those last cached by
// getPerformanceInfo; the CPU share is worked out anew at each call.
std::uint32_t SWEPHandler::get_maximum_picture_macroblocks(
    const std::shared_ptr<zor::medialib::CodecOption>& option, std::uint32_t bitrate,
    DualVideoMode mode) const {
    return video_policy::get_maximum_picture_macroblocks(
        presentation_encoder_caps, option, bitrate, mode, GetPresentationCPUPercentage(), Log());
}

// A null session raises the same exception type and text as a missing graph, so a caller has one
// failure to handle.
void SWEPHandler::SetPresentationTicksPerFrame(const SessionPtr& session, DualVideoMode mode) {
    if (!session) {
        throw std::out_of_range("stream item not found");
    }
    SetPresentationTicksPerFrame(*session, mode);
}

// Codec and graph are both looked up with the one stream kind chosen first; looking them up by
// different kinds would pace one stream's pictures by the other's codec limits.
void SWEPHandler::SetPresentationTicksPerFrame(const MediaSession& session, DualVideoMode mode) {
    const MediaStreamType kind = presentation_stream_kind(session, mode);
    const Codec& codec = session.video.at(kind, 0).transmit_codec;
    const auto graph = RequireGraph(video_graphs, kind);
    // Optimizing for data sharing triples the base period, so the capture starts from a third of
    // the frames.
    const unsigned base = optimize_data_sharing ? kOptimizedTicks : kSmoothTicks;
    // The macroblock budget applies to the H.264 AVC class only. Any other codec gets the plain
    // base period, whatever the size of the source.
    if (!video_policy::is_h264_avc_class(codec.payload_class)) {
        graph->SetPresentationTicksPerFrame(base);
        return;
    }
    const VideoResolution source = SourceSize(*graph);
    // The budget is a picture size in 16x16 macroblocks, not pixels: 1920x1080 takes 120 x 68 =
    // 8160 of them, the last row being partly filled. The policy weighs the source against it when
    // it derives the final period from the base.
    const std::uint32_t allowed =
        get_maximum_picture_macroblocks(codec.options, codec.bitrate, mode);
    graph->SetPresentationTicksPerFrame(video_policy::presentation_ticks_per_frame(
        source, codec.options, allowed, base, mode, GetPresentationCPUPercentage(), Log()));
}

void SWEPHandler::SetMaximumPresentationPictureMBs(const SessionPtr& session, DualVideoMode mode) {
    if (!session) {
        throw std::out_of_range("stream item not found");
    }
    SetMaximumPresentationPictureMBs(*session, mode);
}

// The session's own presentation_over_video flag takes precedence over the mode when the stream is
// picked. The mode still matters afterwards, because it goes into the macroblock budget.
void SWEPHandler::SetMaximumPresentationPictureMBs(const MediaSession& session,
                                                   DualVideoMode mode) {
    const MediaStreamType kind = session.presentation_over_video
                                     ? MEDIA_STREAM_VIDEO
                                     : presentation_stream_kind(session, mode);
    const Codec& codec = session.video.at(kind, 0).transmit_codec;
    if (!video_policy::is_h264_avc_class(codec.payload_class)) {
        return;
    }
    // The cast gives null both when the stream has no channel and when its channel is of another
    // type. Either way there is nothing to limit, so it warns and returns without an exception.
    const auto channel =
        std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(GetMediaChannel(kind, 0));
    if (!channel) {
        Log().Warn("%s: no channel for stream type %d", "SetMaximumPresentationPictureMBs",
                   static_cast<int>(kind));
        return;
    }
    // The minimum is read only when the flag says the encoder reports one. Without the flag the
    // channel keeps the minimum it had.
    if ((presentation_encoder_caps.flags & zor::medialib::VideoEncoder::has_min_resolution) != 0) {
        channel->set_minimum_transmit_resolution(presentation_encoder_caps.min_resolution);
    }
    // This is the same budget SetPresentationTicksPerFrame uses for the frame period. Both calls
    // need the same mode, or picture size and frame rate would be planned against different
    // limits.
    channel->set_presentation_max_fs(
        get_maximum_picture_macroblocks(codec.options, codec.bitrate, mode));
}

// The estimate goes to the trace and nowhere else; no cached capability or limit changes here.
void SWEPHandler::on_video_codec_performance_estimated(bool encoder, bool presentation,
                                                       unsigned performance) {
    FlfTrace trace(Log(), "on_video_codec_performance_estimated", "%s %s performance %u mbps",
                   presentation ? "Presentation" : "MainVideo", encoder ? "encoder" : "decoder",
                   performance);
}

// Works in two steps: first choose the codec and macroblock budget that would apply to the
// presentation, then test the current source picture against them. Some cases are settled in the
// first step and skip the second. Without a call, an endpoint or a negotiated session the answer
// is no.
bool SWEPHandler::IsEnoughResourcesForDualVideo() const {
    FlfTrace trace(Log(), "IsEnoughResourcesForDualVideo");
    endpoint::IEndpointCall* call = GetCurrentCall();
    const endpoint::IEndpointBase* endpoint = GetEndpoint();
    if (call == nullptr || endpoint == nullptr) {
        return false;
    }
    const auto negotiated = call->getMediaSession();
    if (!negotiated) {
        return false;
    }
    try {
        // A temporary session is built from the negotiated one and the endpoint's current policy,
        // so the question changes nothing in the running call. The codec pointer below points into
        // this object and must not be used after the try block ends.
        const MediaSession fresh(endpoint->GetStreamSupportPolicy(), call->GetNetworkDispatcher(),
                                 *negotiated);
        const auto main_video = fresh.video.find(MEDIA_STREAM_VIDEO, 0);
        const auto presentation_transport = fresh.transport.find(MEDIA_STREAM_SECONDARY_VIDEO, 0);
        // A second stream counts only if main video exists, the call is not on local hold and the
        // second transport is really transmitting RTP.
        const bool second_stream = main_video && !fresh.local_hold && presentation_transport &&
                                   presentation_transport->transmit_rtp;

        const Codec* codec = nullptr;
        std::uint32_t allowed = 0;
        // Returns 1 for yes, 0 for no and -1 for "compare macroblocks". With -1 it has also set
        // codec and allowed, which the comparison at the end depends on.
        const auto by_presentation = [&](DualVideoMode mode) -> int {
            codec = &fresh.video.at(MEDIA_STREAM_SECONDARY_VIDEO, 0).transmit_codec;
            if (video_policy::is_h264_avc_class(codec->payload_class)) {
                allowed = get_maximum_picture_macroblocks(codec->options, codec->bitrate, mode);
                return -1;
            }
            // An undefined codec is logged and refused. Other codecs outside the AVC class have no
            // macroblock budget here, so they are accepted without looking at the source.
            if (codec->payload_class == zor::medialib::PayloadClass::NONE) {
                Log().Error(
                    "%s: Codec for presentation stream is undefined [outbound_codec.m_Codec == "
                    "%s] ",
                    "IsEnoughResourcesForDualVideo",
                    zor::medialib::get_encoding_name(zor::medialib::PayloadClass::NONE).c_str());
                return 0;
            }
            return 1;
        };
        int verdict = -1;
        if (!second_stream) {
            // The data bandwidth is asked for last, only once both peer conditions hold. A result
            // of 0 sends the decision to the branch below, which reckons with the presentation
            // inside the main stream.
            verdict = by_presentation(PresentationOnly);
        } else if (call->isTollanPresentationPeer() && call->IsTollanDualVideo() &&
                   negotiated->get_data_bandwidth(call->GetCurrentTransmitBandwidth() * 1000, true,
                                                  true) != 0) {
            verdict = by_presentation(DualVideo);
        } else {
            // Here the main stream's codec sets the budget. verdict is still -1, so an AVC codec
            // goes on to the comparison, while another codec returns yes directly.
            codec = &main_video->transmit_codec;
            if (!video_policy::is_h264_avc_class(codec->payload_class)) {
                return true;
            }
            allowed = get_maximum_picture_macroblocks(codec->options, codec->bitrate,
                                                      PresentationOverVideo);
        }
        if (verdict >= 0) {
            return verdict == 1;
        }
        // The source size comes from the second stream's graph even when the budget came from the
        // main codec. If that graph does not exist, RequireGraph throws and the answer is no.
        const auto graph = RequireGraph(video_graphs, MEDIA_STREAM_SECONDARY_VIDEO);
        return video_policy::enough_macroblocks_for_dual_video(SourceSize(*graph), codec->options,
                                                               allowed, Log());
    } catch (const std::out_of_range& e) {
        // The presentation managers ask outside any hook: a missing record or
        // graph answers no instead of escaping.
        Log().Error("%s: %s", "IsEnoughResourcesForDualVideo", e.what());
        return false;
    }
}

// Measures again only when nothing valid is cached or the hardware setting has changed since the
// last success. For example, capabilities measured with acceleration on are kept until the setting
// reads false. A setting that is absent reads as true.
void SWEPHandler::refresh_encoder_caps(const std::string& key, bool& valid, bool& accelerated,
                                       zor::medialib::VideoEncoder::quality_preset_t preset,
                                       zor::medialib::VideoEncoder::capabilities_t& caps,
                                       const char* failure) {
    const bool wanted = Settings().ReadBoolean(key, true);
    if (valid && accelerated == wanted) {
        return;
    }
    // Measuring into a local keeps a failed query from spoiling the cache: the old capabilities
    // and both flags stay, and because the flags still do not match, the next call tries again.
    zor::medialib::VideoEncoder::capabilities_t measured{};
    if (!query_encoder_capabilities(wanted, preset, measured)) {
        Log().Error("%s", failure);
        return;
    }
    caps = measured;
    valid = true;
    accelerated = wanted;
}

bool SWEPHandler::query_encoder_capabilities(bool accelerated,
                                             zor::medialib::VideoEncoder::quality_preset_t preset,
                                             zor::medialib::VideoEncoder::capabilities_t& caps) {
    return zor::medialib::get_video_encoder_capabilities(accelerated, zor::medialib::h264, preset,
                                                         caps);
}

bool SWEPHandler::query_decoder_capabilities(bool accelerated,
                                             zor::medialib::VideoDecoder::capabilities_t& caps) {
    return zor::medialib::get_video_decoder_capabilities(accelerated, zor::medialib::h264, caps);
}

// Brings the three capability caches up to date before handing out the shared object, whose limits
// are computed from them. If a query fails, the object is still returned and answers from the
// earlier values.
std::shared_ptr<endpoint::PerformanceInfo> SWEPHandler::getPerformanceInfo() {
    if (!performance_info) {
        Log().Error("unable to create performance info");
        return nullptr;
    }
    refresh_encoder_caps(settingkeys::ENABLE_MAIN_VIDEO_HARDWARE_ACCELERATED_ENCODING,
                         main_encoder_caps_valid, main_encoder_caps_accelerated,
                         zor::medialib::VideoEncoder::normal, main_encoder_caps,
                         "failed to get H.264 main video encoder capabilities");
    // The presentation encoder is measured with the high preset and the main one with normal, so
    // the two results are not interchangeable even when both settings agree.
    refresh_encoder_caps(settingkeys::ENABLE_PRESENTATION_HARDWARE_ACCELERATED_ENCODING,
                         presentation_encoder_caps_valid, presentation_encoder_caps_accelerated,
                         zor::medialib::VideoEncoder::high, presentation_encoder_caps,
                         "failed to get H.264 presentation video encoder capabilities");
    const bool decoding =
        Settings().ReadBoolean(settingkeys::ENABLE_HARDWARE_ACCELERATED_DECODING, true);
    // Same rule as refresh_encoder_caps: the cache and its flags change together, and only after a
    // successful query.
    if (!decoder_caps_valid || decoder_caps_accelerated != decoding) {
        zor::medialib::VideoDecoder::capabilities_t measured{};
        if (query_decoder_capabilities(decoding, measured)) {
            decoder_caps = measured;
            decoder_caps_valid = true;
            decoder_caps_accelerated = decoding;
        } else {
            Log().Error("%s", "failed to get H.264 video decoder capabilities");
        }
    }
    return performance_info;
}

// Reads the handler's cache at the time of the call, so an object handed out earlier reports newer
// limits after a refresh. Without a handler it returns default limits.
endpoint::PerformanceLimits SWEPHandler::performance_info_t::GetEncoderLimits(
    bool presentation) const {
    if (handler == nullptr) {
        return {};
    }
    return video_policy::encoder_limits(presentation ? handler->presentation_encoder_caps
                                                     : handler->main_encoder_caps);
}

endpoint::PerformanceLimits SWEPHandler::performance_info_t::GetDecoderLimits() const {
    if (handler == nullptr) {
        return {};
    }
    return video_policy::decoder_limits(handler->decoder_caps);
}
