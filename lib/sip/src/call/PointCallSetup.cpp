// Setting a point call up: placing the outgoing call, answering, refusing or
// redirecting the incoming one, and the INVITE's events until the call is
// ESTABLISHED or FINISHED.

#include <cstring>

#include "PointCallParts.h"
#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipSubscription.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

using namespace pointcall;

namespace {

bool IsLyncServerMode(const IEndpointInfo* info) {
    return info != nullptr && info->get_sip_compatibility_mode() == KDCM_LyncServer;
}

}  // namespace

// ---- outgoing call

bool PointCall::Invite() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] call()", callId.c_str());
    if (state != IDLE) {
        m_log->Debug("call() fails, state = %s", getStateName(state));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    if (nextMode == KDCallMode_LocalHold) {
        // Placed on hold: no media to prepare, the INVITE offers a held session.
        internalSetState(CALL_PREPARING);
        auto client = std::make_shared<InviteClient>(this);
        client->m_bAutodiscoverProxy = autodiscoverProxy;
        currentClient = client;
        client->Start();
        if (state == CALL_PREPARING) {
            internalSetState(CALL_INVITING);
        }
        return true;
    }
    if (!readyForActiveState()) {
        m_log->Debug("call() fails, not ready for active state");
        return false;
    }
    if (!prepareActiveState(PASR_INVITE, false)) {
        m_log->Debug("call() fails, cannot prepare active state");
        return false;
    }
    setNextMode(KDCallMode_Active);
    internalSetState(CALL_PREPARING);
    startActiveState();
    return true;
}

PointCall::PayloadPtr PointCall::OnInvitePayloadRequested(InviteClient* client) {
    if (!useRemoteOffer && client != nullptr && client->isActive()) {
        if (nextMode == KDCallMode_LocalHold) {
            return createHeldSession(false);
        }
        if (nextMode == KDCallMode_Active) {
            return createActiveSession(true);
        }
    }
    return nullptr;
}

void PointCall::onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) {
    if (status.GetCode() == 199) {
        m_log->Debug("Early Dialog Terminated. CallID=%s", callId.c_str());
        if (dialog == activeDialog.get()) {
            inactivateDialog();
        }
        deleteInactiveDialog(dialog);
        return;
    }
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "onCliInviteProvisional");
        return;
    }
    m_log->Trace("[%s] Received provisional reply to INVITE: %d \"%s\"", callId.c_str(),
                 status.GetCode(), status.GetReason().c_str());
    if (dialog != activeDialog.get() && activeDialog->GetContext()->remote.tag.empty() &&
        dialog != nullptr && !dialog->GetContext()->remote.tag.empty()) {
        m_log->Debug("[%s] XXX hack replacing the tagless dialog with a tagged dialog.",
                     callId.c_str());
        inactivateDialog();
        makeInactiveDialogActive(dialog);
    }
    if (dialog == activeDialog.get() && state != CALL_RINGING && state != FINISHED) {
        internalSetState(CALL_RINGING);
    }
    if (previousCall != nullptr) {
        ReportSubscriptionStatus(status);
    }
}

void PointCall::onCliInviteSucceeded(Dialog* dialog, bool offerInResponse) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (dialog == nullptr) {
        return;
    }
    SipInviteResponseAcceptor* acceptor = dialog->GetInviteResponseAcceptor();
    auto acknowledge = [&](const PayloadPtr& body) {
        if (acceptor != nullptr) {
            acceptor->TransmitAck(body);
            acceptor->ShouldReAckResponses(true);
        }
    };
    if (state == FINISHED || !activeDialog) {
        // A 2xx after we gave up (or crossing our CANCEL) still gets its ACK,
        // and the dialog it made is ended at once.
        m_log->Debug("[%s] positive reply to INVITE after the call ended", callId.c_str());
        acknowledge(offerInResponse ? createHeldSession(false) : nullptr);
        sendBye(dialog, 0, "");
        return;
    }
    m_log->Trace("[%s] Received positive reply to INVITE", callId.c_str());

    bool firstAnswer = false;
    if (firstAnswerPending) {
        if (dialog != activeDialog.get()) {
            m_log->Debug("[%s] replacing active dialog upon first 200 response.", callId.c_str());
            inactivateDialog();
            makeInactiveDialogActive(dialog);
        }
        firstAnswerPending = false;
        firstAnswer = true;
    }

    if (dialog != activeDialog.get()) {
        // Another fork answered as well: it is acknowledged and ended.
        acknowledge(offerInResponse ? createHeldSession(false) : nullptr);
        sendBye(dialog, 0, "");
        return;
    }

    // Media work below may end the call; its BYE waits for the ACK.
    BeginAckWait(dialog);
    retireClient();
    const PayloadPtr remote = ResponseSession(CurrentSessions(dialog));
    bool activeAnswer = false;
    bool updateFailed = false;
    bool negotiationFailed = false;
    if (nextMode == KDCallMode_Active) {
        const bool held = isHeldSession(remote, offerInResponse);
        if (!updateActiveState(UASR_INVITE_SUCCEEDED, remote, offerInResponse)) {
            updateFailed = true;
        } else if (state == FINISHED) {
            // The media update ended the call (its BYE waits for the ACK).
        } else {
            if (!held) {
                process_cli_invite_successed(dialog);
            }
            setMode(held ? KDCallMode_RemoteHold : KDCallMode_Active);
            setNextMode(KDCallMode_Invalid);
            internalSetState(ESTABLISHED);
            activeAnswer = !held;
        }
    } else if (useRemoteOffer || isHeldSession(remote, offerInResponse)) {
        setMode(KDCallMode_LocalHold);
        setNextMode(KDCallMode_Invalid);
        internalSetState(ESTABLISHED);
    } else {
        negotiationFailed = true;
    }

    // The ACK goes before any BYE that ends the call.
    if (offerInResponse) {
        acknowledge(activeAnswer ? createActiveSession(false) : createHeldSession(false));
    } else {
        (void)firstAnswer;
        acknowledge(nullptr);
    }
    EndAckWait();

    if (updateFailed) {
        m_log->Debug("Retiring dialog because of failure to update active state");
        doHangup(false, 0, "");
    } else if (negotiationFailed) {
        m_log->Trace("[%s] Remote didn't like our Received positive reply to INVITE",
                     callId.c_str());
        onError(ERROR_NEGOTIATION_FAILED);
        if (activeDialog) {
            sendBye(activeDialog.get(), 0, "");
        }
        internalSetState(FINISHED);
    }
    if ((updateFailed || negotiationFailed) && activeDialog) {
        inactivateDialog();
    }

    // This call carries out a transfer of the first one.
    if (previousCall != nullptr && previousCall->transferContext) {
        if (previousCall->transferContext->isDual != 0) {
            previousCall->refer();
        } else {
            previousCall->transferContext.reset();
            ReportSubscriptionStatus(SipStatusCode(200));
            previousCall->hangupWithErrorCodeHeader(
                51000, "Call terminated by transferee on successful transfer");
        }
    }
}

void PointCall::onCliInviteFinished(Dialog* dialog) {
    m_log->Debug("[%s] Client INVITE finished", callId.c_str());
    if (dialog == nullptr || dialog == activeDialog.get()) {
        return;
    }
    if (IsConfirmed(dialog->GetDialogState())) {
        sendBye(dialog, 0, "");
    }
    m_log->Debug("Removing dialog because client invite finished");
    deleteInactiveDialog(dialog);
}

void PointCall::onCliInviteTimeout(Dialog* dialog) {
    m_log->Notice("[%s] Client INVITE timed out", callId.c_str());
    if (dialog != activeDialog.get()) {
        m_log->Debug("Removing dialog because the client invite timed out");
        sendBye(dialog, 0, "");
        deleteInactiveDialog(dialog);
        return;
    }
    onError(ERROR_NO_RESPONSE);
    doHangup(false, 0, "");
    InvalidateTransferAttempt(SipStatusCode(408));
}

void PointCall::onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) {
    m_log->Info("[%s] Client INVITE failed with negative status %d \"%s\"", callId.c_str(),
                response->GetStatus().GetCode(), response->GetStatus().GetReason().c_str());
    if (previousCall != nullptr) {
        ReportSubscriptionStatus(SipStatusCode(603));
    }
    if (dialog != nullptr && dialog == activeDialog.get()) {
        InvalidateTransferAttempt(SipStatusCode(603));
        inactivateDialog();
    } else if (previousCall != nullptr && previousCall->activeDialog) {
        // A fork of the transfer's call failed: the transferor hears no more
        // about this attempt.
        Dialog* first = previousCall->activeDialog.get();
        if (auto subscription = first->FindServerSubscription(SipCallID(callId, ""))) {
            previousCall->releaseLater(subscription);
            first->RemoveSubscription(subscription.get());
        }
        previousCall->onTransferFailed();
    }
    deleteInactiveDialog(dialog);
}

void PointCall::onGenericFailure(SipInviteClient* client,
                                 const std::shared_ptr<SipResponse>& response) {
    if (!deleteClient(client)) {
        return;
    }
    m_log->Info("[%s] INVITE has failed, negative status %d \"%s\"", callId.c_str(),
                response->GetStatus().GetCode(), response->GetStatus().GetReason().c_str());
    if (state != FINISHED) {
        hangupBecause(response);
    }
    InvalidateTransferAttempt(response->GetStatus());
}

void PointCall::onConnectionError(SipInviteClient* client, SipFullClient::ConnectionError error) {
    Error reported = client_connection_error_to_error(error);
    if (client != nullptr && client->IsTryingProvisionalCancelled()) {
        reported = ERROR_NO_RESPONSE;
    }
    const bool current = client == nullptr ? !currentClient : deleteClient(client);
    if (!current) {
        return;
    }
    const char* id = callId.c_str();
    switch (error) {
        case SipFullClient::ERR_NO_CONNECTION:
            m_log->Notice("[%s] INVITE client failed to contact the remote side.", id);
            break;
        case SipFullClient::ERR_DNS_LOOKUP_FAILED:
        case SipFullClient::ERR_DNS_UNREACHABLE:
            m_log->Notice("[%s] Remote side DNS lookup failed.", id);
            break;
        case SipFullClient::ERR_CANCELLED:
            m_log->Notice("[%s] INVITE has been cancelled.", id);
            break;
        case SipFullClient::ERR_NO_SECURE_CONNECTION:
            m_log->Notice(
                "[%s] INVITE client failed to contact the remote side. There is no secure "
                "connection.",
                id);
            break;
        case SipFullClient::ERR_NO_SIPS_SCHEME:
            m_log->Notice(
                "[%s] INVITE client failed to contact the remote side. There is no sips scheme "
                "in URL of remote side.",
                id);
            break;
        default:
            m_log->Notice(
                "[%s] INVITE client failed to contact the remote side. Proxy is not secure", id);
            break;
    }
    if (state != FINISHED) {
        onError(reported);
        doHangup(false, 0, "");
    }
    InvalidateTransferAttempt(SipStatusCode(reported == ERROR_NO_RESPONSE ? 408 : 503));
}

// ---- media started (or not)

void PointCall::onActiveStateSuccess() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    switch (state) {
        case CALL_PREPARING: {
            internalSetState(CALL_INVITING);
            const SipURLBase* target = nullptr;
            if (activeDialog) {
                target = activeDialog->GetContext()->remote.GetRequestURL();
            }
            if (target == nullptr) {
                target = remoteContact.GetURL();
            }
            if (target == nullptr) {
                target = remoteAddress.GetURL();
            }
            if (target != nullptr && std::strcmp(target->GetScheme(), "sips") == 0) {
                if (outboundProxy && !outboundProxy->IsTransportSecure()) {
                    m_log->Debug(
                        "SIP proxy connection is not secure. But remote contact is secure.");
                    onConnectionError(nullptr, SipFullClient::ERR_PROXY_NOT_SECURE);
                    return;
                }
                if (UaCore::Get().GetSettings().m_nSecureTransport == 0) {
                    m_log->Debug("secure SIP connection could not be established.");
                    onConnectionError(nullptr, SipFullClient::ERR_NO_SECURE_CONNECTION);
                    return;
                }
            }
            auto client = std::make_shared<InviteClient>(this);
            client->m_bAutodiscoverProxy = autodiscoverProxy;
            client->SetByPassProxy(subType == SIP_H323);
            currentClient = client;
            client->Start();
            return;
        }
        case RECV_PREPARING:
        case TRANSFER_IN_PROGRESS: {
            if (!activeDialog) {
                m_log->Error("%s: Dialog is empty", "onActiveStateSuccess");
                return;
            }
            const bool withOffer = RequestSession(CurrentSessions(activeDialog.get())) != nullptr;
            PayloadPtr session;
            if (state == TRANSFER_IN_PROGRESS) {
                session = createHeldSession(false);
            } else {
                internalSetState(RECV_ACCEPTING);
                switch (nextMode) {
                    case KDCallMode_Active:
                    case KDCallMode_RemoteHold:
                    case KDCallMode_Loopback:
                        session = createActiveSession(!withOffer);
                        break;
                    case KDCallMode_ActiveNoMedia:
                        session = createEmptySession();
                        break;
                    default:
                        session = createHeldSession(false);
                        break;
                }
            }
            activeDialog->AcceptInvite(session);
            if (withOffer) {
                setMode(nextMode);
                setNextMode(KDCallMode_Invalid);
            }
            return;
        }
        case MODE_PREPARING:
            internalSetState(MODE_OFFERING);
            if (!currentClient) {
                doResume();
            } else {
                pendingResume = true;
            }
            return;
        case FINISHED:
            cleanupActiveState();
            return;
        default:
            return;
    }
}

void PointCall::onActiveStateFailure() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (state == RECV_PREPARING) {
        Refuse(SipStatusCode(500));
        return;
    }
    doHangup(false, 0, "");
}

// ---- incoming call

void PointCall::onSrvInvite(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] INVITE received", callId.c_str());
    if (SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor()) {
        acceptor->InviteNotify(SipStatusCode(180), true, nullptr);
    }
    const PayloadPtr offer = RequestSession(CurrentSessions(dialog));
    KDCallMode chosen = KDCallMode_Active;
    if (offer && hasEmptySDP(offer)) {
        m_log->Debug("[%s] INVITE session has an empty SDP, next mode = ACTIVE_NO_MEDIA",
                     callId.c_str());
        chosen = KDCallMode_ActiveNoMedia;
    } else if (offer && isHeldSession(offer, true)) {
        m_log->Debug("[%s] INVITE session is held, next mode = REMOTE_HOLD", callId.c_str());
        chosen = KDCallMode_RemoteHold;
    } else if (offer) {
        m_log->Debug("[%s] INVITE session is present, next mode = ACTIVE", callId.c_str());
    } else {
        m_log->Debug("[%s] No INVITE session", callId.c_str());
    }
    setNextMode(chosen);
    onInvite(offer);
}

bool PointCall::Answer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] answer()", callId.c_str());
    if (state != RECV_RINGING) {
        m_log->Debug("answer() fails, state = %s", getStateName(state));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    const bool activeMode = isActiveStateMode(nextMode);
    if (activeMode && !readyForActiveState()) {
        m_log->Debug("answer() fails, not ready for active state");
        return false;
    }
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "Answer");
        return false;
    }
    const PayloadPtr offer = RequestSession(CurrentSessions(activeDialog.get()));
    if (activeMode && !prepareActiveState(PASR_ANSWER, offer != nullptr)) {
        m_log->Debug("answer() fails, cannot prepare active state");
        if (SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor()) {
            acceptor->InviteReject(SipStatusCode(offer ? 406 : 500), nullptr);
        }
        releaseLater(std::move(activeDialog));
        activeDialog.reset();
        internalSetState(FINISHED);
        return true;
    }
    internalSetState(RECV_PREPARING);
    ringTimer.reset();
    if (nextMode != KDCallMode_LocalHold) {
        startActiveState();
        return true;
    }
    // Answered on hold.
    internalSetState(RECV_ACCEPTING);
    if (subType == SIP_WEBRTC || subType == SIP_WEBRTC_PRESENATION) {
        if (prepareActiveState(PASR_ANSWER, offer != nullptr)) {
            startActiveState();
        }
        return true;
    }
    activeDialog->AcceptInvite(createHeldSession(false));
    if (offer) {
        setMode(KDCallMode_LocalHold);
        setNextMode(KDCallMode_Invalid);
    }
    return true;
}

void PointCall::onSrvAck(Dialog* dialog) {
    if (dialog != nullptr && isInactiveDialog(dialog)) {
        m_log->Debug("Removing retired dialog because of an incoming Ack");
        sendBye(dialog, 0, "");
        deleteInactiveDialog(dialog);
        return;
    }
    if (dialog == nullptr || dialog != activeDialog.get()) {
        return;
    }
    SipSessions* sessions = CurrentSessions(dialog);
    if (RequestSession(sessions)) {
        onAck();
        if (state == TRANSFER_IN_PROGRESS) {
            setMode(KDCallMode_LocalHold);
            setNextMode(KDCallMode_Invalid);
            refer();
        } else {
            internalSetState(ESTABLISHED);
        }
        return;
    }
    // This side offered in its 200; the ACK carries the answer.
    const PayloadPtr answer = AckSession(sessions);
    const bool held = isHeldSession(answer, false);
    if (nextMode == KDCallMode_Active) {
        if (!updateActiveState(UASR_ACK, answer, false)) {
            doHangup(false, 0, "");
            return;
        }
        if (held) {
            m_log->Debug("[%s] Remote answered with a Hold session, going to REMOTE_HOLD",
                         callId.c_str());
            setMode(KDCallMode_RemoteHold);
        } else {
            setMode(KDCallMode_Active);
        }
    } else if (!held) {
        m_log->Debug("[%s] Remote didn't like our AnswerAndHold, hanging up", callId.c_str());
        sendBye(activeDialog.get(), 0, "");
        releaseLater(std::move(activeDialog));
        activeDialog.reset();
        onError(ERROR_NEGOTIATION_FAILED);
        internalSetState(FINISHED);
        return;
    } else {
        setMode(KDCallMode_LocalHold);
    }
    setNextMode(KDCallMode_Invalid);
    internalSetState(ESTABLISHED);
}

void PointCall::onSrvAckTimeout(Dialog* dialog) {
    m_log->Notice("[%s] ACK timed out", callId.c_str());
    // Our 2xx was never acknowledged: the far end may still think the
    // dialog exists, so it is ended with a BYE.
    if (dialog != activeDialog.get()) {
        sendBye(dialog, 0, "");
        deleteInactiveDialog(dialog);
        return;
    }
    onError(ERROR_ACK_TIMEOUT);
    sendBye(dialog, 0, "");
    doHangup(false, 0, "");
}

void PointCall::onSrvInviteCancelled(Dialog* /*dialog*/) {
    if (!activeDialog) {
        return;
    }
    m_log->Info("[%s] Server INVITE cancelled", callId.c_str());
    if (SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor()) {
        acceptor->InviteReject(SipStatusCode(487), nullptr);
    }
    releaseLater(std::move(activeDialog));
    activeDialog.reset();
    cleanupActiveState();
    onError(ERROR_CANCELLED);
    internalSetState(FINISHED);
}

bool PointCall::Refuse(const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] refuse(%u)", callId.c_str(), static_cast<unsigned>(status.GetCode()));
    if (state != RECV_RINGING && state != RECV_PREPARING &&
        !(state == TRANSFER_IN_PROGRESS && previousState == RECV_RINGING)) {
        m_log->Debug("refuse() fails, state = %s", getStateName(state));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor();
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "InternalRefuse");
        return false;
    }
    if (acceptor != nullptr) {
        acceptor->InviteReject(status, nullptr);
    }
    releaseLater(std::move(activeDialog));
    activeDialog.reset();
    const int code = status.GetCode();
    if (code != 500 && !(code == 488 && IsLyncServerMode(endpointInfo))) {
        onError(ERROR_NONE);
    }
    transitionToFinished();
    return true;
}

bool PointCall::Refuse(const SipStatusCode& status, std::int32_t errorCode,
                       const std::string& text) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] refuse(%u) with errorCode(%d) : %s", callId.c_str(),
                 static_cast<unsigned>(status.GetCode()), errorCode, text.c_str());
    if (state != RECV_RINGING && state != RECV_PREPARING &&
        !(state == TRANSFER_IN_PROGRESS && previousState == RECV_RINGING)) {
        m_log->Debug("refuse() fails, state = %s", getStateName(state));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor();
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "InternalRefuse");
        return false;
    }
    if (acceptor != nullptr) {
        acceptor->InviteReject(status, errorCode, text, nullptr);
    }
    releaseLater(std::move(activeDialog));
    activeDialog.reset();
    const int code = status.GetCode();
    if (code != 500 && !(code == 488 && IsLyncServerMode(endpointInfo))) {
        onError(ERROR_NONE);
    }
    transitionToFinished();
    return true;
}

bool PointCall::Redirect(const SipAddress& target, bool permanent) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] target %s, %spermanent", callId.c_str(), target.ToString().c_str(),
                 permanent ? "" : "not ");
    if (state != RECV_RINGING) {
        m_log->Debug("Redirect() fails, state = %s", getStateName(state));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "Redirect");
        return false;
    }
    SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor();
    if (acceptor == nullptr) {
        m_log->Error("%s: InviteRequestAcceptor is empty", "Redirect");
        return false;
    }
    acceptor->InviteRedirect(SipStatusCode(permanent ? 301 : 302), target);
    releaseLater(std::move(activeDialog));
    activeDialog.reset();
    onError(ERROR_NONE);
    transitionToFinished();
    return true;
}

void PointCall::onRingTimerExpired(RingTimer* /*timer*/) {
    // The timer is in its own expiry: it goes on a later turn.
    releaseLater(std::shared_ptr<RingTimer>(std::move(ringTimer)));
    ringTimer.reset();
    if (state == RECV_RINGING) {
        m_log->Info("[%s] RECV_RINGING timeout, refusing the call", callId.c_str());
        Refuse(SipStatusCode(408));
    } else if (state == CALL_RINGING) {
        m_log->Info("[%s] CALL_RINGING timeout, hanging up", callId.c_str());
        onError(ERROR_NO_RESPONSE);
        doHangup(false, 0, "");
    }
}

}  // namespace zor::sip
