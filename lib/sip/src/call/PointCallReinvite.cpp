// The far end's re-INVITEs: the offer is classified (hold, resume, other media
// change, or none), refused, answered at once or handed to the endpoint's
// call, and the exchange completes on the ACK.

#include "PointCallParts.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipReinviteService.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::sip {

using namespace pointcall;

namespace {

void Accept(Call::Dialog* dialog, const Call::PayloadPtr& payload) {
    if (SipReinviteService* service = dialog != nullptr ? dialog->GetReinviteService() : nullptr) {
        service->ReinviteAccept(payload);
    }
}

void Reject(Call::Dialog* dialog, int code) {
    if (SipReinviteService* service = dialog != nullptr ? dialog->GetReinviteService() : nullptr) {
        service->ReinviteReject(SipStatusCode(code), nullptr);
    }
}

}  // namespace

void PointCall::onSrvReinvite(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] re-INVITE received", callId.c_str());
    if (dialog == nullptr || dialog != activeDialog.get()) {
        m_log->Debug("[%s] Re-INVITE from retired dialog, refusing.", callId.c_str());
        Reject(dialog, 480);
        return;
    }
    if (reinviteRetryTimer) {
        // Both offers crossed and the far end retried first (RFC 3261
        // section 14.1): its exchange goes ahead, ours is made again after it.
        m_log->Debug("[%s] Re-INVITE while ours waits for its retry; ours follows it.",
                     callId.c_str());
        releaseLater(std::shared_ptr<zor::base::Timer>(std::move(reinviteRetryTimer)));
        reinviteRetryTimer.reset();
        reinviteRefusals = 0;
        reinviteDeferred = true;
        setNextMode(KDCallMode_Invalid);
        if (state == MODE_OFFERING) {
            internalSetState(ESTABLISHED);
        }
    }
    HandleReinvite(dialog);
    if (reinviteDeferred && state == ESTABLISHED) {
        // Refused: ours can go now.
        SetReadyForNewClient();
    }
}

void PointCall::HandleReinvite(Dialog* dialog) {
    if (state != ESTABLISHED && state != TRANSFER_IN_PROGRESS && state != TRANSFER_OFFERED &&
        state != TRANSFER_ACCEPTED) {
        m_log->Debug("[%s] Re-INVITE in %s state, refusing.", callId.c_str(), getStateName(state));
        Reject(dialog, 480);
        return;
    }
    const PayloadPtr offer = RequestSession(NewSessions(dialog));
    if (offer) {
        if (const SipStatusCode refusal = refusedOffer(offer); refusal.GetCode() != 0) {
            m_log->Debug("[%s] re-INVITE offer refused with %d", callId.c_str(),
                         static_cast<int>(refusal.GetCode()));
            if (SipReinviteService* service = dialog->GetReinviteService()) {
                service->ReinviteReject(refusal, nullptr);
            }
            return;
        }
    }
    if (offer && isHeldSession(offer, true)) {
        if (mode == KDCallMode_LocalHold) {
            processSrvReinviteLocalHold(dialog);
        } else {
            processSrvReinviteRemoteHold(dialog);
        }
        return;
    }
    if (offer && isActiveSession(offer)) {
        if (mode == KDCallMode_Active || mode == KDCallMode_RemoteHold ||
            mode == KDCallMode_ActiveNoMedia) {
            processSrvReinviteActive(dialog);
        } else if (mode == KDCallMode_LocalHold) {
            processSrvReinviteResumeFromLocalHold(dialog);
        } else {
            // No media to change to in this mode.
            m_log->Debug("re-INVITE with unacceptable payload rejected");
            Reject(dialog, 406);
        }
        return;
    }
    if (offer) {
        m_log->Debug("re-INVITE with unacceptable payload rejected");
        Reject(dialog, 406);
        return;
    }
    // No SDP: this side offers in its 200.
    switch (mode) {
        case KDCallMode_LocalHold:
            m_log->Debug("Attempt to RESUME a locally held call, sending a held SDP");
            setNextMode(KDCallMode_LocalHold);
            internalSetState(MODE_REPLYING);
            Accept(dialog, createHeldSession(false));
            return;
        case KDCallMode_Active:
        case KDCallMode_RemoteHold:
            setNextMode(KDCallMode_Active);
            internalSetState(MODE_REPLYING);
            Accept(dialog, createActiveSession(true));
            return;
        default:
            m_log->Debug("Attempt to re-INVITE with no SDP in mode %s, rejecting",
                         getModeName(mode));
            Reject(dialog, 406);
            return;
    }
}

void PointCall::processSrvReinviteLocalHold(Dialog* dialog) {
    const PayloadPtr offer = RequestSession(NewSessions(dialog));
    if (!updateActiveState(UASR_INCOMING_REINVITE, offer, true)) {
        m_log->Debug("Remote HOLD session is not acceptable, rejecting");
        Reject(dialog, 406);
        return;
    }
    m_log->Debug("Attempt to remote HOLD a call already on local HOLD");
    setNextMode(KDCallMode_LocalHold);
    internalSetState(MODE_REPLYING);
    Accept(dialog, createActiveSession(false));
}

void PointCall::processSrvReinviteRemoteHold(Dialog* dialog) {
    const PayloadPtr offer = RequestSession(NewSessions(dialog));
    if (!updateActiveState(UASR_INCOMING_REINVITE, offer, true)) {
        m_log->Debug("Remote HOLD session is not acceptable, rejecting");
        Reject(dialog, 406);
        return;
    }
    m_log->Debug("Putting the call on hold...");
    setNextMode(KDCallMode_RemoteHold);
    internalSetState(MODE_REPLYING);
    Accept(dialog, createActiveSession(false));
}

void PointCall::processSrvReinviteResumeFromLocalHold(Dialog* dialog) {
    m_log->Debug("Attempt to RESUME a locally held call, sending a held SDP");
    const PayloadPtr offer = RequestSession(NewSessions(dialog));
    if (!updateActiveState(UASR_INCOMING_REINVITE, offer, true)) {
        m_log->Debug("Remote HOLD session is not acceptable, rejecting");
        Reject(dialog, 406);
        return;
    }
    setNextMode(KDCallMode_LocalHold);
    internalSetState(MODE_REPLYING);
    onReinviteAccept();
}

void PointCall::processSrvReinviteActive(Dialog* dialog) {
    onReinvite();
    const PayloadPtr offer = RequestSession(NewSessions(dialog));
    if (!updateActiveState(UASR_INCOMING_REINVITE, offer, true)) {
        m_log->Debug("Remote RESUME session is not acceptable, rejecting");
        Reject(dialog, 406);
        return;
    }
    setNextMode(KDCallMode_Active);
    internalSetState(MODE_REPLYING);
    onReinviteAccept();
}

SipStatusCode PointCall::refusedOffer(const PayloadPtr& /*offer*/) const {
    return SipStatusCode();
}

void PointCall::ReinviteAccept() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Accept(activeDialog.get(),
           mode == KDCallMode_LocalHold ? createHeldSession(false) : createActiveSession(false));
}

void PointCall::ReinviteReject(const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (SipReinviteService* service = activeDialog ? activeDialog->GetReinviteService() : nullptr) {
        service->ReinviteReject(status, nullptr);
    }
    if (state == MODE_REPLYING) {
        // Nothing changed: the call is what it was before the offer.
        setNextMode(KDCallMode_Invalid);
        internalSetState(ESTABLISHED);
        if (reinviteDeferred) {
            SetReadyForNewClient();
        }
    }
}

bool PointCall::CanAcceptReinvite() const {
    return activeDialog && activeDialog->GetDialogState() == CallDialogState::REINVITE_PENDING &&
           state == MODE_REPLYING;
}

void PointCall::onSrvReinviteAck(Dialog* dialog) {
    m_log->Debug("[%s] re-INVITE ACK received", callId.c_str());
    if (dialog == nullptr || dialog != activeDialog.get()) {
        return;
    }
    SipSessions* sessions = NewSessions(dialog);
    if (RequestSession(sessions)) {
        if (ResponseSession(sessions)) {
            dialog->ApplyNewSessions();
        }
    } else if (PayloadPtr answer = AckSession(sessions); answer && nextMode == KDCallMode_Active) {
        const bool held = isHeldSession(answer, false);
        if (!updateActiveState(UASR_REINVITE_ACK, answer, false)) {
            doHangup(false, 0, "");
            return;
        }
        if (held) {
            setNextMode(KDCallMode_RemoteHold);
        }
        dialog->ApplyNewSessions();
    }
    setMode(nextMode);
    setNextMode(KDCallMode_Invalid);
    if (state == TRANSFER_IN_PROGRESS) {
        return;
    }
    if (state == TRANSFER_OFFERED) {
        // The pre-transfer state belongs to the transfer's record.
        m_log->Debug(
            "Receiving late re-invite ACK during the TRANSFER_OFFERED state. updating the "
            "pre-transfer state to ESTABLISHED");
        return;
    }
    internalSetState(ESTABLISHED);
    if (reinviteDeferred) {
        SetReadyForNewClient();
    }
}

void PointCall::onSrvReinviteCancelled(Dialog* dialog) {
    Call::onSrvReinviteCancelled(dialog);
    onReinviteCancel();
}

}  // namespace zor::sip
