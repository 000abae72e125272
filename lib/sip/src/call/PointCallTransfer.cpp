// Transfer by REFER (RFC 3515) on the transferor's side: blind and dual
// transfer, the REFER and its answer, the "refer" subscription that follows
// the transferee's NOTIFYs (message/sipfrag, RFC 3420), and the way back to
// the call's state before the transfer, which both sides share.

#include <string>

#include "PointCallParts.h"
#include "PointCallSubscriptions.h"
#include "zor/base/RegExp.h"
#include "zor/log/Category.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

namespace {

// Serves both as the subscription's initial expiry and as the watchdog time that starts with the
// 2xx to the REFER.
constexpr std::uint32_t kReferSubscriptionSeconds = 50;

// The cast is unchecked: `type` must be the header type that belongs to H, or the result is read
// as the wrong class. Callers must expect null when the message has no such header.
template <class H>
const H* FirstHeader(const SipMessagePart& part, SipHeader::Type type) {
    return static_cast<const H*>(SipHeader::Find(type, part.m_Headers));
}

// RFC 4488: the answer declines the implicit subscription.
bool DeclinesSubscription(const SipResponse& response) {
    bool norefersub = false;
    for (const auto& header : response.m_Headers) {
        // The extension may stand in any of several Supported headers, so all of them are looked
        // at.
        if (header && header->GetType() == SipHeader::HDR_SUPPORTED &&
            static_cast<const SipHdrSupported&>(*header).IsExtensionPresent("norefersub")) {
            norefersub = true;
        }
    }
    // All three are needed: norefersub supported, a Refer-Sub header present, and its flag false.
    // A missing Refer-Sub header therefore leaves the subscription in force.
    const auto* referSub = FirstHeader<SipHdrReferSub>(response, SipHeader::HDR_REFER_SUB);
    return norefersub && referSub != nullptr && !referSub->m_bFlag;
}

// The number becomes the id in ReferEventPackage(), the key under which a refer subscription is
// stored and found. A response repeats its request's CSeq, so either message leads to the same
// key.
std::uint32_t CSeqNumber(const SipMessagePart& message) {
    const auto* cseq = CSeqOf(message.m_Headers);
    return cseq != nullptr ? cseq->m_CSeq.m_nNumber : 0;
}

// The status code of a message/sipfrag status line; 0 without one.
int SipfragCode(const std::string& body) {
    zor::base::RegExp status("SIP/2.0 (\\d+)");
    // Capture groups count from 0.
    if (!status.FindFirst(body) || status.CaptureBuffers() == 0 || status.CaptureSpans(0) == 0) {
        return 0;
    }
    int code = 0;
    // Builds the number digit by digit: "SIP/2.0 200 OK" gives 2, 20, 200. The limit is tested
    // before multiplying, so the largest value that can arise is 100000 * 10 + 9 = 1000009 and an
    // endless run of digits cannot overflow the int.
    for (char c : status.GetCapture(0).view()) {
        if (c < '0' || c > '9' || code > 100000) {
            break;
        }
        code = code * 10 + (c - '0');
    }
    return code;
}

// RFC 3515 2.4.6: NOTIFYs for the first REFER of a dialog may leave out
// the id; they belong to the dialog's refer subscription when it has one only.
std::shared_ptr<ClientSubscription> SoleReferSubscription(const Call::Dialog& dialog) {
    std::shared_ptr<ClientSubscription> found;
    for (const auto& subscription : dialog.clientSubscriptions) {
        if (subscription && subscription->GetEventPackage().m_sPackage == "refer") {
            // A second refer subscription makes the NOTIFY ambiguous. Null is returned rather than
            // a guess, and onNotify() then answers 481.
            if (found) {
                return nullptr;
            }
            found = subscription;
        }
    }
    return found;
}

// A target without a URL is passed on as an empty address, and setRemoteAddress() decides whether
// to take it. Callers must check the result before they invite.
bool NameTarget(Call& call, const SipAddress& target) {
    const std::string url = target.GetURL() != nullptr ? target.GetURL()->ToString() : "";
    return call.setRemoteAddress(url, target.GetDisplayName());
}

}  // namespace

// Creating a subscription and looking it up both go through here, so the two sides of the
// comparison are built alike. A REFER with CSeq 7 gives package "refer" with id "7"; for
// SIP_WEBRTC the id stays unset.
EventPackage PointCall::ReferEventPackage(std::uint32_t cseq) const {
    EventPackage package("refer");
    if (subType != SIP_WEBRTC) {
        package.m_sId = std::to_string(cseq);
    }
    return package;
}

// ---- blind and dual transfer

bool PointCall::Transfer(const SipAddress& target) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("%s [target=%s]", "Transfer", target.ToString().c_str());
    if (isCallFullyEstablished() || state == RECV_RINGING) {
        // The context exists for as long as a transfer is under way, and most steps below do
        // nothing without it. The state and mode saved here are what a refused or failed transfer
        // goes back to, so they must be taken before Hold() changes them.
        transferContext = std::make_unique<TransferContext>();
        transferContext->referTarget = target;
        transferContext->isDual = 0;
        transferContext->preTransferState = state;
        transferContext->preTransferMode = mode;
        if (state == RECV_RINGING) {
            // Answered on hold; the REFER follows the ACK.
            Hold(TRANSFER_IN_PROGRESS);
            Answer();
            // Hold() and Answer() may already have failed and dropped the context through
            // onTransferHoldFailed(), so it is tested again. The call has been answered by now, so
            // a failed transfer must go back to ESTABLISHED and not to ringing.
            if (transferContext) {
                transferContext->preTransferState = ESTABLISHED;
                transferContext->preTransferMode = mode;
            }
            internalSetState(TRANSFER_IN_PROGRESS);
            return true;
        }
        if (mode == KDCallMode_Active) {
            // The REFER follows the hold's 2xx.
            Hold(TRANSFER_IN_PROGRESS);
            return true;
        }
        if (mode == KDCallMode_LocalHold) {
            // A remote session still under negotiation is newer than the current one and is
            // preferred. isHeldSession() has to know whether the description was an offer or an
            // answer; for the current session it is taken as an offer.
            SipSessions* pending = pointcall::NewSessions(activeDialog.get());
            PayloadPtr session;
            bool isOffer = true;
            if (pending != nullptr && pending->GetRemoteSession()) {
                session = pending->GetRemoteSession();
                isOffer = pending->IsRemoteSessionOffer();
            } else if (SipSessions* current = pointcall::CurrentSessions(activeDialog.get())) {
                session = current->GetRemoteSession();
            }
            if (!isHeldSession(session, isOffer)) {
                internalSetState(TRANSFER_IN_PROGRESS);
                refer();
                return true;
            }
            // The far end holds this call as well: nobody would carry the
            // transfer's media.
        }
        // Reached when the mode does not allow a transfer. Without the context, a later hold
        // result or REFER answer finds no transfer to continue.
        transferContext.reset();
    }
    m_log->Debug("%s fails, state=%s, mode=%s", "Transfer", getStateName(state), getModeName(mode));
    onError(ERROR_WRONG_STATE);
    return false;
}

bool PointCall::DualTransfer(const SipAddress& myTarget, const SipAddress& peerTarget) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("%s [my target = %s, peer target = %s]", "DualTransfer",
                 myTarget.ToString().c_str(), peerTarget.ToString().c_str());
    // Unlike Transfer(), this needs an established call; a ringing one is refused. `target` is the
    // address nextCall will call, while `referTarget` is the address the REFER will give to the
    // far end.
    if (isCallFullyEstablished()) {
        transferContext = std::make_unique<TransferContext>();
        transferContext->target = myTarget;
        transferContext->referTarget = peerTarget;
        transferContext->isDual = 1;
        transferContext->preTransferState = state;
        transferContext->preTransferMode = mode;
        // The call is already held, so the new call can start at once. From active mode the same
        // step waits for onTransferHoldSucceeded().
        if (mode == KDCallMode_LocalHold) {
            internalSetState(TRANSFER_IN_PROGRESS);
            callTransferTarget();
            return true;
        }
        if (mode == KDCallMode_Active) {
            // The new call names its target while the hold runs; a target
            // it refuses would leave the call held for nothing.
            if (nextCall != nullptr && !NameTarget(*nextCall, myTarget)) {
                transferContext.reset();
                onError(ERROR_INCORRECT_FORMAT);
                return false;
            }
            Hold(TRANSFER_IN_PROGRESS);
            return true;
        }
        transferContext.reset();
    }
    m_log->Debug("%s fails, state=%s, mode=%s", "DualTransfer", getStateName(state),
                 getModeName(mode));
    onError(ERROR_WRONG_STATE);
    return false;
}

// Used by both ends of a transfer: the transferor of a dual transfer calls its own target, and a
// transferee calls the address from the REFER once it has accepted.
void PointCall::callTransferTarget() {
    if (nextCall == nullptr || !transferContext) {
        return;
    }
    if (!NameTarget(*nextCall, transferContext->target)) {
        onError(ERROR_INCORRECT_FORMAT);
        return;
    }
    // onRefer() sets isDual to 0, so this is the transferee's case. The subscription is made
    // before the INVITE and is keyed by the new call's Call-ID, which lets
    // ReportSubscriptionStatus() find it from the first progress report on.
    if (transferContext->isDual == 0) {
        createTransfereeSubscription(SipCallID(nextCall->callId, ""));
    }
    nextCall->Invite();
}

void PointCall::onTransferHoldSucceeded() {
    if (!transferContext) {
        return;
    }
    // A finished hold means one of three next steps. A dual transfer calls its target first, a
    // transferee that accepted calls the address it was given, and a blind transfer sends its
    // REFER.
    if (transferContext->isDual != 0 && state == TRANSFER_IN_PROGRESS) {
        callTransferTarget();
    } else if (state == TRANSFER_ACCEPTED) {
        callTransferTarget();
    } else {
        refer();
    }
}

void PointCall::onTransferHoldFailed() {
    if (!transferContext) {
        return;
    }
    // The new call hears the reason before it is hung up, since it cannot go ahead without the
    // hold. The context goes last.
    if (nextCall != nullptr) {
        nextCall->onError(ERROR_TRANSFER_HOLD_FAILED);
        nextCall->doHangup(false, 0, "");
    }
    transferContext.reset();
}

// ---- the REFER

bool PointCall::refer() {
    // All three are needed: the dialog carries the REFER, the context names its target, and the
    // state shows that the transfer has not been given up while the hold was running.
    if (!activeDialog || !transferContext || state != TRANSFER_IN_PROGRESS) {
        m_log->Warn("%s: Ignore REFER request since there is no dialog or no TransferInfo",
                    "refer");
        onError(ERROR_WRONG_STATE);
        return false;
    }
    // The local pointer keeps the client alive through Refer() even if currentClient is cleared in
    // the meantime.
    auto client = std::make_shared<ReferClient>(this, activeDialog.get());
    currentClient = client;
    const SipCSeq cseq = client->Refer(transferContext->referTarget, false);
    // The subscription is made right after sending, before the answer is handled, so a NOTIFY that
    // overtakes the 2xx still finds it.
    return createTransferorSubscription(cseq);
}

bool PointCall::createTransferorSubscription(const SipCSeq& cseq) {
    if (!activeDialog) {
        return false;
    }
    auto subscription = std::make_shared<ReferSubscriptionInitiator>(
        ReferEventPackage(cseq.m_nNumber), kReferSubscriptionSeconds, this, activeDialog.get());
    // Set after construction because no shared pointer exists inside the constructor. It is weak,
    // so the subscription does not keep itself alive: the dialog's list owns it. The watchdog is
    // not running yet; confirmTransferorSubscription() starts it.
    subscription->self = subscription;
    activeDialog->clientSubscriptions.push_back(subscription);
    return true;
}

void PointCall::onReferResponse(ReferClient* client, const std::shared_ptr<SipResponse>& response) {
    m_log->Trace("[%s] Refer Response received", callId.c_str());
    // The client has done its work whatever the answer says, so it goes before the state is even
    // checked.
    deleteClient(client);
    if (state != TRANSFER_IN_PROGRESS || !response) {
        return;
    }
    // A 2xx only says that the far end took the REFER on. Whether the transfer worked is told
    // later by a NOTIFY, so the state and the context stay as they are.
    if (response->GetStatus().GetCode() / 100 == 2) {
        confirmTransferorSubscription(response);
        return;
    }
    if (!transferContext) {
        return;
    }
    // In a dual transfer the second call exists only for the far end to be joined to it, so it
    // ends with the refusal.
    if (transferContext->isDual != 0 && nextCall != nullptr) {
        nextCall->doHangup(false, 0, "");
    }
    // The subscription the REFER would have made will never see a NOTIFY.
    if (activeDialog) {
        if (auto subscription =
                activeDialog->FindClientSubscription(ReferEventPackage(CSeqNumber(*response)))) {
            releaseLater(subscription);
            activeDialog->RemoveSubscription(subscription.get());
        }
    }
    // There are three ways back. A saved state other than ESTABLISHED is restored directly. A call
    // that was active and is now on local hold is resumed. A call already held before the transfer
    // just becomes ESTABLISHED again and stays held.
    if (transferContext->preTransferState != ESTABLISHED) {
        internalSetState(transferContext->preTransferState);
    } else if (transferContext->preTransferMode == KDCallMode_Active &&
               mode == KDCallMode_LocalHold) {
        Resume();
    } else {
        internalSetState(ESTABLISHED);
    }
    // Dropped before the hook runs, so that a new transfer started from inside it would keep its
    // own context.
    transferContext.reset();
    OnTransferNegativeResponse();
}

// True means that a subscription is now waiting for NOTIFYs; false covers both a missing
// subscription and one the far end declined.
bool PointCall::confirmTransferorSubscription(const std::shared_ptr<SipResponse>& response) {
    std::shared_ptr<ClientSubscription> subscription;
    if (activeDialog) {
        subscription =
            activeDialog->FindClientSubscription(ReferEventPackage(CSeqNumber(*response)));
    }
    if (!subscription) {
        m_log->Debug("%s Subscription does not exist.", "confirmTransferorSubscription");
        return false;
    }
    if (DeclinesSubscription(*response)) {
        m_log->Debug("[%s] ReferSub header is false. no subscription.",
                     "confirmTransferorSubscription");
        releaseLater(subscription);
        activeDialog->RemoveSubscription(subscription.get());
        // No NOTIFY will tell how the transfer went; the far end took it on,
        // so the transfer ends here as a success.
        if (state == TRANSFER_IN_PROGRESS && transferContext) {
            // Null is passed because the subscription has already been removed above.
            onTransferSuccess(nullptr);
        }
        return false;
    }
    // The time counts from the 2xx, so a slow answer to the REFER does not use it up. If it runs
    // out, OnReferSubscriptionInitiatorExpired() treats the transfer as failed.
    subscription->StartNotifyWatchdog(kReferSubscriptionSeconds);
    return true;
}

void PointCall::onReferFailed(ReferClient* client) {
    m_log->Debug("onReferFailed");
    deleteClient(client);
    if (state == FINISHED || !transferContext) {
        return;
    }
    if (transferContext->isDual != 0 && nextCall != nullptr) {
        nextCall->doHangup(false, 0, "");
    }
    // There is no response to read here, so the subscription's key comes from the CSeq of the
    // REFER itself.
    if (activeDialog && client != nullptr && client->m_request) {
        if (auto subscription = activeDialog->FindClientSubscription(
                ReferEventPackage(CSeqNumber(*client->m_request)))) {
            releaseLater(subscription);
            activeDialog->RemoveSubscription(subscription.get());
        }
    }
    onError(ERROR_REFER_FAILED);
    if (transferContext->preTransferState != ESTABLISHED) {
        internalSetState(transferContext->preTransferState);
    } else if (transferContext->preTransferMode == KDCallMode_Active &&
               mode == KDCallMode_LocalHold) {
        if (!Resume()) {
            onError(ERROR_TRANSFER_FAILED);
        }
    } else {
        internalSetState(ESTABLISHED);
    }
    transferContext.reset();
}

// ---- the transferee's NOTIFYs

void PointCall::onNotify(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log->Debug("[%s] Notify received", callId.c_str());
    if (dialog == nullptr) {
        return;
    }
    // Tested before the comparison with activeDialog, which a retired dialog would fail, leaving
    // it in the list of inactive dialogs.
    if (isInactiveDialog(dialog)) {
        m_log->Debug(
            "[%s] Receiving a NOTIFY from a retired dialog.. just remove the retired dialog.",
            "onNotify");
        deleteInactiveDialog(dialog);
        return;
    }
    if (dialog != activeDialog.get()) {
        return;
    }
    SipNotifyService* service = dialog->GetNotifyService();
    if (service == nullptr || !service->GetRequest()) {
        return;
    }
    // A shared pointer of its own keeps the request readable even if handling it releases the
    // dialog and the notify service.
    const std::shared_ptr<SipRequest> request = service->GetRequest();
    const auto* event = FirstHeader<SipHdrEvent>(*request, SipHeader::HDR_EVENT);
    std::shared_ptr<ClientSubscription> subscription;
    if (event != nullptr) {
        // An exact match of package and id comes first. Only a bare "refer" without an id falls
        // back to the sole subscription; an id that matches nothing is not replaced by a guess.
        subscription = dialog->FindClientSubscription(event->m_Event);
        if (!subscription && event->m_Event.m_sPackage == "refer" && event->m_Event.m_sId.empty()) {
            subscription = SoleReferSubscription(*dialog);
        }
    }
    if (!subscription) {
        m_log->Debug("%s Subscription does not exist.", "onNotify");
        service->ReplyResponse(SipStatusCode(481));
        return;
    }
    // Answered before the content is read, because OnNotify() may hang up the call and the dialog
    // may go with it.
    service->ReplyResponse(SipStatusCode(200));
    // Held here: the subscription may leave the dialog while it reads.
    subscription->OnNotify(request);
}

void PointCall::onTransferSuccess(ClientSubscription* subscription) {
    m_log->Debug("%s", "onTransferSuccess");
    // Must come before doHangup(): a subscription still in the list would make it keep the dialog.
    // After a successful transfer this call has no further use, so it is hung up.
    if (subscription != nullptr && activeDialog) {
        activeDialog->RemoveSubscription(subscription);
    }
    doHangup(false, 0, "");
    transferContext.reset();
}

void PointCall::OnReferSubscriptionInitiatorExpired(ClientSubscription* subscription) {
    if (!activeDialog) {
        m_log->Error("%s: Dialog is empty", "OnReferSubscriptionInitiatorExpired");
    } else {
        // Its own watchdog is running this: freed on a later turn.
        for (const auto& entry : activeDialog->clientSubscriptions) {
            if (entry.get() == subscription) {
                releaseLater(entry);
                break;
            }
        }
        activeDialog->RemoveSubscription(subscription);
    }
    onTransferFailed();
}

// ---- back to where the call was

void PointCall::onTransferFailed() {
    m_log->Debug("onTransferFailed");
    // Ending nextCall below can report back to this method. The flag stops that second pass while
    // the first one is still restoring the call.
    if (!transferContext || transferContext->failureHandled) {
        return;
    }
    transferContext->failureHandled = true;
    // A copy, because the calls below may drop or replace transferContext while its saved values
    // are still needed.
    const TransferContext context = *transferContext;
    switch (state) {
        case TRANSFER_ACCEPTED:
            // This is the transferee's side. If AcceptTransfer() put an active call on hold, it is
            // resumed; otherwise startActiveState() undoes that method's stopActiveState() and the
            // saved state returns.
            if (context.preTransferMode == KDCallMode_Active && mode == KDCallMode_LocalHold) {
                Resume();
            } else {
                if (nextCall != nullptr) {
                    nextCall->doHangup(false, 0, "");
                }
                startActiveState();
                internalSetState(context.preTransferState);
            }
            break;
        case TRANSFER_IN_PROGRESS:
            if (context.isDual != 0 && nextCall != nullptr) {
                nextCall->doHangup(false, 0, "");
            }
            // This is the transferor's side. A call now on local hold is resumed, and if Resume()
            // refuses, the error is reported and the call still returns to ESTABLISHED. A call not
            // on hold just gets its saved state back.
            if ((context.preTransferMode == KDCallMode_Active ||
                 context.preTransferMode == KDCallMode_LocalHold) &&
                mode == KDCallMode_LocalHold) {
                if (!Resume()) {
                    onError(ERROR_TRANSFER_FAILED);
                    internalSetState(ESTABLISHED);
                }
            } else {
                internalSetState(context.preTransferState);
            }
            break;
        default:
            break;
    }
    transferContext.reset();
}

// ---- the transferor's subscription

PointCall::ReferSubscriptionInitiator::ReferSubscriptionInitiator(const EventPackage& package,
                                                                  std::uint32_t expires,
                                                                  PointCall* call, Dialog* dialog)
    : ClientSubscription(package, expires), m_call(call), m_dialog(dialog) {}

PointCall::ReferSubscriptionInitiator::~ReferSubscriptionInitiator() = default;

// Takes the new state and times from the NOTIFY, then lets the sipfrag body decide the transfer,
// but only once the subscription is terminated. `call` is read at the start and used to the end,
// because removing the subscription may leave onNotify()'s pointer as the last one to it.
void PointCall::ReferSubscriptionInitiator::OnNotify(const std::shared_ptr<SipRequest>& request) {
    PointCall* call = Owner();
    if (!request || call == nullptr) {
        return;
    }
    const auto* header =
        FirstHeader<SipHdrSubscriptionState>(*request, SipHeader::HDR_SUBSCRIPTION_STATE);
    // Defaults for a NOTIFY without the header: it counts as terminated, so its body settles the
    // transfer at once.
    std::string value = "terminated";
    std::int32_t expires = 0;
    std::int32_t retryAfter = 0;
    if (header == nullptr) {
        call->GetLog().Debug(
            "%s the Subscription-State header is missing from the Notify request - terminating "
            "subscription",
            "OnNotify");
    } else {
        value = header->m_sState;
        expires = header->m_nExpires;
        retryAfter = header->m_nRetryAfter;
    }
    const SubscriptionState newState = ToSubscriptionState(value);
    // A negative time is stored as 0; converted directly, -1 would become 4294967295 seconds.
    m_nExpires = expires > 0 ? static_cast<std::uint32_t>(expires) : 0;
    m_nRetryAfter = retryAfter;

    // The body of this NOTIFY is not read. One that is terminated from the start does not come in
    // here, so a transfer that is over quickly is still judged by its first NOTIFY.
    if (newState == SUBSCRIPTION_STATE_ACTIVE && m_State == SUBSCRIPTION_STATE_PENDING) {
        // The first active NOTIFY only confirms the subscription.
        if (expires > 0) {
            StartNotifyWatchdog(static_cast<std::uint32_t>(expires));
        }
        m_State = SUBSCRIPTION_STATE_ACTIVE;
        return;
    }
    m_State = newState;
    const std::shared_ptr<SipPayload>& body = request->m_pPayload;
    if (!body) {
        return;
    }
    const SipMediaType& type = body->GetMediaType();
    if (type.m_nType != SipMediaType::TYPE_MESSAGE ||
        type.m_nSubType != SipMediaType::SUBTYPE_SIPFRAG) {
        call->GetLog().Debug("%s the payload type is not message/sipfrag.", "OnNotify");
        if (call->activeDialog) {
            call->activeDialog->RemoveSubscription(this);
        }
        call->onTransferFailed();
        return;
    }
    const int code = SipfragCode(body->GetData());
    // Progress is ignored until the end. An active NOTIFY with 180 changes nothing; a terminated
    // one with 200 ends this call as transferred, and a terminated one with 486 brings the call
    // back through onTransferFailed().
    if (newState != SUBSCRIPTION_STATE_TERMINATED) {
        return;
    }
    if (code == 200) {
        call->onTransferSuccess(this);
    } else if (code >= 400) {
        if (call->activeDialog) {
            call->activeDialog->RemoveSubscription(this);
        }
        call->onTransferFailed();
    }
}

void PointCall::ReferSubscriptionInitiator::OnWatchdogExpired() {
    if (PointCall* call = Owner()) {
        call->OnReferSubscriptionInitiatorExpired(this);
    }
}

}  // namespace zor::sip
