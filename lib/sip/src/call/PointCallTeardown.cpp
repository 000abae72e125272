// Ending a point call: the hang-up primitive, the passage to FINISHED, the far
// end's BYE, and the work that waited for the call's single client slot.

#include "PointCallParts.h"
#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::sip {

using namespace pointcall;

namespace {

// The header is found by its C++ type, and a null entry in the list is simply passed over because
// dynamic_cast of null gives null. The reason text must match one of the constants exactly. A BYE
// without the header, or with a reason not listed here, gives ERROR_NONE, which onBye() reports
// like an ordinary hang-up.
Call::Error DisconnectionError(const SipRequest& request) {
    const SipHdrZelvaneDisconnectionReason* header = nullptr;
    for (const auto& entry : request.m_Headers) {
        header = dynamic_cast<const SipHdrZelvaneDisconnectionReason*>(entry.get());
        if (header != nullptr) {
            break;
        }
    }
    if (header == nullptr) {
        return Call::ERROR_NONE;
    }
    using H = SipHdrZelvaneDisconnectionReason;
    const std::string& reason = header->m_sReason;
    if (reason == H::SINGLE_PARTICIPANT_TERMINATED_BY_TIMEOUT) {
        return Call::ERROR_PARTICIPANT_TIMED_OUT;
    }
    if (reason == H::PARTICIPANT_TERMINATED_BY_HOST) {
        return Call::ERROR_REMOVED_BY_HOST;
    }
    if (reason == H::CONFERENCE_TERMINATED_BY_HOST) {
        return Call::ERROR_CONFERENCE_TERMINATED;
    }
    if (reason == H::CONFERENCE_HOST_HAS_NOT_ARRIVED) {
        return Call::ERROR_HOST_NOT_ARRIVED;
    }
    if (reason == H::CONFERENCE_HOST_LEFT_CONFERENCE) {
        return Call::ERROR_HOST_LEFT;
    }
    if (reason == H::CONFERENCE_HOST_MESSAGE_TIMEOUT) {
        return Call::ERROR_HOST_MESSAGE_TIMEOUT;
    }
    return Call::ERROR_NONE;
}

// Subscriptions live in the dialog, so doHangup() asks this before it lets a dialog go. With one
// left in either direction the dialog stays in activeDialog after the call has finished.
bool HasSubscriptions(const Call::Dialog& dialog) {
    return !dialog.clientSubscriptions.empty() || !dialog.serverSubscriptions.empty();
}

}  // namespace

// Safe to call again: a FINISHED call returns at once. A call still ringing here is refused with a
// final response instead of a BYE. Otherwise the order is client, pending re-INVITEs, dialog, and
// the state change last.
void PointCall::doHangup(bool /*local*/, int errorCode, const std::string& /*text*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (state == FINISHED) {
        return;
    }
    if (state == TRANSFER_IN_PROGRESS && previousState == RECV_RINGING) {
        Refuse(SipStatusCode(487));
        return;
    }
    if (state == RECV_RINGING) {
        const bool lync = endpointInfo != nullptr &&
                          endpointInfo->get_sip_compatibility_mode() == KDCM_LyncServer;
        Refuse(SipStatusCode(lync ? 603 : 486));
        return;
    }
    if (currentClient) {
        // The client's own dialog state decides, not the call's: only an INVITE that has not
        // established its dialog needs a CANCEL.
        if (currentClient->GetDialogState() == CallDialogState::ESTABLISHED) {
            retireClient();
        } else {
            // CANCEL of an INVITE or re-INVITE without final response.
            cancelAndRetireClient();
        }
        // The state is read again because giving up the client may already have finished the call.
        // Going on would pass to FINISHED a second time.
        if (state == FINISHED) {
            return;
        }
    }
    // Both are cleared so that no refused or deferred re-INVITE is started again for a call that
    // is ending.
    reinviteRetryTimer.reset();
    reinviteDeferred = false;
    if (state == RECV_PREPARING) {
        if (activeDialog) {
            SipInviteRequestAcceptor* acceptor = activeDialog->GetInviteRequestAcceptor();
            if (acceptor == nullptr) {
                m_log->Error("%s: m_pDialog or GetInviteRequestAcceptor is null!", "doHangup");
                return;
            }
            acceptor->InviteReject(SipStatusCode(603), nullptr);
            if (!HasSubscriptions(*activeDialog)) {
                releaseLater(std::move(activeDialog));
                activeDialog.reset();
            }
        }
        transitionToFinished();
        return;
    }
    if (activeDialog) {
        // Two conditions must hold for a BYE: the dialog is confirmed and the error code is not 3.
        // With code 3 the dialog is dropped without telling the far end.
        if (errorCode != 3 && IsConfirmed(activeDialog->GetDialogState())) {
            sendBye(activeDialog.get(), 0, "");
        }
        if (!HasSubscriptions(*activeDialog)) {
            // A finished dialog can be freed on a later turn. One that has not finished goes to
            // the inactive dialogs instead, where onNotify() still recognises it.
            if (activeDialog->GetDialogState() == CallDialogState::FINISHED) {
                releaseLater(std::move(activeDialog));
                activeDialog.reset();
            } else {
                m_log->Debug("Retiring dialog due to hanging up call");
                inactivateDialog();
            }
        }
    }
    transitionToFinished();
}

void PointCall::transitionToFinished() {
    // Asked while the state is still the old one.
    const bool deletable = isDeletable(true);
    internalSetState(FINISHED);
    // When the call cannot be deleted yet, only its active state is cleaned up.
    // OnReferSubscriptionResponderExpired() does that cleanup again when the last subscription of
    // a finished call goes.
    if (deletable) {
        onMarkAsDeletable();
    } else {
        cleanupActiveState();
    }
}

void PointCall::onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] BYE received", callId.c_str());
    // Stopped before anything else, so that an offered transfer cannot time out in a call the far
    // end has ended.
    referTimer.reset();
    if (dialog == nullptr) {
        return;
    }
    // The 200 goes out even for a dialog that is no longer the active one, and before the steps
    // below, which may release the dialog and its services.
    if (SipByeService* service = dialog->GetByeService()) {
        service->ReplyResponse(SipStatusCode(200));
    }
    if (dialog != activeDialog.get()) {
        m_log->Info("BYE while disconnecting - let it time out");
        return;
    }
    const Error error = request ? DisconnectionError(*request) : ERROR_NONE;
    if (SipInviteRequestAcceptor* acceptor = dialog->GetInviteRequestAcceptor()) {
        if (acceptor->IsAnswerPending()) {
            // A BYE before our final answer ends the INVITE with 487
            // (RFC 3261 section 15.1.2).
            acceptor->InviteReject(SipStatusCode(487), nullptr);
            releaseLater(std::move(activeDialog));
            activeDialog.reset();
            onError(error);
            transitionToFinished();
            return;
        }
        if (state == RECV_ACCEPTING) {
            // Our 2xx is no longer resent nor waits for its ACK.
            acceptor->StopAckWait();
        }
    }
    onError(error);
    doHangup(true, 0, "");
}

// Runs the waiting work in a fixed order of priority: deferred re-INVITE, hold, resume, ICE or
// plain re-INVITE, the base class's work, intraframe request. As soon as one of the re-INVITE
// steps takes currentClient the method returns, and what is left waits until the slot is free
// again.
void PointCall::onReadyForNewClient() {
    if (reinviteRetryTimer) {
        // A refused re-INVITE is retried first; the rest waits for it.
        return;
    }
    if (reinviteDeferred && state == ESTABLISHED) {
        // Ours gave way to the far end's; it is asked for again.
        reinviteDeferred = false;
        // The kind of the last re-INVITE selects the public method to repeat, so its checks run
        // afresh against the present state. The flag is already cleared, so one set again during
        // that call is kept.
        switch (lastReinviteKind) {
            case REINVITE_HOLD:
                Hold(MODE_OFFERING);
                break;
            case REINVITE_RESUME:
                Resume();
                break;
            case REINVITE_PLAIN:
                Reinvite();
                break;
        }
        if (currentClient || state != ESTABLISHED) {
            return;
        }
    }
    if (pendingHold) {
        storeCurrentSession();
        doHold();
        if (currentClient) {
            return;
        }
    }
    if (pendingResume) {
        doResume();
        if (currentClient) {
            return;
        }
    }
    if (pendingIceReinvite || pendingReinvite) {
        start_pending_reinvite();
        if (currentClient) {
            return;
        }
    }
    Call::onReadyForNewClient();
    // Comes last and checks the slot once more, since the base class may just have filled it.
    if (pendingIntraframeRequest && !currentClient) {
        DoRequestFullIntraframeRefresh();
    }
}

}  // namespace zor::sip
