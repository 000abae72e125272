/*
 * Drives one SIP call whose bodies are CSTA XML rather than a media description. An outgoing call
 * starts in Id and leaves it through invite(); an incoming one is built from an INVITE service in
 * Receiving and is settled by answer(), refuse() or a cancel. Client and server callbacks turn
 * replies, ACKs and connection errors into state changes, which pass through setState() and its
 * transition table, and Finished has no way out. When an INVITE forks, firstAnswerPending lets the
 * first 2xx choose the dialog that stays active.
 */
#include "zor/sip/CSTACall.h"

#include "zor/log/Category.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

namespace {

using CstaPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_CSTA_XML>;

zor::log::Category& CstaCallCategory() {
    return zor::log::Category::GetInstance("sip.cstacall");
}

}  // namespace

// A remote that does not parse is logged and otherwise ignored: the object is still built, in Id,
// without the parsed URL as its remote address.
CSTACall::CSTACall(const std::string& remote, const IEndpointInfo* info)
    : Call(std::string(), info, SIP_STANDARD), state(Id), m_cstaLog(&CstaCallCategory()) {
    if (!remote.empty()) {
        // Parsed here rather than through setRemoteAddress: the derived
        // class's hooks do not exist yet.
        try {
            SipURLParser parser(remote);
            remoteAddress.SetURL(parser.GetURL());
        } catch (const SipParsingException&) {
            m_cstaLog->Debug("[%s] remote address not parsed", callId.c_str());
        }
    }
}

// Begins in Receiving because the INVITE has already arrived, so answer() and refuse() are open
// and invite() fails with ERROR_WRONG_STATE.
CSTACall::CSTACall(const SipInviteService& service, const IEndpointInfo* info)
    : Call(service, info, SIP_STANDARD), state(Receiving), m_cstaLog(&CstaCallCategory()) {
    // The dialog was made while this was still a plain call: its answers
    // (Accept of the 200) are this call's.
    if (activeDialog) {
        SipCallContext& context = *activeDialog->GetContext();
        context.acceptSdp = false;
        context.acceptMediaControl = false;
        context.acceptCsta = true;
        context.acceptPresentationTokenControl = false;
    }
}

CSTACall::~CSTACall() {
    // Id means nothing was ever started and Finished means everything was ended; in the other
    // states this body only logs and does not hang up.
    if (state != Id && state != Finished) {
        m_cstaLog->Notice("Call destructor called when state = %s", getStateName(state));
    }
}

const char* CSTACall::getStateName(State value) {
    switch (value) {
        case Invalid:
            return "Invalid";
        case Id:
            return "Id";
        case Inviting:
            return "Inviting";
        case Receiving:
            return "Receiving";
        case Established:
            return "Established";
        case Finished:
            return "Finished";
    }
    return "<unknown>";
}

// Read as kAllowed[from][to]: Id may go to Inviting, Receiving or Finished, while Inviting and
// Receiving lead only to Established or Finished. Established to Established is allowed, so a 2xx
// that follows an early dialog runs onNewState() a second time. The Invalid and Finished rows are
// all false.
bool CSTACall::isTransitionAllowed(State from, State to) {
    // Rows: from; columns: to (Invalid, Id, Inviting, Receiving, Established, Finished).
    static constexpr bool kAllowed[6][6] = {
        {false, false, false, false, false, false}, {false, false, true, true, false, true},
        {false, false, false, false, true, true},   {false, false, false, false, true, true},
        {false, false, false, false, true, true},   {false, false, false, false, false, false},
    };
    // Checked before the table is indexed, as a value outside the enum would read beyond the 6 by
    // 6 array. A new state needs a row, a column and a fresh look at these bounds.
    if (from < Invalid || from > Finished || to < Invalid || to > Finished) {
        return false;
    }
    return kAllowed[from][to];
}

void CSTACall::setState(State newState) {
    if (!isTransitionAllowed(state, newState)) {
        // A late event of an ended call does not bring it back.
        m_cstaLog->Debug("[%s] switch %s -> %s refused", callId.c_str(), getStateName(state),
                         getStateName(newState));
        return;
    }
    m_cstaLog->Debug("[%s] switch %s -> %s", callId.c_str(), getStateName(state),
                     getStateName(newState));
    // Both fields are updated before onNewState() so that the hook sees a matching pair. On a
    // repeated Established, previousState becomes Established too.
    previousState = state;
    state = newState;
    if (state == Established || state == Finished) {
        // The ring timer has no use once the call is up or over, and it is gone before the hook
        // runs.
        ringTimer.reset();
    }
    onNewState();
}

// Works only from Id, so one object sends at most one initial INVITE. The body and the callback
// are kept as members because the client asks for them later, through OnInvitePayloadRequested().
bool CSTACall::invite(const std::string& body, InfoSent sent) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_cstaLog->Debug("%s: %s", "invite", callId.c_str());
    if (state != Id) {
        m_cstaLog->Debug("call() fails, state = %s", getStateName(state));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    // onNewState() runs inside this call, before currentClient, inviteBody and inviteSent are set,
    // so a hook on Inviting cannot count on them.
    setState(Inviting);
    auto client = std::make_shared<InviteClient>(this);
    client->m_bAutodiscoverProxy = autodiscoverProxy;
    currentClient = client;
    inviteBody = body;
    inviteSent = std::move(sent);
    // Started last: the body and the callback must be in place by the time the client asks for its
    // payload.
    client->Start();
    return true;
}

Call::PayloadPtr CSTACall::OnInvitePayloadRequested(InviteClient* client) {
    // The CSeq number is known only once the client has built its request, which is why it is
    // reported from here and not from invite(). The callback is kept, so a further payload request
    // reports the number again.
    if (inviteSent && client != nullptr && client->m_request) {
        if (const auto* cseq = CSeqOf(client->m_request->m_Headers)) {
            inviteSent(cseq->m_CSeq.m_nNumber);
        }
    }
    // Without a body the INVITE gets no payload object at all, rather than an empty CSTA one.
    if (inviteBody.empty()) {
        return nullptr;
    }
    return std::make_shared<CstaPayload>(inviteBody);
}

// Success leaves the state at Receiving: the move to Established waits for the ACK in onSrvAck().
// A missing dialog or acceptor gives false without an onError() call.
bool CSTACall::answer(const std::string& body) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_cstaLog->Debug("[%s] answer()", callId.c_str());
    if (state != Receiving) {
        m_cstaLog->Debug("answer() fails, state = %s", getStateName(state));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor();
    if (!activeDialog || acceptor == nullptr) {
        m_cstaLog->Error("%s: Dialog is empty", "answer");
        return false;
    }
    acceptor->InviteAccept(std::make_shared<CstaPayload>(body));
    return true;
}

bool CSTACall::refuse(const SipStatusCode& status) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_cstaLog->Debug("[%s] refuse(%u)", callId.c_str(), static_cast<unsigned>(status.GetCode()));
    if (state != Receiving) {
        m_cstaLog->Debug("refuse() fails, state = %s", getStateName(state));
        onError(ERROR_WRONG_STATE);
        return false;
    }
    if (!activeDialog) {
        m_cstaLog->Error("%s: Dialog is empty", "refuse");
        return false;
    }
    // The rejection is sent while the dialog is still active; releaseActiveDialog() must come
    // after it.
    if (SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor()) {
        acceptor->InviteReject(status, nullptr);
    }
    releaseActiveDialog();
    // The error is reported before the state change, so whoever reacts to Finished has already
    // been told how the call ended.
    onError(ERROR_NONE);
    setState(Finished);
    return true;
}

void CSTACall::doHangup(bool /*local*/, int /*errorCode*/, const std::string& /*text*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (state == Finished) {
        return;
    }
    // An unanswered incoming call is declined with 603 instead of being hung up. refuse() sets
    // Finished itself, so there is nothing left to do here.
    if (state == Receiving) {
        refuse(SipStatusCode(603));
        return;
    }
    // The lambda reads the state at the moment the helper asks, which matters because the call can
    // reach Finished while its client and dialog are being ended. Should that happen, the later
    // setState(Finished) is refused by the table.
    if (hangupClientAndDialog(*m_cstaLog, zor::log::Priority::Debug,
                              [this] { return state == Finished; })) {
        setState(Finished);
    }
}

bool CSTACall::CanActivateDialog(Dialog* /*dialog*/) {
    // Once a 2xx is taken a later fork stays aside, to be acknowledged and ended.
    return state != Finished && firstAnswerPending;
}

// A provisional reply without a dialog, or one from a fork that is not active, leaves the call in
// Inviting.
void CSTACall::onCliInviteProvisional(Dialog* dialog, const SipStatusCode& status) {
    m_cstaLog->Trace("[%s] Received provisional reply to INVITE: %d \"%s\"", callId.c_str(),
                     status.GetCode(), status.GetReason().c_str());
    // An early dialog is enough: INFO requests may follow in it.
    if (dialog != nullptr && dialog == activeDialog.get() && state != Established) {
        setState(Established);
    }
}

void CSTACall::onCliInviteSucceeded(Dialog* dialog, bool /*remoteOffer*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_cstaLog->Debug("[%s] Received positive reply to INVITE", callId.c_str());
    if (dialog == nullptr) {
        return;
    }
    SipInviteResponseAcceptor* acceptor = dialog->GetInviteResponseAcceptor();
    if (acceptor != nullptr) {
        // Acknowledged before the answer is handed on: the answer may end the
        // call, and its BYE must follow the ACK.
        acceptor->TransmitAck(nullptr);
        acceptor->ShouldReAckResponses(true);
    }
    if (firstAnswerPending && state != Finished) {
        // The first 2xx decides the dialog, whichever fork was heard last.
        firstAnswerPending = false;
        // The active dialog is put aside first to free its place. Say fork B is active and fork A
        // waits among the inactive ones: a 2xx from A moves B aside and then makes A active. From
        // then on CanActivateDialog() returns false, so later forks cannot take over.
        if (dialog != activeDialog.get() && isInactiveDialog(dialog)) {
            inactivateDialog();
            makeInactiveDialogActive(dialog);
        }
    }
    // A 2xx from another fork was acknowledged above and changes nothing else here. For the active
    // dialog, Established is set before the response is handed on, so its receiver can already
    // send the next request.
    if (dialog == activeDialog.get()) {
        setState(Established);
        if (acceptor != nullptr && acceptor->GetFinalResponse()) {
            onCliInviteResponse(acceptor->GetFinalResponse());
        }
        retireClient();
    }
}

void CSTACall::onConnectionError(SipInviteClient* client, SipFullClient::ConnectionError error) {
    const char* id = callId.c_str();
    switch (error) {
        case SipFullClient::ERR_DNS_LOOKUP_FAILED:
        case SipFullClient::ERR_DNS_UNREACHABLE:
            m_cstaLog->Notice("[%s] Remote side DNS lookup failed.", id);
            break;
        case SipFullClient::ERR_CANCELLED:
            m_cstaLog->Notice("[%s] INVITE has been cancelled.", id);
            break;
        default:
            m_cstaLog->Notice("[%s] INVITE client failed to contact the remote side.", id);
            break;
    }
    // The call is touched only if deleteClient() returns true. The error is reported before the
    // hang-up, so it precedes the change to Finished.
    if (deleteClient(client) && state != Finished) {
        onError(client_connection_error_to_error(error));
        doHangup(false, 0, "");
    }
}

void CSTACall::onSrvAck(Dialog* dialog) {
    if (dialog == nullptr) {
        return;
    }
    if (isInactiveDialog(dialog)) {
        m_cstaLog->Debug("Removing retired dialog because of an incoming Ack");
        // The BYE has to be sent while the dialog still exists, hence before the deletion.
        sendBye(dialog, 0, "");
        deleteInactiveDialog(dialog);
        return;
    }
    if (dialog == activeDialog.get()) {
        // This is where an answered incoming call becomes Established. A repeated ACK passes the
        // table as Established to Established.
        setState(Established);
    }
}

void CSTACall::onSrvInviteCancelled(Dialog* /*dialog*/) {
    if (!activeDialog) {
        return;
    }
    m_cstaLog->Info("[%s] Server INVITE cancelled", callId.c_str());
    if (SipInviteRequestAcceptor* acceptor = getInviteRequestAcceptor()) {
        // 487 is SIP's final answer to a cancelled INVITE. As in refuse(), it goes out before the
        // dialog is released, and the error is reported before Finished.
        acceptor->InviteReject(SipStatusCode(487), nullptr);
    }
    releaseActiveDialog();
    onError(ERROR_CANCELLED);
    setState(Finished);
}

// A call in progress is not deletable unless forced. Even with force the base class has the last
// word.
bool CSTACall::isDeletable(bool force) {
    if (state == Id || state == Finished || force) {
        return Call::isDeletable(force);
    }
    return false;
}

}  // namespace zor::sip
