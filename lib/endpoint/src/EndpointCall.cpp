/*
 * Implements one endpoint call on top of the SIP point call: construction for an outgoing id or an
 * incoming invite, state queries, media hardware and teardown. Both constructors run
 * commonConstruct, which reads networking policy, creates the network I/O and settles which media
 * the subtype may carry. OnNewHardwareState then moves the hardware handler on, one step per
 * reported state, until media is active. The operations that must not collide with another active
 * call check the endpoint first and return false when blocked. Many guards test m_endpointPtr,
 * which the destructor clears at its very end.
 */
#include "endpoint/EndpointCall.h"

#include <chrono>
#include <functional>

#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/VideoChannel.h"
#include "MediaEngineLib/FECCManager.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCallEvents.h"
#include "endpoint/EndpointCallStatHelper.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/PresentationManager.h"
#include "endpoint/RtpRtcpKeepaliveManager.h"
#include "endpoint/SessionTranslator.h"
#include "zor/base/Dispatcher.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCallContext.h"

namespace {

using zor::sip::KDCallState;

// An endpoint named "desk" logs under "endpoint.call.#desk", while unnamed endpoints share plain
// "endpoint.call".
std::string CategoryName(const EndpointBase& endpoint) {
    std::string name = "endpoint.call";
    if (!endpoint.GetName().empty()) {
        name += ".#" + endpoint.GetName();
    }
    return name;
}

// Clamps instead of truncating: 70000 becomes 65535, where a bare cast would wrap it to 4464.
std::uint16_t Port(std::uint32_t value) {
    return static_cast<std::uint16_t>(value > 65535 ? 65535 : value);
}

bool IsRunningIce(const endpoint::Stream& stream) {
    const auto& ice = stream.GetIceStream();
    // 3 provisional and 4 final checks running.
    return ice != nullptr && (ice->state == 3 || ice->state == 4);
}

}  // namespace

void EndpointCall::EmptySDPCallTimer::OnExpired() {
    m_call->onEmptySDPTimerExpired();
}

EndpointCall::EndpointCall(EndpointBase& endpoint, const std::string& callId,
                           zor::sip::SIPSubType subType)
    : zor::sip::PointCall(callId, &endpoint, subType),
      CallEvents(m_events),
      m_endpoint(endpoint),
      m_category(zor::log::Category::GetInstance(CategoryName(endpoint))),
      m_endpointPtr(&endpoint),
      m_callInfo(std::make_shared<EndpointObject::CallInfo>(endpoint.GetStreamSupportPolicy())),
      m_feccManager(std::make_shared<FECCManager>(&endpoint)),
      m_compatibilityMode(endpoint.SIP_compatibility_mode()) {
    commonConstruct();
    // These fields are written after commonConstruct because it calls Reset on the call info,
    // which could discard anything stored earlier.
    m_callInfo->outbound = true;
    m_callInfo->startTime = zor::base::NtpTime::SystemNow();
    m_callInfo->remoteSupportsTransfer = false;
    m_callInfo->receiveBitrate = 0;
    m_callInfo->sendBitrate = 0;
    m_initialOfferPending = true;
    if (!endpoint.IsSRTPOfferEnable()) {
        m_category.Debug("%s: SRTP for outgoing calls disabled by policy", "EndpointCall");
        m_srtpDisabled = true;
    }
}

EndpointCall::EndpointCall(EndpointBase& endpoint, const zor::sip::SipInviteService& service,
                           zor::sip::SIPSubType subType)
    : zor::sip::PointCall(service, &endpoint, subType),
      CallEvents(m_events),
      m_endpoint(endpoint),
      m_category(zor::log::Category::GetInstance(CategoryName(endpoint))),
      m_endpointPtr(&endpoint),
      m_callInfo(std::make_shared<EndpointObject::CallInfo>(endpoint.GetStreamSupportPolicy())),
      m_feccManager(std::make_shared<FECCManager>(&endpoint)),
      m_compatibilityMode(endpoint.SIP_compatibility_mode()) {
    commonConstruct();
    m_callInfo->outbound = false;
    m_callInfo->startTime = zor::base::NtpTime::SystemNow();
    m_callInfo->remoteSupportsTransfer = false;
    // Only the incoming constructor starts a ring timer, limiting how long the call may wait for
    // an answer.
    startRingTimer(zor::base::NtpTime(kRingSeconds, 0));
    m_initialOfferPending = true;
    // An incoming invite may carry an offer, which is answered, or none, in which case the 200
    // response carries the offer. SRTP is therefore ruled out only when policy bars both roles;
    // either one allowed keeps it available.
    if (!endpoint.IsSRTPAnswerEnable() && !endpoint.IsSRTPOfferEnableIn200Response()) {
        m_category.Debug("%s: SRTP for incoming calls disabled by policy", "EndpointCall");
        m_srtpDisabled = true;
    }
}

void EndpointCall::commonConstruct() {
    const zor::medialib::StreamSupportPolicy& policy = m_endpoint.GetStreamSupportPolicy();
    m_bandwidthInfo.Reset();
    m_feccEnabled = policy.fecc;
    m_textEnabled = policy.text;

    std::uint32_t udpFirst = 0;
    std::uint32_t udpLast = 0;
    std::uint32_t tcpFirst = 0;
    std::uint32_t tcpLast = 0;
    // Without a networking core the port ranges come from the global TCP setting, and UDP borrows
    // that same range. The bandwidth, ART, RTCP multiplexing and TOS members then keep the values
    // they already had.
    if (const auto core = endpoint::NetworkingImpl::getInstancePtr()) {
        m_useDynamicBandwidth = core->is_dynamic_bandwidth_adaptation_enabled();
        m_artEnabled = core->is_art_enabled();
        m_rtcpMultiplexing = core->GetEnableRTCPMultiplexing();
        m_socketTos = {core->GetVideoTOS(), core->GetAudioTOS(), core->GetRtcpTOS()};
        core->GetUdpPortRange(udpFirst, udpLast);
        core->GetTcpPortRange(tcpFirst, tcpLast);
    } else {
        NetworkingGetTcpPortRange(tcpFirst, tcpLast);
        udpFirst = tcpFirst;
        udpLast = tcpLast;
    }
    makeNetworkIO();
    m_udpPortRange = {Port(udpFirst), Port(udpLast)};
    m_tcpPortRange = {Port(tcpFirst), Port(tcpLast)};

    m_callInfo->Reset();
    constructWiring();
    // The id goes in after the Reset above for the same reason that the constructors fill their
    // fields late. The destructor and the call log both read it from the call info.
    m_callInfo->callId = callId;
    // The handler is chosen by subtype and may be null, in which case the call simply has no
    // channel holder.
    if (HardwareHandler* handler = GetCallHardwareHandler()) {
        m_channelHolder = handler->CreateCallMediaHolder(this);
    }
    if (localAddress.GetURL() != nullptr) {
        m_callInfo->localUrl = localAddress.ToString();
    }

    m_favorPrimaryVideo = m_endpoint.getFavorPrimaryVideo();
    bool bfcp = m_endpoint.IsBfcpEnabled();
    // The subtype narrows what the endpoint settings allow. H.323 calls may use every presentation
    // mode but not BFCP, the two presentation-only subtypes lose audio and main video, and other
    // subtypes keep the defaults.
    switch (subType) {
        case zor::sip::SIP_H323:
            m_allowedPresentationMode = KDMM_ALL;
            bfcp = false;
            break;
        case zor::sip::SIP_RDP:
        case zor::sip::SIP_WEBRTC_PRESENATION:
            m_offerAudio = m_acceptAudio = m_offerVideo = m_acceptVideo = false;
            m_allowedAudioMode = m_allowedVideoMode = KDMM_NONE;
            // RDP may send or receive a presentation, whereas a WebRTC presentation call may only
            // receive one. Both may also be inactive.
            SetAllowedPresentationMode(subType == zor::sip::SIP_RDP
                                           ? KDMM_RECVONLY | KDMM_SENDONLY | KDMM_INACTIVE
                                           : KDMM_RECVONLY | KDMM_INACTIVE);
            bfcp = false;
            break;
        default:
            break;
    }
    // A WebRTC presentation call reaches this block as well as its case in the switch, so the dual
    // video setting is turned off for it too.
    if (subType == zor::sip::SIP_WEBRTC || subType == zor::sip::SIP_WEBRTC_PRESENATION) {
        SetTollanDualVideo(false);
        bfcp = false;
    }
    m_bfcpEnabled = bfcp;
}

EndpointCall::~EndpointCall() {
    // Marked before any member is released, so that work checking this flag sees the call as gone
    // from the start of teardown.
    m_safety.SetNotAlive();
    m_category.Info("Deleting call [%s] between %s and %s", m_callInfo->callId.c_str(),
                    m_callInfo->localUrl.c_str(), m_callInfo->remoteUrl.c_str());
    m_category.Trace("%s: state %s", "~EndpointCall", getStateName(state));
    // An unfinished call may still be the handler's current call. Leaving it registered would keep
    // a pointer to a destroyed object in the handler, so it is released here.
    if (state != zor::sip::FINISHED && m_endpointPtr != nullptr && ownsHardware()) {
        m_category.Notice("Call destructor called while the call owns hardware\n");
        releaseHardware();
    }
    m_channelHolder.reset();
    m_storedSession.reset();
    m_dtlsManager.reset();
    m_mediaSession.reset();
    m_presentationManager.reset();
    dropNetworkIO();
    // A manager the call alone holds stops its timer as it goes; one still
    // shared must not reach this call again.
    if (m_keepaliveManager != nullptr && m_keepaliveManager.use_count() > 1) {
        m_keepaliveManager->Deactivate();
    }
    m_keepaliveManager.reset();
    m_optionsTimer.reset();
    m_emptySdpTimer.reset();
    // Cleared last because ownsHardware and releaseHardware above reach the handler through this
    // pointer.
    m_endpointPtr = nullptr;
}

// ---- queries

KDCallState EndpointCall::GetState() const {
    return state;
}

// SIP establishment alone is not enough: a call in ESTABLISHED still yields false while one stream
// has ICE in state 3 or 4, or while DTLS is running. Without a media session both checks are false
// and the SIP state decides.
bool EndpointCall::isCallFullyEstablished() const {
    return state == zor::sip::ESTABLISHED && !isICEProbingInProgress() &&
           !isDtlsHandshakingInProgress();
}

bool EndpointCall::isICEProbingInProgress() const {
    if (m_mediaSession == nullptr) {
        return false;
    }
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream != nullptr && IsRunningIce(*stream)) {
            return true;
        }
    }
    return false;
}

bool EndpointCall::isDtlsHandshakingInProgress() const {
    return m_mediaSession != nullptr &&
           zor::dtls::DtlsManager::IsAnyState(*m_mediaSession, zor::dtls::RUNNING);
}

// Null and disabled streams are passed over, so a type present only as a disabled stream yields
// false.
bool EndpointCall::GetHasMediaType(zor::medialib::MediaStreamType type) const {
    if (m_mediaSession == nullptr) {
        return false;
    }
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream != nullptr && !stream->IsDisabled() && stream->GetKind() == type) {
            return true;
        }
    }
    return false;
}

// Needs at least one character after the colon: "h323:" is five characters long and fails, while
// "H323:bob" passes and is rewritten in place to "h323:bob". The argument is left untouched when
// the result is false.
bool EndpointCall::IsH323Url(std::string& url) {
    if (url.size() < 6 || (url[0] != 'h' && url[0] != 'H') || url.compare(1, 4, "323:") != 0) {
        return false;
    }
    url[0] = 'h';
    return true;
}

// Obtains an owning pointer from a bare this by looking the call up under its own id. The result
// is null when there is no endpoint pointer, so callers must test it.
std::shared_ptr<EndpointCall> EndpointCall::FindSelf() const {
    return m_endpointPtr != nullptr ? m_endpointPtr->GetCallById(callId) : nullptr;
}

std::shared_ptr<EndpointCall> EndpointCall::GetPreviousEndpointCall() const {
    if (m_endpointPtr == nullptr || previousCall == nullptr) {
        return nullptr;
    }
    // The link held by the base class is not cast; its id is looked up in the endpoint, which
    // yields a shared pointer of the endpoint call type.
    return m_endpointPtr->GetCallById(previousCall->callId);
}

std::shared_ptr<EndpointCall> EndpointCall::GetNextEndpointCall() const {
    if (m_endpointPtr == nullptr || nextCall == nullptr) {
        return nullptr;
    }
    return m_endpointPtr->GetCallById(nextCall->callId);
}

const zor::sip::SipLocalEndpoint* EndpointCall::getLocalEndpoint() const {
    if (activeDialog == nullptr || activeDialog->GetContext() == nullptr) {
        return nullptr;
    }
    // Points into the active dialog's context, so it must not be kept beyond the life of that
    // context.
    return &activeDialog->GetContext()->local;
}

const zor::sip::SipRemoteEndpoint* EndpointCall::get_remote_endpoint() const {
    if (activeDialog == nullptr || activeDialog->GetContext() == nullptr) {
        return nullptr;
    }
    return &activeDialog->GetContext()->remote;
}

void EndpointCall::UpdateCallLog() {
    m_callInfo->SaveOrUpdateCallLog(m_callInfo);
}

bool EndpointCall::Remove() {
    if (state != zor::sip::FINISHED || m_endpointPtr == nullptr) {
        return false;
    }
    // This may drop a reference that keeps the call alive, so no member is touched afterwards.
    m_endpointPtr->RemoveCall(callId);
    return true;
}

// ---- hardware

HardwareHandler* EndpointCall::GetCallHardwareHandler() const {
    if (m_endpointPtr == nullptr) {
        return nullptr;
    }
    // ownsHardware and releaseHardware both resolve the handler here, which ensures that the
    // handler tested for ownership is the one that gets cleared.
    return subType == zor::sip::SIP_RDP ? m_endpointPtr->GetRDPHardwareHandler()
                                        : m_endpointPtr->GetHardwareHandler();
}

IHardwareHandler* EndpointCall::GetHardwareHandler() const {
    return GetCallHardwareHandler();
}

// The cast compares addresses as IEndpointCall pointers. With several base classes that address
// can differ from the address of the whole object.
bool EndpointCall::ownsHardware() const {
    HardwareHandler* handler = GetCallHardwareHandler();
    return handler != nullptr &&
           handler->GetCurrentCall() == static_cast<const endpoint::IEndpointCall*>(this);
}

// Clears the handler's current call without checking whose it is, so test ownsHardware first, as
// the destructor does.
void EndpointCall::releaseHardware() {
    m_category.Debug("Releasing hardware");
    if (HardwareHandler* handler = GetCallHardwareHandler()) {
        handler->SetCurrentCall(nullptr);
    }
    if (m_videoWindowHolder != nullptr) {
        m_videoWindowHolder->on_media_handler_released(this);
    }
}

// Each case starts the step leading to the next state: HardwareReady initialises media, MediaReady
// activates it, and MediaActive completes the activation. It must run on the call's sequence.
void EndpointCall::OnNewHardwareState() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    HardwareHandler* handler = GetCallHardwareHandler();
    if (handler == nullptr) {
        return;
    }
    switch (handler->GetState()) {
        case HardwareHandler::State::Inactive:
        case HardwareHandler::State::MediaCleanup:
            m_category.Notice("[%s] Hardware failure detected\n", callId.c_str());
            // Stored before the failure is reported, so the handler's own error is already in
            // place when onActiveStateFailure runs.
            setLastError(handler->GetLastError());
            onActiveStateFailure();
            break;
        case HardwareHandler::State::HardwareReady:
            handler->MediaInit();
            break;
        case HardwareHandler::State::MediaReady:
            // The window holder is told before activation starts, giving it the chance to prepare
            // for this call's media.
            if (m_videoWindowHolder != nullptr) {
                m_videoWindowHolder->on_media_handler_acquiring(this);
            }
            // A failed application that escalated has already reported the
            // handler's new state to this call; one that did not leaves the
            // handler ready with nothing applied, and the call would wait.
            if (!handler->MediaActive().IsOK() &&
                handler->GetState() == HardwareHandler::State::MediaReady && ownsHardware()) {
                setLastError(KDTError(20009));
                onActiveStateFailure();
            }
            break;
        case HardwareHandler::State::MediaActive:
            if (m_presentationManager != nullptr) {
                m_presentationManager->onStartActiveState();
            }
            // A true result means that candidates are still being queried, so success is not
            // reported at this point.
            if (!queryIceCandidates()) {
                onActiveStateSuccess();
            }
            break;
        default:
            break;
    }
}

// The force flag reaches only the base class check. A call that still owns the hardware is refused
// even when forced.
bool EndpointCall::isDeletable(bool force) {
    if (!zor::sip::PointCall::isDeletable(force)) {
        return false;
    }
    return m_endpointPtr == nullptr || !ownsHardware();
}

void EndpointCall::onMarkAsDeletable() {
    dropTimer(std::move(m_optionsTimer));
    dropNetworkIO();
}

// ---- call operations

bool EndpointCall::Hangup() {
    return zor::sip::Call::Hangup();
}

bool EndpointCall::Answer() {
    return zor::sip::PointCall::Answer();
}

bool EndpointCall::Resume() {
    return zor::sip::PointCall::Resume();
}

bool EndpointCall::Hold(zor::sip::KDCallState next_state) {
    // These subtypes carry only a presentation, with audio and main video switched off at
    // construction, so hold is refused.
    if (subType == zor::sip::SIP_RDP || subType == zor::sip::SIP_WEBRTC_PRESENATION) {
        return false;
    }
    return zor::sip::PointCall::Hold(next_state);
}

// A second RDP call is refused. One RDP call may run beside an ordinary call, and an ordinary call
// may start while another call is an active RDP one. With no RDP involved, another active call
// blocks this one.
bool EndpointCall::mayActivate() const {
    if (m_endpointPtr == nullptr) {
        return false;
    }
    const bool rdp = subType == zor::sip::SIP_RDP;
    const bool otherRdp = m_endpointPtr->HasActiveRDPCall(this);
    if (rdp && otherRdp) {
        return false;
    }
    return rdp || otherRdp || !m_endpointPtr->HasActiveCall(this);
}

bool EndpointCall::InviteNoActiveCall() {
    return mayActivate() && Invite();
}

bool EndpointCall::AnswerNoActiveCall() {
    return mayActivate() && Answer();
}

bool EndpointCall::ReinviteNoActiveCall() {
    if (!mayActivate()) {
        return false;
    }
    if (subType == zor::sip::SIP_RDP && m_mediaSession != nullptr) {
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream == nullptr || stream->IsDisabled() || stream->GetChannelNumber() < 0 ||
                stream->GetKind() != zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO) {
                continue;
            }
            // Tested as a bit, so a mode combining receiving with other flags also matches. Only
            // the first usable secondary video stream is considered, and the switch happens before
            // the re-invite is sent.
            if ((stream->GetActualMode() & KDMM_RECVONLY) != 0) {
                SwitchRDPPresentation();
            }
            break;
        }
    }
    return Reinvite();
}

// Does not use mayActivate, so the RDP exemptions do not apply: whenever HasActiveCall reports
// another call, resuming is refused.
bool EndpointCall::ResumeNoActiveCall() {
    if (m_endpointPtr != nullptr && m_endpointPtr->HasActiveCall(this)) {
        return false;
    }
    return Resume();
}

void EndpointCall::Terminate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_presentationManager != nullptr) {
        StopOutgoingPresentation();
    }
    cleanupRetiredClientsAndDialogs();
    if (m_feccManager != nullptr) {
        m_feccManager->Terminate();
    }
    // Handlers go last, so events raised while the presentation, dialogs and FECC shut down can
    // still reach them.
    m_events.RemoveAllHandlers();
}

void EndpointCall::doMute() {
    if (m_endpointPtr != nullptr) {
        m_endpointPtr->OnH323Mute();
    }
}

void EndpointCall::doUnmute() {
    if (m_endpointPtr != nullptr) {
        m_endpointPtr->OnH323Unmute();
    }
}

void EndpointCall::RequestFullIntraframeRefresh() {
    zor::sip::PointCall::RequestFullIntraframeRefresh();
}

// Stops the timer at once but leaves its destruction to releaseLater, which matters if the caller
// is running inside that timer's callback. Null is accepted, so callers may move from an empty
// member.
void EndpointCall::dropTimer(std::unique_ptr<zor::base::Timer> timer) {
    if (timer == nullptr) {
        return;
    }
    timer->stop();
    releaseLater(std::shared_ptr<zor::base::Timer>(std::move(timer)));
}
