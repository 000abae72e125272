// Local hold, resume and the re-INVITEs this side sends, with the answers to
// them. One client at a time: what cannot start now waits in a pending flag.

#include <random>

#include "CallLoop.h"
#include "PointCallParts.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::sip {

using namespace pointcall;

namespace {

// The count goes up before it is compared, so the first and second 491 in a row are retried and
// the third is handled as a plain failure.
constexpr int kMaxReinviteRefusals = 3;

// RFC 3261 section 14.1: the owner of the Call-ID waits 2.1 to 4 s, the
// other side 0 to 2 s, in units of 10 ms.
unsigned GlareDelayMs(bool ownsCallId) {
    // One generator serves all calls and is seeded on first use. Both ends of the distribution are
    // included: the owner may draw 210 to 400, and a draw of 237 becomes 2370 ms.
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<unsigned> units(ownsCallId ? 210 : 0, ownsCallId ? 400 : 200);
    return units(generator) * 10;
}

}  // namespace

// ---- local hold

bool PointCall::Hold(KDCallState holdState) {
    // Returns true as soon as the hold is accepted, which may be before anything is sent; the
    // outcome arrives later through onReinviteSucceeded or onReinviteFailed.
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] hold()", callId.c_str());
    if (state != IDLE && state != RECV_RINGING && !isCallFullyEstablished()) {
        m_log->Debug("hold() fails, state= %s mode=%s", getStateName(state), getModeName(mode));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    // Only from these states does the hold re-INVITE leave (doHold); any
    // other would strand the call in it.
    if (state != IDLE && state != RECV_RINGING && holdState != MODE_OFFERING &&
        holdState != TRANSFER_IN_PROGRESS) {
        m_log->Warn("hold() fails, no hold re-INVITE leaves from state %s",
                    getStateName(holdState));
        return false;
    }
    onError(ERROR_NONE);
    setNextMode(KDCallMode_LocalHold);
    // Before the call is established there is no session to renegotiate, so only the wish is kept
    // in nextMode.
    if (state == IDLE || state == RECV_RINGING) {
        return true;
    }
    internalSetState(holdState);
    // The hold waits if another client has the slot, if a refused re-INVITE is due for its retry,
    // or if the media is not ready. The order matters: PrepareBeforeLocalHold is not called at all
    // while the slot is taken.
    if (currentClient || reinviteRetryTimer || !PrepareBeforeLocalHold()) {
        pendingHold = true;
    } else {
        // Must precede doHold: onReinviteFailed calls restoreCurrentSession to go back to this
        // session if the hold is refused.
        storeCurrentSession();
        doHold();
    }
    return true;
}

// May run long after Hold() when the hold was pending, so state, target mode and dialog are all
// checked again. The flag is cleared first, so an outdated hold is dropped and not tried again.
void PointCall::doHold() {
    pendingHold = false;
    if (!activeDialog || (state != MODE_OFFERING && state != TRANSFER_IN_PROGRESS) ||
        nextMode != KDCallMode_LocalHold) {
        m_log->Debug(
            "doHold(): the call state has changed, not sending the HOLD re-INVITE; state= %s "
            "mode=%s",
            getStateName(state), getModeName(mode));
        return;
    }
    // The argument tells createHeldSession whether the far end is already holding, so a call in
    // RemoteHold gets an offer for a hold on both sides.
    if (mode == KDCallMode_Active || mode == KDCallMode_RemoteHold) {
        sendReinvite(REINVITE_HOLD, createHeldSession(mode == KDCallMode_RemoteHold));
    }
}

// ---- resume

bool PointCall::Resume() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] resume()", callId.c_str());
    if (!isCallFullyEstablished() && state != TRANSFER_IN_PROGRESS && state != TRANSFER_ACCEPTED) {
        m_log->Debug("resume() fails, state=%s, mode=%s", getStateName(state), getModeName(mode));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    // Already active means success with no signalling.
    if (mode == KDCallMode_Active) {
        return true;
    }
    // Asked before nextMode or state is touched, so a refusal here leaves the call as it was.
    if (!readyForActiveState()) {
        m_log->Debug("resume() fails, not ready for active state");
        return false;
    }
    setNextMode(KDCallMode_Active);
    onError(ERROR_NONE);
    // Preparation runs in MODE_PREPARING, but doResume sends only in MODE_OFFERING, so the state
    // has to advance between the two.
    internalSetState(MODE_PREPARING);
    if (!prepareActiveState(PASR_RESUME, false)) {
        m_log->Debug("resume() fails, cannot prepare active state");
        return false;
    }
    startActiveState();
    return true;
}

// Like doHold, checks again that the resume is still wanted, since the call may have ended or
// changed its target while it was pending.
void PointCall::doResume() {
    pendingResume = false;
    if (activeDialog && state == MODE_OFFERING && nextMode == KDCallMode_Active) {
        sendReinvite(REINVITE_RESUME, resumeActiveSession());
        return;
    }
    m_log->Debug(
        "doResume(): the call state has changed, not sending the RESUME re-INVITE; state= %s "
        "mode=%s",
        getStateName(state), getModeName(mode));
}

// ---- re-INVITE on request

bool PointCall::Reinvite() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return InternalReinvite(false);
}

bool PointCall::ICEReinvite() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return InternalReinvite(true);
}

// True means sent, being prepared, or merely queued; false means there is no dialog or the media
// could not be prepared.
bool PointCall::InternalReinvite(bool bICE) {
    m_log->Trace("[%s] Reinvite(bICE = %s)", callId.c_str(), bICE ? "true" : "false");
    const bool busy = currentClient || reinviteRetryTimer;
    if (busy || !isCallFullyEstablished()) {
        m_log->Trace("Reinvite() will be delayed, state=%s, mode=%s, pending transaction=%d",
                     getStateName(state), getModeName(mode), busy ? 1 : 0);
        // Flags, not a queue: several requests made while the call is busy merge into one
        // re-INVITE of each kind.
        if (bICE) {
            pendingIceReinvite = true;
        } else {
            pendingReinvite = true;
        }
        return true;
    }
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "Reinvite");
        return false;
    }
    // The target is the present mode, because this re-INVITE refreshes the session without
    // changing hold. On a locally held call nextMode becomes LocalHold, and the success handler
    // then settles back into the same mode.
    setNextMode(mode);
    // Takes the slot before preparation starts, so that a hold or another re-INVITE requested
    // meanwhile waits, and onPrepareForReinviteSuccess finds the client to send with.
    currentClient = std::make_shared<ReinviteClient>(this);
    if (!useRemoteOffer && isActiveStateMode(mode)) {
        if (prepareActiveState(bICE ? PASR_ICE_REINVITE : PASR_REINVITE, false)) {
            prepareForReinvite();
            return true;
        }
        m_log->Debug("Reinvite() fails, cannot prepare active state");
        releaseLater(std::move(currentClient));
        currentClient.reset();
        return false;
    }
    onPrepareForReinviteSuccess();
    return true;
}

void PointCall::prepareForReinvite() {
    onPrepareForReinviteSuccess();
}

void PointCall::onPrepareForReinviteSuccess() {
    // If the slot is empty or holds another kind of client, such as an INFO, the preparation has
    // been overtaken and nothing is sent.
    auto* client = dynamic_cast<ReinviteClient*>(currentClient.get());
    if (client == nullptr) {
        return;
    }
    PayloadPtr offer;
    // With useRemoteOffer the re-INVITE leaves without a body. The far end then puts its offer in
    // the 2xx, which onReinviteSucceeded answers in the ACK.
    if (!useRemoteOffer) {
        offer = isActiveStateMode(mode) ? createActiveSession(true) : createHeldSession(false);
    }
    lastReinviteKind = REINVITE_PLAIN;
    client->Reinvite(offer);
    onError(ERROR_NONE);
    internalSetState(MODE_OFFERING);
}

// Only the client has to go: MODE_OFFERING is entered on success alone, so there is no state to
// roll back.
void PointCall::onPrepareForReinviteFailure() {
    m_log->Info("Preparing the reinvite failed.  Will drop the reinvite attempt");
    releaseLater(std::move(currentClient));
    currentClient.reset();
}

// Starts at most one re-INVITE, the ICE one first; a plain request stays flagged for the next call
// of this method.
bool PointCall::start_pending_reinvite() {
    if (!pendingIceReinvite && !pendingReinvite) {
        return false;
    }
    if (currentClient) {
        m_log->Debug("%s: delay re-invite because of pending sip transaction",
                     "start_pending_reinvite");
        return false;
    }
    if (!isCallFullyEstablished()) {
        m_log->Debug("%s: delay re-invite because call is not fully established",
                     "start_pending_reinvite");
        return false;
    }
    m_log->Trace("start_pending_reinvite");
    // The flag must be cleared before the call, not after: while a 491 retry is waiting,
    // InternalReinvite sets it again, and clearing it afterwards would lose the request.
    if (pendingIceReinvite) {
        pendingIceReinvite = false;
        return InternalReinvite(true);
    }
    pendingReinvite = false;
    return InternalReinvite(false);
}

// Overwrites currentClient without looking, so the caller must know the slot is free and must
// already have set state and nextMode. The kind is remembered so that a 491 can be retried with
// the same sort of offer.
bool PointCall::sendReinvite(ReinviteKind kind, const PayloadPtr& offer) {
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "sendReinvite");
        return false;
    }
    auto client = std::make_shared<ReinviteClient>(this);
    currentClient = client;
    lastReinviteKind = kind;
    client->Reinvite(offer);
    return true;
}

void PointCall::retryRefusedReinvite() {
    // This runs inside the timer's own callback. Destroying the timer here would destroy the
    // lambda being executed, so it is handed to releaseLater.
    releaseLater(std::shared_ptr<zor::base::Timer>(std::move(reinviteRetryTimer)));
    reinviteRetryTimer.reset();
    if (state == FINISHED || !activeDialog) {
        return;
    }
    if (currentClient) {
        // Something else took the slot meanwhile; try again shortly.
        auto retry = [this] { retryRefusedReinvite(); };
        // The new timer also keeps the call busy for Hold() and InternalReinvite, so their
        // requests go on waiting behind this retry.
        reinviteRetryTimer =
            std::make_unique<zor::base::function_timer<decltype(retry)>>(call::CallLoop(), retry);
        reinviteRetryTimer->Start(100u);
        return;
    }
    m_log->Debug("[%s] retrying the re-INVITE refused with 491", callId.c_str());
    // The offer is built anew from the current mode, since the far end may have changed its hold
    // during the delay.
    switch (lastReinviteKind) {
        case REINVITE_HOLD:
            sendReinvite(REINVITE_HOLD, createHeldSession(mode == KDCallMode_RemoteHold));
            break;
        case REINVITE_RESUME:
            sendReinvite(REINVITE_RESUME, resumeActiveSession());
            break;
        case REINVITE_PLAIN: {
            PayloadPtr offer;
            if (!useRemoteOffer) {
                offer =
                    isActiveStateMode(mode) ? createActiveSession(true) : createHeldSession(false);
            }
            sendReinvite(REINVITE_PLAIN, offer);
            break;
        }
    }
}

// ---- answers to this side's re-INVITEs

void PointCall::onReinviteSucceeded(SipReinviteClient* client, bool offerInResponse) {
    // Each path sends the ACK before the client is retired, because the lambda below works on the
    // raw client pointer.
    m_log->Trace("[%s] Received positive reply to re-INVITE", callId.c_str());
    // The far end repeats its 2xx until an ACK arrives, so the client is also told to acknowledge
    // repeats.
    auto acknowledge = [client](const PayloadPtr& body) {
        client->TransmitAck(body);
        client->ShouldReAckResponses(true);
    };
    const SipClient* asClient = client;
    // A late reply to a client that no longer holds the slot is acknowledged but must not touch
    // the present exchange.
    if (asClient != currentClient.get()) {
        acknowledge(nullptr);
        return;
    }
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "onReinviteSucceeded");
        acknowledge(nullptr);
        return;
    }
    // Glare is over, so the next exchange gets its full number of retries.
    reinviteRefusals = 0;
    Dialog* dialog = activeDialog.get();
    const PayloadPtr remote = ResponseSession(NewSessions(dialog));

    if ((state == TRANSFER_ACCEPTED && nextMode == KDCallMode_LocalHold) ||
        state == TRANSFER_IN_PROGRESS) {
        // A transfer's hold; the transfer continues from here.
        const KDCallMode before = mode;
        dialog->ApplyNewSessions();
        setMode(KDCallMode_LocalHold);
        setNextMode(KDCallMode_Invalid);
        // Media is stopped only if it was running under Active; the old mode was saved because
        // setMode has just replaced it.
        if (before == KDCallMode_Active) {
            stopActiveState();
        }
        acknowledge(nullptr);
        // The slot is freed before the transfer is told, so its next step can use it.
        retireClient();
        onTransferHoldSucceeded();
        return;
    }
    if (state != MODE_OFFERING) {
        // Every 2xx is acknowledged, even one whose exchange no longer fits
        // the call's state.
        acknowledge(nullptr);
        retireClient();
        return;
    }
    // Our offer went out in the re-INVITE and this 2xx holds the answer, so the ACK has no body.
    if (!offerInResponse) {
        acknowledge(nullptr);
        if (nextMode == KDCallMode_Active || nextMode == KDCallMode_RemoteHold) {
            const bool held = isHeldSession(remote, false);
            if (!updateActiveState(UASR_REINVITE_SUCCEEDED, remote, false)) {
                doHangup(false, 0, "");
                return;
            }
            dialog->ApplyNewSessions();
            // The far end may answer a resume with a held session; the call then ends up in
            // RemoteHold, not Active.
            setMode(held ? KDCallMode_RemoteHold : KDCallMode_Active);
            setNextMode(KDCallMode_Invalid);
            internalSetState(ESTABLISHED);
            retireClient();
        } else if (nextMode == KDCallMode_LocalHold) {
            const KDCallMode before = mode;
            dialog->ApplyNewSessions();
            setMode(KDCallMode_LocalHold);
            setNextMode(KDCallMode_Invalid);
            internalSetState(ESTABLISHED);
            // A plain re-INVITE on a call already in LocalHold comes through here too, and has no
            // media to stop.
            if (before == KDCallMode_Active || before == KDCallMode_RemoteHold) {
                stopActiveState();
            }
            retireClient();
        } else {
            retireClient();
        }
        return;
    }
    // The 2xx carries the far end's offer; the ACK carries our answer.
    setNextMode(KDCallMode_Invalid);
    PayloadPtr answer;
    if (mode == KDCallMode_Active || mode == KDCallMode_RemoteHold) {
        const bool held = isHeldSession(remote, false);
        if (!updateActiveState(UASR_REINVITE_SUCCEEDED, remote, false)) {
            // An offer in a 2xx must be answered in the ACK even when it cannot be used, so a held
            // session is sent before hanging up.
            acknowledge(createHeldSession(false));
            doHangup(false, 0, "");
            return;
        }
        if (held) {
            setMode(KDCallMode_RemoteHold);
            answer = createHeldSession(true);
        } else {
            setMode(KDCallMode_Active);
            answer = createActiveSession(false);
        }
    } else if (mode == KDCallMode_LocalHold) {
        // Our own hold stands whatever the far end offers, and the active media is not updated.
        answer = createHeldSession(false);
    } else {
        acknowledge(createHeldSession(false));
        retireClient();
        return;
    }
    acknowledge(answer);
    dialog->ApplyNewSessions();
    internalSetState(ESTABLISHED);
    retireClient();
}

void PointCall::onReinviteFailed(SipReinviteClient* client, const SipStatusCode& status) {
    m_log->Info("[%s] Client re-INVITE failed with negative status %d \"%s\"", callId.c_str(),
                status.GetCode(), status.GetReason().c_str());
    // Nothing below may run for a client the call has already let go.
    if (!deleteClient(client)) {
        return;
    }
    if (status.GetCode() == 491 && ++reinviteRefusals < kMaxReinviteRefusals && activeDialog &&
        state != FINISHED) {
        // Glare: both sides offered at once. Try again after the delay; the
        // exchange is still under way meanwhile.
        const bool ownsCallId = activeDialog->GetInviteResponseAcceptor() != nullptr;
        // An owner waits at least 2100 ms and the other side at most 2000 ms, so the two retries
        // do not meet again. The dialog's invite response acceptor decides which range applies.
        const unsigned delay = GlareDelayMs(ownsCallId);
        m_log->Debug("[%s] re-INVITE refused with 491, retrying in %u ms", callId.c_str(), delay);
        auto retry = [this] { retryRefusedReinvite(); };
        reinviteRetryTimer =
            std::make_unique<zor::base::function_timer<decltype(retry)>>(call::CallLoop(), retry);
        reinviteRetryTimer->Start(delay);
        return;
    }
    reinviteRefusals = 0;
    // Undoes what the attempt set up. A refused resume (mode LocalHold, target Active) first stops
    // the media started for it, then restores the session; a refused hold only restores the
    // session, and mode stays Active throughout.
    if (nextMode == KDCallMode_Active) {
        if (mode == KDCallMode_Active) {
            restoreCurrentSession();
        } else if (mode == KDCallMode_LocalHold) {
            stopActiveState();
            restoreCurrentSession();
        }
    } else if (nextMode == KDCallMode_LocalHold) {
        restoreCurrentSession();
    }
    if (state == TRANSFER_IN_PROGRESS) {
        onTransferHoldFailed();
    }
    onError(ERROR_NEGOTIATION_FAILED);
    setNextMode(KDCallMode_Invalid);
    internalSetState(ESTABLISHED);
}

// Unlike a refusal, which returns the call to ESTABLISHED, silence from the far end ends the call.
void PointCall::onReinviteTimeout(SipReinviteClient* client) {
    m_log->Notice("[%s] Client re-INVITE timed out", callId.c_str());
    if (deleteClient(client)) {
        reinviteRefusals = 0;
        onError(ERROR_NO_RESPONSE);
        doHangup(false, 0, "");
    }
}

}  // namespace zor::sip
