// The desktop handler's reception verdicts in the call statistics, the
// mapping of media-library errors to engine errors, and what it records of
// the watchdog's reports.

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/VideoChannel.h"
#include "MediaEngineLib/DesktopAudioIOGraph.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/EndpointObject.h"
#include "MediaEngineLib/MaximumTransmitResolution.h"
#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/IEndpointCall.h"
#include "zor/base/Clock.h"
#include "zor/base/Semaphore.h"
#include "zor/base/priority_queue.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/VideoPlaybackInfo.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/WatchdogSource.h"
#include "zor/medialib/ZvDevice.h"

namespace zm = zor::medialib;
using zor::base::NtpTime;

namespace {

constexpr const char* kCollect = "OnCollectStatistics";
// How long a block the watchdog reported stays in the verdict.
const NtpTime kBlockedWindow{10, 0};

// Holds the pending-errors lock for a scope; a failed wait throws.
class PendingErrorsLock {
public:
    // If the wait fails, the constructor throws and the destructor does not run, so Unlock is
    // called only for a lock that was really taken.
    explicit PendingErrorsLock(zor::base::MutexSemaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait()) {
            throw std::exception();
        }
    }
    ~PendingErrorsLock() { m_lock.Unlock(); }
    PendingErrorsLock(const PendingErrorsLock&) = delete;
    PendingErrorsLock& operator=(const PendingErrorsLock&) = delete;

private:
    // Held by reference, so the semaphore must outlive the guard.
    zor::base::MutexSemaphore& m_lock;
};

// Monotonic time in NTP form, not the time of day. The blocked stamps and the "now" they are
// compared with both come from here, so a change of the system clock cannot stretch or cut the
// window.
NtpTime MonotonicNtpNow() {
    NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    return now;
}

// Not later than `since` plus the window.
bool WithinBlockedWindow(const NtpTime& since, const NtpTime& now) {
    // The end of the window still counts: blocked at 100 s, the answer is true at exactly 110 s
    // and false just after it.
    return !(since + kBlockedWindow < now);
}

// A missing device yields an empty name, so the statistics can be filled without a check at each
// use.
std::string DeviceName(const std::shared_ptr<ZvDevice>& device) {
    return device ? device->GetName() : std::string();
}

// Fills the capture half from the graph's source and the playback half from its sink.
// CopyPresentationInfo does the same for the presentation fields, so a value added for one stream
// usually needs its twin there.
void CopyMainVideoInfo(DesktopVideoIOGraph& graph, EndpointObject::MediaInfo& info) {
    zm::VideoSourceInfo source;
    graph.GetSourceInfo(source);
    info.videoCaptureWidth = static_cast<std::int32_t>(source.width);
    info.videoCaptureHeight = static_cast<std::int32_t>(source.height);
    info.videoCapturePictureAspectRatioNum = static_cast<std::int64_t>(source.aspect_numerator);
    info.videoCapturePictureAspectRatioDenom = static_cast<std::int64_t>(source.aspect_denominator);
    info.videoCaptureNominalRate = source.nominal_frame_rate;
    info.videoCaptureCurrentRate = source.current_frame_rate;
    info.videoCaptureAverageRate = source.average_frame_rate;
    info.videoCaptureFormat = source.format;
    zm::VideoPlaybackInfo playback;
    graph.GetPlaybackInfo(playback);
    info.videoPlaybackMethod = playback.method;
    info.videoPlaybackWidth = static_cast<std::int32_t>(playback.resolution.width);
    info.videoPlaybackHeight = static_cast<std::int32_t>(playback.resolution.height);
    info.videoPlaybackPictureAspectRatioNum =
        static_cast<std::int64_t>(playback.picture_aspect_num);
    info.videoPlaybackPictureAspectRatioDenom =
        static_cast<std::int64_t>(playback.picture_aspect_den);
    info.videoPlaybackCurrentRate = playback.current_rate;
    info.videoPlaybackAverageRate = playback.average_rate;
}

void CopyPresentationInfo(DesktopVideoIOGraph& graph, EndpointObject::MediaInfo& info) {
    zm::VideoSourceInfo source;
    graph.GetSourceInfo(source);
    info.presentationVideoCaptureWidth = static_cast<std::int32_t>(source.width);
    info.presentationVideoCaptureHeight = static_cast<std::int32_t>(source.height);
    info.presentationVideoCapturePictureAspectRatioNum =
        static_cast<std::int64_t>(source.aspect_numerator);
    info.presentationVideoCapturePictureAspectRatioDenom =
        static_cast<std::int64_t>(source.aspect_denominator);
    info.presentationVideoCaptureNominalRate = source.nominal_frame_rate;
    info.presentationVideoCaptureCurrentRate = source.current_frame_rate;
    info.presentationVideoCaptureAverageRate = source.average_frame_rate;
    info.presentationVideoCaptureFormat = source.format;
    zm::VideoPlaybackInfo playback;
    graph.GetPlaybackInfo(playback);
    info.presentationVideoPlaybackMethod = playback.method;
    info.presentationVideoPlaybackWidth = static_cast<std::int32_t>(playback.resolution.width);
    info.presentationVideoPlaybackHeight = static_cast<std::int32_t>(playback.resolution.height);
    info.presentationVideoPlaybackPictureAspectRatioNum =
        static_cast<std::int64_t>(playback.picture_aspect_num);
    info.presentationVideoPlaybackPictureAspectRatioDenom =
        static_cast<std::int64_t>(playback.picture_aspect_den);
    info.presentationVideoPlaybackCurrentRate = playback.current_rate;
    info.presentationVideoPlaybackAverageRate = playback.average_rate;
}

}  // namespace

// --- posting ---

void SWEPHandler::PostGuarded(std::function<void()> job) {
    // The jobs posted here capture this as a raw pointer and run later from the queue, so they
    // must go through the guard and not be pushed directly.
    GetLowPriorityQueue().push(posted_safety.Guard(std::move(job)));
}

// --- pure decisions ---

bool SWEPHandler::IsHighPacketLoss(std::uint64_t lost, std::uint64_t received) {
    // Without received packets there is no loss to judge: a silent stream
    // is the watchdog's verdict.
    if (received == 0) {
        return false;
    }
    // Compares the lost share of the packets expected: 5 lost and 95 received give 5 / 100 = 0.05.
    // The casts matter, because integer division would give 0 for nearly any loss. A share exactly
    // at the threshold is not yet high.
    return static_cast<double>(lost) / static_cast<double>(lost + received) > kHighLossShare;
}

// Without a receive record there is nothing to judge, so the answer is no and the verdict the
// caller has reached so far stands.
bool SWEPHandler::IsHighPacketLoss(const zm::ChannelStat* receive) {
    if (receive == nullptr) {
        return false;
    }
    // The period closed by this collection.
    return IsHighPacketLoss(receive->current.period_lost, receive->current.packets);
}

// Several library codes can end in one engine error: 16 and 17 do, and so do the unlisted ones
// through the default. OnMediaLibError filters repeats by the mapped value, so two different
// unlisted codes count as the same pending error.
KDTError SWEPHandler::MapMediaLibError(zm::Error error) {
    switch (static_cast<std::uint32_t>(error)) {
        case 9:
            return KDTError::NoVideoFromCamera;
        case 12:
            return KDTError::NoMediaReceived;
        case 13:
            return KDTError::MediaNetworkFailure;
        case 16:
        case 17:
            return KDTError::InvalidPresentationDevice;
        case 38:
            return KDTError(kAudioCaptureDeviceError);
        case 40:
            return KDTError(kAudioRenderDeviceError);
        case 45:
            return KDTError::TestVideoCaptureError;
        case 79:
            return KDTError::NoActiveTcpConnections;
        default:
            return KDTError::DspOtherFailure;
    }
}

// --- statistics ---

void SWEPHandler::OnCollectStatistics(const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                                      zm::CombinedStatistics& statistics,
                                      EndpointObject::MediaInfo& info) {
    // The base handler runs even for a null channel. In the video overload below it is reached
    // only once a channel is known to exist.
    HardwareHandler::OnCollectStatistics(channel, statistics, info);
    if (!channel) {
        info.audioReceptionStatus = MEARS_NoAudioSession;
        Log().Debug("%s: AudioReceptionStatus = NoAudioSession", kCollect);
        return;
    }
    endpoint::IEndpointCall* call = GetCurrentCall();
    const std::shared_ptr<endpoint::Session> session =
        call != nullptr ? call->getMediaSession() : nullptr;

    info.audioCaptureDevice = DeviceName(get_media_device(KDDeviceType_AudioCapture));
    info.audioPlaybackDevice = DeviceName(get_media_device(KDDeviceType_AudioRender));

    // The verdict starts as good and each later check may overwrite it, so the order of the checks
    // is their priority: blocked, then high loss, then codec mismatch or no session. A blocked
    // stream whose codecs also mismatch is reported as a mismatch. Moving a check changes what is
    // reported.
    MEAudioReceptionStatus status = MEARS_GoodReception;
    if (IsBlocked(audio_blocked_time, audio_flowing)) {
        status = MEARS_IncomingPacketsBlocked;
        Log().Debug("%s: AudioReceptionStatus = IncomingPacketsBlocked", kCollect);
    }
    // Without an audio graph the sampling rates and levels keep what info held before. The verdict
    // does not depend on them.
    if (audio_graph) {
        info.audioTransmitSamplingRate = audio_graph->capture_clock_rate();
        info.audioReceiveSamplingRate = audio_graph->playout_clock_rate();
        AudioStatInfo audio;
        audio_graph->GetAudioStatistics(audio);
        // The four values are told apart only by their position in the array, so the indexes must
        // match the order in which the graph fills them.
        info.micAudioLevel = audio.values[0];
        info.echoAttenuation = audio.values[1];
        info.echoCoupling = audio.values[2];
        info.residualEcho = audio.values[3];
    }
    if (IsHighPacketLoss(statistics.getChannelStat(true, zm::MEDIA_STREAM_AUDIO, 0))) {
        status = MEARS_HighPacketLoss;
        Log().Debug("%s: AudioReceptionStatus = HighPacketLoss", kCollect);
    }
    if (session) {
        // A mismatch settles the verdict before the stream is looked at, so a session with
        // mismatched codecs and no stream still reports the mismatch.
        if (session->IsAudioCodecMismatch()) {
            status = MEARS_AudioCodecMismatch;
            Log().Debug("%s: AudioReceptionStatus = AudioCodecMismatch", kCollect);
        } else if (const auto stream = session->GetAudioStream(); !stream) {
            Log().Debug("%s: audioStream = NULL", kCollect);
            status = MEARS_NoAudioSession;
            Log().Debug("%s: AudioReceptionStatus = NoAudioSession", kCollect);
        } else if (stream->GetChannelNumber() == endpoint::Stream::CHANNEL_NONE) {
            // The stream exists but has no channel number, which counts as no session, just like a
            // missing stream. Only the log tells the two apart.
            Log().Debug("%s: audioStream unmatched", kCollect);
            status = MEARS_NoAudioSession;
            Log().Debug("%s: AudioReceptionStatus = NoAudioSession", kCollect);
        }
    } else {
        // Reached when there is no current call or the call has no media session. It replaces even
        // a blocked or high-loss verdict.
        status = MEARS_NoAudioSession;
    }
    info.audioReceptionStatus = status;
}

// Camera name, camera status and transmit constraint are filled before the channel is checked, so
// they are reported even without a video session. The verdict then grows as in the audio overload,
// later checks overriding earlier ones.
void SWEPHandler::OnCollectStatistics(const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                      zm::CombinedStatistics& statistics,
                                      EndpointObject::MediaInfo& info) {
    const std::shared_ptr<ZvDevice> camera = get_media_device(KDDeviceType_VideoCapture);
    info.videoCaptureDevice = DeviceName(camera);
    info.videoCaptureDeviceStatus = camera ? camera->GetStatus() : 0;

    MEVideoReceptionStatus status = MEVRS_GoodReception;
    if (IsBlocked(video_blocked_time, video_flowing)) {
        status = MEVRS_IncomingPacketsBlocked;
        Log().Debug("%s: VideoReceptionStatus = IncomingPacketsBlocked", kCollect);
    }
    info.transmitResolutionConstraint = static_cast<std::int32_t>(transmit_resolution_constraint);
    if (!channel) {
        info.videoReceptionStatus = MEVRS_NoVideoSession;
        return;
    }
    endpoint::IEndpointCall* call = GetCurrentCall();
    const std::shared_ptr<endpoint::Session> session =
        call != nullptr ? call->getMediaSession() : nullptr;

    // Looked up only after the null check: a call without a video channel need not have this
    // graph, while one with a channel is expected to.
    DesktopVideoIOGraph& graph = video_graphs.at(zm::MEDIA_STREAM_VIDEO, 0);
    CopyMainVideoInfo(graph, info);

    HardwareHandler::OnCollectStatistics(channel, statistics, info);

    const FilterGraphs::RTPGraph* rtp = channel->GetRTPGraph();
    // A missing intra frame outranks a block, and high loss in turn outranks the missing intra
    // frame.
    if (rtp != nullptr && rtp->is_intra_frame_missing()) {
        status = MEVRS_IntraFrameMissing;
        Log().Debug("%s: VideoReceptionStatus = IntraFrameMissing", kCollect);
    }
    if (IsHighPacketLoss(statistics.getChannelStat(true, zm::MEDIA_STREAM_VIDEO, 0))) {
        status = MEVRS_HighPacketLoss;
        Log().Debug("%s: VideoReceptionStatus = HighPacketLoss", kCollect);
    }
    // This return also skips the receive constraint, which needs a session to supply a bit rate.
    if (!session) {
        info.videoReceptionStatus = MEVRS_NoVideoSession;
        return;
    }
    if (session->IsVideoCodecMismatch()) {
        status = MEVRS_VideoCodecMismatch;
    } else if (const auto stream = session->GetVideoStream();
               !stream || stream->GetChannelNumber() == endpoint::Stream::CHANNEL_NONE ||
               ((stream->GetActualMode() == KDMM_SENDONLY ||
                 stream->GetActualMode() == KDMM_SENDRECV) &&
                !stream->GetRemoteRtpAddress().is_specified())) {
        // Covers a missing stream, one without a channel number, and one that should send but has
        // no remote RTP address. The address matters only for the two sending modes, so a
        // receive-only stream without one keeps the verdict reached above.
        status = MEVRS_NoVideoSession;
    }
    info.videoReceptionStatus = status;
    // The constraint is derived from the codec actually arriving, which only the RTP graph knows.
    // Without that graph the field stays as it was.
    if (rtp != nullptr) {
        info.receiveResolutionConstraint =
            static_cast<std::int32_t>(ReceiveConstraint(*rtp, *session));
    }
}

// Gives no reception verdict of its own; it adds the presentation's capture and playback figures
// and, in one case, the receive constraint.
void SWEPHandler::OnCollectStatistics(
    const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
    zm::CombinedStatistics& statistics, EndpointObject::MediaInfo& info) {
    HardwareHandler::OnCollectStatistics(channel, statistics, info);
    if (!channel) {
        return;
    }
    endpoint::IEndpointCall* call = GetCurrentCall();
    const std::shared_ptr<endpoint::Session> session =
        call != nullptr ? call->getMediaSession() : nullptr;

    DesktopVideoIOGraph& graph = video_graphs.at(zm::MEDIA_STREAM_SECONDARY_VIDEO, 0);
    CopyPresentationInfo(graph, info);
    // Copied from the main video fields of the same info, so the video overload has to have filled
    // them first. Otherwise the presentation shows whatever they held before.
    info.presentationVideoCaptureDevice = info.videoCaptureDevice;
    info.presentationVideoCaptureDeviceStatus = info.videoCaptureDeviceStatus;

    // Both video streams share one constraint field. The presentation writes it only when there is
    // no main video channel, so that it does not replace the main stream's value.
    if (session && !GetMediaChannel(zm::MEDIA_STREAM_VIDEO, 0)) {
        if (const FilterGraphs::RTPGraph* rtp = channel->GetRTPGraph()) {
            info.receiveResolutionConstraint =
                static_cast<std::int32_t>(ReceiveConstraint(*rtp, *session));
        }
    }
}

// A receive bit rate of -1 means that none is set, and the session's bit rate divided by 1000 is
// used: 1920000 becomes 1920. A receive rate of 0 is a real value and is passed on as 0.
std::uint32_t SWEPHandler::ReceiveConstraint(const FilterGraphs::RTPGraph& rtp,
                                             const endpoint::Session& session) const {
    const int receive = session.GetReceiveBitrate();
    const int kbps = receive != -1 ? receive : static_cast<int>(session.GetBitrate() / 1000);
    return GetRxResolutionConstraint(rtp.get_incoming_codec(), decoder_caps, kbps);
}

// Needs both a watchdog report still in force and a recent stamp. The verdict therefore fades when
// the window ends, even if no event ever reports that packets flow again.
bool SWEPHandler::IsBlocked(const NtpTime& since, std::int32_t flowing) const {
    return flowing == 0 && WithinBlockedWindow(since, MonotonicNtpNow());
}

// --- media errors ---

void SWEPHandler::OnMediaLibError(const zm::Error& error) {
    // Posts the handling to the low-priority queue and does not act on the spot. An invalid
    // presentation device bypasses the pending set, so each report of it is posted; other errors
    // are posted once until they have been handled.
    Log().Error("OnMediaLibError received MediaLib error code %d", static_cast<int>(error));
    const KDTError mapped = MapMediaLibError(error);
    if (mapped == KDTError::InvalidPresentationDevice) {
        PostGuarded([this, mapped] { OnInvalidPresentationDevice(mapped); });
        return;
    }
    // Checking and inserting happen under one lock, so two reports of the same error at the same
    // time cannot both be queued. The insert fails for an error already pending, and that report
    // is dropped.
    PendingErrorsLock lock(pending_media_errors_lock);
    if (pending_media_errors.insert(mapped).second) {
        PostGuarded([this, mapped] { forwardOnMediaError(mapped); });
    }
}

// Runs as the posted job. The two camera errors have handlers of their own, and the remaining ones
// go to OnMediaError.
void SWEPHandler::forwardOnMediaError(KDTError error) {
    if (error == KDTError::NoVideoFromCamera) {
        OnVideoCaptureFailed();
    } else if (error == KDTError::TestVideoCaptureError) {
        OnVideoCaptureStartFailed();
    } else {
        OnMediaError(error);
    }
    // The lock is taken only after the handler has returned, so it is not held during the
    // handling. Until the entry is erased here, repeats of the error are still dropped; after that
    // a new report is posted again.
    PendingErrorsLock lock(pending_media_errors_lock);
    pending_media_errors.erase(error);
}

// --- watchdog ---

void SWEPHandler::OnResetWatchdogEventData() {
    // Setting the flowing flags to 1 is what clears the blocked verdict, since IsBlocked then
    // answers false whatever the stamp says. The fresh stamps only replace old times.
    HardwareHandler::OnResetWatchdogEventData();
    const NtpTime now = MonotonicNtpNow();
    video_blocked_time = now;
    video_flowing = 1;
    audio_blocked_time = now;
    audio_flowing = 1;
}

// Records what IsBlocked later reads: a time and a flag for each medium. Without a session the
// event is dropped before the base handler sees it, while a null source still reaches the base
// handler.
void SWEPHandler::OnReceiveWatchdogEvent(const zm::WatchdogSource* source) {
    const std::shared_ptr<MediaSession>& session = GetMediaSession();
    if (!session) {
        return;
    }
    HardwareHandler::OnReceiveWatchdogEvent(source);
    if (source == nullptr) {
        return;
    }
    const std::string name = source->get_name();
    // The channel name only has to occur somewhere in the source's name. Video is tried first, so
    // a name containing both would count as video.
    if (name.find(udp_video_channel_name) != std::string::npos) {
        Log().Error("Media flow appears to have stopped recently.");
        // Each report moves the stamp, so the window runs from the latest one: reports at 0 s and
        // 8 s keep the verdict until 18 s.
        video_blocked_time = MonotonicNtpNow();
        video_flowing = 0;
        Log().Trace("%s Detected: Video IncomingPacketsBlocked", "OnReceiveWatchdogEvent");
    } else if (name.find(udp_audio_channel_name) != std::string::npos) {
        // With comfort noise negotiated the peer may stay silent on purpose.
        const auto& codecs = session->audio.receive_codecs;
        // A comfort noise entry with payload type 0xFF counts as not negotiated; its mere presence
        // in the list is not enough to excuse the silence.
        const bool comfortNoise = std::any_of(codecs.begin(), codecs.end(), [](const auto& c) {
            return c.payload_class == zm::PayloadClass::CN && c.payload_type != 0xFF;
        });
        if (comfortNoise) {
            // Leaves the audio stamp and flag untouched, so an earlier block keeps aging out of
            // its window as before.
            return;
        }
        Log().Error("Media flow appears to have stopped recently.");
        audio_blocked_time = MonotonicNtpNow();
        audio_flowing = 0;
        Log().Trace("%s Detected: Audio IncomingPacketsBlocked", "OnReceiveWatchdogEvent");
    }
}
