// A transfer offered by the far end (RFC 3515): the incoming REFER, its
// offer to the endpoint with the refer timer, acceptance or rejection, and
// the NOTIFYs that report the new call's progress to the transferor.

#include <string>

#include "CallLoop.h"
#include "PointCallSubscriptions.h"
#include "zor/base/NtpTime.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

namespace {

// Used for the subscription's expiry and for the timer that Start() sets running.
constexpr std::uint32_t kReferSubscriptionSeconds = 50;

// Supplies the event id for the NOTIFYs. It is read from the received REFER, so it equals the
// number the transferor used for its own end of the subscription.
std::uint32_t CSeqNumber(const SipMessagePart& message) {
    const auto* cseq = CSeqOf(message.m_Headers);
    return cseq != nullptr ? cseq->m_CSeq.m_nNumber : 0;
}

// Lync's front end refuses NOTIFYs that carry Accept.
bool NotifyWithAccept(const IEndpointInfo* info) {
    // Without endpoint information the server is taken not to be Lync, so Accept is sent.
    return info == nullptr || info->get_sip_compatibility_mode() != KDCM_LyncServer;
}

}  // namespace

// ---- the incoming REFER

void PointCall::onRefer(Dialog* /*dialog*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] REFER received", callId.c_str());
    // The acceptor comes from the active dialog and not from the argument. Without one there is no
    // REFER to answer and the call stays as it is.
    SipReferRequestAcceptor* acceptor = activeDialog ? activeDialog->GetReferAcceptor() : nullptr;
    if (acceptor == nullptr) {
        return;
    }
    acceptor->ReferNotify(SipStatusCode(100), true, nullptr);
    // Filled before the state changes, since preTransferState has to hold the state from before
    // the offer. With isDual at 0, callTransferTarget() will create the subscription that reports
    // to the transferor.
    transferContext = std::make_unique<TransferContext>();
    transferContext->target = acceptor->GetTarget();
    transferContext->isDual = 0;
    transferContext->preTransferState = state;
    transferContext->preTransferMode = mode;
    m_log->Debug("%s setPreTransferState: %s", "onRefer", getStateName(state));
    // Set before the hook, so that a rejection made from inside it passes RejectTransfer()'s check
    // for TRANSFER_OFFERED.
    internalSetState(TRANSFER_OFFERED);
    onTransferOffered();
}

// The lambda holds a plain `this`, so the timer must not outlive the call. Starting again replaces
// and destroys an earlier timer.
void PointCall::startReferTimer(const zor::base::NtpTime& delay) {
    auto expired = [this] { onReferTimerExpired(); };
    referTimer =
        std::make_unique<zor::base::function_timer<decltype(expired)>>(call::CallLoop(), expired);
    referTimer->Start(delay);
}

void PointCall::onReferTimerExpired() {
    // Running inside the timer: it goes on a later turn.
    releaseLater(std::shared_ptr<zor::base::Timer>(std::move(referTimer)));
    // The offer may already have been settled by the time the timer runs; then nothing is left to
    // withdraw.
    if (!transferContext || state != TRANSFER_OFFERED) {
        return;
    }
    onError(ERROR_REFER_TIMEOUT);
    m_log->Info("[%s] TRANSFER_OFFERED timeout, hanging up", callId.c_str());
    if (activeDialog) {
        if (SipReferRequestAcceptor* acceptor = activeDialog->GetReferAcceptor()) {
            acceptor->ReferReject(SipStatusCode(408));
        }
    }
    // Only the offer ends. The call itself goes on in the state it had when the REFER came.
    internalSetState(transferContext->preTransferState);
    transferContext.reset();
}

// `held` tells the caller whether a hold was begun. In that case the new call has to wait for
// onTransferHoldSucceeded(), which calls the transfer target.
bool PointCall::AcceptTransfer(bool& held) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    referTimer.reset();
    if (previousState == ESTABLISHED && mode == KDCallMode_Active) {
        // Hold()'s own steps without its state check, which TRANSFER_OFFERED
        // would fail: the call was established when the REFER came.
        if (!activeDialog) {
            return false;
        }
        onError(ERROR_NONE);
        setNextMode(KDCallMode_LocalHold);
        internalSetState(MODE_OFFERING);
        // With the client slot taken, a retry waiting or the preparation unfinished, the hold is
        // only noted. onReadyForNewClient() carries it out later.
        if (currentClient || reinviteRetryTimer || !PrepareBeforeLocalHold()) {
            pendingHold = true;
        } else {
            storeCurrentSession();
            doHold();
        }
        held = true;
    } else {
        // Nothing needs to be negotiated here, so the active state is just stopped.
        // onTransferFailed() starts it again if the new call does not come about.
        stopActiveState();
        held = false;
    }
    SipReferRequestAcceptor* acceptor = activeDialog ? activeDialog->GetReferAcceptor() : nullptr;
    if (acceptor == nullptr) {
        return false;
    }
    acceptor->ReferAccept();
    // Replaces the MODE_OFFERING set above. onTransferHoldSucceeded() recognises the transferee by
    // this state; in any other it would try to send a REFER.
    internalSetState(TRANSFER_ACCEPTED);
    OnTransferAccepted();
    return true;
}

bool PointCall::RejectTransfer() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    referTimer.reset();
    SipReferRequestAcceptor* acceptor = activeDialog ? activeDialog->GetReferAcceptor() : nullptr;
    if (state != TRANSFER_OFFERED || acceptor == nullptr) {
        return false;
    }
    acceptor->ReferReject(SipStatusCode(487));
    onError(ERROR_REFER_DECLINED);
    // While the state is TRANSFER_OFFERED, previousState is the one from before the REFER. The
    // context is dropped before the hook, which therefore finds no transfer pending.
    internalSetState(previousState);
    transferContext.reset();
    OnTransferRejected();
    return true;
}

// ---- reports to the transferor

bool PointCall::createTransfereeSubscription(const SipCallID& newCallId) {
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "createTransfereeSubscription");
        return false;
    }
    SipReferRequestAcceptor* acceptor = activeDialog->GetReferAcceptor();
    if (acceptor == nullptr) {
        return false;
    }
    // The transferor asked for no reports. The transfer goes on regardless: callTransferTarget()
    // does not look at this result.
    if (!acceptor->IsSubscription()) {
        m_log->Debug("[%s] ReferSub header is false. no subscription.",
                     "createTransfereeSubscription");
        return false;
    }
    const std::uint32_t cseq = acceptor->GetRequest() ? CSeqNumber(*acceptor->GetRequest()) : 0;
    // Two keys are given: the event package ties the NOTIFYs to the REFER, and the new Call-ID
    // lets the new call find this subscription in the old call's dialog.
    auto subscription = std::make_shared<ReferSubscriptionResponder>(
        ReferEventPackage(cseq), *activeDialog, newCallId, kReferSubscriptionSeconds, this);
    subscription->self = subscription;
    subscription->Start(kReferSubscriptionSeconds);
    // The first NOTIFY goes out at once with 100, before the new call has made any progress. It is
    // the one that takes the transferor's end from pending to active.
    subscription->SendNotify(SipStatusCode(100), SUBSCRIPTION_STATE_ACTIVE,
                             SUBSCRIPTION_REASON_NONE, 0, NotifyWithAccept(endpointInfo));
    activeDialog->serverSubscriptions.push_back(subscription);
    return true;
}

// Runs on the new call but speaks through previousCall, whose dialog leads to the transferor.
// Without that dialog or a matching subscription the status is silently dropped.
void PointCall::ReportSubscriptionStatus(const SipStatusCode& status) const {
    if (previousCall == nullptr || !previousCall->activeDialog) {
        return;
    }
    Dialog* dialog = previousCall->activeDialog.get();
    const std::shared_ptr<ServerSubscription> subscription =
        dialog->FindServerSubscription(SipCallID(callId, ""));
    if (!subscription) {
        return;
    }
    const bool withAccept = NotifyWithAccept(endpointInfo);
    // The hundreds digit decides. 180 gives 1, so the subscription stays active; 200 gives 2 and
    // ends it with reason noresource; 486 gives 4 and ends it with reason rejected.
    const int kind = status.GetCode() / 100;
    if (kind == 1) {
        subscription->SendNotify(status, SUBSCRIPTION_STATE_ACTIVE, SUBSCRIPTION_REASON_NONE, 0,
                                 withAccept);
        return;
    }
    subscription->SendNotify(
        status, SUBSCRIPTION_STATE_TERMINATED,
        kind == 2 ? SUBSCRIPTION_REASON_NORESOURCE : SUBSCRIPTION_REASON_REJECTED, 0, withAccept);
    // Its last NOTIFY is on its way; the subscription itself is done.
    previousCall->releaseLater(subscription);
    dialog->RemoveSubscription(subscription.get());
}

void PointCall::InvalidateTransferAttempt(const SipStatusCode& status) {
    if (previousCall == nullptr) {
        return;
    }
    ReportSubscriptionStatus(status);
    if (previousCall->activeDialog) {
        Dialog* dialog = previousCall->activeDialog.get();
        // A final status has already removed the subscription in the call above, so this finds one
        // only after a provisional status. Removing it keeps the old call's dialog from being held
        // by an attempt that is over.
        if (auto subscription = dialog->FindServerSubscription(SipCallID(callId, ""))) {
            previousCall->releaseLater(subscription);
            dialog->RemoveSubscription(subscription.get());
        }
    }
    previousCall->onTransferFailed();
}

void PointCall::OnReferSubscriptionResponderExpired(ServerSubscription* subscription) {
    if (!activeDialog) {
        return;
    }
    Dialog* dialog = activeDialog.get();
    // Its own timer or NOTIFY client is running this: freed on a later turn.
    for (const auto& entry : dialog->serverSubscriptions) {
        if (entry.get() == subscription) {
            releaseLater(entry);
            break;
        }
    }
    dialog->RemoveSubscription(subscription);
    // While the transfer is still running, losing the subscription counts as its failure and the
    // old call is brought back.
    if (state == TRANSFER_ACCEPTED) {
        onTransferFailed();
    } else if (state == FINISHED && dialog->clientSubscriptions.empty() &&
               dialog->serverSubscriptions.empty()) {
        // doHangup() left this dialog in place because a subscription still used it. The last one
        // has gone, so the choice made there is caught up on here: free a finished dialog later,
        // retire any other.
        if (dialog->GetDialogState() == CallDialogState::FINISHED) {
            releaseLater(std::move(activeDialog));
            activeDialog.reset();
        } else {
            m_log->Debug("Retiring dialog due to expired subscription");
            inactivateDialog();
        }
        cleanupActiveState();
    }
}

// ---- what the endpoint reads

SipAddress PointCall::getTransferTargetAddress() const {
    return transferContext ? transferContext->target : SipAddress();
}

std::string PointCall::GetTransferTargetURL() const {
    // Both a missing transfer and a target without a URL give an empty string, so the caller
    // cannot tell them apart.
    if (!transferContext || transferContext->target.GetURL() == nullptr) {
        return {};
    }
    return transferContext->target.GetURL()->ToString();
}

std::string PointCall::GetTransferTargetDisplayName() const {
    return transferContext ? transferContext->target.GetDisplayName() : std::string();
}

// ---- the transferee's subscription

PointCall::ReferSubscriptionResponder::ReferSubscriptionResponder(const EventPackage& package,
                                                                  Dialog& dialog,
                                                                  const SipCallID& newCallId,
                                                                  std::uint32_t expires,
                                                                  PointCall* call)
    : ServerSubscription(package, dialog, newCallId, expires), m_call(call), m_dialog(&dialog) {}

PointCall::ReferSubscriptionResponder::~ReferSubscriptionResponder() = default;

void PointCall::ReferSubscriptionResponder::OnNotifyResponse(
    const std::shared_ptr<SipResponse>& response) {
    PointCall* call = Owner();
    if (call == nullptr) {
        return;
    }
    // Any 2xx keeps the subscription going. A missing response is treated like a refusal and ends
    // it.
    if (response && response->GetStatus().GetCode() / 100 == 2) {
        call->GetLog().Debug("[%s] Positive Notify Response received", call->callId.c_str());
        return;
    }
    call->GetLog().Debug("[%s] Negative Notify Response received, terminate the refer subscription",
                         call->callId.c_str());
    call->OnReferSubscriptionResponderExpired(this);
}

void PointCall::ReferSubscriptionResponder::OnNotifyFailed() {
    PointCall* call = Owner();
    if (call == nullptr) {
        return;
    }
    call->GetLog().Debug("[%s] Notify failed, terminate the refer subscription.",
                         call->callId.c_str());
    call->OnReferSubscriptionResponderExpired(this);
}

void PointCall::ReferSubscriptionResponder::OnExpired() {
    PointCall* call = Owner();
    if (call == nullptr) {
        return;
    }
    // The closing NOTIFY is sent while the subscription is still in its dialog; the next call
    // takes it out.
    SendNotify(SipStatusCode(408), SUBSCRIPTION_STATE_TERMINATED, SUBSCRIPTION_REASON_TIMEOUT, 0,
               NotifyWithAccept(call->endpointInfo));
    call->OnReferSubscriptionResponderExpired(this);
}

}  // namespace zor::sip
