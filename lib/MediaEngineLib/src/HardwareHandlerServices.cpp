// What a running call's media ask of the handler: I-frames both ways,
// bitrate and video-source notifications, the receive watchdog's verdict,
// media-library errors and the periodic statistics.

#include <chrono>
#include <memory>
#include <stdexcept>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/PresentationChannel.h"
#include "FilterGraphs/VideoChannel.h"
#include "MediaEngineLib/EndpointObject.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/VSRVideoState.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IEndpointCall.h"
#include "zor/base/Clock.h"
#include "zor/base/Timer.h"
#include "zor/base/priority_queue.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/Error.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SdpMediaChannel.h"

using zor::medialib::MediaStreamType;
using State = HardwareHandler::State;

namespace {

constexpr std::chrono::milliseconds MIN_IFRAME_REQUEST_INTERVAL{1500};
// The far end's picture refreshes force at most one I-frame per stream in
// this window.
constexpr std::chrono::milliseconds kIFrameSendInterval{1500};

bool InMediaStates(State s) {
    return s == State::MediaInitializing || s == State::MediaReady || s == State::MediaActive;
}

std::size_t WindowIndex(MediaStreamType type) {
    return type == zor::medialib::MEDIA_STREAM_VIDEO ? 0 : 1;
}

}  // namespace

// --- I-frames asked of the far end ---

HardwareHandler::IFrameRequester::IFrameRequester(boost::asio::io_context& loop,
                                                  HardwareHandler* owner)
    : zor::base::Timer(loop), m_owner(owner), m_lastRequestTime(zor::base::MonotonicNow()) {}

HardwareHandler::IFrameRequester::~IFrameRequester() {
    Shutdown();
}

void HardwareHandler::IFrameRequester::RequestIFrame() {
    if (is_started()) {
        // A request is pending; this need joins it.
        return;
    }
    if (m_owner->GetCurrentCall() == nullptr || m_owner->GetState() != State::MediaActive) {
        return;
    }
    const auto now = zor::base::MonotonicNow();
    const auto elapsed =
        now > m_lastRequestTime ? now - m_lastRequestTime : zor::base::Clock::duration::zero();
    if (elapsed < MIN_IFRAME_REQUEST_INTERVAL) {
        expires_from_now(std::chrono::nanoseconds(MIN_IFRAME_REQUEST_INTERVAL) - elapsed);
    } else {
        expires_now();
    }
}

void HardwareHandler::IFrameRequester::OnExpired() {
    endpoint::IEndpointCall* call = m_owner->GetCurrentCall();
    if (call == nullptr || !call->isCallFullyEstablished() ||
        m_owner->GetState() != State::MediaActive) {
        return;
    }
    call->RequestFullIntraframeRefresh();
    m_lastRequestTime = zor::base::MonotonicNow();
}

std::unique_ptr<HardwareHandler::IFrameRequester> HardwareHandler::MakeIFrameRequester(
    HardwareHandler* owner) {
    auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        throw std::logic_error("HardwareHandler needs a dispatcher thread");
    }
    return std::make_unique<IFrameRequester>(*dispatcher, owner);
}

void HardwareHandler::on_iframe_needed(std::uint32_t, std::uint32_t) {
    Post([this] { m_iframeRequester->RequestIFrame(); });
}

// --- I-frames sent to the far end ---

void HardwareHandler::send_video_iframe() {
    Post([this] {
        ForceIFrame(zor::medialib::MEDIA_STREAM_VIDEO);
        ForceIFrame(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
    });
}

void HardwareHandler::ForceIFrame(MediaStreamType type) {
    IFrameWindow& window = m_iframeWindows[WindowIndex(type)];
    if (window.timer && window.timer->is_started()) {
        // One I-frame at the end of the window answers this request too.
        return;
    }
    const auto now = zor::base::MonotonicNow();
    if (window.last_sent && now - *window.last_sent < kIFrameSendInterval) {
        if (!window.timer) {
            auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
            window.timer = std::make_unique<IFrameWindow::timer_type>(
                *dispatcher, std::function<void()>([this, type] { SendIFrameNow(type); }));
        }
        window.timer->expires_from_now(std::chrono::nanoseconds(kIFrameSendInterval) -
                                       (now - *window.last_sent));
        return;
    }
    SendIFrameNow(type);
}

void HardwareHandler::SendIFrameNow(MediaStreamType type) {
    if (TransmitIFrame(type)) {
        m_iframeWindows[WindowIndex(type)].last_sent = zor::base::MonotonicNow();
    }
}

void HardwareHandler::send_video_iframe(MediaStreamType type) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    TransmitIFrame(type);
}

bool HardwareHandler::TransmitIFrame(MediaStreamType type) {
    auto video = std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(GetMediaChannel(type, 0));
    if (!video || !can_we_send_iframe(type)) {
        return false;
    }
    video->transmit_iframe(0);
    return true;
}

bool HardwareHandler::can_we_send_iframe(MediaStreamType type) const {
    const auto& session = m_session;
    if (!session) {
        return false;
    }
    const auto transport = session->transport.find(type, 0);
    if (!transport || !transport->is_set || !transport->transmit_rtp || session->local_hold) {
        return false;
    }
    const endpoint::IEndpointCall* call = GetCurrentCall();
    return call == nullptr || call->GetMode() != zor::sip::KDCallMode_RemoteHold;
}

// --- bitrates, media changes, source requests ---

void HardwareHandler::OnEstimatedVideoBitrate(std::uint32_t bitrate) {
    FlfTrace trace(m_category, "OnEstimatedVideoBitrate", "%u", bitrate);
    Post([this, bitrate] { forwardOnVideoBitrate(bitrate); });
}

void HardwareHandler::forwardOnVideoBitrate(std::uint32_t bitrate) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_session) {
        return;
    }
    const auto video = m_session->video.find(zor::medialib::MEDIA_STREAM_VIDEO, 0);
    if (!video || !zor::sip::SdpMediaChannel::is_art_enabled(video->rtcp_feedback)) {
        return;
    }
    if (m_vsrState) {
        for (auto& entry : m_vsrState->request.entries) {
            entry.min_bitrate = bitrate;
        }
    }
}

void HardwareHandler::on_video_source_request(const zor::medialib::MSVideoSourceRequest& request) {
    if (zor::base::Dispatcher::GetCurrentDispatcher() != &m_lowPriorityQueue->dispatcher()) {
        Post([this, copy = request] { on_video_source_request(copy); });
        return;
    }
    FlfTrace trace(m_category, "on_video_source_request");
    if (!m_session || m_session->local_hold) {
        return;
    }
    const auto transport = m_session->transport.find(zor::medialib::MEDIA_STREAM_VIDEO, 0);
    if (!transport || !transport->transmit_rtp) {
        return;
    }
    if (!m_vsrState) {
        m_vsrState = std::make_shared<VSRVideoState>();
    }
    // The key frame the new request asks for, sent while it is processed.
    if (request.key_frame) {
        send_video_iframe(zor::medialib::MEDIA_STREAM_VIDEO);
    }
    zor::medialib::MSVideoSourceRequest previous;
    if (request.msi_present) {
        previous = m_vsrState->request;
    }
    m_vsrState->request = request;
    if (m_vsrState->request.msi_present && !process_video_source_request(m_vsrState)) {
        m_vsrState->request = previous;
    }
}

void HardwareHandler::ResetVsrState() {
    m_vsrState = std::make_shared<VSRVideoState>();
}

bool HardwareHandler::process_video_source_request(const std::shared_ptr<const VSRVideoState>&) {
    return false;
}

void HardwareHandler::OnMediaChanged(const zor::medialib::Media& media) {
    const auto* video = dynamic_cast<const zor::medialib::VideoMedia*>(&media);
    if (video == nullptr) {
        return;
    }
    Post([this, copy = *video] { forwardOnMediaChanged(copy); });
}

void HardwareHandler::forwardOnMediaChanged(const zor::medialib::VideoMedia&) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The statistics show the new received format without waiting.
    UpdateStatistics(true);
}

void HardwareHandler::OnNewMaximumAudioTransmitBitrate(std::uint32_t bitrate) {
    Post([this, bitrate] { forwardOnNewMaximumAudioTransmitBitrate(bitrate); });
}

void HardwareHandler::forwardOnNewMaximumAudioTransmitBitrate(std::uint32_t maximum) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_session || m_session->audio.transmit_codec.bitrate < maximum) {
        // The codec in use already fits.
        return;
    }
    m_category.Debug(
        "Received incoming notification to reduce the audio bitrate to %u.  Reevaluating audio "
        "codecs in response",
        maximum);
    endpoint::IEndpointCall* call = GetCurrentCall();
    const auto session = call != nullptr ? call->getMediaSession() : nullptr;
    const auto stream = session ? session->GetAudioStream() : nullptr;
    if (!stream) {
        return;
    }
    endpoint::ActivateAllPayloads(stream->GetSendablePayloads());
    endpoint::DeactivatePayloadsByBandwidth(stream->GetSendablePayloads(), maximum);
    if (m_state == State::MediaActive) {
        DoApplyMediaSession();
    }
}

// --- watchdog ---

void HardwareHandler::OnCriticalReceiveWatchdogEvent() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Error("Media flow appears to have stopped a long time.");
    const KDTError error = KDTError::NoMediaReceived;
    if (InMediaStates(m_state)) {
        MediaCleanup(error, PlainCleanup);
    } else if (m_state == State::Inactive || m_state == State::HardwareReady) {
        HardwareInit(error, false);
    }
}

void HardwareHandler::OnReceiveWatchdogEvent(const zor::medialib::WatchdogSource*) {}

void HardwareHandler::OnResetWatchdogEventData() {}

// --- errors ---

void HardwareHandler::OnMediaLibError(const zor::medialib::Error& error) {
    KDTError code = KDTError::DspOtherFailure;
    if (error == zor::medialib::Error::TcpNotEstablished) {
        code = KDTError::NoActiveTcpConnections;
    } else if (error == zor::medialib::Error::NetworkFailure) {
        code = KDTError::MediaNetworkFailure;
    }
    Post([this, code] { OnMediaError(code); });
}

// --- statistics ---

void HardwareHandler::CollectStatistics() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const endpoint::IEndpointBase* endpoint = GetEndpoint();
    zor::medialib::CombinedStatistics statistics(endpoint != nullptr
                                                     ? endpoint->GetStreamSupportPolicy()
                                                     : zor::medialib::StreamSupportPolicy{});
    auto info = std::make_shared<EndpointObject::MediaInfo>();
    OnCollectStatistics(std::dynamic_pointer_cast<FilterGraphs::AudioChannel>(
                            GetMediaChannel(zor::medialib::MEDIA_STREAM_AUDIO, 0)),
                        statistics, *info);
    OnCollectStatistics(std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(
                            GetMediaChannel(zor::medialib::MEDIA_STREAM_VIDEO, 0)),
                        statistics, *info);
    OnCollectStatistics(std::dynamic_pointer_cast<FilterGraphs::PresentationChannel>(
                            GetMediaChannel(zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 0)),
                        statistics, *info);
    endpoint::IEndpointCall* call = GetCurrentCall();
    if (call == nullptr) {
        return;
    }
    auto alive = m_safety.GetToken();
    call->OnUpdatedStatistics(statistics, info);
    statistics_collected(call);
    // A subscriber may have ended the media (and with it the timer).
    if (alive.IsAlive() && m_statisticsTimer) {
        m_statisticsTimer->Start(m_statisticsPeriod);
    }
}

// --- accessors ---

std::string HardwareHandler::get_media_stack_local_address() const {
    const endpoint::IEndpointBase* endpoint = GetEndpoint();
    return endpoint != nullptr ? endpoint->GetIPAddress() : std::string{};
}

std::shared_ptr<endpoint::PerformanceInfo> HardwareHandler::getPerformanceInfo() {
    return std::make_shared<endpoint::MaxPerformanceInfo>();
}

void HardwareHandler::Post(std::function<void()> job) {
    if (m_lowPriorityQueue) {
        m_lowPriorityQueue->push(m_safety.Guard(std::move(job)));
    }
}
