/*
 * Asks the focus factory for a new conference and stores the URI it answers with in the outgoing
 * context, where the later subscription finds it. Execute creates the client, gives it to the
 * context, attaches the relay and sends the request. The context owns the client; the step keeps
 * just a weak reference for detaching. An answer ends either in an update of the state or in
 * Release followed by one error report to the state.
 */
#include "conference/fsm/lync/CreateConferenceStep.h"

#include <string>

#include "conference/Conference.h"
#include "conference/fsm/State.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/requests/C3PRequest.h"
#include "zor/log/Category.h"
#include "zor/msproto/C3PServiceClient.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::fsm::lync {

namespace {

// Null stands for both a missing context and one that is not outgoing; callers stop in either
// case.
OutgoingConferenceStateContext* OutgoingContext(const std::shared_ptr<StateContextBase>& context) {
    return dynamic_cast<OutgoingConferenceStateContext*>(context.get());
}

// The number reported when no client could be made toward the factory.
constexpr long kNoClient = -1;

}  // namespace

CreateConferenceStep::CreateConferenceStep(State* state,
                                           const std::shared_ptr<StateContextBase>& context)
    : ConfProvisionStep(state, context) {
    m_category.Debug("%s. CreateConferenceStep constructed", "CreateConferenceStep");
}

CreateConferenceStep::~CreateConferenceStep() {
    Unregister();
    m_category.Debug("%s. CreateConferenceStep destroyed", "~CreateConferenceStep");
}

void CreateConferenceStep::Execute() {
    // This shared reference keeps the context alive for as long as the raw pointer below is used.
    const std::shared_ptr<StateContextBase> held = GetContext();
    OutgoingConferenceStateContext* context = OutgoingContext(held);
    if (context == nullptr) {
        return;
    }
    ConfProvisionStep::Execute();
    std::shared_ptr<zor::msproto::C3PServiceClient> client = context->CreateC3PServiceClient();
    // Stored before the check, so a refused creation also removes a client left from an earlier
    // run.
    context->SetC3PServiceClient(client);
    if (!client) {
        // Refused (not the focus factory's host) or unparsable: nothing
        // would ever answer, so the conference ends here.
        Release();
        if (State* state = GetState()) {
            state->OnStepError(this, KDCCRC_OtherFailure, kNoClient);
        }
        return;
    }
    // A second run must first detach the relay from the earlier client, or that client's late
    // answer would be taken for the new one's.
    Unregister();
    client->AddHandler(&m_relay);
    // Both the relay and the weak reference are in place before the request is sent, so even an
    // immediate answer is heard and can be detached from.
    m_client = client;
    const Conference* conference = context->GetConference();
    conference::lync::requests::AddConferenceRequest request(
        context->GetLocalUserURI(), context->GetFocusFactoryURI(),
        conference != nullptr ? conference->GetID() : std::string(),
        context->IsPstnConferencingEnabled());
    client->SendServiceRequest(request.ToString());
    m_category.Debug("%s. Sending add conference request to the focus factory", "Execute");
}

// The weak reference is cleared before the handler is removed, so a repeated call does nothing. If
// the client is already gone there is nothing to detach.
void CreateConferenceStep::Unregister() {
    if (const auto client = m_client.lock()) {
        m_client.reset();
        client->RemoveHandler(&m_relay);
    }
}

void CreateConferenceStep::Release() {
    Unregister();
    ConfProvisionStep::Release();
}

void CreateConferenceStep::OnResponse(const std::shared_ptr<SipResponse>& response) {
    const std::shared_ptr<StateContextBase> held = GetContext();
    OutgoingConferenceStateContext* context = OutgoingContext(held);
    State* state = GetState();
    if (context == nullptr || state == nullptr || !response) {
        return;
    }
    const auto& part = response->GetMainPart();
    const bool hasBody = part && part->m_pPayload && !part->m_pPayload->GetData().empty();
    const std::string body = hasBody ? part->m_pPayload->GetData() : std::string();
    // Failure is the starting value, so a 200 without a body still ends as KDCCRC_OtherFailure.
    KDConferenceConnectionReasonCode reason = KDCCRC_OtherFailure;
    if (hasBody) {
        reason = conference::lync::requests::AddConferenceRequest::
            ConferenceConnectionReasonCodeFromResponse(body, m_errorInfo);
    }
    // Only a final 2xx creates a conference, whatever its body says.
    const int code = response->GetStatus().GetCode();
    // For example, a 404 whose body reads as success becomes KDCCRC_OtherFailure, while a 200 with
    // the same body goes on to the focus URI.
    if (reason == KDCCRC_Success && (code < 200 || code >= 300)) {
        reason = KDCCRC_OtherFailure;
    }
    const std::string focus =
        reason == KDCCRC_Success
            ? conference::lync::requests::AddConferenceRequest::GetFocusURIFromResponse(body)
            : std::string();
    // A success that names no conference leaves nothing to join.
    if (reason == KDCCRC_Success && focus.empty()) {
        reason = KDCCRC_OtherFailure;
    }
    if (reason == KDCCRC_Success) {
        context->SetConferenceURI(focus);
        m_category.Debug("%s. Set focus URI in conference state context. URI = %s", "OnResponse",
                         focus.c_str());
        // The URI has to be in the context before the state is updated. The relay stays attached
        // on this path until Release or the destructor.
        state->Update();
        return;
    }
    // Copied before Release, so that the report does not depend on the response once the client is
    // detached.
    const SipStatusCode status = response->GetStatus();
    Release();
    state->OnStepError(this, reason, status);
}

void CreateConferenceStep::OnError(long code) {
    // Zero means no error and is ignored; so is an error that comes when there is no context any
    // more.
    if (code == 0 || !GetContext()) {
        return;
    }
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_OtherFailure, code);
    }
}

void CreateConferenceStep::OnError(const SipStatusCode& status) {
    if (!GetContext()) {
        return;
    }
    // The reference may point into something that Release lets go, hence the copy.
    const SipStatusCode kept = status;
    Release();
    if (State* state = GetState()) {
        state->OnStepError(this, KDCCRC_OtherFailure, kept);
    }
}

}  // namespace conference::fsm::lync
