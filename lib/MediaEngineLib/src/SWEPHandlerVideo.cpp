// The desktop handler's user-facing video controls: outgoing video mute,
// local previews and the camera users they hold, the remote and presentation
// views, layout orientation, data-sharing frame rate, content-sharing source
// and the accelerated-capture restart.

#include "MediaEngineLib/SWEPHandler.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "FilterGraphs/VideoChannel.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/MaximumTransmitResolution.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "endpoint/IEndpointCall.h"
#include "zor/base/Exception.h"
#include "zor/base/SequenceGuard.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/ResolutionPolicy.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoTarget.h"
#include "zor/medialib/ZvDevice.h"

namespace ml = zor::medialib;

namespace {

constexpr const char* kMediaControlsKey = "MediaControls";
constexpr const char* kOptimizeDataSharing = "OptimizeDataSharing";
// Frame periods of content capture, in ticks of the 90 kHz clock.
constexpr unsigned kVideoClock = 90000;
constexpr unsigned kOptimizedTicksPerFrame = 18000;
constexpr unsigned kFullTicksPerFrame = 6000;

std::shared_ptr<FilterGraphs::VideoChannel> VideoChannelOf(const HardwareHandler& handler,
                                                           ml::MediaStreamType type) {
    return std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(handler.GetMediaChannel(type, 0));
}

// Takes the collection's semaphore for one scope; a failed wait throws.
class SemaphoreScope {
public:
    explicit SemaphoreScope(zor::base::BinarySemaphore& s) : m_s(s) {
        if (!m_s.Wait()) {
            throw std::exception();
        }
    }
    ~SemaphoreScope() { m_s.Unlock(); }
    SemaphoreScope(const SemaphoreScope&) = delete;
    SemaphoreScope& operator=(const SemaphoreScope&) = delete;

private:
    zor::base::BinarySemaphore& m_s;
};

}  // namespace

// --- video mute ---

void SWEPHandler::SetVideoMute(bool mute) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(Log(), "SetVideoMute", "%s", mute ? "true" : "false");
    if (endpoint::IEndpointCall* call = GetCurrentCall();
        call != nullptr && call->GetSipCompatibilityMode() == 2) {
        Log().Trace("NO video mode - mute is ignored");
        return;
    }
    const auto channel = VideoChannelOf(*this, ml::MEDIA_STREAM_VIDEO);
    if (!channel) {
        Log().Trace("m_VideoChannel does not contains MST_MAIN_VIDEO - nothing to mute!");
        return;
    }
    // The graph is checked first, so a failure leaves the channel as it was.
    DesktopVideoIOGraph& graph = video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0);
    channel->SetMute(mute);
    if (mute) {
        if (graph.IsAcceleratedH264EncodingEnabled()) {
            Log().Trace("video mute requested, and accelerated H264 encoding enabled - disable it");
            graph.EnableAcceleratedH264Encoding(false);
            accelerated_h264_before_mute = true;
        } else {
            Log().Trace("video mute requested, and accelerated H264 encoding disabled");
        }
        return;
    }
    if (accelerated_h264_before_mute) {
        Log().Trace(
            "video un-mute requested, and accelerated H264 encoding was enabled prior mute - "
            "enable it");
        accelerated_h264_before_mute = false;
        graph.EnableAcceleratedH264Encoding(true);
    } else {
        Log().Trace(
            "video un-mute requested, and accelerated H264 encoding was not enabled or not "
            "supported");
    }
}

bool SWEPHandler::GetVideoMute() const {
    const auto channel = VideoChannelOf(*this, ml::MEDIA_STREAM_VIDEO);
    return channel && channel->GetCodecGraph().GetVideoMute();
}

void SWEPHandler::ReconfigureAcceleratedH264Camera() {
    ZOR_DCHECK_SEQUENCE(sequence);
    const std::shared_ptr<MediaSession>& session = GetMediaSession();
    if (!VideoChannelOf(*this, ml::MEDIA_STREAM_VIDEO) || !session || get_capture_count() == 0) {
        return;
    }
    DesktopVideoIOGraph& graph = video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0);
    if (!graph.IsAcceleratedH264EncodingEnabled()) {
        return;
    }
    Log().Trace("stop video capture");
    graph.StopCapture();
    try {
        ChooseCaptureResolution(session, MainVideoOnly);
    } catch (...) {
        // The camera's users still hold it.
        graph.StartCapture();
        throw;
    }
    Log().Trace("start video capture");
    graph.StartCapture();
}

// --- remote views and layout ---

void SWEPHandler::SetCenterRemoteVideo(bool center) {
    ZOR_DCHECK_SEQUENCE(sequence);
    Log().Trace("SetCenterRemoteVideo: %s", center ? "true" : "false");
    center_remote_video = center ? ml::LETTERBOX_CENTERED : ml::LETTERBOX_ALIGNED;
}

bool SWEPHandler::GetCenterRemoteVideo() const {
    return center_remote_video == ml::LETTERBOX_CENTERED;
}

void SWEPHandler::set_video_target(const VideoTarget& target) {
    ZOR_DCHECK_SEQUENCE(sequence);
    Log().Trace("%s(): enter", "set_video_target");
    const auto channel = VideoChannelOf(*this, ml::MEDIA_STREAM_VIDEO);
    if (!channel || !channel->GetVideoIOGraph()) {
        return;
    }
    DesktopVideoIOGraph& graph = video_graphs.at(ml::MEDIA_STREAM_VIDEO, 0);
    if (!target.is_set()) {
        rendering_resolution_connection.disconnect();
        graph.reset_video_target();
        channel->on_rendering_resolution_changed(0, 0);
        return;
    }
    rendering_resolution_connection.disconnect();
    // A size reported after the channel is gone does nothing.
    std::weak_ptr<FilterGraphs::VideoChannel> weak = channel;
    rendering_resolution_connection =
        graph.connect(target, [weak](unsigned width, unsigned height) {
            if (const auto c = weak.lock()) {
                c->on_rendering_resolution_changed(width, height);
            }
        });
    graph.set_video_target(target, static_cast<ml::LetterBoxMode>(center_remote_video));
}

void SWEPHandler::set_presentation_video_target(const VideoTarget& target) {
    ZOR_DCHECK_SEQUENCE(sequence);
    Log().Trace("%s(): enter", "set_presentation_video_target");
    const auto channel = VideoChannelOf(*this, ml::MEDIA_STREAM_SECONDARY_VIDEO);
    if (!channel || !channel->GetVideoIOGraph()) {
        return;
    }
    DesktopVideoIOGraph& graph = video_graphs.at(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0);
    if (target.is_set()) {
        graph.set_video_target(target, static_cast<ml::LetterBoxMode>(center_remote_video));
    } else {
        graph.reset_video_target();
    }
}

void SWEPHandler::set_layout_orientation(int rotation) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(Log(), "set_layout_orientation", "%d --> %d", layout_orientation, rotation);
    if (rotation == layout_orientation) {
        return;
    }
    layout_orientation = rotation;
    for (ml::MediaStreamType type : {ml::MEDIA_STREAM_VIDEO, ml::MEDIA_STREAM_SECONDARY_VIDEO}) {
        if (const auto graph = video_graphs.find(type, 0)) {
            graph->SetRotation(rotation);
        }
    }
    process_video_source_request(GetVsrState());
}

// --- data sharing ---

bool SWEPHandler::OptimizeDataSharing() {
    ZOR_DCHECK_SEQUENCE(sequence);
    zor::base::SettingsIO settings = Settings().CreateSubkeySettingsIO(kMediaControlsKey);
    if (settings.IsValueExist(kOptimizeDataSharing)) {
        optimize_data_sharing = settings.ReadBoolean(kOptimizeDataSharing, true);
    } else {
        long error = 0;
        settings.WriteBoolean(kOptimizeDataSharing, optimize_data_sharing, error);
    }
    OnOptimizeDataSharing(optimize_data_sharing);
    return optimize_data_sharing;
}

void SWEPHandler::OptimizeDataSharing(bool optimize) {
    ZOR_DCHECK_SEQUENCE(sequence);
    optimize_data_sharing = optimize;
    zor::base::SettingsIO settings = Settings().CreateSubkeySettingsIO(kMediaControlsKey);
    long error = 0;
    settings.WriteBoolean(kOptimizeDataSharing, optimize, error);
    OnOptimizeDataSharing(optimize);
}

void SWEPHandler::OnOptimizeDataSharing(bool optimize) {
    ZOR_DCHECK_SEQUENCE(sequence);
    if (GetState() != State::MediaActive) {
        return;
    }
    const unsigned period = optimize_data_sharing ? kOptimizedTicksPerFrame : kFullTicksPerFrame;
    if (const auto channel = VideoChannelOf(*this, ml::MEDIA_STREAM_SECONDARY_VIDEO)) {
        channel->SetMaximumFrameRate(kVideoClock / period);
    }
    if (const auto graph = video_graphs.find(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0)) {
        graph->SetPresentationTicksPerFrame(period);
        graph->OptimizeDataSharing(optimize);
    }
}

// --- content-sharing source ---

ml::Error SWEPHandler::SetPresentationCapDevice(const std::shared_ptr<ZvDevice>& device) {
    ZOR_DCHECK_SEQUENCE(sequence);
    Log().Trace("%s(): enter", "SetPresentationCapDevice");
    if (device && device->isEqual(presentation_capture_device.get())) {
        return ml::Error::Success;
    }
    const std::shared_ptr<MediaSession>& session = GetMediaSession();
    ml::Error result = ml::Error::Success;
    if (session && session->presentation_over_video) {
        if (const auto graph = video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0)) {
            result = graph->SetAltVideoCapDevice(device);
        }
    } else if (const auto graph = video_graphs.find(ml::MEDIA_STREAM_SECONDARY_VIDEO, 0)) {
        result = graph->SetVideoCapDevice(device);
    }
    if (result != ml::Error::Success) {
        return result;
    }
    presentation_capture_device = device;
    device_selection_changed();
    return ml::Error::Success;
}

// --- previews ---

namespace {

// A preview's camera use is keyed by its view (or, without one, its other
// handles), as the graph keys its preview renderers.
SWEPHandler::CaptureCounter::User PreviewUser(const VideoTarget& target) {
    const void* identity = target.handle    ? static_cast<const void*>(target.handle.get())
                           : target.object1 ? target.object1.get()
                                            : target.object2.get();
    return SWEPHandler::CaptureCounter::Preview(identity);
}

}  // namespace

ml::Error SWEPHandler::OnAddVideoPreview(const VideoTarget& target) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(Log(), "OnAddVideoPreview", "%s", ToString(target.type));
    if (GetState() == State::Inactive) {
        const KDTError e = OnHardwareInit(false);
        if (e != KDTError::OK) {
            return static_cast<ml::Error>(e.GetCode());
        }
    }
    const std::shared_ptr<DesktopVideoIOGraph> graph = video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0);
    if (!graph) {
        throw std::out_of_range("stream item not found");
    }
    const ml::Error added = graph->AddPreview(target);
    if (added != ml::Error::Success) {
        Log().Error("AddPreview failed, %u", static_cast<unsigned>(added));
        return added;
    }
    const ml::CaptureResolution resolution = PreviewCaptureResolution();
    graph->SetCropTo16X9(check_crop_video_16x9(resolution.size()));
    if (capture_counter->Acquire(PreviewUser(target)) && get_capture_count() == 1) {
        set_capture_resolution(graph, resolution);
        Log().Trace("start video capture");
        graph->StartCapture();
    }
    if (GetVideoMute()) {
        // The preview shows the camera although the outgoing video is muted.
        graph->AcquireReleasedCaptureSource();
    }
    return ml::Error::Success;
}

ml::Error SWEPHandler::OnRemoveVideoPreview(const VideoTarget& target) {
    ZOR_DCHECK_SEQUENCE(sequence);
    FlfTrace trace(Log(), "OnRemoveVideoPreview", "%s", ToString(target.type));
    const std::shared_ptr<DesktopVideoIOGraph> graph = video_graphs.find(ml::MEDIA_STREAM_VIDEO, 0);
    if (!graph) {
        return ml::Error::NotCarriedOut;
    }
    const ml::Error removed = graph->RemovePreview(target);
    if (removed != ml::Error::Success) {
        Log().Error("RemovePreview failed, %u", static_cast<unsigned>(removed));
        return removed;
    }
    if (capture_counter->Release(PreviewUser(target)) && get_capture_count() == 0) {
        Log().Trace("stop capture");
        graph->StopCapture();
        if (GetVideoMute()) {
            graph->ReleaseCaptureSource();
        }
    }
    return ml::Error::Success;
}

ml::CaptureResolution SWEPHandler::PreviewCaptureResolution() {
    ml::CaptureResolution resolution = crop_16x9_in_force() ? ml::CaptureResolution{640, 360, 30}
                                                            : ml::CaptureResolution{640, 480, 30};
    ml::AvailableCaptureResolutions modes;
    GetVideoCaptureResolutions(modes);
    ml::PruneNonSquarePixelResolutions(modes, Log(),
                                       "Pruning off resolutions that don't have square pixels");
    ml::PruneLowFrameRateResolutions(modes, 22, Log(),
                                     "Pruning off camera resolutions with low frame rates");
    video_policy::sort_largest_first(modes);
    if (modes.empty() || modes.front().width * modes.front().height == 0) {
        return resolution;
    }
    const ml::AvailableCaptureResolution& largest = modes.front();
    if (largest.height >= largest.width ||
        Settings().ReadBoolean(settingkeys::USE_MAX_RESOLUTION_FOR_PREVIEW, true)) {
        resolution = {largest.width, largest.height, largest.max_frame_rate};
    }
    return resolution;
}

// --- the preview window collection ---

SWEPHandler::SWEPPreview::SWEPPreview(SWEPHandler* owner) : handler(owner) {}

SWEPHandler::SWEPPreview::~SWEPPreview() = default;

bool SWEPHandler::SWEPPreview::Add(const VideoTarget& window) {
    SWEPHandler* owner = nullptr;
    {
        std::vector<VideoTarget> dropped;
        SemaphoreScope scope(lock);
        owner = handler;
        if (owner == nullptr) {
            dropped.swap(windows);
            return false;
        }
        windows.push_back(window);
    }
    // A window whose preview could not be added (error or exception) is not
    // kept: a later RemoveAll would otherwise release a camera use it never
    // held.
    const auto forget = [this, &window] {
        SemaphoreScope scope(lock);
        const auto it = std::find(windows.rbegin(), windows.rend(), window);
        if (it != windows.rend()) {
            windows.erase(std::next(it).base());
        }
    };
    ml::Error result = ml::Error::NotCarriedOut;
    try {
        result = owner->OnAddVideoPreview(window);
    } catch (...) {
        forget();
        throw;
    }
    if (result != ml::Error::Success) {
        forget();
        return false;
    }
    RaiseEvent(WindowHandleAddedEvent(), window);
    return true;
}

bool SWEPHandler::SWEPPreview::Remove(const VideoTarget& window) {
    SWEPHandler* owner = nullptr;
    {
        std::vector<VideoTarget> dropped;
        SemaphoreScope scope(lock);
        owner = handler;
        if (owner == nullptr) {
            dropped.swap(windows);
            return false;
        }
        const auto it = std::find(windows.begin(), windows.end(), window);
        if (it == windows.end()) {
            owner->Log().Error("%s: Preview Window is not found", "Remove");
            return false;
        }
        windows.erase(it);
    }
    if (owner->OnRemoveVideoPreview(window) != ml::Error::Success) {
        return false;
    }
    RaiseEvent(WindowHandleRemovedEvent(), window);
    return true;
}

bool SWEPHandler::SWEPPreview::RemoveAll() {
    {
        std::vector<VideoTarget> dropped;
        SemaphoreScope scope(lock);
        if (handler == nullptr) {
            dropped.swap(windows);
            return false;
        }
    }
    bool all = true;
    for (;;) {
        std::vector<VideoTarget> copy;
        GetAll(copy);
        if (copy.empty()) {
            return all;
        }
        all = Remove(copy.front()) && all;
    }
}

void SWEPHandler::SWEPPreview::GetAll(std::vector<VideoTarget>& out) const {
    SemaphoreScope scope(lock);
    out = windows;
}

std::size_t SWEPHandler::SWEPPreview::Count() const {
    SemaphoreScope scope(lock);
    return windows.size();
}

VideoTarget SWEPHandler::SWEPPreview::At(std::size_t index) const {
    SemaphoreScope scope(lock);
    if (index >= windows.size()) {
        const std::size_t last = windows.empty() ? 0 : windows.size() - 1;
        throw zor::base::InvalidIntegerParameterException(
            zor::base::InvalidParameterException::IntegerOutOfRange, 1, "INDEX", index, 0, last);
    }
    return windows[index];
}
