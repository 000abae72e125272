// The sessions of an endpoint call: the bodies it sends (active, held,
// resumed, empty), the tests applied to received bodies, the stored session
// kept around a re-negotiation, and the active-state steps that hand the
// session to the media session controller.

#include <algorithm>
#include <utility>

#include "FilterGraphs/MediaChannelHolder.h"
#include "MediaEngineLib/FECCManager.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/IceManager.h"
#include "endpoint/IncomingPolicy.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/PresentationManager.h"
#include "endpoint/SessionTranslator.h"
#include "presentation/PresentationMediaControl.h"
#include "zor/base/Dispatcher.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipSessions.h"

using zor::medialib::MediaStreamType;

namespace {

// Takes over the translator's session; a null pointer gives a null payload, so a body that could
// not be built reaches the caller as no body.
EndpointCall::PayloadPtr AsPayload(std::unique_ptr<zor::sip::SdpSession> sdp) {
    return EndpointCall::PayloadPtr(std::move(sdp));
}

bool IsPresentationOnly(zor::sip::SIPSubType subType) {
    return subType == zor::sip::SIP_RDP || subType == zor::sip::SIP_WEBRTC_PRESENATION;
}

}  // namespace

// Gives the SDP form of a body, or null when there is no body, the media type is another one, or
// the text does not parse. The body tests below build on this, so each of them answers false for
// such input instead of throwing.
std::shared_ptr<zor::sip::SdpSession> EndpointCall::getSDPSession(const PayloadPtr& payload) {
    if (payload == nullptr ||
        payload->GetMediaType().ToString() != zor::sip::SdpSession::g_MediaType.ToString()) {
        return nullptr;
    }
    // A body that is already an SDP object is returned as it is, sharing ownership with the
    // payload. Otherwise the text is scanned anew on each call, and the result is a separate
    // object.
    if (auto sdp = std::dynamic_pointer_cast<zor::sip::SdpSession>(payload)) {
        return sdp;
    }
    // A body the SIP layer kept as text.
    try {
        return std::shared_ptr<zor::sip::SdpSession>(
            zor::sip::SdpSession::Scan(payload->GetData()));
    } catch (const SipParsingException&) {
        return nullptr;
    }
}

// Finds the peer's body in the current dialog, or null without a dialog or sessions. The settled
// remote session goes first. Before there is one, direction decides: on an outgoing exchange the
// peer's body is in the response, on an incoming one in the request.
EndpointCall::PayloadPtr EndpointCall::currentRemoteBody() const {
    zor::sip::SipSessions* sessions =
        activeDialog != nullptr ? activeDialog->GetCurrentSessions().get() : nullptr;
    if (sessions == nullptr) {
        return nullptr;
    }
    if (sessions->GetRemoteSession() != nullptr) {
        return sessions->GetRemoteSession();
    }
    return sessions->outgoing ? PayloadPtr(sessions->responseSession)
                              : PayloadPtr(sessions->requestSession);
}

bool EndpointCall::isRemoteSDPPayloadEmpty() const {
    return currentRemoteBody() == nullptr;
}

// The way to put a session in place, since it also passes the session to the FECC manager.
// Assigning m_mediaSession directly would leave that manager on the previous session. A null
// session is accepted, and a waiting DTMF mode then stays pending.
void EndpointCall::SetCurrentSession(std::shared_ptr<endpoint::Session> session) {
    m_mediaSession = std::move(session);
    if (m_feccManager != nullptr) {
        m_feccManager->SetCurrentSession(m_mediaSession);
    }
    if (m_mediaSession != nullptr && m_pendingDtmfMode) {
        const zor::medialib::DTMFTransmissionMode mode = *m_pendingDtmfMode;
        // Cleared before the mode is applied, so that a mode SetDTMFTransmitMode might put back as
        // pending is not wiped afterwards.
        m_pendingDtmfMode.reset();
        SetDTMFTransmitMode(mode);
    }
}

// Replaces the list for this media type; a second call does not add to the first.
void EndpointCall::OfferCodecsOnly(MediaStreamType type, std::vector<endpoint::Codec> codecs) {
    m_offerCodecsOnly[type] = std::move(codecs);
}

// ---- seams (least forms)

void EndpointCall::applyReceiveRate(bool remoteOffer) {
    if (m_mediaSession == nullptr) {
        return;
    }
    // Must come before the next line, which reads m_CurrentReceive and hands it to the session.
    updateReceiveBandwidth(remoteOffer);
    m_mediaSession->SetReceiveBitrate(static_cast<int>(GetBandwidthInfo().m_CurrentReceive));
}

void EndpointCall::presentationSessionCreating() {
    if (m_presentationManager != nullptr) {
        m_presentationManager->onReadyToCreateSession();
    }
}

void EndpointCall::presentationSessionDestroyed() {
    if (m_presentationManager != nullptr) {
        m_presentationManager->onSessionDestroyed();
    }
}

void EndpointCall::stopPresentationBeforeLocalHold() {
    if (m_presentationManager != nullptr) {
        m_presentationManager->StopPresentationBeforeLocalHold();
    }
}

// ---- the steps of the point call

bool EndpointCall::readyForActiveState() {
    // Hardware that is still becoming ready is accepted, but not hardware that already has a
    // current call, whichever call that is. A refusal leaves error 10002 on the call, so this is
    // more than a plain query.
    HardwareHandler* handler = GetCallHardwareHandler();
    if (handler != nullptr && handler->IsReadyOrBecomingReady() &&
        handler->GetCurrentCall() == nullptr) {
        return true;
    }
    const bool inCall = handler != nullptr && handler->GetCurrentCall() != nullptr;
    m_category.Debug(
        "Hardware not available: state is %s, in an active call? %s",
        handler != nullptr ? HardwareHandler::GetStateName(handler->GetState()) : "Invalid",
        inCall ? "true" : "false");
    setLastError(KDTError(10002));
    return false;
}

// With a session in place, the reason decides what is renewed; for reasons other than re-INVITE
// and resume the session is left alone. Without one, a session is created from the remote offer or
// for a local offer. False is returned only when that creation fails.
bool EndpointCall::prepareActiveState(PrepareActiveStateReason reason, bool remoteOffer) {
    m_category.Trace("Preparing to become active");
    if (m_mediaSession != nullptr) {
        switch (reason) {
            case PASR_REINVITE:
                // Stored before the streams change, so the steps after it work on the copy, and
                // updateActiveState can go back to the original if the re-INVITE fails.
                storeCurrentSession();
                updateStreams(nullptr, false);
                applyReceiveRate(false);
                prepareLocalEncryption();
                return true;
            case PASR_RESUME:
                // Runs before the session is stored, so the stored session and its working copy
                // both come from a session with its ICE streams set up.
                init_ice_streams(remoteOffer);
                storeCurrentSession();
                if (m_presentationManager != nullptr) {
                    m_presentationManager->onPrepareActiveState();
                }
                m_mediaSession->ApplyLocalResume();
                return true;
            default:
                return true;
        }
    }
    const PayloadPtr remote = remoteOffer ? currentRemoteBody() : nullptr;
    // A remote offer that was announced but has no body is handled as a local offer from here on:
    // remoteOffer true with a null body becomes false, and sessionCreate takes its local branch.
    remoteOffer = remote != nullptr;
    if (state == zor::sip::RECV_RINGING && remote == nullptr &&
        !m_endpoint.IsSRTPOfferEnableIn200Response()) {
        // Has to be set before sessionCreate, which prepares the local encryption.
        m_noSrtpOfferIn200 = true;
    }
    if (!sessionCreate(remote, remoteOffer)) {
        return false;
    }
    init_ice_streams(remoteOffer);
    if (isSessionSrtp()) {
        const bool webrtc =
            subType == zor::sip::SIP_WEBRTC || subType == zor::sip::SIP_WEBRTC_PRESENATION;
        if (webrtc && m_dtlsManager == nullptr) {
            prepareDtlsManager(remoteOffer);
        }
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream != nullptr && !stream->IsDisabled() && stream->GetDtlsStream() != nullptr) {
                // IDLE leaves a WebRTC stream open for a handshake, while FAILED marks that none
                // is expected on an SRTP call of another kind. Disabled streams and those without
                // a DTLS record are passed over.
                stream->GetDtlsStream()->state = webrtc ? zor::dtls::IDLE : zor::dtls::FAILED;
            }
        }
        // Only a remote offer can have brought peer addresses and profiles, and they are dropped
        // only when no DTLS manager exists to use them.
        if (m_dtlsManager == nullptr && remoteOffer) {
            resetPeerDtlsChannels();
        }
    }
    return true;
}

void EndpointCall::resetPeerDtlsChannels() {
    // Keeps the address family, so an IPv6 address becomes the IPv6 any-address with port 0 and
    // not the IPv4 one.
    const auto anyOf = [](const zor::net::inet_address& address) {
        return zor::net::inet_address::any_from(address.is_v6() ? AF_INET6 : AF_INET, 0);
    };
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream == nullptr || stream->IsDisabled() || stream->GetDtlsStream() == nullptr) {
            continue;
        }
        zor::dtls::DtlsStream& record = *stream->GetDtlsStream();
        // The RTP address carries the peer's channel only under RTCP
        // multiplexing.
        if (!(m_rtcpMultiplexing && record.remoteRtpAddress.is_specified()) &&
            !record.remoteRtcpAddress.is_specified()) {
            continue;
        }
        // No handshake will run: nothing of a former peer channel is kept.
        record.peerRtpProfile = std::make_shared<zor::sip::SRTPProfile>();
        record.peerRtcpProfile = std::make_shared<zor::sip::SRTPProfile>();
        record.remoteRtpAddress = anyOf(record.remoteRtpAddress);
        record.remoteRtcpAddress = anyOf(record.remoteRtcpAddress);
        record.state = zor::dtls::FAILED;
    }
}

// Builds a new session and makes it current, then fills it from the remote offer or from local
// settings. With remoteOffer true, a body that is not SDP fails with error 20009, while a failing
// sessionUpdate keeps whatever error it recorded.
bool EndpointCall::sessionCreate(const PayloadPtr& remote, bool remoteOffer) {
    presentationSessionCreating();
    // Presentation over the main video is the presentation manager's to set,
    // while it presents: a new session carries none.
    auto session = std::make_shared<endpoint::Session>();
    session->SetDataShareTwoThirds(!m_endpoint.getFavorPrimaryVideo());
    session->SetRemotePeerKind(remotePeerIsFocus());
    // Made current before it is filled, because the bitrate and extension steps below work on
    // m_mediaSession. For the same reason the failure path has to take it out again.
    SetCurrentSession(std::move(session));
    if (remoteOffer) {
        if (getSDPSession(remote) != nullptr && sessionUpdate(remote, true)) {
            return true;
        }
        if (getSDPSession(remote) == nullptr) {
            m_category.Error("Remote offer, but no SDP session");
            setLastError(KDTError(20009));
        }
        // A session that failed is not kept.
        SetCurrentSession(nullptr);
        return false;
    }
    // prepareActiveState reaches this branch only with a null body, so the streams are then built
    // without a remote description.
    updateStreams(getSDPSession(remote).get(), false);
    prepareLocalEncryption();
    applyReceiveRate(false);
    for (int n = 1; n <= 4; ++n) {
        // The extension type and its id are the same number here: type 1 gets id 1, up to type 4
        // with id 4.
        m_mediaSession->set_rtp_extension(static_cast<zor::medialib::rtp_ext_type>(n),
                                          static_cast<std::uint8_t>(n));
    }
    GetBandwidthInfo().m_PresentationRate = 0;
    return true;
}

// Ends a negotiation. A failed re-INVITE brings the stored session back, and any other reason
// drops it, since the working copy is now the valid one. The remote body is then applied to
// whichever session is current.
bool EndpointCall::updateActiveState(UpdateActiveStateReason reason, const PayloadPtr& remote,
                                     bool remoteOffer) {
    m_category.Trace("%s: reason = %s, remote_offer = %s", "updateActiveState",
                     ReasonToString(reason), remoteOffer ? "true" : "false");
    if (reason == UASR_REINVITE_FAILED) {
        restoreCurrentSession();
    } else {
        cleanupStoredSession();
    }
    // With error 40011 already on the call the body is not applied at all. After a successful
    // update the state is read again, because the call may have finished meanwhile, and that
    // counts as failure.
    if (GetError().GetCode() != 40011 && sessionUpdate(remote, remoteOffer)) {
        return state != zor::sip::FINISHED;
    }
    if (state == zor::sip::FINISHED) {
        return false;
    }
    // A specific failure recorded on the way stays the call's error.
    const std::int32_t code = GetError().GetCode();
    // These four codes survive, and others are replaced. For example, 20003 stays as it is, while
    // 10002 becomes 20009.
    if (code != 20008 && code != 10000 && code != 20003 && code != 20004) {
        setLastError(KDTError(20009));
    }
    return false;
}

void EndpointCall::startActiveState() {
    m_category.Info("Setting call into an active state");
    HardwareHandler* handler = GetCallHardwareHandler();
    if (handler == nullptr) {
        return;
    }
    // The call is registered first, because initializeMediaProcessing goes on only if
    // ownsHardware() holds.
    handler->SetCurrentCall(this);
    if (const auto core = endpoint::NetworkingImpl::getInstancePtr()) {
        handler->SetRtpPayloadMaxSize(static_cast<std::uint32_t>(core->GetMaximumRTPPacketSize()));
    }
    // Hardware that is still on its way to ready is not initialized here; the same checks in
    // initializeMediaProcessing apply whenever it is called later.
    if (handler->GetState() == HardwareHandler::State::HardwareReady) {
        initializeMediaProcessing();
    }
}

void EndpointCall::initializeMediaProcessing() {
    HardwareHandler* handler = GetCallHardwareHandler();
    if (handler != nullptr && ownsHardware() &&
        handler->GetState() == HardwareHandler::State::HardwareReady) {
        handler->MediaInit();
    } else {
        m_category.Debug("Cancelling initialization of media processing");
    }
}

void EndpointCall::SendVideoIFrame() {
    HardwareHandler* handler = GetCallHardwareHandler();
    if (m_mediaSession != nullptr && handler != nullptr &&
        handler->GetState() == HardwareHandler::State::MediaActive) {
        handler->send_video_iframe();
    }
}

// Gives back the hardware only, and only when this call owns it; the session and the managers stay
// until cleanupActiveState.
void EndpointCall::stopActiveState() {
    m_category.Debug("Stopping active state");
    if (m_endpointPtr != nullptr && ownsHardware()) {
        releaseHardware();
    }
}

void EndpointCall::cleanupActiveState() {
    m_category.Debug("cleaning up the active state");
    if (m_mediaSession != nullptr) {
        // Goes first, because it needs the ICE manager to end the streams' ICE and the
        // presentation manager to report the end. Both are released below, and after that these
        // steps would be skipped silently.
        sessionDestroy();
    }
    dropTimer(std::move(m_emptySdpTimer));
    if (m_feccManager != nullptr) {
        m_feccManager->Terminate();
        m_feccManager.reset();
    }
    deactivateKeepalive();
    m_keepaliveManager.reset();
    disconnectIce();
    m_iceManager.reset();
    m_dtlsManager.reset();
    deinit_presentation_media_control();
    m_presentationMediaControl.reset();
    // Checked again here, since stopActiveState may have released the hardware before or may not
    // have run.
    if (m_endpointPtr != nullptr && ownsHardware()) {
        releaseHardware();
    }
    m_channelHolder.reset();
    m_presentationManager.reset();
    m_callNetworkIO.reset();
}

void EndpointCall::sessionDestroy() {
    // The fallback copy goes too, so a later restoreCurrentSession finds nothing and cannot revive
    // a destroyed session.
    m_storedSession.reset();
    if (m_iceManager != nullptr && m_mediaSession != nullptr) {
        for (const auto& stream : m_mediaSession->GetStreams()) {
            const auto& ice = stream != nullptr ? stream->GetIceStream() : nullptr;
            // Ends ICE for enabled streams whose state is COMPLETED or NOT_USED; streams in other
            // states are not ended here. This has to happen while the session still gives access
            // to its streams.
            if (ice != nullptr && !stream->IsDisabled() &&
                (ice->state == endpoint::IceStream::COMPLETED ||
                 ice->state == endpoint::IceStream::NOT_USED)) {
                m_iceManager->TerminateIce(stream);
            }
        }
    }
    m_mediaSession.reset();
    presentationSessionDestroyed();
}

// ---- bodies

EndpointCall::PayloadPtr EndpointCall::createActiveSession(bool offer) {
    if (m_mediaSession == nullptr) {
        return nullptr;
    }
    if (offer) {
        m_mediaSession->on_create_offer();
    }
    HardwareHandler* handler = GetCallHardwareHandler();
    const zor::net::inet_address local = zor::sip::ToInetAddress(
        handler != nullptr ? handler->get_media_stack_local_address() : std::string());
    return AsPayload(GetSessionTranslator().createSDP(*m_mediaSession, offer, local));
}

EndpointCall::PayloadPtr EndpointCall::resumeActiveSession() {
    if (m_mediaSession == nullptr) {
        return nullptr;
    }
    // A resume is sent as an offer, hence the offer hook. The local hold is lifted before
    // translation, or the body would still describe the held state.
    m_mediaSession->on_create_offer();
    m_mediaSession->ApplyLocalResume();
    HardwareHandler* handler = GetCallHardwareHandler();
    const zor::net::inet_address local = zor::sip::ToInetAddress(
        handler != nullptr ? handler->get_media_stack_local_address() : std::string());
    return AsPayload(GetSessionTranslator().createSDP(*m_mediaSession, true, local));
}

// Tries three sources in turn: the current session, sent as a held offer; a session made from the
// peer's body, sent as a held answer; and a temporary session with one audio stream, sent as a
// held offer. The second becomes the call's session, the third does not.
EndpointCall::PayloadPtr EndpointCall::createHeldSession(bool /*remoteHeld*/) {
    const bool flag = previousState == zor::sip::ESTABLISHED;
    HardwareHandler* handler = GetCallHardwareHandler();
    const zor::net::inet_address local = zor::sip::ToInetAddress(
        handler != nullptr ? handler->get_media_stack_local_address() : std::string());
    if (m_mediaSession != nullptr) {
        m_mediaSession->ApplyLocalHold(flag);
        return AsPayload(GetSessionTranslator().createSDP(*m_mediaSession, true, local));
    }
    if (sessionCreate(currentRemoteBody(), true)) {
        m_mediaSession->ApplyLocalHold(flag);
        return AsPayload(GetSessionTranslator().createSDP(*m_mediaSession, false, local));
    }
    // A held offer of its own, not kept by the call.
    endpoint::Session alone;
    if (auto audio = createAudioStream(KDMM_ALL, false)) {
        // Leaves the stream open for AssignChannelNumbers, which runs once it has been added.
        audio->SetChannelNumber(endpoint::Stream::CHANNEL_NOT_PLACED);
        alone.AddStream(audio);
        alone.AssignChannelNumbers();
    }
    alone.ApplyLocalHold(flag);
    return AsPayload(GetSessionTranslator().createSDP(alone, true, local));
}

EndpointCall::PayloadPtr EndpointCall::createEmptySession() {
    return AsPayload(GetSessionTranslator().createEmptySDP());
}

// A missing or unreadable body is not an empty SDP: the answer is false for it, so callers have to
// test for absence separately.
bool EndpointCall::hasEmptySDP(const PayloadPtr& payload) const {
    const auto sdp = getSDPSession(payload);
    return sdp != nullptr && zor::sip::IsGoodEmptySDP(*sdp);
}

bool EndpointCall::isHeldSession(const PayloadPtr& payload, bool remoteOffer) const {
    const auto sdp = getSDPSession(payload);
    // Presentation-only calls never count as held, even when the SDP itself passes the hold test.
    return sdp != nullptr && zor::sip::IsGoodHeldSDP(*sdp, remoteOffer) &&
           !IsPresentationOnly(subType);
}

bool EndpointCall::isActiveSession(const PayloadPtr& payload) const {
    const auto sdp = getSDPSession(payload);
    return sdp != nullptr && zor::sip::IsGoodMediaSDP(*sdp);
}

// Returns a default status code when there is nothing to refuse, which includes bodies that are
// not SDP. The limit itself is still allowed: with a limit of N, N descriptions pass and N + 1 are
// refused.
SipStatusCode EndpointCall::refusedOffer(const PayloadPtr& offer) const {
    const auto sdp = getSDPSession(offer);
    if (sdp != nullptr &&
        sdp->m_MediaChannels.size() > endpoint::IncomingPolicy::kMaxMediaDescriptions) {
        m_category.Notice("Re-offer refused: it carries %zu media descriptions",
                          sdp->m_MediaChannels.size());
        return endpoint::IncomingPolicy::TooManyMediaDescriptions();
    }
    return SipStatusCode();
}

// ---- the stored session

void EndpointCall::storeCurrentSession() {
    m_storedSession = m_mediaSession;
    if (m_storedSession != nullptr) {
        SetCurrentSession(std::shared_ptr<endpoint::Session>(m_storedSession->ShallowCopy()));
    }
}

// Puts the original back through SetCurrentSession, so the FECC manager follows, and discards the
// working copy. With nothing stored, the current session stays.
void EndpointCall::restoreCurrentSession() {
    if (m_storedSession == nullptr) {
        return;
    }
    SetCurrentSession(std::move(m_storedSession));
    m_storedSession.reset();
}

void EndpointCall::cleanupStoredSession() {
    m_storedSession.reset();
}

// True means the hold may go out now. False means an outgoing presentation was active and is being
// stopped, so the caller has to keep the hold pending until OnPresentationStoppedBeforeLocalHold
// continues it.
bool EndpointCall::PrepareBeforeLocalHold() {
    if (m_presentationManager != nullptr &&
        m_presentationManager->GetOutgoingPresentationState() == KDPS_ACTIVE) {
        stopPresentationBeforeLocalHold();
        // A control that stopped at once (a BFCP floor release) does not call
        // back: the held-back hold goes on the next turn, once it is pending.
        auto* loop = zor::base::Dispatcher::GetCurrentDispatcher();
        // The state is read a second time to tell an immediate stop from one still under way; in
        // the second case nothing is posted, and the callback continues the hold.
        if (loop != nullptr &&
            m_presentationManager->GetOutgoingPresentationState() == KDPS_INACTIVE) {
            loop->Post(m_safety.Guard([this] {
                // Checked when the task runs, because by then the hold may have been dropped or
                // the call may have ended.
                if (pendingHold && !IsFinished()) {
                    OnPresentationStoppedBeforeLocalHold();
                }
            }));
        }
        return false;
    }
    return true;
}

void EndpointCall::on_session_updated(bool active) {
    if (active && m_presentationMediaControl != nullptr) {
        m_presentationMediaControl->OnSessionUpdated();
    }
}
