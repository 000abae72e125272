#pragma once

// The endpoint's single place for recording notices: owns the local,
// remote-endpoint and conference agents, raises their reports to the
// application, and hands each local state on to the two peer agents.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "recording/NotificationAgent.h"
#include "recording/RecordingTypes.h"
#include "zor/base/EventSource.h"
#include "zor/base/SequenceGuard.h"

namespace zor::log {
class Category;
}

namespace recording {

class EndpointView;

class NotificationServiceEventHandler : public ::events::EventsHandler {
public:
    virtual void OnLocalRecordingStateChanged(const std::shared_ptr<Session>& session,
                                              KDRecordingSessionState state,
                                              KDRSSReasonCode reason) = 0;
    virtual void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<CallView>& call,
                                                       KDRecordingSessionState state,
                                                       KDRSSReasonCode reason) = 0;
    virtual void OnConferenceRecordingStateChanged(
        const std::shared_ptr<ConferenceView>& conference, KDRecordingSessionState state,
        KDRSSReasonCode reason) = 0;
    virtual void OnParticipantRecordingStateChanged(
        const std::shared_ptr<ParticipantView>& participant, KDRecordingSessionState state,
        KDRSSReasonCode reason) = 0;
};

class NotificationService : public ::events::EventSource<NotificationServiceEventHandler*> {
public:
    explicit NotificationService(std::weak_ptr<EndpointView> endpoint);
    ~NotificationService() override;

    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Creates, connects and activates the agents. True when started (also
    // when it already was), false when the endpoint is gone; rethrows an
    // agent's activation failure, after which nothing is left subscribed.
    // False also when a handler stopped the service during the start.
    bool Start();
    // terminate(); always true.
    bool Stop();
    // Disconnects and destroys the agents; Start() may follow. Safe from a
    // handler inside one of the service's events.
    void terminate();

    bool IsStarted() const;

private:
    struct Entry {
        std::unique_ptr<details::INotificationAgent> agent;
        boost::signals2::connection connection;
    };

    void on_local_recording_state_changed(details::INotificationAgent* agent,
                                          const NotificationSubject& subject,
                                          KDRecordingSessionState state, KDRSSReasonCode reason);
    void on_remote_endpoint_recording_state_changed(details::INotificationAgent* agent,
                                                    const NotificationSubject& subject,
                                                    KDRecordingSessionState state,
                                                    KDRSSReasonCode reason);
    void on_conference_recording_state_changed(details::INotificationAgent* agent,
                                               const NotificationSubject& subject,
                                               KDRecordingSessionState state,
                                               KDRSSReasonCode reason);
    void destroy_agents();

    zor::log::Category& m_log;  // "recording.nfservice"
    std::weak_ptr<EndpointView> m_endpoint;
    bool m_started = false;
    // A Stop() from a handler while Start() activates the agents is carried
    // out once the activation is over.
    bool m_starting = false;
    bool m_stop_requested = false;
    std::vector<Entry> m_agents;
    // Changes whenever the agents go; a handler that stops the service while
    // a report is delivered ends the forwarding of that report.
    std::uint64_t m_generation = 0;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace recording
