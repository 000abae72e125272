#pragma once

// Follows the recording sessions of the endpoint's recording manager and
// reports each state change of an active session.

#include <map>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "recording/NotificationAgent.h"
#include "zor/base/SafetyFlag.h"

namespace recording::details {

class LocalRecordingNotificationAgent : public NotificationAgentBase {
public:
    explicit LocalRecordingNotificationAgent(const std::weak_ptr<EndpointView>& endpoint);
    ~LocalRecordingNotificationAgent() override;

    bool is_local() const override { return true; }
    // Follows the manager's sessions; an active session is reported at once.
    void activate() override;
    // Nothing: the local agent has no peer.
    void notify(KDRecordingSessionState state, KDRSSReasonCode reason) override;

    void on_session_created(const std::shared_ptr<Session>& session);
    void on_session_deleted(const std::shared_ptr<Session>& session);
    void on_session_state_changed(Session* session, KDRecordingSessionState state,
                                  KDRSSReasonCode reason);

    // How many sessions are followed now.
    std::size_t followed_session_count() const;

private:
    void follow(Session& session);

    zor::base::SafetyFlag m_safety;
    boost::signals2::scoped_connection m_created;
    boost::signals2::scoped_connection m_deleted;
    // One connection per followed session, so following a second session
    // never leaves the first one's slot connected behind our back.
    std::map<const Session*, boost::signals2::scoped_connection> m_sessions;
};

}  // namespace recording::details
