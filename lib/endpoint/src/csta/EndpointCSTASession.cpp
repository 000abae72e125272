/*
 * Holds the CSTA XML exchange of one session, carried either by its own CSTACall or by the dialog
 * of an ordinary endpoint call. Requests from the peer wait in a queue, each with a timeout, until
 * they are answered, rejected or expire, or the queue is cleared; responses to the session's own
 * requests stay queued while the handlers are told of them. Users name a message by its CSeq
 * number. The SIP side enters through the on... methods, which update the queues and error fields
 * before raising an event. As handlers may drop the session, those methods first take a shared
 * pointer to it.
 */
#include "endpoint/EndpointCSTASession.h"

#include <algorithm>

#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Dispatcher.h"
#include "zor/log/Category.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClient.h"
#include "zor/sip/SipHeader.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"

namespace {

using cstasession::events::ErrorEvent;
using cstasession::events::IncomingRequestEvent;
using cstasession::events::IncomingRequestTimeoutEvent;
using cstasession::events::IncomingResponseEvent;
using cstasession::events::IncomingResponseFailureEvent;
using cstasession::events::SessionStateChangedEvent;

// A range test, so it depends on the declaration order of KDCallState. TranslateState() lists its
// established states by name, and the two must agree when a state is added.
bool IsEstablishedCallState(zor::sip::KDCallState state) {
    return state >= zor::sip::ESTABLISHED && state <= zor::sip::TRANSFER_ACCEPTED;
}

// Timers run on the loop of the current thread's dispatcher. With no dispatcher there is no loop
// to bind to, so building a queued request throws std::logic_error.
boost::asio::io_context& TimerLoop() {
    if (auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher()) {
        return *dispatcher;
    }
    throw std::logic_error("CSTA session used off the SIP core's thread");
}

}  // namespace

// ---- messages and their timers

EndpointCSTASession::TimeoutTimer::TimeoutTimer(EndpointCSTASession& session, CSTAMessage& message)
    : Timer(TimerLoop()), m_message(message), m_session(session) {}

EndpointCSTASession::TimeoutTimer::~TimeoutTimer() {
    // Shut down while the object is still a TimeoutTimer; by the time the base destructor runs,
    // the OnExpired() override is no longer in effect.
    Shutdown();
}

void EndpointCSTASession::TimeoutTimer::OnExpired() {
    // May destroy this timer: nothing of it is touched afterwards.
    m_session.OnRequestTimeout(&m_message);
}

EndpointCSTASession::CSTAMessage::CSTAMessage(EndpointCSTASession& session,
                                              std::shared_ptr<SipRequest> received)
    : request(std::move(received)) {
    // The timer keeps a reference to this message and the message owns the timer, so the message
    // must stay at one address. The queues therefore hold shared pointers, not values.
    timer = std::make_unique<TimeoutTimer>(session, *this);
    timer->Start(kRequestTimeoutMs);
}

// Pairs one of the session's own requests with its answer. Nobody has to reply to it, so it gets
// no timer.
EndpointCSTASession::CSTAMessage::CSTAMessage(std::shared_ptr<SipRequest> sent,
                                              std::shared_ptr<SipResponse> answer)
    : request(std::move(sent)), response(std::move(answer)) {}

EndpointCSTASession::CSTAMessage::~CSTAMessage() = default;

// ---- construction

EndpointCSTASession::EndpointCSTASession(EndpointBase& endpoint, std::shared_ptr<EndpointCall> call,
                                         const std::shared_ptr<SipRequest>& request)
    : SessionEvents(m_events),
      m_endpoint(endpoint),
      m_endpointCall(std::move(call)),
      m_failedRequestStatus(200),
      m_log(zor::log::Category::GetInstance("endpoint.cstasession")) {
    // QueueRequest() raises no event, unlike onRequest(): no handler can be attached during
    // construction. The request is found later through GetNextIncomingRequest(), but its timeout
    // is already running.
    if (request) {
        QueueRequest(request, "EndpointCSTASession");
    }
}

EndpointCSTASession::EndpointCSTASession(EndpointBase& endpoint,
                                         const zor::sip::SipInviteService& service,
                                         const std::shared_ptr<SipRequest>& request)
    : SessionEvents(m_events),
      m_endpoint(endpoint),
      m_failedRequestStatus(200),
      m_log(zor::log::Category::GetInstance("endpoint.cstasession")) {
    // The call is given a reference back to this session, which the destructor cuts again with
    // DetachSession().
    m_cstaCall = std::make_shared<CallbacksCSTACall>(*this, endpoint, service);
    if (request) {
        QueueRequest(request, "EndpointCSTASession");
    }
}

EndpointCSTASession::EndpointCSTASession(EndpointBase& endpoint, const std::string& remote)
    : SessionEvents(m_events),
      m_endpoint(endpoint),
      m_failedRequestStatus(200),
      m_log(zor::log::Category::GetInstance("endpoint.cstasession")) {
    // Nothing is sent yet: the call rests in Id until the first SendRequest() puts its XML into
    // the INVITE.
    m_cstaCall = std::make_shared<CallbacksCSTACall>(*this, endpoint, remote);
}

EndpointCSTASession::~EndpointCSTASession() {
    // The handlers go with the source (the last member), before the queues
    // with their timers, the calls and the failed request.
    if (m_cstaCall) {
        // The call is held by shared pointer and may outlive the session. Without the detach it
        // would go on reporting to a destroyed object.
        m_cstaCall->DetachSession();
    }
}

// Null and repeated handlers are ignored, so one RemoveHandler() undoes any number of additions.
void EndpointCSTASession::AddHandler(EndpointCSTASessionEventHandler* handler) {
    if (handler == nullptr ||
        std::find(m_handlers.begin(), m_handlers.end(), handler) != m_handlers.end()) {
        return;
    }
    SessionEvents::AddHandler(handler);
    // m_handlers mirrors the event source, so a handler is noted only once the source really holds
    // it.
    if (m_events.HasHandler(handler)) {
        m_handlers.push_back(handler);
    }
}

void EndpointCSTASession::RemoveHandler(EndpointCSTASessionEventHandler* handler) {
    m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler), m_handlers.end());
    SessionEvents::RemoveHandler(handler);
}

void EndpointCSTASession::ReleaseHandlers() {
    std::vector<EndpointCSTASessionEventHandler*> handlers;
    // The list is emptied before the loop and the loop walks a local copy, so a change to
    // m_handlers meanwhile cannot invalidate the iteration.
    handlers.swap(m_handlers);
    for (EndpointCSTASessionEventHandler* handler : handlers) {
        SessionEvents::RemoveHandler(handler);
    }
}

void EndpointCSTASession::QueueRequest(const std::shared_ptr<SipRequest>& request,
                                       const char* where) {
    m_incomingRequests.push_back(std::make_shared<CSTAMessage>(*this, request));
    m_log.Trace("%s: CSTA request received: CSeq = %d", where, static_cast<int>(GetCSeq(*request)));
}

// ---- queries

std::string EndpointCSTASession::getCallID() const {
    const zor::sip::Call* call = GetCall();
    return call != nullptr ? call->callId : std::string();
}

// The session's own CSTA call takes precedence over the endpoint call. The pointer is borrowed
// from the session and is null if it has neither.
zor::sip::Call* EndpointCSTASession::GetCall() const {
    if (m_cstaCall) {
        return m_cstaCall.get();
    }
    return m_endpointCall.get();
}

// Folds the finer states of an ordinary call into the session's: RECV_RINGING becomes Receiving,
// and MODE_OFFERING still counts as Established. A state not listed gives Invalid.
CSTASessionState EndpointCSTASession::TranslateState(zor::sip::KDCallState state) {
    using namespace zor::sip;
    switch (state) {
        case IDLE:
            return CSTASessionState_Idle;
        case CALL_PREPARING:
        case CALL_INVITING:
        case CALL_RINGING:
            return CSTASessionState_Inviting;
        case RECV_RINGING:
        case RECV_PREPARING:
        case RECV_ACCEPTING:
            return CSTASessionState_Receiving;
        case ESTABLISHED:
        case MODE_PREPARING:
        case MODE_OFFERING:
        case MODE_REPLYING:
        case TRANSFER_IN_PROGRESS:
        case TRANSFER_OFFERED:
        case TRANSFER_ACCEPTED:
            return CSTASessionState_Established;
        case FINISHED:
            return CSTASessionState_Finished;
        default:
            return CSTASessionState_Invalid;
    }
}

CSTASessionState EndpointCSTASession::GetState() const {
    if (m_cstaCall) {
        // A plain cast, so CSTASessionState and CSTACall::State must keep the same numeric values;
        // a change to one enum needs the same change in the other.
        return static_cast<CSTASessionState>(m_cstaCall->GetState());
    }
    if (m_endpointCall) {
        return TranslateState(m_endpointCall->GetState());
    }
    return CSTASessionState_Invalid;
}

CSTASessionState EndpointCSTASession::getPrevSessionState() const {
    if (m_cstaCall) {
        return static_cast<CSTASessionState>(m_cstaCall->GetPreviousState());
    }
    if (m_endpointCall) {
        return TranslateState(m_endpointCall->GetPreviousState());
    }
    return CSTASessionState_Invalid;
}

bool EndpointCSTASession::IsFinished() const {
    return GetState() == CSTASessionState_Finished;
}

bool EndpointCSTASession::IsEstablished() const {
    if (m_cstaCall) {
        return m_cstaCall->GetState() == zor::sip::CSTACall::Established;
    }
    return m_endpointCall && IsEstablishedCallState(m_endpointCall->GetState());
}

KDCSTAReasonCode EndpointCSTASession::GetReasonCode() const {
    switch (m_lastError.GetCode()) {
        case KDTError::OK:
            // Without an error the reason depends on the state: Finished once the session is over,
            // None before that.
            return IsFinished() ? KDCSTARC_Finished : KDCSTARC_None;
        case KDTError::WrongState:
            return KDCSTARC_WrongState;
        case KDTError::FailConnect:
            return KDCSTARC_NoConnection;
        case KDTError::FailNoResponse:
            return KDCSTARC_NoResponse;
        case KDTError::FailDecline:
            return KDCSTARC_Declined;
        case KDTError::FailNegativeReply:
            return KDCSTARC_NegativeReply;
        case KDTError::CallToSelf:
            return KDCSTARC_CallToSelf;
        case 20016:
            return KDCSTARC_LookupFailed;
        default:
            return KDCSTARC_Other;
    }
}

long EndpointCSTASession::GetNextIncomingRequestID() const {
    // The front is the oldest waiting request, as new ones are added at the back. Zero means an
    // empty queue, but a message without a CSeq header also gives zero.
    return m_incomingRequests.empty() ? 0 : GetCSeq(*m_incomingRequests.front()->request);
}

std::string EndpointCSTASession::GetNextIncomingRequest() const {
    return m_incomingRequests.empty() ? std::string()
                                      : GetPayloadString(*m_incomingRequests.front()->request);
}

// A response is normally visible only while its event is raised, since onResponse() removes it
// afterwards. Handlers have to read it then.
long EndpointCSTASession::GetNextIncomingResponseID() const {
    return m_incomingResponses.empty() ? 0 : GetCSeq(*m_incomingResponses.front()->response);
}

std::string EndpointCSTASession::GetNextIncomingResponse() const {
    return m_incomingResponses.empty() ? std::string()
                                       : GetPayloadString(*m_incomingResponses.front()->response);
}

int EndpointCSTASession::GetNextIncomingResponseSIPResultCode() const {
    return m_incomingResponses.empty()
               ? 0
               : m_incomingResponses.front()->response->GetStatus().GetCode();
}

std::string EndpointCSTASession::GetNextAnsweredRequest() const {
    // Returns the session's own request that the front response answers, not a request of the
    // peer.
    return m_incomingResponses.empty() ? std::string()
                                       : GetPayloadString(*m_incomingResponses.front()->request);
}

long EndpointCSTASession::GetFailedRequestID() const {
    return m_failedRequest ? GetCSeq(*m_failedRequest) : 0;
}

std::string EndpointCSTASession::GetFailedRequest() const {
    return m_failedRequest ? GetPayloadString(*m_failedRequest) : std::string();
}

int EndpointCSTASession::GetFailedRequestSIPResultCode() const {
    // Holds 200 until the first failure, then the code of the latest one.
    return m_failedRequestStatus.GetCode();
}

std::string EndpointCSTASession::GetPayloadString(const SipMessage& message) {
    return message.m_pPayload ? message.m_pPayload->GetData() : std::string();
}

long EndpointCSTASession::GetCSeq(const SipMessage& message) {
    const auto* header = CSeqOf(message.m_Headers);
    return header != nullptr ? static_cast<long>(header->m_CSeq.m_nNumber) : 0;
}

// Available only for a session with its own CSTA call. Before a dialog exists the client's context
// serves instead. The pointer leads into that context, so it must not be kept beyond the dialog or
// client.
const zor::sip::SipLocalEndpoint* EndpointCSTASession::getLocalEndpoint() const {
    if (!m_cstaCall) {
        return nullptr;
    }
    if (m_cstaCall->activeDialog) {
        return &m_cstaCall->activeDialog->GetContext()->local;
    }
    if (m_cstaCall->currentClient) {
        return &m_cstaCall->currentClient->GetContext()->local;
    }
    return nullptr;
}

const zor::sip::SipRemoteEndpoint* EndpointCSTASession::getRemoteEndpoint() const {
    if (!m_cstaCall || !m_cstaCall->activeDialog) {
        return nullptr;
    }
    return &m_cstaCall->activeDialog->GetContext()->remote;
}

// Looked up in the endpoint's collection by Call-ID instead of taken from weak_from_this(): once
// the session is no longer listed this gives null, even while a caller keeps the object alive.
// onResponse() relies on that.
std::shared_ptr<EndpointCSTASession> EndpointCSTASession::FindSelf() const {
    auto sessions = EndpointCSTASessions::Of(m_endpoint);
    return sessions ? sessions->GetCSTASessionByID(getCallID()) : nullptr;
}

// ---- operations of the users

bool EndpointCSTASession::SendRequest(const std::string& xml) {
    return SendRequest(xml, RequestSent());
}

bool EndpointCSTASession::SendRequest(const std::string& xml, RequestSent sent) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s: payload: %zu bytes", "SendRequest", xml.size());
    zor::sip::Call::InfoSent told;
    if (sent) {
        // Wrapped only if there is a callback, so an empty one stays empty and the call's own test
        // for it still works.
        told = [sent = std::move(sent)](std::uint32_t cseq) { sent(static_cast<long>(cseq)); };
    }
    if (m_cstaCall) {
        // The first request travels in the INVITE and later ones inside the established dialog.
        // While the INVITE is pending, a further request is refused with WrongState and not
        // queued.
        switch (m_cstaCall->GetState()) {
            case zor::sip::CSTACall::Id:
                return m_cstaCall->invite(xml, std::move(told));
            case zor::sip::CSTACall::Established:
                m_cstaCall->send_csta_request(xml, std::move(told));
                return true;
            default:
                m_log.Error("%s failed: wrong call state", "SendRequest");
                onError(KDTError::WrongState);
                return false;
        }
    }
    if (m_endpointCall) {
        const zor::sip::KDCallState state = m_endpointCall->GetState();
        // An idle endpoint call gives false without an error event, unlike the other unsuitable
        // states below.
        if (state == zor::sip::IDLE) {
            m_log.Error("%s failed: CSTACall does not exist", "SendRequest");
            return false;
        }
        if (IsEstablishedCallState(state)) {
            m_endpointCall->send_csta_request(xml, std::move(told));
            return true;
        }
        m_log.Error("%s failed: wrong call state", "SendRequest");
        onError(KDTError::WrongState);
        return false;
    }
    m_log.Error("%s failed: wrong object state", "SendRequest");
    return false;
}

// Finds the oldest request with this CSeq number, or end() if none is waiting.
std::list<EndpointCSTASession::CSTAMessagePtr>::iterator EndpointCSTASession::FindRequest(long id) {
    return std::find_if(
        m_incomingRequests.begin(), m_incomingRequests.end(),
        [id](const CSTAMessagePtr& message) { return GetCSeq(*message->request) == id; });
}

namespace {

// The answer to an INFO goes out only on the transaction still open for it.
bool CanAnswerInfo(const zor::sip::Call& call, const std::shared_ptr<SipRequest>& request) {
    if (!call.activeDialog) {
        return false;
    }
    zor::sip::SipInfoService* service = call.activeDialog->GetInfoService();
    return service != nullptr && service->GetTransaction(request) != nullptr;
}

}  // namespace

bool EndpointCSTASession::SendResponse(long id, const std::string& xml) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s: ID: %d, Message: %zu bytes", "SendResponse", static_cast<int>(id), xml.size());
    if (GetCall() == nullptr) {
        m_log.Error("%s failed: wrong object state", "SendResponse");
        return false;
    }
    auto it = FindRequest(id);
    if (it == m_incomingRequests.end()) {
        m_log.Error("%s failed: request not found", "SendResponse");
        return false;
    }
    // A copy of the shared pointer, not the iterator, is used from here on: the queue may change
    // while the answer is sent, and remove() copes with an entry that is already gone.
    const CSTAMessagePtr message = *it;
    bool sent = false;
    // In Receiving the request came with the INVITE, so the XML goes out as the body of its
    // acceptance. Later requests are answered on their own INFO transaction.
    if (m_cstaCall && m_cstaCall->GetState() == zor::sip::CSTACall::Receiving) {
        sent = m_cstaCall->answer(xml);
    } else if (m_cstaCall && m_cstaCall->GetState() == zor::sip::CSTACall::Established) {
        // Asked before sending, because the answer may close the transaction that the check looks
        // for.
        sent = CanAnswerInfo(*m_cstaCall, message->request);
        m_cstaCall->SendCSTAResponse(message->request, xml);
    } else if (!m_cstaCall && IsEstablishedCallState(m_endpointCall->GetState())) {
        // m_endpointCall is set here: GetCall() was not null and there is no CSTA call.
        sent = CanAnswerInfo(*m_endpointCall, message->request);
        m_endpointCall->SendCSTAResponse(message->request, xml);
    } else {
        m_log.Error("%s failed: wrong call state", "SendResponse");
        onError(KDTError::WrongState);
        return false;
    }
    m_incomingRequests.remove(message);
    // False here means the answer had no open transaction or the INVITE could not be accepted, yet
    // the request has left the queue and cannot be tried again. After a wrong state it is still
    // queued.
    return sent;
}

bool EndpointCSTASession::RejectRequest(long id, long code) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s: ID: %d, ResultCode: %d", "RejectRequest", static_cast<int>(id),
                static_cast<int>(code));
    if (GetCall() == nullptr) {
        m_log.Error("%s failed: wrong object state", "RejectRequest");
        return false;
    }
    auto it = FindRequest(id);
    if (it == m_incomingRequests.end()) {
        m_log.Error("%s failed: request not found", "RejectRequest");
        return false;
    }
    const CSTAMessagePtr message = *it;
    // Refusing ends the call, and handlers told of that may drop the last outside reference to
    // this session.
    auto self = weak_from_this().lock();
    if (m_cstaCall && m_cstaCall->GetState() == zor::sip::CSTACall::Receiving) {
        // The request came in the INVITE: the INVITE gets the code.
        m_incomingRequests.remove(message);
        // The request leaves the queue before refuse() reports the end of the call, so handlers do
        // not find it still waiting.
        return m_cstaCall->refuse(SipStatusCode(static_cast<int>(code)));
    }
    if (m_cstaCall && m_cstaCall->GetState() == zor::sip::CSTACall::Established) {
        m_cstaCall->SendCSTAReject(message->request, static_cast<int>(code));
    } else if (!m_cstaCall && IsEstablishedCallState(m_endpointCall->GetState())) {
        m_endpointCall->SendCSTAReject(message->request, static_cast<int>(code));
    } else {
        m_log.Error("%s failed: wrong call state", "RejectRequest");
        onError(KDTError::WrongState);
        return false;
    }
    m_incomingRequests.remove(message);
    return true;
}

// Lets a handler take a response off the queue itself during the event; the search in onResponse()
// then no longer finds it. The session must be established for this.
bool EndpointCSTASession::ConsumeResponse(long id) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s: ID: %d", "ConsumeResponse", static_cast<int>(id));
    if (GetCall() == nullptr) {
        m_log.Error("%s failed: wrong object state", "ConsumeResponse");
        return false;
    }
    if (!IsEstablished()) {
        m_log.Error("%s failed: wrong call state", "ConsumeResponse");
        onError(KDTError::WrongState);
        return false;
    }
    auto it = std::find_if(
        m_incomingResponses.begin(), m_incomingResponses.end(),
        [id](const CSTAMessagePtr& message) { return GetCSeq(*message->response) == id; });
    if (it == m_incomingResponses.end()) {
        m_log.Error("%s failed: response not found", "ConsumeResponse");
        return false;
    }
    m_incomingResponses.erase(it);
    return true;
}

bool EndpointCSTASession::Hangup() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_cstaCall) {
        auto self = weak_from_this().lock();
        return m_cstaCall->Hangup();
    }
    if (m_endpointCall) {
        return m_endpointCall->Hangup();
    }
    // With no call there is nothing to end, which counts as success.
    return true;
}

bool EndpointCSTASession::Remove() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto sessions = EndpointCSTASessions::Of(m_endpoint);
    // The collection does the removal. The result is false if there is no collection or it does
    // not remove the session.
    return sessions && sessions->RemoveCSTASession(this);
}

void EndpointCSTASession::reset(const KDTError& error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("[%s] reset(0x%08x)", getCallID().c_str(), static_cast<unsigned>(error.GetCode()));
    auto self = weak_from_this().lock();
    // The error is stored before the hang-up, and m_resetting stops a closing OK from replacing
    // it. After reset() with FailConnect, the Finished event thus reports NoConnection rather than
    // a plain end. An error other than OK raised during the hang-up still replaces it.
    m_lastError = error;
    m_resetting = true;
    if (m_cstaCall) {
        m_cstaCall->Hangup();
    } else if (m_endpointCall) {
        m_endpointCall->Hangup();
    }
    // Writes to the object after the hang-up, which is possible only because self still holds it.
    m_resetting = false;
}

// ---- from the SIP side

void EndpointCSTASession::onInvite() {
    auto self = weak_from_this().lock();
    // A session from this endpoint to itself is never announced to the handlers; an own CSTA call
    // is refused with 486, the SIP code for busy.
    if (m_endpoint.IsCSTASessionToSelf(this)) {
        m_log.Notice("%s: CSTA session to self refused", "onInvite");
        if (m_cstaCall) {
            m_cstaCall->refuse(SipStatusCode(486));
        }
        return;
    }
    m_endpoint.DispatchOnIncomingCSTASession(this);
}

void EndpointCSTASession::onRequest(const std::shared_ptr<SipRequest>& request) {
    if (!request) {
        return;
    }
    auto self = weak_from_this().lock();
    // Queued before the event so that a handler can call SendResponse() or RejectRequest() with
    // this id straight away. The timeout starts here as well.
    m_incomingRequests.push_back(std::make_shared<CSTAMessage>(*this, request));
    const long id = GetCSeq(*request);
    m_log.Trace("%s: CSTA request received: CSeq = %d", "onRequest", static_cast<int>(id));
    RaiseEvent(IncomingRequestEvent(), FindSelf(), id, GetPayloadString(*request));
}

void EndpointCSTASession::onResponse(const std::shared_ptr<SipRequest>& request,
                                     const std::shared_ptr<SipResponse>& response) {
    if (!request || !response) {
        return;
    }
    auto self = weak_from_this().lock();
    const long id = GetCSeq(*response);
    m_log.Trace("%s: CSTA response received: CSeq = %d", "onResponse", static_cast<int>(id));
    m_incomingResponses.push_back(std::make_shared<CSTAMessage>(request, response));
    RaiseEvent(IncomingResponseEvent(), FindSelf(), id, GetPayloadString(*request),
               GetPayloadString(*response));
    // No cleanup if a handler has removed the session. Otherwise the entry is searched for again,
    // as a handler may have consumed it and made an earlier iterator invalid.
    if (FindSelf()) {
        auto it = std::find_if(
            m_incomingResponses.begin(), m_incomingResponses.end(),
            [id](const CSTAMessagePtr& message) { return GetCSeq(*message->response) == id; });
        if (it != m_incomingResponses.end()) {
            // Shown to the handlers during the event, then gone.
            m_incomingResponses.erase(it);
        }
    }
}

void EndpointCSTASession::onResponseFailed(const std::shared_ptr<SipRequest>& request,
                                           const SipStatusCode& status) {
    if (!request) {
        return;
    }
    auto self = weak_from_this().lock();
    const long id = GetCSeq(*request);
    m_log.Trace("%s: CSTA request failed received: CSeq = %d", "onResponseFailed",
                static_cast<int>(id));
    // The peer's requests are numbered by the peer: none of them goes with
    // the failure of ours.
    m_failedRequest = request;
    // Request and status are stored before the event, so the GetFailedRequest methods agree with
    // what the handlers are told.
    m_failedRequestStatus = status;
    RaiseEvent(IncomingResponseFailureEvent(), FindSelf(), id, GetPayloadString(*request),
               static_cast<long>(status.GetCode()));
}

void EndpointCSTASession::onInviteFailed(const SipStatusCode& status) {
    auto self = weak_from_this().lock();
    m_log.Trace("%s: first CSTA request failed", "onInviteFailed");
    // This reference keeps the first request alive past the clear() below, which drops the other
    // waiting requests and their timers. With an empty queue the event carries id 0 and an empty
    // request.
    m_failedRequest = m_incomingRequests.empty() ? nullptr : m_incomingRequests.front()->request;
    m_incomingRequests.clear();
    m_failedRequestStatus = status;
    RaiseEvent(IncomingResponseFailureEvent(), FindSelf(), GetFailedRequestID(), GetFailedRequest(),
               static_cast<long>(status.GetCode()));
}

void EndpointCSTASession::onNewState() {
    auto self = weak_from_this().lock();
    // Dropping the queued messages also drops their timers, so no timeout fires for a call that is
    // over. The handlers then see empty queues along with the Finished state.
    if (IsFinished()) {
        m_incomingRequests.clear();
        m_incomingResponses.clear();
    }
    RaiseEvent(SessionStateChangedEvent(), FindSelf(), GetState(), GetReasonCode());
}

void EndpointCSTASession::onError(const KDTError& error) {
    if (m_resetting && error.IsOK()) {
        // The hang-up of reset(): the session keeps the reset's error.
        return;
    }
    auto self = weak_from_this().lock();
    m_log.Debug("%s: error=(0x%08x)", "onError", static_cast<unsigned>(error.GetCode()));
    // Stored first, so GetReasonCode() is already right inside the handlers. Outside a reset an OK
    // is stored as well and replaces an earlier error.
    m_lastError = error;
    RaiseEvent(ErrorEvent(), FindSelf(), static_cast<long>(error.GetCode()));
}

void EndpointCSTASession::OnRequestTimeout(CSTAMessage* message) {
    m_log.Debug("OnRequestTimeout");
    // Searched by address and not by CSeq number, as two waiting requests could carry the same
    // one.
    auto it =
        std::find_if(m_incomingRequests.begin(), m_incomingRequests.end(),
                     [message](const CSTAMessagePtr& entry) { return entry.get() == message; });
    if (it == m_incomingRequests.end()) {
        m_log.Error("%s failed: Request not found", "OnRequestTimeout");
        return;
    }
    auto self = weak_from_this().lock();
    // Held here: the handlers may answer or drop it meanwhile.
    const CSTAMessagePtr held = *it;
    // The held pointer also keeps alive the timer whose OnExpired() is still running, at least
    // until this method returns.
    const long id = GetCSeq(*held->request);
    RaiseEvent(IncomingRequestTimeoutEvent(), FindSelf(), id, GetPayloadString(*held->request));
    if (std::find(m_incomingRequests.begin(), m_incomingRequests.end(), held) ==
        m_incomingRequests.end()) {
        return;  // answered by a handler
    }
    // This very request is answered, whatever else carries its number.
    m_incomingRequests.remove(held);
    // The call state is read only now, because the handlers may have changed it. In Receiving the
    // INVITE itself is refused with 408, which ends the call; in an established call just this
    // request is rejected. In other states the request is dropped without a reply.
    if (m_cstaCall && m_cstaCall->GetState() == zor::sip::CSTACall::Receiving) {
        m_cstaCall->refuse(SipStatusCode(408));
    } else if (m_cstaCall && m_cstaCall->GetState() == zor::sip::CSTACall::Established) {
        m_cstaCall->SendCSTAReject(held->request, 408);
    } else if (!m_cstaCall && m_endpointCall &&
               IsEstablishedCallState(m_endpointCall->GetState())) {
        m_endpointCall->SendCSTAReject(held->request, 408);
    }
}
