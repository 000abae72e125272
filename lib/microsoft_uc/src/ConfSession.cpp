/*
 * Runs the SIP side of one conference call and reports its outcome to the owner, m_owner, which
 * may be null and is checked before each use. Call events arrive in the on... handlers, which
 * compare the dialog with activeDialog: the active one drives the call's state, the others are
 * leftovers to be answered, ended or removed. State changes go through setState, which notifies
 * the owner. Replies to INFO and OPTIONS requests take a shared path through ClientResponse and
 * ClientFailed. The session holds no locks; the sequence checks expect its handlers to run on one
 * sequence.
 */
#include "zor/msproto/ConfSession.h"

#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipOptionsService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipReinviteService.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

#include <vector>

namespace zor::msproto {
namespace {

using zor::sip::CallDialogState;

// A dialog with a re-INVITE under way was established before it, so those two states count as
// confirmed as well. onCliInviteFinished relies on this to decide whether a leftover dialog needs
// a BYE.
bool Confirmed(CallDialogState state) {
    return state == CallDialogState::ESTABLISHED || state == CallDialogState::REINVITE_PENDING ||
           state == CallDialogState::REINVITE_ACCEPTED;
}

// Type and subtype must both match. This is the filter for what concerns the owner: incoming INFO
// bodies, and queued INFOs whose loss has to be reported.
bool IsCccp(const SipPayload& payload) {
    const SipMediaType& type = payload.GetMediaType();
    return type.m_nType == SipMediaType::TYPE_APPLICATION &&
           type.m_nSubType == SipMediaType::SUBTYPE_CCCP_XML;
}

}  // namespace

// Translates a call error number into the code given to the owner. Returns false for a number
// without a mapping, such as 7, and then leaves code untouched. True with code 0 means there is no
// error, so callers have to look at both results.
bool MapCallError(int error, long& code) {
    switch (error) {
        case 0: code = 0; return true;
        case 1: code = 10000; return true;
        case 2: code = 10002; return true;
        case 3: code = 20000; return true;
        case 4: code = 20001; return true;
        case 5: code = 20003; return true;
        // Errors 6 and 8 deliberately share one code here, so the mapping cannot be reversed.
        case 6:
        case 8: code = 20004; return true;
        case 9: code = 20002; return true;
        case 10: code = 20006; return true;
        case 11: code = 20016; return true;
        case 21: code = 20026; return true;
        case 24: code = 40002; return true;
        case 26: code = 80009; return true;
        default:
            // The run 27 to 32 maps onto consecutive codes: 27 gives 80011, 29 gives 80011 + 2 =
            // 80013, and 32 gives 80016.
            if (error >= 27 && error <= 32) {
                code = 80011 + (error - 27);
                return true;
            }
            return false;
    }
}

const char* ConfSession::StateName(State state) {
    switch (state) {
        case Invalid:
            return "Invalid";
        case Idle:
            return "Idle";
        case Connecting:
            return "Connecting";
        case Receiving:
            return "Receiving";
        case Established:
            return "Established";
        case Finished:
            return "Finished";
    }
    // Reached only for a value outside the enumerators. With no default label in the switch, a
    // compiler can warn when a new state has no name here.
    return "?";
}

// Builds the session for an incoming INVITE. It starts in Receiving, the one state in which refuse
// accepts a call and doHangup declines instead of hanging up.
ConfSession::ConfSession(const zor::sip::SipInviteService& service, APPService* owner,
                         const std::string& logCategory)
    // The call reads the endpoint information as it is built, so the one of
    // the INVITE's server is taken; a server without any gives a call without
    // endpoint features.
    : zor::sip::Call(service, service.GetContext()->endpointInfo, zor::sip::SIP_STANDARD),
      m_owner(owner),
      m_state(Receiving) {
    m_log = &zor::log::Category::GetInstance(logCategory);
}

// Builds the session under a given id with no INVITE received yet, hence Idle rather than
// Receiving.
ConfSession::ConfSession(const std::string& id, APPService* owner,
                         const std::string& logCategory,
                         const zor::sip::IEndpointInfo* endpoint)
    : zor::sip::Call(id, endpoint, zor::sip::SIP_STANDARD), m_owner(owner), m_state(Idle) {
    m_log = &zor::log::Category::GetInstance(logCategory);
}

ConfSession::~ConfSession() = default;

// Passes an error on only if it has a mapping and the mapped code is not 0. Error 6 reaches the
// owner as 20004, while 0 and 7 are dropped silently.
void ConfSession::ReportError(Error error) {
    long code = 0;
    if (m_owner != nullptr && MapCallError(static_cast<int>(error), code) && code != 0) {
        m_owner->onError(KDTError(static_cast<std::int32_t>(code)));
    }
}

bool ConfSession::Init(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_remoteEndpoint.Init(hop, request, false);
    return true;
}

// The state is written before the owner is called, so the owner already sees the new one in
// onNewState. Setting the same state again is not filtered: the owner is notified once more and
// m_previousState becomes equal to m_state.
void ConfSession::setState(State state) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_previousState = m_state;
    m_state = state;
    // An answered or ended call has no more use for the ring timer.
    if (state == Established || state == Finished) {
        ringTimer.reset();
    }
    if (m_owner != nullptr) {
        m_owner->onNewState();
    }
}

// Declines an unanswered invitation with the given status. It returns true only if the rejection
// was handed to the dialog; on false the state is unchanged by this method.
bool ConfSession::refuse(const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] refuse(%u)", Id(), static_cast<unsigned>(status.GetCode()));
    if (m_state != Receiving) {
        onError(ERROR_WRONG_STATE);
        return false;
    }
    if (!activeDialog || activeDialog->GetInviteRequestAcceptor() == nullptr) {
        GetLog().Error("%s: Dialog is empty", "refuse");
        return false;
    }
    // The rejection goes out through the active dialog, so it has to come before the dialog is
    // released. Finished is set last, when the owner can be told of a call that is already taken
    // down.
    activeDialog->GetInviteRequestAcceptor()->InviteReject(status, nullptr);
    releaseActiveDialog();
    setState(Finished);
    return true;
}

// Ends the call in the way its state asks for; the arguments have no influence. A call already
// Finished is left alone, so several failure paths may each call this without a second hangup or
// notification.
void ConfSession::doHangup(bool /*local*/, int /*errorCode*/, const std::string& /*text*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_state == Finished) {
        return;
    }
    if (m_state == Receiving) {
        // An unanswered invitation hung up is declined.
        refuse(SipStatusCode(603));
        return;
    }
    hangupClientAndDialog(GetLog(), zor::log::Priority::Debug);
    setState(Finished);
}

// Keeps a dialog that turns up late, for instance through an answer crossing a hangup, from
// becoming active in a finished call.
bool ConfSession::CanActivateDialog(Dialog* /*dialog*/) {
    return m_state != Finished;
}

// An empty m_inviteBody yields no payload at all rather than an empty CCCP document.
ConfSession::PayloadPtr ConfSession::OnInvitePayloadRequested(InviteClient* /*client*/) {
    if (m_inviteBody.empty()) {
        return nullptr;
    }
    return std::make_shared<SipCccpPayload>(m_inviteBody);
}

void ConfSession::onConnectionError(zor::sip::SipInviteClient* client,
                                    zor::sip::SipFullClient::ConnectionError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    Error mapped = ERROR_NONE;
    switch (error) {
        case zor::sip::SipFullClient::ERR_NO_CONNECTION:
            GetLog().Notice("[%s] INVITE client failed to contact the remote side.", Id());
            mapped = ERROR_CANNOT_CONNECT;
            break;
        case zor::sip::SipFullClient::ERR_DNS_LOOKUP_FAILED:
            GetLog().Notice("[%s] Remote side DNS lookup failed.", Id());
            mapped = ERROR_DNS_LOOKUP_FAILED;
            break;
        // A cancelled INVITE is no error to report: mapped keeps ERROR_NONE, but the call is still
        // hung up below.
        case zor::sip::SipFullClient::ERR_CANCELLED:
            GetLog().Notice("[%s] INVITE has been cancelled.", Id());
            break;
        case zor::sip::SipFullClient::ERR_NO_SECURE_CONNECTION:
            GetLog().Notice("[%s] INVITE client failed to contact the remote side securely.", Id());
            mapped = ERROR_NO_SECURE_CONNECTION;
            break;
        default:
            break;
    }
    // deleteClient runs first in the condition, so the client is removed even when the call is
    // Finished. If it returns false, or the call has already ended, nothing is reported and no
    // hangup follows.
    if (deleteClient(client) && m_state != Finished) {
        onError(mapped);
        ReportError(mapped);
        doHangup(true, 0, "");
    }
}

void ConfSession::onGenericFailure(zor::sip::SipInviteClient* client,
                                   const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const SipStatusCode& status = response->GetStatus();
    GetLog().Info("[%s] INVITE has failed, negative status %d \"%s\"", Id(), status.GetCode(),
                  status.GetReason().c_str());
    // The request is copied out while the client still exists, because the owner is given it after
    // deleteClient.
    const std::shared_ptr<SipRequest> request = client->m_request;
    if (!deleteClient(client)) {
        return;
    }
    // A finished call is not hung up again, yet the owner still learns below that its request
    // failed.
    if (m_state != Finished) {
        hangupBecause(response);
    }
    if (m_owner != nullptr) {
        m_owner->onResponseFailed(request, SipStatusCode(status.GetCode()));
    }
}

void ConfSession::onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] Received provisional reply to INVITE: %d \"%s\"", Id(), status.GetCode(),
                   status.GetReason().c_str());
    // Several provisional replies may arrive, say 180 and then 183. The state test lets only the
    // first of them notify the owner.
    if (dialog == activeDialog.get() && m_state != Established) {
        setState(Established);
    }
}

// Handles a positive answer on any dialog of the INVITE. Only the active one establishes the call,
// but each needs its ACK, since otherwise the remote side keeps repeating its 2xx. A surplus
// dialog from a forked INVITE is thus acknowledged here and ended later in onCliInviteFinished.
void ConfSession::onCliInviteSucceeded(Dialog* dialog, bool /*remoteOffer*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] Received positive reply to INVITE", Id());
    zor::sip::SipInviteResponseAcceptor* acceptor = dialog->GetInviteResponseAcceptor();
    if (dialog == activeDialog.get()) {
        setState(Established);
        // The response has to be passed on before retireClient, because onCliInviteResponse takes
        // the matching request from currentClient and reports nothing without it.
        if (acceptor != nullptr) {
            onCliInviteResponse(acceptor->GetFinalResponse());
        }
        retireClient();
    }
    if (acceptor != nullptr) {
        acceptor->TransmitAck(nullptr);
    }
}

void ConfSession::onCliInviteResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Trace("[%s] INVITE Response received", Id());
    // Class 2 covers 200 to 299. A missing response is ignored as well, so the caller need not
    // check for one.
    if (!response || response->GetStatus().GetClass() != 2) {
        return;
    }
    GetLog().Trace("[%s] Positive INVITE Response received", Id());
    if (m_owner != nullptr && currentClient) {
        m_owner->onResponse(currentClient->m_request, response);
    }
}

// Clears away the dialogs that lost out once the INVITE is over; the active one stays.
void ConfSession::onCliInviteFinished(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] Client INVITE finished", Id());
    if (dialog == activeDialog.get()) {
        return;
    }
    GetLog().Debug("Removing dialog because client invite finished");
    // The remote side regards a confirmed dialog as a running call, so it gets a BYE before it is
    // removed. An unconfirmed one is simply dropped.
    if (Confirmed(dialog->GetDialogState())) {
        sendBye(dialog, 0, "");
    }
    deleteInactiveDialog(dialog);
}

void ConfSession::onCliInviteTimeout(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Notice("[%s] Client INVITE timed out", Id());
    // A timeout on a leftover dialog removes that dialog only. On the active one it ends the whole
    // call with ERROR_NO_RESPONSE.
    if (dialog != activeDialog.get()) {
        GetLog().Debug("Removing dialog because the client invite timed out");
        deleteInactiveDialog(dialog);
        return;
    }
    onError(ERROR_NO_RESPONSE);
    ReportError(ERROR_NO_RESPONSE);
    doHangup(true, 0, "");
}

void ConfSession::onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const SipStatusCode& status = response->GetStatus();
    GetLog().Debug("[%s] Client INVITE failed with negative status %d \"%s\"", Id(),
                   status.GetCode(), status.GetReason().c_str());
    // Code and request are taken before hangupBecause, after which currentClient can no longer be
    // relied on.
    const int code = status.GetCode();
    const bool current = dialog == activeDialog.get();
    // The INVITE itself failed: reported as its failed request too, as a
    // failure before any dialog is.
    const std::shared_ptr<SipRequest> request =
        current && currentClient ? currentClient->m_request : nullptr;
    if (current) {
        hangupBecause(response);
    } else {
        deleteInactiveDialog(dialog);
    }
    // The owner hears of a failed INVITE on any dialog, but of a failed request only for the
    // active one. A rejected side branch therefore does not end the owner's pending request.
    if (m_owner != nullptr) {
        m_owner->onInviteFailed(SipStatusCode(code));
        if (current) {
            m_owner->onResponseFailed(request, SipStatusCode(code));
        }
    }
}

void ConfSession::onSrvInvite(Dialog* /*dialog*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] INVITE received", Id());
}

// The caller withdrew before an answer. 487 is the SIP final reply to an INVITE ended by CANCEL,
// and it must be sent while the active dialog still exists.
void ConfSession::onSrvInviteCancelled(Dialog* /*dialog*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Info("[%s] Server INVITE cancelled", Id());
    if (activeDialog && activeDialog->GetInviteRequestAcceptor() != nullptr) {
        activeDialog->GetInviteRequestAcceptor()->InviteReject(SipStatusCode(487), nullptr);
    }
    releaseActiveDialog();
    onError(ERROR_CANCELLED);
    setState(Finished);
}

void ConfSession::onSrvAck(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // This dialog was retired before its ACK came. A callee may not send BYE until its 2xx is
    // acknowledged, so the BYE follows now and the dialog can go. The call's state is not touched.
    if (isInactiveDialog(dialog)) {
        GetLog().Debug("Removing retired dialog because of an incoming Ack");
        sendBye(dialog, 0, "");
        deleteInactiveDialog(dialog);
        return;
    }
    setState(Established);
}

void ConfSession::onSrvReinvite(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: [%s] re-INVITE received. Rejected, because unsupported here",
                   "onSrvReinvite", Id());
    // Rejecting a re-INVITE with 488 refuses only the proposed change; the session already agreed
    // on continues.
    if (zor::sip::SipReinviteService* service = dialog->GetReinviteService()) {
        service->ReinviteReject(SipStatusCode(488), nullptr);
    }
}

void ConfSession::onSrvReinviteAck(Dialog* /*dialog*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: [%s] re-INVITE ACK received", "onSrvReinviteAck", Id());
}

void ConfSession::onBye(Dialog* dialog, const std::shared_ptr<SipRequest>& /*request*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] BYE received", Id());
    // The BYE is answered on any dialog, and before Hangup, which takes the active dialog down.
    // Without a reply the remote side would repeat the request.
    if (zor::sip::SipByeService* service = dialog->GetByeService()) {
        service->ReplyResponse(SipStatusCode(200));
    }
    if (dialog == activeDialog.get()) {
        Hangup();
    } else {
        GetLog().Info("BYE while disconnecting - let it time out");
    }
}

// Sorts an INFO on the active dialog. An empty one gets 200, and one that is not CCCP, or that
// comes while CSTA is not enabled or the endpoint information is null, gets 415. What remains goes
// to the owner, who has to supply the final answer.
void ConfSession::onInfo(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] Info Request received", Id());
    if (dialog != activeDialog.get()) {
        return;
    }
    zor::sip::SipInfoService* service = dialog->GetInfoService();
    if (service == nullptr) {
        return;
    }
    const std::shared_ptr<SipPayload> payload = service->GetPayload();
    if (!payload) {
        // Nothing to do; the focus is not left to retransmit.
        service->ReplyResponse(SipStatusCode(200));
        return;
    }
    if (!IsCccp(*payload) || endpointInfo == nullptr || !endpointInfo->IsCSTAEnabled()) {
        service->ReplyResponse(SipStatusCode(415));
        return;
    }
    if (m_owner == nullptr) {
        return;
    }
    // Keeps the INFO's transaction open for the owner's answer.
    service->ReplyProvisionalResponse(SipStatusCode(100));
    m_owner->onRequest(service->GetRequest());
}

void ConfSession::onOptions(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] Options Request received", Id());
    // Answered with 488 and without any change to the call, as REFER and NOTIFY are below.
    if (zor::sip::SipOptionsService* service = dialog->GetOptionsService()) {
        service->ReplyResponse(SipStatusCode(488));
    }
}

void ConfSession::onRefer(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: Refer Request received, but not supported here", "onRefer");
    if (zor::sip::SipReferRequestAcceptor* acceptor = dialog->GetReferAcceptor()) {
        acceptor->ReferReject(SipStatusCode(488));
    }
}

void ConfSession::onNotify(Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: Notify Request received, but not supported here", "onNotify");
    if (zor::sip::SipNotifyService* service = dialog->GetNotifyService()) {
        service->ReplyResponse(SipStatusCode(488));
    }
}

// Common end of an answered INFO or OPTIONS. Only class 2 counts as success, so a 302 reaches the
// owner as a failure just like a 500. The client is deleted last because callers pass its own
// m_request as the request.
void ConfSession::ClientResponse(zor::sip::SipClient* client,
                                 const std::shared_ptr<SipRequest>& request,
                                 const std::shared_ptr<SipResponse>& response) {
    if (response->GetStatus().GetClass() == 2) {
        if (m_owner != nullptr) {
            m_owner->onResponse(request, response);
        }
    } else if (m_owner != nullptr) {
        m_owner->onResponseFailed(request, response->GetStatus());
    }
    deleteClient(client);
}

// Common end of a request that got no answer. SIP's timeout status 408 takes the place of the
// missing response, so the owner handles both kinds of failure in one callback.
void ConfSession::ClientFailed(zor::sip::SipClient* client,
                               const std::shared_ptr<SipRequest>& request) {
    if (m_owner != nullptr) {
        m_owner->onResponseFailed(request, SipStatusCode(408));
    }
    deleteClient(client);
}

void ConfSession::onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] Info Response received", Id());
    if (response->GetStatus().GetClass() == 2) {
        GetLog().Debug("[%s] Positive Info Response received", Id());
    } else {
        GetLog().Debug("[%s] Negative Info Response received", Id());
    }
    ClientResponse(client, client->m_request, response);
}

void ConfSession::onInfoFailed(InfoClient* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The focus left it unanswered: the requests queued behind it are
    // dropped unsent (the owner's operations end on this failure), each
    // reported failed alike. What the owner sends from here on is kept.
    std::vector<QueuedInfo> dropped;
    // The queue is emptied before ClientFailed calls the owner, so that INFOs queued during that
    // call are not mixed up with the dropped ones.
    dropped.swap(infoQueue);
    if (!dropped.empty()) {
        GetLog().Debug("[%s] %zu queued INFO requests dropped after an unanswered INFO", Id(),
                       dropped.size());
    }
    ClientFailed(client, client->m_request);
    // Dropped entries were never sent, so there is no request to name and nullptr is passed. With
    // two CCCP entries and one other in the queue, the owner gets three failures: the unanswered
    // INFO and the two CCCP ones.
    for (const QueuedInfo& entry : dropped) {
        if (entry.payload && IsCccp(*entry.payload) && m_owner != nullptr) {
            m_owner->onResponseFailed(nullptr, SipStatusCode(408));
        }
    }
}

void ConfSession::onOptionsResponse(OptionsClient* client,
                                    const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("[%s] Options Response received", Id());
    if (response->GetStatus().GetClass() == 2) {
        GetLog().Debug("[%s] Positive Options Response received", Id());
    } else {
        GetLog().Debug("[%s] Negative Options Response received", Id());
    }
    ClientResponse(client, client->m_request, response);
}

void ConfSession::onOptionsFailed(OptionsClient* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ClientFailed(client, client->m_request);
}

// Tells the owner that a queued CCCP request will not be sent. As in onInfoFailed the request is
// null, but the status is 481, SIP's code for a call that does not exist, instead of 408.
void ConfSession::onQueuedInfoDropped(const PayloadPtr& payload) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (payload && IsCccp(*payload) && m_owner != nullptr) {
        m_owner->onResponseFailed(nullptr, SipStatusCode(481));
    }
}

}  // namespace zor::msproto
