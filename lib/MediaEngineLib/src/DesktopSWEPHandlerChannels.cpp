// The desktop handler's channel hooks (selected devices handed to the
// graphs), camera recovery and the release of the real devices.

#include "MediaEngineLib/DesktopSWEPHandler.h"

#include <chrono>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/FECCChannel.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/VideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopFECCIOGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "endpoint/IMediaControls.h"
#include "recording/MultimediaRecorder.h"
#include "zor/base/Clock.h"
#include "zor/base/priority_queue.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/net/IOChannelDispatcher.h"

namespace ml = zor::medialib;
using FilterGraphs::AudioChannel;
using FilterGraphs::FECCChannel;
using FilterGraphs::PresentationChannel;
using FilterGraphs::VideoChannel;

namespace {

const char* Side(bool rx) {
    return rx ? "rx" : "tx";
}

constexpr unsigned long long kCameraRetryMs = 5000;
constexpr auto kSlowReleasePosting = std::chrono::milliseconds(33);

}  // namespace

void DesktopSWEPHandler::DeviceRetryTimer::OnTime() {
    // A hardware initialisation without re-initialisation keeps the graphs
    // and remakes a missing camera graph.
    if (!owner->OnHardwareInit(false).IsOK() || owner->get_capture_count() == 0) {
        return;
    }
    if (auto graph = owner->video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0)) {
        graph->StartCapture();
    }
}

KDTError DesktopSWEPHandler::on_init_channel(const std::shared_ptr<AudioChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "audio");
    const KDTError r = SWEPHandler::on_init_channel(channel);
    if (!r.IsOK()) {
        return r;
    }
    if (audio_graph) {
        audio_graph->SetEventListener(static_cast<ml::AudioSessionEventListener*>(this));
    }
    if (auto capture = get_media_device(KDDeviceType_AudioCapture)) {
        if (SetAudioCapDevice(capture) != ml::Error::Success) {
            Log().Error("%s: failed to set audio capturer device", "on_init_channel");
            return KDTError::AudioDeviceProblem;
        }
    }
    if (auto render = get_media_device(KDDeviceType_AudioRender)) {
        if (!audio_graph || !audio_graph->set_audio_renderer_device(render)) {
            Log().Error("%s: failed to set audio renderer device", "on_init_channel");
            return KDTError::AudioDeviceProblem;
        }
    }
    return KDTError::OK;
}

KDTError DesktopSWEPHandler::on_init_channel(const std::shared_ptr<VideoChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "video");
    const KDTError r = SWEPHandler::on_init_channel(channel);
    if (!r.IsOK()) {
        return r;
    }
    std::shared_ptr<ZvDevice> camera = get_media_device(KDDeviceType_VideoCapture);
    if (!camera) {
        camera = std::make_shared<ZvSimulatedDevice>(ZvDevice::VIDEO_CAPTURE);
    }
    const ml::Error e = require_main_video_graph().SetVideoCapDevice(camera);
    if (e != ml::Error::Success) {
        Log().Error("%s got error #%d from %s", "on_init_channel", static_cast<int>(e),
                    "SetVideoCapDevice");
        return KDTError::ResourceAllocationFailure;
    }
    return KDTError::OK;
}

KDTError DesktopSWEPHandler::on_init_channel(const std::shared_ptr<PresentationChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "presentation");
    return SWEPHandler::on_init_channel(channel);
}

KDTError DesktopSWEPHandler::on_init_channel(const std::shared_ptr<FECCChannel>& channel) {
    FlfTrace trace(Log(), "on_init_channel", "%s", "fecc");
    const KDTError r = SWEPHandler::on_init_channel(channel);
    if (r.IsOK() && fecc_graph) {
        fecc_graph->SetDefaultFECCDevice(get_media_device(KDDeviceType_VideoCapture));
    }
    return r;
}

int DesktopSWEPHandler::on_start_channel(bool rx, const std::shared_ptr<VideoChannel>& channel,
                                         const SessionPtr& session) {
    FlfTrace trace(Log(), "on_start_channel", "video %s", Side(rx));
    const int r = SWEPHandler::on_start_channel(rx, channel, session);
    channel->GetCodecGraph().enable_h264_encoder_multithreading(true);
    return r;
}

int DesktopSWEPHandler::on_start_channel(bool rx,
                                         const std::shared_ptr<PresentationChannel>& channel,
                                         const SessionPtr& session) {
    FlfTrace trace(Log(), "on_start_channel", "presentation %s", Side(rx));
    return SWEPHandler::on_start_channel(rx, channel, session);
}

void DesktopSWEPHandler::on_channel_stopped(bool rx, const std::shared_ptr<VideoChannel>& channel,
                                            const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_stopped", "video %s", Side(rx));
    channel->GetCodecGraph().enable_h264_encoder_multithreading(false);
    SWEPHandler::on_channel_stopped(rx, channel, session);
}

void DesktopSWEPHandler::on_channel_stopped(bool rx,
                                            const std::shared_ptr<PresentationChannel>& channel,
                                            const SessionPtr& session) {
    FlfTrace trace(Log(), "on_channel_stopped", "presentation %s", Side(rx));
    SWEPHandler::on_channel_stopped(rx, channel, session);
}

void DesktopSWEPHandler::on_deinit_channel(const std::shared_ptr<VideoChannel>& channel,
                                           std::uint32_t options) {
    FlfTrace trace(Log(), "on_deinit_channel", "%s", "video");
    SWEPHandler::on_deinit_channel(channel, options);
}

void DesktopSWEPHandler::on_deinit_channel(const std::shared_ptr<PresentationChannel>& channel,
                                           std::uint32_t options) {
    FlfTrace trace(Log(), "on_deinit_channel", "%s", "presentation");
    SWEPHandler::on_deinit_channel(channel, options);
}

void DesktopSWEPHandler::OnVideoCaptureFailed() {
    ZOR_DCHECK_SEQUENCE(recovery_sequence);
    DesktopVideoIOGraph& graph = require_main_video_graph();
    if (!graph.IsCaptureStarted()) {
        return;
    }
    Log().Warn("video capture failed. restarting capture");
    graph.StopCapture();
    graph.StartCapture();
}

void DesktopSWEPHandler::OnVideoCaptureStartFailed() {
    ZOR_DCHECK_SEQUENCE(recovery_sequence);
    DesktopVideoIOGraph& graph = require_main_video_graph();
    graph.StopCapture();
    const std::shared_ptr<ZvDevice> failed = get_media_device(KDDeviceType_VideoCapture);
    std::shared_ptr<ZvDevice> replacement;
    if (auto controls = GetMediaControls()) {
        replacement = controls->select_another_device(failed, KDDeviceType_VideoCapture);
    }
    set_media_device(KDDeviceType_VideoCapture, replacement);
    if (replacement) {
        // Only for users still holding the camera: a failure reported after
        // the last user let go must not start it for no one.
        if (get_capture_count() > 0) {
            graph.StartCapture();
        }
        auto media = std::dynamic_pointer_cast<ZvMediaDevice>(replacement);
        if (!media || media->GetSourceType() != ZvMediaDevice::SOURCE_SIMULATED) {
            return;
        }
    }
    graph.StopCapture();
    auto* loop = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (loop == nullptr) {
        Log().Error("%s: no dispatcher for the camera retry", "OnVideoCaptureStartFailed");
        return;
    }
    auto timer = std::make_unique<DeviceRetryTimer>(*loop, this);
    timer->expires_from_now(kCameraRetryMs);
    device_retry_timer = std::move(timer);
}

bool DesktopSWEPHandler::ReleaseDevices() {
    ZOR_DCHECK_SEQUENCE(recovery_sequence);
    const auto begin = zor::base::MonotonicNow();
    GetLowPriorityQueue().push(release_safety.GetToken().Guard([this] {
        SetVideoCapDevice(nullptr);
        SetAudioCapDevice(nullptr);
        SetAudioRenderer(nullptr);
        SetRingingDevice(nullptr);
    }));
    if (Log().IsEnabledFor(zor::log::Priority::Notice)) {
        const auto took = zor::base::MonotonicNow() - begin;
        if (took > kSlowReleasePosting) {
            Log().Notice("%s took too long (%u ms)", "&SWEPHandler::forwardReleaseDevices",
                         static_cast<unsigned>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        }
    }
    return true;
}

std::unique_ptr<recording::MultimediaRecorder> DesktopSWEPHandler::create_recorder() const {
    return std::make_unique<recording::MultimediaRecorder>();
}
