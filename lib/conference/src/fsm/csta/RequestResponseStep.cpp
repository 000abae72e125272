/*
 * Sends one CSTA request over the session held in the context and reports one outcome to the
 * state. Execute finds or creates the session, registers for session and call events and sends;
 * the reply, a SIP failure, the end of the session or call, or an error then settles the step. The
 * first of these sets m_reported, and later ones are ignored. The step classes at the end supply
 * the request text, the reading of the reply and the reason given on failure, and pass results on
 * through the context, where later requests pick them up.
 */
#include "conference/fsm/csta/RequestResponseStep.h"

#include <utility>

#include "conference/csta/requests/ProvisionRequests.h"
#include "conference/fsm/State.h"
#include "conference/fsm/csta/ConferenceStateContext.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::fsm::csta {

namespace requests = conference::csta::requests;

// Bytes are taken as unsigned so that characters above 127 do not sign-extend, and the product
// wraps modulo 2^64 as the hash expects. Two texts may share a key, so callers compare the
// sequence number as well.
std::uint64_t RequestKey(const std::string& text) {
    // FNV-1a.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The base gets the pointer before the cast moves it away, as bases are initialised before
// members. m_csta is null for a context of another kind, which Execute reports as a failure.
RequestResponseStep::RequestResponseStep(State* state, std::shared_ptr<StateContextBase> context)
    : ConfProvisionStep(state, context),
      m_csta(std::dynamic_pointer_cast<ConferenceStateContext>(std::move(context))),
      m_dispatcher(zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {}

// Guarded callbacks are disarmed first, then the handlers, which are parts of this object, are
// taken out of the session and the call, so neither can reach a destroyed step.
RequestResponseStep::~RequestResponseStep() {
    m_safety.SetNotAlive();
    Unregister();
}

ConferenceStateContext& RequestResponseStep::CstaContext() const {
    return *m_csta;
}

KDConferenceConnectionReasonCode RequestResponseStep::SipResultCodeToKDCCRC(int sipCode) {
    switch (sipCode) {
    case 403:
        return KDCCRC_Forbidden;
    case 404:
        return KDCCRC_ConferenceDoesntExist;
    default:
        return KDCCRC_Err_UnexpectedResponse;
    }
}

void RequestResponseStep::Execute() {
    ConfProvisionStep::Execute();
    if (!m_csta) {
        // Posted rather than called, so the state does not get the outcome of a step while it is
        // still inside Execute.
        ReportLater(OnResponseFailure(), 0);
        return;
    }
    std::shared_ptr<EndpointCSTASession> session = m_csta->GetCSTASession();
    if (!session) {
        try {
            session = m_csta->CreateSession();
        } catch (const zor::base::Exception& e) {
            // A service address that is no SIP URI: nothing can carry the request.
            m_category.Error("%s: no CSTA session to %s: %s", "Execute",
                             m_csta->GetServiceURI().c_str(), e.GetDescription());
        }
        // Stored before the handlers are registered, because AddSessionEventHandler works on the
        // context's session and does nothing without one. Later steps then reuse this session.
        m_csta->SetCSTASession(session);
    }
    if (!session) {
        // Nothing can carry the request.
        ReportLater(OnResponseFailure(), 0);
        return;
    }
    m_csta->AddSessionEventHandler(&m_sessionEvents);
    // Kept apart from the context's own pointer, so that Unregister reaches the session we
    // registered with even if the context has let go of it or taken another.
    m_registeredSession = session;
    m_csta->AddCallEventHandler(&m_callEvents);
    m_registeredCall = m_csta->GetCall();
    const std::string text = OnBuidRequest();
    m_requestKey = RequestKey(text);
    // Set before sending: -1 makes IsMine refuse answers until the callback has delivered the
    // sequence number of this request.
    m_cseq = -1;
    const bool sent = session->SendRequest(
        text, m_safety.Guard([this](long cseq) { m_cseq = cseq; }));
    if (!sent && !m_reported) {
        // Not every refusal is also a session error: without this the step
        // would wait for an answer that cannot come.
        Release();
        ReportLater(OnResponseFailure(), 0);
    }
}

void RequestResponseStep::Release() {
    Unregister();
    ConfProvisionStep::Release();
}

// A second call finds both pointers empty and does nothing, which lets Release and the destructor
// both run it.
void RequestResponseStep::Unregister() {
    if (const std::shared_ptr<EndpointCSTASession> session = m_registeredSession.lock()) {
        session->RemoveHandler(&m_sessionEvents);
    }
    m_registeredSession.reset();
    if (const std::shared_ptr<EndpointCall> call = m_registeredCall.lock()) {
        call->EndpointCall::CallEvents::RemoveHandler(&m_callEvents);
    }
    m_registeredCall.reset();
}

bool RequestResponseStep::IsMine(long id, const std::string& request) const {
    return !m_reported && m_cseq >= 0 && id == m_cseq && RequestKey(request) == m_requestKey;
}

// m_reported is set at once, not when the posted call runs, so events arriving in between are
// ignored. The guard drops the call if the step has been destroyed by then.
void RequestResponseStep::ReportLater(KDConferenceConnectionReasonCode reason, long code) {
    m_reported = true;
    if (m_dispatcher == nullptr) {
        m_category.Error("%s: no dispatcher to report to", "ReportLater");
        return;
    }
    m_dispatcher->Post(m_safety.Guard([this, reason, code] {
        GetState()->OnStepError(this, reason, code);
    }));
}

void RequestResponseStep::OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                                             const std::string& request,
                                             const std::string& response) {
    if (!IsMine(id, request)) {
        return;
    }
    m_reported = true;
    // Handlers go before the state is told, because Update or OnStepError may move on to another
    // step that uses the same session.
    Release();
    const KDConferenceConnectionReasonCode reason =
        response.empty() ? SipResultCodeToKDCCRC(session->GetNextIncomingResponseSIPResultCode())
                         : OnResponse(response);
    if (reason == KDCCRC_Success) {
        GetState()->Update();
    } else {
        // ConferenceStateContext::Hangup reads this mark, so it must be set before the state hears
        // of the error and may hang up.
        m_csta->SetFailureResponse(true);
        GetState()->OnStepError(this, reason, 0L);
    }
}

void RequestResponseStep::OnIncomingResponseFailure(const EndpointCSTASessionPtr& /*session*/,
                                                    long id, const std::string& request,
                                                    long sipCode) {
    if (!IsMine(id, request)) {
        return;
    }
    m_reported = true;
    Release();
    m_csta->SetFailureResponse(true);
    GetState()->OnStepError(this, OnResponseFailure(), sipCode);
}

void RequestResponseStep::OnCSTASessionState(const EndpointCSTASessionPtr& session,
                                             CSTASessionState state, KDCSTAReasonCode /*reason*/) {
    if (m_reported || state != CSTASessionState_Finished) {
        return;
    }
    m_reported = true;
    Release();
    GetState()->OnStepError(this, OnResponseFailure(),
                            static_cast<long>(session->GetFailedRequestSIPResultCode()));
}

// The handlers are removed now although the report is posted, so follow-up events of the session
// do not reach this step.
void RequestResponseStep::OnError(const EndpointCSTASessionPtr& /*session*/, long code) {
    if (m_reported) {
        return;
    }
    Release();
    // After the current call chain, also when raised from inside SendRequest.
    ReportLater(KDCCRC_Err, code);
}

// Ends the wait when the call finishes before an answer came, with a reason that sets this apart
// from a failed request.
void RequestResponseStep::OnCallState(const std::shared_ptr<EndpointCall>& /*call*/,
                                      zor::sip::KDCallState state, zor::sip::KDCallMode /*mode*/,
                                      zor::sip::KDCallMode /*nextMode*/,
                                      KDCallReasonCode /*reason*/, long sipResultCode) {
    if (m_reported || state != zor::sip::FINISHED) {
        return;
    }
    m_reported = true;
    Release();
    GetState()->OnStepError(this, KDCCRC_Err_InvalidCallState, sipResultCode);
}

// ---- the concrete steps

SystemStatusStep::SystemStatusStep(State* state, std::shared_ptr<StateContextBase> context)
    : RequestResponseStep(state, std::move(context)) {
    m_category.Trace("SystemStatusStep");
}
SystemStatusStep::~SystemStatusStep() {
    m_category.Trace("~SystemStatusStep");
}
std::string SystemStatusStep::OnBuidRequest() const {
    return requests::SystemStatusRequest().ToString();
}
KDConferenceConnectionReasonCode SystemStatusStep::OnResponse(const std::string& response) const {
    return requests::SystemStatusRequest::Response::ToKDCCRC(response);
}
// Each step has its own reason for a request that failed or could not be sent, so the reason alone
// names the request.
KDConferenceConnectionReasonCode SystemStatusStep::OnResponseFailure() const {
    return KDCCRC_Err_SystemRequestFailed;
}

GetCSTAFeaturesStep::GetCSTAFeaturesStep(State* state, std::shared_ptr<StateContextBase> context)
    : RequestResponseStep(state, std::move(context)) {
    m_category.Trace("GetCSTAFeaturesStep");
}
GetCSTAFeaturesStep::~GetCSTAFeaturesStep() {
    m_category.Trace("~GetCSTAFeaturesStep");
}
std::string GetCSTAFeaturesStep::OnBuidRequest() const {
    return requests::CSTAFeaturesRequest().ToString();
}
// The reader is given the context's own feature set together with the reply, and the step itself
// keeps nothing.
KDConferenceConnectionReasonCode GetCSTAFeaturesStep::OnResponse(
    const std::string& response) const {
    return requests::CSTAFeaturesRequest::Response::GetSupportedFeatures(
        response, CstaContext().GetSupportedFeatures());
}
KDConferenceConnectionReasonCode GetCSTAFeaturesStep::OnResponseFailure() const {
    return KDCCRC_Err_GetCSTAFeaturesFailed;
}

MakeConnectionStep::MakeConnectionStep(State* state, std::shared_ptr<StateContextBase> context)
    : RequestResponseStep(state, std::move(context)) {
    m_category.Trace("MakeConnectionStep");
}
MakeConnectionStep::~MakeConnectionStep() {
    m_category.Trace("~MakeConnectionStep");
}
std::string MakeConnectionStep::OnBuidRequest() const {
    const ConferenceStateContext& context = CstaContext();
    return requests::MakeConnectionRequest(context.GetServiceURI(), context.GetLocalUserAddress(),
                                           context.GetParticipantCount())
        .ToString();
}
KDConferenceConnectionReasonCode MakeConnectionStep::OnResponse(
    const std::string& response) const {
    std::string uri;
    const KDConferenceConnectionReasonCode reason =
        requests::MakeConnectionRequest::Response::GetFocusURI(response, uri);
    // The URI is stored only on success, so a refused connection leaves the context's conference
    // URI as it was. MonitorStartStep names this URI in its request.
    if (reason == KDCCRC_Success) {
        CstaContext().SetConferenceURI(uri);
    }
    return reason;
}
KDConferenceConnectionReasonCode MakeConnectionStep::OnResponseFailure() const {
    return KDCCRC_Err_MakeConnectionFailed;
}

MonitorStartStep::MonitorStartStep(State* state, std::shared_ptr<StateContextBase> context)
    : RequestResponseStep(state, std::move(context)) {
    m_category.Trace("MonitorStartStep");
}
MonitorStartStep::~MonitorStartStep() {
    m_category.Trace("~MonitorStartStep");
}
std::string MonitorStartStep::OnBuidRequest() const {
    return requests::MonitorStartRequest(CstaContext().GetConferenceURI()).ToString();
}
KDConferenceConnectionReasonCode MonitorStartStep::OnResponse(const std::string& response) const {
    std::string id;
    const KDConferenceConnectionReasonCode reason =
        requests::MonitorStartRequest::Response::GetMonitorCrossRefID(response, id);
    // Incoming reports are matched against this ID, and MonitorStopStep sends it back to end the
    // monitoring.
    if (reason == KDCCRC_Success) {
        CstaContext().SetMonitorCrossRefID(id);
    }
    return reason;
}
KDConferenceConnectionReasonCode MonitorStartStep::OnResponseFailure() const {
    return KDCCRC_Err_MonitorStartFailed;
}

MonitorStopStep::MonitorStopStep(State* state, std::shared_ptr<StateContextBase> context)
    : RequestResponseStep(state, std::move(context)) {
    m_category.Trace("MonitorStopStep");
}
MonitorStopStep::~MonitorStopStep() {
    m_category.Trace("~MonitorStopStep");
}
// The ID must have been stored by an earlier monitor start, as it alone tells which monitor to
// stop.
std::string MonitorStopStep::OnBuidRequest() const {
    return requests::MonitorStopRequest(CstaContext().GetMonitorCrossRefID()).ToString();
}
KDConferenceConnectionReasonCode MonitorStopStep::OnResponse(const std::string& response) const {
    return requests::MonitorStopRequest::Response::ToKDCCRC(response);
}
KDConferenceConnectionReasonCode MonitorStopStep::OnResponseFailure() const {
    return KDCCRC_Err_MonitorStopFailed;
}

}  // namespace conference::fsm::csta
