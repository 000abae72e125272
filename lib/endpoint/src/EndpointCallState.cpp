// The call's reactions to its SIP states: the information record, the
// hardware handler's hooks, the empty-SDP and OPTIONS keep-alive timers, the
// state signal and the call-state event with its reason; hang-up and reset.

#include <chrono>
#include <functional>

#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/VideoChannel.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointCallEvents.h"
#include "endpoint/PresentationManager.h"
#include "zor/base/Dispatcher.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/log/Category.h"

namespace {

using zor::sip::KDCallState;

bool IsOver(KDCallState state) {
    return state == zor::sip::FINISHED || state == zor::sip::INVALID;
}

void ResendVideoSourceRequest(const FilterGraphs::MediaChannelHolder& holder,
                              zor::medialib::MediaStreamType type) {
    auto channel =
        std::dynamic_pointer_cast<FilterGraphs::VideoChannel>(holder.GetMediaChannel(type, 0));
    if (channel != nullptr) {
        channel->resend_vsr();
    }
}

// A state report to the handlers of the call's recording view.
struct ViewCallStateEvent {
    using handler_type = recording::CallViewEventHandler;
    void operator()(recording::CallViewEventHandler* handler,
                    const std::shared_ptr<recording::CallView>& view, int state, int mode,
                    int nextMode, int reason, long sipResultCode) const {
        handler->OnCallState(view, state, mode, nextMode, reason, sipResultCode);
    }
};

// The call-state event, to the call's handlers and then to its view's.
void RaiseCallState(EndpointCall& call, const std::shared_ptr<EndpointCall>& self,
                    KDCallState state, zor::sip::KDCallMode mode, zor::sip::KDCallMode nextMode,
                    KDCallReasonCode reason, long sipResultCode) {
    call.RaiseEvent(endpointcall::events::CallStateChangedEvent(), self, state, mode, nextMode,
                    reason, sipResultCode);
    if (self == nullptr) {
        return;  // not in the collection: no handler heard of it either
    }
    const std::shared_ptr<recording::CallView> view(self, &self->GetRecordingView());
    call.GetEventsSource().RaiseEvent(ViewCallStateEvent{}, view, static_cast<int>(state),
                                      static_cast<int>(mode), static_cast<int>(nextMode),
                                      static_cast<int>(reason), sipResultCode);
}

}  // namespace

KDCallReasonCode EndpointCall::GetKDCallReasonCodeFromKDTError(const KDTError& error) {
    const std::int32_t code = error.GetCode();
    if (code >= 80011 && code <= 80016) {
        return static_cast<KDCallReasonCode>(KDCRC_SingleParticipantTerminatedByTimeout +
                                             (code - 80011));
    }
    switch (code) {
        case 0:
            return KDCRC_Success;
        case 20000:
            return KDCRC_NoConnection;
        case 20001:
            return KDCRC_InviteTimeout;
        case 20002:
            return KDCRC_InviteRejected;
        case 20003:
        case 20004:
            return KDCRC_InviteFailed;
        case 20005:
            return KDCRC_Redirected;
        case 20006:
        case 20007:
        case 20009:
        // A failed DTLS handshake is a failed set-up.
        case 40016:
            return KDCRC_SetupFailed;
        case 20008:
            return KDCRC_InsufficientBandwidth;
        // A call that came in without media negotiation has no media flow.
        case 20013:
            return KDCRC_NoMediaFlow;
        case 20015:
            return KDCRC_CallToSelfRefused;
        case 20016:
            return KDCRC_DNSLookupFailed;
        case 20017:
            return KDCRC_TransferReferTimeout;
        case 20018:
            return KDCRC_TransferReferFailed;
        case 20019:
            return KDCRC_TransferReferDeclined;
        case 20020:
            return KDCRC_TransferBusy;
        case 20021:
            return KDCRC_TransferNoAnswer;
        case 20022:
            return KDCRC_TransferHoldFailed;
        case 20023:
            return KDCRC_TransferResumeFailed;
        case 20024:
            return KDCRC_AudioDeviceFailed;
        case 20025:
            return KDCRC_ProxyIsNotSecure;
        case 20026:
            return KDCRC_SecureConnectionDisabled;
        case 20027:
            return KDCRC_InvalidTransportType;
        case 40003:
            return KDCRC_NoMediaFlow;
        case 40007:
            return KDCRC_HardwareEncoderLost;
        case 40011:
            return KDCRC_ICEProbingFailed;
        case 40012:
            return KDCRC_BandwidthManagementRestricted;
        case 80008:
            return KDCRC_DomainRestricted;
        default:
            return KDCRC_Unknown;
    }
}

KDCallReasonCode EndpointCall::GetReasonCode() const {
    if (m_callInfo->error != 0) {
        return GetKDCallReasonCodeFromKDTError(KDTError(m_callInfo->error));
    }
    return IsOver(state) ? KDCRC_Success : KDCRC_StillActive;
}

long EndpointCall::GetSIPResultCode() const {
    return m_callInfo->signalingInfo->inviteResponseCode;
}

void EndpointCall::setLastError(const KDTError& error) {
    m_error = error;
    m_callInfo->error = error.GetCode();
    m_callInfo->reasonCode = GetKDCallReasonCodeFromKDTError(error);
}

void EndpointCall::FireOnNewState(KDCallState reported) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("%s: CallID=%s, state=%s", "FireOnNewState", callId.c_str(),
                     getStateName(reported));
    const KDCallReasonCode reason =
        m_callInfo->error != 0 || IsOver(state)
            ? GetKDCallReasonCodeFromKDTError(KDTError(m_callInfo->error))
            : KDCRC_StillActive;
    RaiseCallState(*this, FindSelf(), reported, mode, nextMode, reason, GetSIPResultCode());
}

void EndpointCall::onNewState() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const KDCallState s = state;
    m_category.Trace("%s(%s)", "onNewState", getStateName(s));
    dropTimer(std::move(m_emptySdpTimer));
    HardwareHandler* handler = GetCallHardwareHandler();

    switch (s) {
        case zor::sip::CALL_PREPARING:
            m_callInfo->startTime = zor::base::NtpTime::SystemNow();
            m_callInfo->acceptTime = {};
            m_callInfo->endTime = {};
            break;
        case zor::sip::CALL_RINGING:
            // Timers run on the call's dispatcher; a call driven by hand
            // off any dispatcher has no ring timer.
            if (zor::base::Dispatcher::GetCurrentDispatcher() != nullptr) {
                startRingTimer(zor::base::NtpTime(kRingSeconds, 0));
            }
            break;
        case zor::sip::RECV_PREPARING:
            m_callInfo->acceptTime = zor::base::NtpTime::SystemNow();
            break;
        case zor::sip::RECV_ACCEPTING:
            if (handler != nullptr) {
                handler->OnIncomingCallAnswered();
            }
            break;
        case zor::sip::ESTABLISHED:
            // An outgoing call rang before the answer keyed its media.
            m_callInfo->secured = IsMediaSecured();
            onEstablished(handler);
            break;
        case zor::sip::TRANSFER_IN_PROGRESS:
            if (handler != nullptr && mode == zor::sip::KDCallMode_LocalHold &&
                previousMode != zor::sip::KDCallMode_Active) {
                handler->OnIncomingCallAnsweredByHold();
            }
            break;
        case zor::sip::FINISHED:
            onFinished(handler);
            break;
        default:
            break;
    }

    if (s == zor::sip::ESTABLISHED && m_callInfo->outbound) {
        if (m_optionsTimer == nullptr &&
            (m_endpointPtr == nullptr || !m_endpointPtr->IsRegistered())) {
            startOptionsKeepalive();
        }
        m_callInfo->reasonCode = KDCRC_StillActive;
    } else {
        if (s == zor::sip::CALL_RINGING || s == zor::sip::RECV_PREPARING ||
            s == zor::sip::MODE_OFFERING || s == zor::sip::MODE_REPLYING) {
            m_callInfo->secured = IsMediaSecured();
        }
        if (!IsOver(s)) {
            m_callInfo->reasonCode = KDCRC_StillActive;
        } else {
            m_callInfo->reasonCode = GetKDCallReasonCodeFromKDTError(KDTError(m_callInfo->error));
            if (s == zor::sip::FINISHED) {
                m_callInfo->SaveOrUpdateCallLog(m_callInfo);
            }
        }
    }

    call_state_signal(this, previousState, s);

    const KDCallReasonCode reason =
        m_callInfo->error != 0 || IsOver(s)
            ? GetKDCallReasonCodeFromKDTError(KDTError(m_callInfo->error))
            : KDCRC_StillActive;
    RaiseCallState(*this, FindSelf(), s, mode, nextMode, reason, GetSIPResultCode());
}

void EndpointCall::onEstablished(HardwareHandler* handler) {
    if (mode == zor::sip::KDCallMode_ActiveNoMedia) {
        m_category.Info(
            "A session with no media has been established -- a session with media must be "
            "established within %u seconds, else the call will be hungup",
            kEmptySdpSeconds);
        if (auto* loop = zor::base::Dispatcher::GetCurrentDispatcher()) {
            m_emptySdpTimer = std::make_unique<EmptySDPCallTimer>(*loop, this);
            m_emptySdpTimer->Start(zor::base::NtpTime(kEmptySdpSeconds, 0));
        }
    }
    if (m_callInfo->acceptTime == zor::base::NtpTime()) {
        m_callInfo->acceptTime = zor::base::NtpTime::SystemNow();
    }
    updateInviteResponseInfo();

    const bool hasVideo = GetHasMediaType(zor::medialib::MEDIA_STREAM_VIDEO);
    m_category.Trace("%s Has video - %s", "onNewState", hasVideo ? "true" : "false");
    if ((subType == zor::sip::SIP_RDP || subType == zor::sip::SIP_WEBRTC_PRESENATION) && hasVideo) {
        m_category.Warn("Main Video isn't allowed for RDP call");
        m_offerVideo = false;
    } else if (hasVideo != m_offerVideo) {
        m_offerVideo = hasVideo;
        m_category.Debug("Video stream will be %s", !m_acceptVideo ? "disabled"
                                                    : hasVideo     ? "offered and accepted"
                                                                   : "accepted only");
    }

    bool resend = true;
    if (m_iceManager == nullptr && m_keepaliveManager == nullptr) {
        startKeepalive(false);
    }
    if (m_keepaliveManager != nullptr) {
        if (mode == zor::sip::KDCallMode_LocalHold) {
            resend = false;
        } else {
            startKeepalive(true);
        }
    }
    const bool resumed =
        mode == zor::sip::KDCallMode_Active && (previousMode == zor::sip::KDCallMode_LocalHold ||
                                                previousMode == zor::sip::KDCallMode_RemoteHold);
    if (resend && resumed && m_channelHolder != nullptr) {
        ResendVideoSourceRequest(*m_channelHolder, zor::medialib::MEDIA_STREAM_VIDEO);
        ResendVideoSourceRequest(*m_channelHolder, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
    }

    if (handler != nullptr) {
        if ((mode == zor::sip::KDCallMode_Active || mode == zor::sip::KDCallMode_RemoteHold) &&
            previousMode == zor::sip::KDCallMode_Active) {
            handler->OnActiveCallChangedByReInvite();
        } else if (mode == zor::sip::KDCallMode_LocalHold &&
                   previousMode != zor::sip::KDCallMode_Active) {
            handler->OnIncomingCallAnsweredByHold();
        }
    }
    init_presentation_media_control();
}

void EndpointCall::onFinished(HardwareHandler* handler) {
    m_callInfo->endTime = zor::base::NtpTime::SystemNow();
    // The record saved next holds the media's statistics as they stand now,
    // not the last periodic collection.
    if (handler != nullptr && ownsHardware() && handler->GetStatisticsTimer() != nullptr) {
        handler->CollectStatistics();
    }
    deactivateKeepalive();
    if (handler != nullptr) {
        if (mode == zor::sip::KDCallMode_Idle) {
            handler->OnIncomingCallRefused();
        } else {
            if (mode == zor::sip::KDCallMode_RemoteHold) {
                handler->OnIncomingCallRefused();
            }
            handler->OnActiveCallHangup();
        }
    }
    deinit_presentation_media_control();
}

void EndpointCall::startOptionsKeepalive() {
    auto* loop = zor::base::Dispatcher::GetCurrentDispatcher();
    if (loop == nullptr) {
        m_category.Error("[%s] no dispatcher for the OPTIONS keep-alive", callId.c_str());
        return;
    }
    const std::chrono::nanoseconds period = std::chrono::seconds(kOptionsKeepaliveSeconds);
    std::function<void()> send = m_safety.Guard([this] {
        if (!IsFinished()) {
            send_options_request();
        }
    });
    auto timer = std::make_unique<
        zor::base::function_timer<std::function<void()>, zor::base::periodic_timer>>(
        *loop, period, std::move(send));
    timer->expires_from_now(period);
    m_optionsTimer = std::move(timer);
}

void EndpointCall::onReadyForNewClient() {
    zor::sip::PointCall::onReadyForNewClient();
    if (m_optionsTimer != nullptr) {
        m_optionsTimer->expires_from_now(std::chrono::seconds(kOptionsKeepaliveSeconds));
    }
}

void EndpointCall::onEmptySDPTimerExpired() {
    m_category.Info("Hanging up this call with no media");
    // The timer is running this expiry: it goes on a later turn.
    dropTimer(std::move(m_emptySdpTimer));
    reset(KDTError::NoMediaNegotiation);
}

void EndpointCall::reset(const KDTError& error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_category.Debug("[%s] reset(0x%08x)\n", callId.c_str(),
                     static_cast<unsigned>(error.GetCode()));
    setLastError(error);
    const bool unreachable = error == KDTError::FailConnect;
    const bool shutdown = error == KDTError::MediaEngineShutdown;
    doHangup(false, unreachable ? 3 : shutdown ? 26 : 0, "");
    if (unreachable || shutdown) {
        cleanupRetiredClientsAndDialogs();
    }
}

void EndpointCall::doHangup(bool local, int errorCode, const std::string& text) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (IsFinished()) {
        return;
    }
    m_category.Debug("%s(%u, %d, %s)", "doHangup", static_cast<unsigned>(local), errorCode,
                     text.c_str());
    if (m_mediaSession != nullptr) {
        m_mediaSession->on_hangup();
    }
    if (m_presentationManager != nullptr &&
        m_presentationManager->GetOutgoingPresentationState() != KDPS_INACTIVE) {
        StopOutgoingPresentation();
    }
    updateInviteResponseInfo();
    // Our INVITE, sent and not yet answered finally, is cancelled: its end
    // is 487 (RFC 3261 9.1), not the 0 of no final response.
    if (m_callInfo->outbound && m_callInfo->error == 0 && currentClient &&
        (state == zor::sip::CALL_INVITING || state == zor::sip::CALL_RINGING) &&
        currentClient->GetDialogState() != zor::sip::CallDialogState::ESTABLISHED) {
        const SipStatusCode terminated(487);
        auto& signaling = *m_callInfo->signalingInfo;
        signaling.inviteResponseCode = terminated.GetCode();
        signaling.inviteResponseMessage = terminated.GetReason();
    }
    dropTimer(std::move(m_optionsTimer));
    zor::sip::PointCall::doHangup(local, errorCode, text);
    if (m_endpointPtr != nullptr) {
        m_endpointPtr->OnHangupCall(this);
    }
}
