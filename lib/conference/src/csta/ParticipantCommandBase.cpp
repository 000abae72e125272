/*
 * Carries one participant command from request to completion event. Execute gets the document from
 * the derived class, registers with the session and sends. The answer comes back through
 * OnIncomingResponse or OnIncomingResponseFailure, is filtered by IsMine and ends in OnComplete,
 * whose overloads choose the event by their leading arguments. The registration made in Execute is
 * taken back in Release or the destructor.
 */
#include "conference/ConferenceStateEvents.h"
#include "conference/Participant.h"
#include "conference/csta/ParticipantCommands.h"
#include "conference/csta/SessionHelper.h"
#include "conference/csta/User.h"
#include "zor/log/Category.h"

namespace conference::participant::csta {

namespace ev = conference::internal::events;
using conference::csta::SessionHelper;

// Events is given m_events before that member is constructed, so the base constructor may bind the
// reference but must not use the object yet.
ParticipantCommandBaseAsync::ParticipantCommandBaseAsync(
    std::shared_ptr<fsm::StateContextBase> context, std::shared_ptr<Participant> participant,
    KDParticipantReasonCode failure, AnswerReader reader)
    : ParticipantOperation(std::move(context)),
      Events(m_events),
      m_participant(std::move(participant)),
      m_failure(failure),
      m_reader(reader),
      m_sessionHandler(*this) {}

ParticipantCommandBaseAsync::~ParticipantCommandBaseAsync() {
    // A command dropped while registered takes its registration with it.
    if (auto session = SessionHelper::GetSession(GetContext())) {
        // This also runs for a command that never executed or was already released, so
        // RemoveHandler may be given a handler that is not registered.
        session->RemoveHandler(&m_sessionHandler);
    }
}

std::string ParticipantCommandBaseAsync::ConnectionCallID(
    const std::shared_ptr<Participant>& participant) {
    if (!participant) {
        return {};
    }
    // A missing identity is covered too, since dynamic_cast of a null pointer gives null. It and
    // an identity of another type both lead to an empty ID.
    const auto* identity =
        dynamic_cast<const conference::csta::UserIdentity*>(participant->GetUser().identity.get());
    return identity != nullptr ? identity->GetCallId() : std::string();
}

void ParticipantCommandBaseAsync::Execute() {
    OnExecute();
    const auto context = GetContext();
    if (!context) {
        OnError();
        return;
    }
    auto session = SessionHelper::GetSession(context);
    if (!session) {
        OnError();
        return;
    }
    const std::string document = OnBuildRequest(context);
    if (document.empty()) {
        m_category.Error("%s. No request to send for participant. URI = %s", "Execute",
                         GetTarget().c_str());
        OnError();
        return;
    }
    // Registered before sending, so an answer that arrives during Send is not missed, and after
    // the early exits, so these leave no registration behind.
    session->AddHandler(&m_sessionHandler);
    const bool sent = m_request.Send(*session, document);
    if (sent) {
        m_category.Trace(
            "%s. Sent a request to change the state of participant. URI = %s. "
            "Result = %d",
            "Execute", GetTarget().c_str(), 1);
    }
    OnRequestSent(sent);
}

// Answers to other requests on the session must be ignored, hence the match on sequence number and
// request. The finished test keeps a late or repeated answer from completing the command twice.
bool ParticipantCommandBaseAsync::IsMine(long cseq, const std::string& request) const {
    return !IsFinished() && m_request.Matches(cseq, request);
}

void ParticipantCommandBaseAsync::OnIncomingResponse(long cseq, const std::string& request,
                                                     const std::string& response) {
    if (IsMine(cseq, request)) {
        OnResponse(response);
    }
}

void ParticipantCommandBaseAsync::OnIncomingResponseFailure(long cseq, const std::string& request,
                                                            long sipCode) {
    if (IsMine(cseq, request)) {
        OnResponseFailure(sipCode);
    }
}

// A successful send completes nothing, and the command stays open until its answer arrives. A
// failed one completes at once with m_failure.
void ParticipantCommandBaseAsync::OnRequestSent(bool sent) {
    if (!sent) {
        OnComplete(m_failure, SessionHelper::GetRequestSIPResultCode(GetContext()));
    }
}

// An answer that arrived can still report a refusal, so the reason is read from its text.
// OnResponseFailure has no text to read and uses m_failure with the SIP code it was given.
void ParticipantCommandBaseAsync::OnResponse(const std::string& response) {
    OnComplete(ReadAnswer(response), SessionHelper::GetResponseSIPResultCode(GetContext()));
}

void ParticipantCommandBaseAsync::OnResponseFailure(long sipCode) {
    OnComplete(m_failure, sipCode);
}

void ParticipantCommandBaseAsync::OnComplete(KDParticipantState state,
                                             KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantStateChangesOperationCompletedEvent>(state, reason, sipResult);
}

void ParticipantCommandBaseAsync::OnComplete(KDParticipantVideoBroadcastState state,
                                             KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantVideoBroadcastStateChangesOperationCompletedEvent>(state, reason,
                                                                               sipResult);
}

void ParticipantCommandBaseAsync::OnComplete(KDParticipantSelfVideoVisibility visibility,
                                             KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantSelfVideoVisibilityChangesOperationCompletedEvent>(visibility, reason,
                                                                               sipResult);
}

void ParticipantCommandBaseAsync::OnComplete(const std::string& layout,
                                             KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantVideoLayoutChangesOperationCompletedEvent>(layout, reason, sipResult);
}

void ParticipantCommandBaseAsync::OnComplete(unsigned long pane, const std::string& content,
                                             KDParticipantReasonCode reason, long sipResult) {
    Complete<ev::ParticipantVideoLayoutPaneChangesOperationCompletedEvent>(pane, content, reason,
                                                                           sipResult);
}

void ParticipantCommandBaseAsync::Release() {
    // The session is found through the context, so this step comes before the base class's
    // Release.
    if (auto session = SessionHelper::GetSession(GetContext())) {
        session->RemoveHandler(&m_sessionHandler);
    }
    m_participant.reset();
    m_events.RemoveAllHandlers();
    ParticipantOperation::Release();
}

}  // namespace conference::participant::csta
