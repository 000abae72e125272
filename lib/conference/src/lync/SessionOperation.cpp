/*
 * Connects an operation's event relay to the user session of a conference: registering attaches
 * the relay and claims the next request sent, leaving detaches it and drops its claims.
 */
#include "conference/lync/SessionOperation.h"

#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/UserSession.h"

namespace conference::lync {

SessionOperation::SessionOperation() : Events(m_events) {}

// The session holds the plain address of m_relay, so it must let go before that member is
// destroyed.
SessionOperation::~SessionOperation() { LeaveSession(); }

std::shared_ptr<UserSession> SessionOperation::RegisterOn(
    fsm::lync::ConferenceStateContext* context) {
    std::shared_ptr<UserSession> session =
        context != nullptr ? context->GetUserSession() : nullptr;
    if (!session) {
        return nullptr;
    }
    context->AddUserSessionEventHandler(&m_relay);
    // Every caller sends its request right after registering.
    session->ClaimNextRequest(&m_relay);
    m_session = session;
    return session;
}

void SessionOperation::LeaveSession() {
    // A session that has already ended fails the lock and needs no detaching.
    if (const auto session = m_session.lock()) {
        session->RemoveHandler(&m_relay);
        session->ForgetRequestsOf(&m_relay);
    }
    m_session.reset();
}

void SessionOperation::RemoveAllEventHandlers() { m_events.RemoveAllHandlers(); }

}  // namespace conference::lync
