// Channel hooks, media cleanup and recording of the desktop handler: which
// device graph each channel gets, when the camera runs (through the capture
// users), how the recorder is tapped into the graphs.

#include "MediaEngineLib/SWEPHandler.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/TextChannel.h"
#include "FilterGraphs/VideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopFECCIOGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/ProfilerReportFile.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "MediaEngineLib/XArtSourceEntry.h"
#include "endpoint/DesktopTextManager.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IEndpointCall.h"
#include "endpoint/IMediaControls.h"
#include "endpoint/TextHistorySettings.h"
#include "endpoint/desktop_text_service.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/SequenceGuard.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/MSVideoSourceInfo.h"
#include "zor/medialib/MediaUtils.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/sip/SdpMediaChannel.h"

namespace ml = zor::medialib;
using FilterGraphs::AudioChannel;
using FilterGraphs::FECCChannel;
using FilterGraphs::PresentationChannel;
using FilterGraphs::TextChannel;
using FilterGraphs::VideoChannel;

namespace {

const char* Side(bool rx) {
    return rx ? "rx" : "tx";
}

// Used by on_channel_started to decide whether the camera's hardware encoder may serve the stream:
// the negotiated codec has to be one of these three H264 classes, or acceleration is switched off.
bool IsH264Class(ml::PayloadClass cls) {
    return cls == ml::PayloadClass::H264 || cls == ml::PayloadClass::H264_SVC ||
           cls == ml::PayloadClass::H264UC;
}

// The session sends main video: it has the main-video data, is not held and
// its main-video transport entry transmits.
bool SendsMainVideo(const HardwareHandler::MediaSession& session) {
    // Local hold is tested first and wins over a transport that is still marked as transmitting,
    // so a held session counts as not sending.
    if (session.local_hold || !session.video.find(ml::MEDIA_STREAM_VIDEO, 0)) {
        return false;
    }
    const auto transport = session.transport.find(ml::MEDIA_STREAM_VIDEO, 0);
    // A session without a main-video transport entry yields false here rather than a null access.
    return transport && transport->transmit_rtp;
}

// The profiler's totals to the debug log and, into the configured folder,
// the private CSV report.
void DumpProfiler(ml::Profiler& profiler, zor::log::Category& log,
                  const zor::base::SettingsIO& settings) {
    // Switched off before the totals are read and left off on return. on_media_cleanup turns it on
    // again once the call's graphs are gone, so whoever else calls this has to do the same.
    profiler.SetEnabled(false);
    const std::string totals = ml::GetFormattedJobTotals(profiler);
    log.Debug("Dumping profiling statistics");
    log.LogText(zor::log::Priority::Debug, totals);
    const std::string path = ml::ProfilerReportPath(
        settings.ReadString(settingkeys::PROFILER_PATH, ""), ml::GetTimestamp());
    // The file is optional: an empty path or an empty report writes nothing. A failed write ends
    // in the log and is not passed on, so media cleanup carries on regardless.
    if (!path.empty()) {
        const std::string csv = ml::GetCSVFormattedJobTotals(profiler);
        if (!csv.empty()) {
            const std::string error = WriteProfilerReportFile(path, csv);
            if (!error.empty()) {
                log.Error("profiler report %s not written: %s", path.c_str(), error.c_str());
            }
        }
    }
}

}  // namespace

// For steps that cannot go on without the main graph; the reference leaves callers nothing to
// test. Paths that may run before a graph exists, such as release_capture, use find and check for
// null instead.
DesktopVideoIOGraph& SWEPHandler::require_main_video_graph() const {
    return video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0);
}

DesktopVideoIOGraph& SWEPHandler::require_presentation_graph() const {
    return video_graphs.at(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
}

// Registers a user of the main camera and starts the camera for the first one. With no users,
// SendingVideo takes the count from 0 to 1 and capture starts; PresentationOverVideo then makes it
// 2 and the running camera is left alone. False means the counter refused the user and nothing was
// started.
bool SWEPHandler::acquire_capture(const CaptureCounter::User& user) {
    ZOR_DCHECK_SEQUENCE(sequence);
    if (!capture_counter->Acquire(user)) {
        return false;
    }
    // Read after Acquire, so 1 means this user is the first. Without the early return above, a
    // refused request could find a count of 1 that belongs to someone else and start a running
    // camera again.
    if (get_capture_count() == 1) {
        Log().Trace("start video capture");
        require_main_video_graph().StartCapture();
    }
    return true;
}

// The counterpart of acquire_capture: the camera stops when the last user leaves. From two users,
// the first release gives 1 and capture goes on, the second gives 0 and stops it. A refused
// release changes nothing, which lets on_deinit_channel release users that on_channel_stopped may
// already have released.
bool SWEPHandler::release_capture(const CaptureCounter::User& user) {
    ZOR_DCHECK_SEQUENCE(sequence);
    if (!capture_counter->Release(user)) {
        return false;
    }
    if (get_capture_count() == 0) {
        Log().Trace("stop capture");
        // Looked up with find because channel cleanup also releases users after a media
        // initialisation that failed before the graph was made.
        if (auto graph = video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0)) {
            graph->StopCapture();
        }
    }
    return true;
}

// Points one side of the channel's codec graph at the shared forwarder, or clears it with null.
// The channel hooks pass !rx as encoder, since the sending side encodes, and pair each
// registration on start with a removal on stop.
void SWEPHandler::register_codec_performance(FilterGraphs::VideoChannel& channel, bool encoder,
                                             bool on) {
    channel.GetCodecGraph().set_video_codec_performance_listener(
        encoder, on ? &codec_performance_forwarder : nullptr);
}

KDTError SWEPHandler::on_pre_mediainit() {
    FlfTrace trace(Log(), "on_pre_mediainit");
    // Media threads add to the pending errors.
    pending_media_errors_lock.Wait();
    // Errors left from an earlier media session must not be reported against the one being
    // initialised.
    pending_media_errors.clear();
    pending_media_errors_lock.Unlock();
    // A paused recorder is left as it is, so a recording on pause is not reset when media is
    // initialised again.
    if (recorder && !recorder->is_paused()) {
        recorder->reset();
    }
    return HardwareHandler::on_pre_mediainit();
}

KDTError SWEPHandler::on_init_channel(const std::shared_ptr<AudioChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "audio");
    // One audio graph per call: a second audio channel keeps it.
    if (audio_graph) {
        return KDTError::OK;
    }
    // The base class goes first and the graph is made only if it succeeds. After a failure
    // audio_graph is still empty, so a later attempt runs the whole set-up instead of taking the
    // early return above.
    const KDTError r = HardwareHandler::on_init_channel(channel);
    if (!r.IsOK()) {
        return r;
    }
    audio_graph = std::make_shared<DesktopAudioIOGraph>(GetAudioLevelFilter());
    // The graph is the mute's truth once it exists: it starts as asked, not
    // open until the channel starts.
    audio_graph->mute_capturer(audio_input_muted);
    audio_graph->UseSettingsIO(&Settings());
    audio_graph->SetErrorListener(AsErrorListener());
    channel->SetAudioIOGraph(audio_graph);
    SetAudioSettings(audio_settings);
    // Audio is tapped for the recorder once, when the graph is made, and released in
    // on_deinit_channel. The video graphs are tapped per direction as their channels start and
    // stop.
    if (recorder) {
        audio_graph->connect_with(*recorder);
    }
    return KDTError::OK;
}

KDTError SWEPHandler::on_init_channel(const std::shared_ptr<VideoChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "video");
    // A channel that already carries a graph has been through this set-up, so repeating the call
    // is a no-op that reports success.
    if (channel->GetVideoIOGraph()) {
        return KDTError::OK;
    }
    const KDTError r = HardwareHandler::on_init_channel(channel);
    if (!r.IsOK()) {
        return r;
    }
    // The main graph is looked up, not created: it has to be in video_graphs before a video
    // channel is initialised. This differs from the presentation graph, which is made per call.
    auto graph = video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0);
    if (!graph) {
        throw std::out_of_range("stream item not found");
    }
    graph->UseSettingsIO(&Settings());
    channel->SetVideoIOGraph(graph);
    // Acceleration goes off before the channel is muted. This is only the starting state:
    // on_channel_started decides on acceleration afresh when sending begins.
    if (start_calls_with_video_mute) {
        if (graph->IsAcceleratedH264EncodingEnabled()) {
            Log().Debug(
                "%s: video mute requested, and accelerated H264 encoding enabled - disable it",
                "on_init_channel");
            graph->EnableAcceleratedH264Encoding(false);
        }
        channel->SetMute(true);
    }
    return KDTError::OK;
}

KDTError SWEPHandler::on_init_channel(const std::shared_ptr<PresentationChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "presentation");
    if (channel->GetVideoIOGraph()) {
        return KDTError::OK;
    }
    const KDTError r = HardwareHandler::on_init_channel(channel);
    if (!r.IsOK()) {
        return r;
    }
    DesktopVideoIOGraph::Platform platform;
    platform.ui = ui_executor;
    auto graph = std::make_shared<DesktopVideoIOGraph>(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0, nullptr,
                                                       platform);
    graph->UseSettingsIO(&Settings());
    // The device may not have been chosen yet when the channel is initialised; the graph is then
    // made without one.
    if (presentation_capture_device) {
        graph->SetVideoCapDevice(presentation_capture_device);
    }
    // A tri-state value: neither a request to crop nor a request not to.
    graph->SetCropTo16X9(boost::indeterminate);
    graph->SetErrorListener(AsErrorListener());
    channel->SetVideoIOGraph(graph);
    // Stored last, after set-up is complete. From here require_presentation_graph can find it,
    // until drop_call_graphs clears the entry.
    video_graphs.set(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0, graph);
    return KDTError::OK;
}

KDTError SWEPHandler::on_init_channel(const std::shared_ptr<FECCChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "fecc");
    // Made before the base class runs and kept even if that fails, so a retry reuses the graph and
    // its device list. The channel is handed the graph only on success.
    if (!fecc_graph) {
        fecc_graph = std::make_shared<DesktopFECCIOGraph>(Settings());
        SetAvailableFECCDevices();
    }
    const KDTError r = HardwareHandler::on_init_channel(channel);
    if (r.IsOK()) {
        channel->SetFECCIOGraph(fecc_graph);
    }
    return r;
}

KDTError SWEPHandler::on_init_channel(const std::shared_ptr<TextChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "text");
    const KDTError r = HardwareHandler::on_init_channel(channel);
    if (!r.IsOK()) {
        return r;
    }
    // A channel initialised again lets the earlier service go first.
    if (text_manager) {
        text_manager->disconnect_from(text_service);
        text_manager.reset();
    }
    // The old service must let go of the channel before a new one attaches, or two services would
    // be bound to the same channel.
    if (text_service) {
        text_service->detach(channel);
    }
    text_service = std::make_shared<endpoint::desktop_text_service>();
    text_service->attach(channel);
    // Without a current call, or with a text manager of another type, text_manager stays empty
    // while the service still runs. on_deinit_channel therefore tests the two separately.
    if (endpoint::IEndpointCall* call = GetCurrentCall()) {
        auto manager =
            std::dynamic_pointer_cast<endpoint::DesktopTextManager>(call->GetTextManager());
        if (manager) {
            text_manager = std::move(manager);
            text_manager->connect_with(text_service);
        }
    }
    return KDTError::OK;
}

int SWEPHandler::on_start_channel(bool rx, const std::shared_ptr<AudioChannel>& channel,
                                  const SessionPtr& session) {
    FlfTrace trace(Log(), "on_start_channel", "audio %s", Side(rx));
    const int r = HardwareHandler::on_start_channel(rx, channel, session);
    // A base class failure is returned unchanged. A missing graph is no failure: r is 0 at that
    // point and the channel counts as started.
    if (r != 0 || !audio_graph) {
        return r;
    }
    if (!rx) {
        audio_graph->ConfigureCaptureForCodec(session->audio.transmit_codec);
        SetAudioInputVolume();
    }
    // Both mutes are applied again whichever direction starts, so the graph agrees with the
    // handler's stored flags even if they were changed before the channel ran.
    audio_graph->mute_capturer(audio_input_muted);
    audio_graph->mute_renderer(audio_output_muted);
    return 0;
}

// Tells the RTP graph how many macroblocks per second the local decoder can handle, measured at 30
// frames per second. As an example, 1280x720 is 80 x 45 = 3600 macroblocks a frame, so 30 frames a
// second need 108000. If the capability query fails, the source info is left unset and the channel
// starts all the same.
void SWEPHandler::announce_decoder_capacity(VideoChannel& channel) {
    std::uint32_t mbps = 0;
    if (!ml::get_video_decoder_max_mbps(decoder_caps, ml::video_frame_rate_t{30, 1}, mbps)) {
        Log().Error("failed to get video decoder capabilities, x-art will not be sent");
        return;
    }
    ml::MSVideoSourceInfo info;
    info.macroblock_processing_rate = static_cast<double>(mbps);
    channel.GetRTPGraph()->set_video_source_info(info);
}

// Rebuilds the X-ART request for the codec being sent. The entry takes its size and frame rate
// from the codec's resolution policy; a codec without a policy, or a handler without VSR state,
// leaves everything untouched.
void SWEPHandler::describe_xart_source(const MediaSession::VideoData& data) {
    // 16:9 needs both the crop setting and a peer that is not legacy; otherwise 4:3 is used. The
    // same flag goes to the policy, the entry and the aspect bits, which must agree with each
    // other.
    const bool wide = crop_video_16x9 && !IsPeerLegacy();
    const ml::Codec& codec = data.transmit_codec;
    auto policy = ml::codec_resolution_policy(
        codec.payload_class, codec.options, wide ? ml::AspectRatio::R16_9 : ml::AspectRatio::R4_3);
    if (!policy) {
        return;
    }
    const ml::CaptureResolution initial = policy->initial_resolution();
    const auto& state = GetVsrState();
    if (!state) {
        return;
    }
    // The state outlives a single start, so it is cleared before the entry is added. Otherwise a
    // second start with another codec would leave the earlier codec's entry in the request beside
    // the new one.
    state->started = false;
    state->request.reset();
    const auto entry = xart::MakeEntry(codec.payload_type, codec.payload_class, initial.width,
                                       initial.height, initial.frame_rate, wide);
    Log().Debug("Setting X-ART for PT %u: %ux%u@%u, br %u", unsigned{codec.payload_type},
                unsigned{entry.max_width}, unsigned{entry.max_height}, unsigned{initial.frame_rate},
                unsigned{entry.min_bitrate});
    state->request.entries.push_back(entry);
    xart::SetAspectBits(state->request, wide);
}

int SWEPHandler::on_start_channel(bool rx, const std::shared_ptr<VideoChannel>& channel,
                                  const SessionPtr& session) {
    FlfTrace trace(Log(), "on_start_channel", "video %s", Side(rx));
    const int r = HardwareHandler::on_start_channel(rx, channel, session);
    if (r != 0) {
        return r;
    }
    DesktopVideoIOGraph& graph = require_main_video_graph();
    if (rx) {
        // True selects the received side of the graph. The sent side of the main video is tapped
        // when a presentation channel starts, not here.
        if (recorder) {
            graph.connect_with(*recorder, true);
        }
        announce_decoder_capacity(*channel);
    } else {
        const MediaSession::VideoData data = session->video.at(ml::MEDIA_STREAM_VIDEO, 0);
        graph.SetBitRate(data.transmit_codec.bitrate);
        // The request is prepared only if the negotiated RTCP feedback includes ART; without it
        // the peer did not agree to such messages.
        if (zor::sip::SdpMediaChannel::is_art_enabled(data.rtcp_feedback)) {
            describe_xart_source(data);
        }
        ChooseCaptureResolution(session, GetDualVideoMode());
        // With acceleration the camera itself encodes, so a camera that is already running is
        // restarted after the bit rate and resolution were set. The graph is called directly, past
        // acquire_capture and release_capture: the user count stays as it was and no user loses
        // its hold.
        if (graph.IsAcceleratedH264EncodingEnabled() && graph.IsCaptureStarted()) {
            Log().Trace("restarting capture");
            graph.StopCapture();
            graph.StartCapture();
        }
    }
    register_codec_performance(*channel, !rx, true);
    return 0;
}

int SWEPHandler::on_start_channel(bool rx, const std::shared_ptr<PresentationChannel>& channel,
                                  const SessionPtr& session) {
    FlfTrace trace(Log(), "on_start_channel", "presentation %s", Side(rx));
    const int r = HardwareHandler::on_start_channel(rx, channel, session);
    if (r != 0) {
        return r;
    }
    DesktopVideoIOGraph& graph = require_presentation_graph();
    // The recorder taps the presentation in the direction that starts, and the main video on its
    // sent side. on_channel_stopped undoes both taps.
    if (recorder) {
        graph.connect_with(*recorder, rx);
        if (auto main = video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0)) {
            main->connect_with(*recorder, false);
        }
    }
    if (rx) {
        // A stored value of 3 leaves the graph's renderer preference alone; other values are cast
        // to the enum and passed on.
        if (video_renderer != 3) {
            graph.SetPreferredVideoRenderer(static_cast<VidRendererEnum>(video_renderer));
        }
    } else {
        // A presentation starting beside the main video can change what the camera should deliver,
        // so its resolution is chosen again, but only while main video is really being sent.
        if (SendsMainVideo(*session)) {
            ChooseCaptureResolution(session, GetDualVideoMode());
        }
        SetPresentationTicksPerFrame(session, GetDualVideoMode());
        OptimizeDataSharing();
    }
    register_codec_performance(*channel, !rx, true);
    return 0;
}

int SWEPHandler::on_start_presentation_over_video(const std::shared_ptr<VideoChannel>& channel,
                                                  const SessionPtr& session) {
    FlfTrace trace(Log(), "on_start_presentation_over_video");
    // Used when the presentation travels in the main video channel: the main graph gets the
    // presentation device as its second source. This comes before the base class, so a device that
    // cannot be set ends the start early, with the media error returned as an int.
    const ml::Error e =
        require_main_video_graph().SetAltVideoCapDevice(presentation_capture_device);
    if (e != ml::Error::Success) {
        return static_cast<int>(e);
    }
    const int r = HardwareHandler::on_start_presentation_over_video(channel, session);
    if (r == 0) {
        // Encoder side only, because a presentation over video is something this end sends.
        register_codec_performance(*channel, true, true);
    }
    return r;
}

int SWEPHandler::on_start_channel(bool rx, const std::shared_ptr<FECCChannel>& channel,
                                  const SessionPtr& session) {
    FlfTrace trace(Log(), "on_start_channel", "fecc %s", Side(rx));
    const int r = HardwareHandler::on_start_channel(rx, channel, session);
    if (r != 0 || !fecc_graph) {
        return r;
    }
    // The two directions do different work: receiving subscribes the listener for camera control
    // state, if there is one, and sending enables control on the graph.
    if (rx) {
        if (auto* subscriber = GetFECCStateSubscriber()) {
            fecc_graph->SubscribeFECCListener(*subscriber);
        }
    } else {
        fecc_graph->EnableFECC();
    }
    return 0;
}

int SWEPHandler::on_channel_started(bool rx, const std::shared_ptr<VideoChannel>& channel,
                                    const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_started", "video %s", Side(rx));
    if (!rx) {
        DesktopVideoIOGraph& graph = require_main_video_graph();
        const ml::PayloadClass cls =
            session->video.at(ml::MEDIA_STREAM_VIDEO, 0).transmit_codec.payload_class;
        auto controls = GetMediaControls();
        // Four things must hold: media controls exist, they allow hardware H264, the codec is of
        // an H264 class and the device supports it. The result is set before acquire_capture,
        // since that call may start the camera, which has to know its encoding mode by then.
        const bool accelerated = controls && controls->GetHardwareAcceleratedH264Enabled() &&
                                 IsH264Class(cls) && HasAcceleratedH264Support();
        graph.EnableAcceleratedH264Encoding(accelerated);
        // If a preview already holds the camera, the count goes from 1 to 2 and no capture start
        // takes place, hence the request below. At a count of 1 the camera has just been started
        // and no request is made.
        if (acquire_capture(CaptureCounter::SendingVideo()) && get_capture_count() > 1 &&
            accelerated) {
            // The running camera encodes itself: the new receiver needs a key frame.
            send_video_iframe(ml::MEDIA_STREAM_VIDEO);
        }
    }
    const int r = HardwareHandler::on_channel_started(rx, channel, session);
    // Runs whatever the base class returned; the result still reaches the caller.
    video_channel_started(rx);
    return r;
}

int SWEPHandler::on_channel_started(bool rx, const std::shared_ptr<PresentationChannel>& channel,
                                    const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_started", "presentation %s", Side(rx));
    if (!rx) {
        DesktopVideoIOGraph& graph = require_presentation_graph();
        Log().Trace("start presentation capture");
        // The presentation graph has one purpose and is started directly. The capture counter
        // governs the main camera alone.
        graph.StartCapture();
        OptimizeDataSharing();
    }
    const int r = HardwareHandler::on_channel_started(rx, channel, session);
    presentation_channel_started(rx);
    return r;
}

int SWEPHandler::on_channel_started(bool rx, const std::shared_ptr<TextChannel>& channel,
                                    const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_started", "text %s", Side(rx));
    if (!rx) {
        // Without an endpoint the local author name is left empty.
        channel->local_source =
            GetEndpoint() ? GetEndpoint()->GetLocalDisplayName() : std::string();
    }
    return HardwareHandler::on_channel_started(rx, channel, session);
}

int SWEPHandler::on_presentation_over_video_started(const std::shared_ptr<VideoChannel>& channel,
                                                    const SessionPtr& session) {
    FlfTrace trace(Log(), "on_presentation_over_video_started");
    DesktopVideoIOGraph& graph = require_main_video_graph();
    // The main graph must be capturing before its second source is started. The presentation
    // registers as a user of its own, so capture lasts even if ordinary video sending ends in the
    // meantime.
    acquire_capture(CaptureCounter::PresentationOverVideo());
    ChooseCaptureResolution(session, GetDualVideoMode());
    SetPresentationTicksPerFrame(session, GetDualVideoMode());
    Log().Trace("start alt video capture");
    graph.StartAltCapture();
    const int r = HardwareHandler::on_presentation_over_video_started(channel, session);
    video_channel_started(false);
    return r;
}

void SWEPHandler::on_channel_stopped(bool rx, const std::shared_ptr<VideoChannel>& channel,
                                     const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_stopped", "video %s", Side(rx));
    DesktopVideoIOGraph& graph = require_main_video_graph();
    // The listener goes before the base class stops the channel, mirroring its registration as the
    // last step of the start.
    register_codec_performance(*channel, !rx, false);
    if (rx) {
        // Whether paused or not: a paused recorder must not keep a tap on a
        // stream that ended.
        if (recorder) {
            graph.disconnect_from(*recorder, true);
        }
        graph.reset_video_target();
    } else {
        // This gives up the call's claim and does not necessarily stop the camera: with a preview
        // still registered the count drops from 2 to 1 and capture continues.
        release_capture(CaptureCounter::SendingVideo());
        // A limit set during this transmission must not carry over to the next one.
        transmit_resolution_constraint = 0;
    }
    HardwareHandler::on_channel_stopped(rx, channel, session);
    video_channel_stopped(rx);
}

void SWEPHandler::on_channel_stopped(bool rx, const std::shared_ptr<PresentationChannel>& channel,
                                     const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_stopped", "presentation %s", Side(rx));
    DesktopVideoIOGraph& graph = require_presentation_graph();
    if (recorder) {
        graph.disconnect_from(*recorder, rx);
        if (auto main = video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0)) {
            main->disconnect_from(*recorder, false);
        }
    }
    register_codec_performance(*channel, !rx, false);
    if (rx) {
        graph.reset_video_target();
    } else {
        Log().Trace("stop capture");
        graph.StopCapture();
        // The session may be null here, so it is tested first. With the presentation gone, the
        // main video's resolution is chosen again if it is still being sent.
        if (session && SendsMainVideo(*session)) {
            ChooseCaptureResolution(session, GetDualVideoMode());
        }
    }
    HardwareHandler::on_channel_stopped(rx, channel, session);
    presentation_channel_stopped(rx);
}

void SWEPHandler::on_channel_stopped(bool rx, const std::shared_ptr<FECCChannel>& channel,
                                     const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_stopped", "fecc %s", Side(rx));
    // Unsubscribed before the base class stops the channel; it matches the subscription made when
    // receiving started.
    if (rx && fecc_graph) {
        if (auto* subscriber = GetFECCStateSubscriber()) {
            fecc_graph->UnsubscribeFECCListener(*subscriber);
        }
    }
    HardwareHandler::on_channel_stopped(rx, channel, session);
}

void SWEPHandler::on_presentation_stopped_over_video(const std::shared_ptr<VideoChannel>& channel,
                                                     const SessionPtr& session) {
    FlfTrace trace(Log(), "on_presentation_stopped_over_video");
    DesktopVideoIOGraph& graph = require_main_video_graph();
    register_codec_performance(*channel, true, false);
    Log().Trace("stop alt capture");
    // Undoes the start in reverse: the second source stops while the main graph still captures,
    // then the camera claim is released, and the device is reset last, once nothing reads from it.
    graph.StopAltCapture();
    release_capture(CaptureCounter::PresentationOverVideo());
    graph.ResetAltVideoCapDevice();
    HardwareHandler::on_presentation_stopped_over_video(channel, session);
    video_channel_stopped(false);
}

void SWEPHandler::on_deinit_channel(const std::shared_ptr<AudioChannel>& channel,
                                    std::uint32_t options) {
    FlfTrace trace(Log(), "on_deinit_channel", "%s", "audio");
    // The graph is only detached from its error listener and the recorder here. The handler keeps
    // its reference until drop_call_graphs.
    if (audio_graph) {
        audio_graph->SetErrorListener(nullptr);
        if (recorder) {
            audio_graph->disconnect_from(*recorder);
        }
    }
    HardwareHandler::on_deinit_channel(channel, options);
}

void SWEPHandler::on_deinit_channel(const std::shared_ptr<VideoChannel>& channel,
                                    std::uint32_t options) {
    FlfTrace trace(Log(), "on_deinit_channel", "%s", "video");
    // The call's camera users end with the channel, however its sending
    // ended; previews keep theirs.
    release_capture(CaptureCounter::SendingVideo());
    release_capture(CaptureCounter::PresentationOverVideo());
    // A media initialisation that failed earlier cleans up channels whose
    // graphs were never made.
    if (auto graph = main_video_graph()) {
        graph->ResetAltVideoCapDevice();
        graph->EnableAcceleratedH264Encoding(false);
    }
    HardwareHandler::on_deinit_channel(channel, options);
}

void SWEPHandler::on_deinit_channel(const std::shared_ptr<PresentationChannel>& channel,
                                    std::uint32_t options) {
    FlfTrace trace(Log(), "on_deinit_channel", "%s", "presentation");
    auto graph = video_graphs.find(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
    // Catches a channel that is torn down without having been stopped. After a normal stop, or
    // with no graph made, there is nothing to do.
    if (graph && graph->IsCaptureStarted()) {
        Log().Trace("stop capture");
        graph->StopCapture();
    }
    HardwareHandler::on_deinit_channel(channel, options);
}

void SWEPHandler::on_deinit_channel(const std::shared_ptr<FECCChannel>& channel,
                                    std::uint32_t options) {
    FlfTrace trace(Log(), "on_deinit_channel", "%s", "fecc");
    HardwareHandler::on_deinit_channel(channel, options);
    // Taken away after the base class has finished with the channel. The handler's own reference
    // stays until drop_call_graphs.
    channel->SetFECCIOGraph(nullptr);
}

void SWEPHandler::on_deinit_channel(const std::shared_ptr<TextChannel>& channel,
                                    std::uint32_t options) {
    FlfTrace trace(Log(), "on_deinit_channel", "%s", "text");
    HardwareHandler::on_deinit_channel(channel, options);
    if (text_manager) {
        endpoint::IEndpointBase* ep = GetEndpoint();
        const std::shared_ptr<endpoint::TextHistorySettings> settings =
            ep ? ep->GetTextHistorySettings() : nullptr;
        if (settings && settings->GetIsAutosaveEnabled()) {
            const std::string root = settings->GetHistoryRoot();
            std::error_code ec;
            // The overload with an error code does not throw: an unreadable or missing folder just
            // counts as not a directory. The warning is skipped if the missing folder is the
            // default one, and save_history is called in either case.
            if (!std::filesystem::is_directory(root, ec) &&
                root != settings->GetDefaultHistoryRoot()) {
                Log().Warn(
                    "directory '%s' does not exist, transcription will be saved to default "
                    "path: %s",
                    root.c_str(), settings->GetDefaultHistoryRoot().c_str());
            }
            text_manager->save_history(settings);
        }
        // The history is saved first, while the manager is still connected. The manager then
        // leaves the service before the service itself is detached and released below.
        text_manager->disconnect_from(text_service);
        text_manager.reset();
    }
    if (text_service) {
        text_service->detach(channel);
        text_service.reset();
    }
}

// Sets up text once it is known whether the far end is a single peer or a conference focus. It
// uses text_service directly, so it has to be called between the text channel's initialisation and
// its cleanup. The channel itself may be absent or of another type, and is then skipped.
void SWEPHandler::OnTextPeerKnown(endpoint::IEndpointCall& call) {
    const bool p2p = !call.remote_peer_is_focus();
    text_service->set_p2p_mode(p2p);
    // Point to point the far end writes every message it sends; a focus
    // relays those of several authors under their own names.
    if (auto channel =
            std::dynamic_pointer_cast<TextChannel>(GetMediaChannel(ml::MEDIA_STREAM_TEXT, 0))) {
        channel->set_remote_source(p2p ? call.GetRemoteTextAuthor() : std::string());
    }
}

// Lets go of what belongs to one call. The main video graph is deliberately not in the list: it
// stays in video_graphs, where previews and the next call's on_init_channel look for it.
void SWEPHandler::drop_call_graphs() {
    audio_graph.reset();
    if (video_graphs.find(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0)) {
        video_graphs.set(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0, nullptr);
    }
    presentation_capture_device.reset();
    fecc_graph.reset();
}

KDTError SWEPHandler::on_media_cleanup(bool failure) {
    FlfTrace trace(Log(), "on_media_cleanup", "%u", unsigned{failure});
    auto profiler = ml::GetGlobalProfiler();
    if (profiler && profiler->IsEnabled()) {
        // The report is written before the graphs go, and the profiler stays off while they are
        // dropped. It is enabled again only on this branch, so a profiler that was off stays off.
        DumpProfiler(*profiler, Log(), Settings());
        drop_call_graphs();
        profiler->SetEnabled(true);
    } else {
        drop_call_graphs();
    }
    transmit_resolution_constraint = 0;
    return HardwareHandler::on_media_cleanup(failure);
}

// True when there is a recorder, a call to record and no recording being written. start does not
// repeat these tests, so a caller who cares about them asks here first.
bool SWEPHandler::can_record() const {
    ZOR_DCHECK_SEQUENCE(sequence);
    return recorder && GetCurrentCall() != nullptr && !recorder->is_writing();
}

bool SWEPHandler::start(const std::string& path) {
    ZOR_DCHECK_SEQUENCE(sequence);
    // Without a recorder the answer is false, the same as for a start that failed. pause, resume
    // and stop have no result and then simply do nothing.
    return recorder ? recorder->start(path) : false;
}

void SWEPHandler::pause() {
    ZOR_DCHECK_SEQUENCE(sequence);
    if (recorder) {
        recorder->pause();
    }
}

void SWEPHandler::resume() {
    ZOR_DCHECK_SEQUENCE(sequence);
    if (recorder) {
        recorder->resume();
    }
}

void SWEPHandler::stop() {
    ZOR_DCHECK_SEQUENCE(sequence);
    if (recorder) {
        recorder->stop();
    }
}
