/*
 * Follows the recording manager's sessions and reports their state changes through state_changed,
 * with the session as the subject. activate subscribes to session creation and deletion, then
 * follows the sessions already listed; m_sessions holds one connection per followed session, keyed
 * by its address. A change arrives with a bare Session pointer and is matched by key against the
 * manager's list, which yields the shared pointer that the subject needs. A state_changed handler
 * may destroy this object, hence the liveness checks after each report.
 */
#include "recording/LocalRecordingNotificationAgent.h"

#include <vector>

#include "recording/Manager.h"
#include "recording/Session.h"
#include "zor/log/Category.h"

namespace recording::details {

LocalRecordingNotificationAgent::LocalRecordingNotificationAgent(
    const std::weak_ptr<EndpointView>& endpoint)
    : NotificationAgentBase(endpoint) {
    m_log.Trace("%s(): enter", "LocalRecordingNotificationAgent");
}

LocalRecordingNotificationAgent::~LocalRecordingNotificationAgent() {
    m_log.Trace("%s(): enter", "~LocalRecordingNotificationAgent");
    // The object is marked dead before the connections are cut, so the guarded slots are switched
    // off first.
    m_safety.SetNotAlive();
    m_created.disconnect();
    m_deleted.disconnect();
    m_sessions.clear();
}

// Does nothing beyond the sequence check and the trace: this agent takes its states from the
// sessions themselves.
void LocalRecordingNotificationAgent::notify(KDRecordingSessionState /*state*/,
                                             KDRSSReasonCode /*reason*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "notify");
}

std::size_t LocalRecordingNotificationAgent::followed_session_count() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::size_t count = 0;
    for (const auto& [session, connection] : m_sessions) {
        // An entry can outlast its connection, for example when the Session and its signal are
        // gone, so the map's size could be too high.
        count += connection.connected() ? 1 : 0;
    }
    return count;
}

// The map holds only the address and does not keep the session alive; the entry goes when the
// session is deleted or is found inactive after a report.
void LocalRecordingNotificationAgent::follow(Session& session) {
    // Assigning a scoped connection disconnects the one it held, so a
    // session is never followed twice.
    m_sessions[&session] = session.connect(session_changed_sig::slot_type(m_safety.Guard(
        [this](Session* changed, KDRecordingSessionState state, KDRSSReasonCode reason) {
            on_session_state_changed(changed, state, reason);
        })));
}

void LocalRecordingNotificationAgent::activate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "activate");
    const std::shared_ptr<Manager> manager = get_recording_manager();
    // Without a manager nothing is followed and no error is raised, whereas the conference agent's
    // activate throws when it lacks what it needs.
    if (!manager) {
        return;
    }
    m_created = manager->connect(
        events::session_created_tag{},
        session_created_sig::slot_type(m_safety.Guard(
            [this](const std::shared_ptr<Session>& session) { on_session_created(session); })));
    m_deleted = manager->connect(
        events::session_deleted_tag{},
        session_deleted_sig::slot_type(m_safety.Guard(
            [this](const std::shared_ptr<Session>& session) { on_session_deleted(session); })));
    std::vector<std::shared_ptr<Session>> sessions;
    // The loop runs over a copy, so handlers called from it may create or delete sessions without
    // invalidating the iteration.
    manager->GetRecordingSessions(sessions);
    // Taken before the first report: once a handler has destroyed this object, no member may be
    // touched, and only this local token can still tell.
    auto alive = m_safety.GetToken();
    for (const auto& session : sessions) {
        if (!session || session->GetState() == KDRSS_Stopped) {
            continue;
        }
        // An Idle session is followed too: its start comes later.
        follow(*session);
        if (session->IsActive()) {
            // A recording under way when the service starts is reported at once.
            state_changed(this, NotificationSubject(std::in_place_index<0>, session),
                          session->GetState(), KDRSSRC_None);
            if (!alive.IsAlive()) {
                return;
            }
        }
    }
}

void LocalRecordingNotificationAgent::on_session_created(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "on_session_created");
    if (session) {
        follow(*session);
    }
}

void LocalRecordingNotificationAgent::on_session_deleted(const std::shared_ptr<Session>& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "on_session_deleted");
    // Needs no null check: a null or unfollowed session matches no entry, and erase then does
    // nothing.
    m_sessions.erase(session.get());
}

void LocalRecordingNotificationAgent::on_session_state_changed(Session* session,
                                                               KDRecordingSessionState state,
                                                               KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "on_session_state_changed");
    const std::shared_ptr<Manager> manager = get_recording_manager();
    if (!manager || session == nullptr) {
        return;
    }
    const std::string key = session->Key();
    std::vector<std::shared_ptr<Session>> sessions;
    // CreateSession lists a session before announcing it, and DeleteSession stops one before
    // unlisting it, so changes raised during those steps still find their session here. A session
    // that is not listed is not reported.
    manager->GetRecordingSessions(sessions);
    for (const auto& listed : sessions) {
        if (!listed || listed->Key() != key) {
            continue;
        }
        auto alive = m_safety.GetToken();
        state_changed(this, NotificationSubject(std::in_place_index<0>, listed), state, reason);
        if (alive.IsAlive() && !listed->IsActive()) {
            // Idle or Stopped: nothing more to report about it.
            m_sessions.erase(session);
            // The listed object may be a different one with the same key, so both addresses are
            // cleared. Boost.Signals2 lets a slot drop its own connection while it runs.
            m_sessions.erase(listed.get());
        }
        return;
    }
}

}  // namespace recording::details
