#include "conference/fsm/lync/AddSelfStep.h"

#include "conference/fsm/State.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/UserSession.h"
#include "conference/lync/requests/C3PRequest.h"
#include "endpoint/EndpointBase.h"
#include "zor/log/Category.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::lync {

namespace {

ConferenceStateContext* LyncContext(const std::shared_ptr<StateContextBase>& context) {
    return dynamic_cast<ConferenceStateContext*>(context.get());
}

}  // namespace

AddSelfStep::AddSelfStep(State* state, const std::shared_ptr<StateContextBase>& context,
                         const std::string& role)
    : ConfProvisionStep(state, context), m_role(role) {
    m_category.Debug("%s. AddSelfStep constructed", "AddSelfStep");
}

AddSelfStep::~AddSelfStep() {
    LeaveSession();
    m_category.Debug("%s. AddSelfStep destroyed", "~AddSelfStep");
}

void AddSelfStep::Execute() {
    ConferenceStateContext* context = LyncContext(GetContext());
    if (context == nullptr) {
        return;
    }
    auto session = std::make_shared<conference::lync::UserSession>(context->GetEndpoint());
    ConfProvisionStep::Execute();
    LeaveSession();
    context->SetUserSession(session);
    session->AddHandler(&m_relay);
    m_session = session;
    const std::string uuid =
        context->GetEndpoint() != nullptr ? context->GetEndpoint()->GetInstanceUUID() : "";
    conference::lync::requests::AddUserRequest request(uuid, context->GetLocalUserURI(),
                                                        context->GetConferenceURI(),
                                                        context->GetLocalUserURI(), m_role);
    session->SendRequest(request, SipMethod::INVITE);
    m_category.Debug("%s. Sending an add user request", "Execute");
}

void AddSelfStep::LeaveSession() {
    if (const auto session = m_session.lock()) {
        m_session.reset();
        session->RemoveHandler(&m_relay);
    }
}

void AddSelfStep::Release() {
    LeaveSession();
    ConfProvisionStep::Release();
}

void AddSelfStep::OnResponse(const std::shared_ptr<SipResponse>& response) {
    Release();
    State* state = GetState();
    if (state == nullptr || !response) {
        return;
    }
    const SipStatusCode& status = response->GetStatus();
    if (status.GetCode() != 200) {
        state->OnStepError(this, KDCCRC_Err_AddUserFailed, status);
        return;
    }
    const auto& part = response->GetMainPart();
    const std::string body = part && part->m_pPayload ? part->m_pPayload->GetData() : std::string();
    const KDParticipantReasonCode reason =
        conference::lync::requests::AddUserRequest::ParticipantReasonCodeFromResponse(body,
                                                                                      m_errorInfo);
    if (reason == KDPRC_Success) {
        state->Update();
    } else {
        state->OnStepError(this, reason, 0L);
    }
}

void AddSelfStep::OnError(long code) {
    if (code == 0) {
        return;
    }
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_Err_AddUserFailed, code);
    }
}

void AddSelfStep::OnError(const SipStatusCode& status) {
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_Err_AddUserFailed, status);
    }
}

}  // namespace conference::fsm::lync
