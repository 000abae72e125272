#include "conference/lync/SessionOperation.h"

#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/UserSession.h"

namespace conference::lync {

SessionOperation::SessionOperation() : Events(m_events) {}

SessionOperation::~SessionOperation() = default;

std::shared_ptr<UserSession> SessionOperation::RegisterOn(
    fsm::lync::ConferenceStateContext* context) {
    std::shared_ptr<UserSession> session =
        context != nullptr ? context->GetUserSession() : nullptr;
    if (!session) {
        return nullptr;
    }
    context->AddUserSessionEventHandler(this);
    // Every caller sends its request right after registering.
    session->ClaimNextRequest(this);
    m_session = session;
    return session;
}

void SessionOperation::LeaveSession() {
    if (const auto session = m_session.lock()) {
        session->RemoveHandler(this);
        session->ForgetRequestsOf(this);
    }
    m_session.reset();
}

void SessionOperation::RemoveAllEventHandlers() { m_events.RemoveAllHandlers(); }

}  // namespace conference::lync
