/*
 * Declares an agent that sits between the local recorder and the endpoint's conferences: notify
 * takes the local recording state in, and the private event overrides take in what the conferences
 * report.
 */
#pragma once

// Tells the first active conference, through its self participant, whether
// the local endpoint records, and reports what conferences say of the
// recording of the meeting or of one participant.

#include <memory>
#include <vector>

#include "recording/ConferencesView.h"
#include "recording/NotificationAgent.h"

namespace recording::details {

// Handler bases are private, so only the agent itself can register as a listener. The views take
// raw handler pointers, so each registration has to end before the agent is destroyed.
class ConferenceRecordingNotificationAgent : public NotificationAgentBase,
                                             private ConferencesViewEventHandler,
                                             private ConferenceViewEventHandler {
public:
    // Held weakly, the endpoint may be gone at any later call.
    explicit ConferenceRecordingNotificationAgent(const std::weak_ptr<EndpointView>& endpoint);
    ~ConferenceRecordingNotificationAgent() override;

    void activate() override;
    void notify(KDRecordingSessionState state, KDRSSReasonCode reason) override;

private:
    void OnConferenceCreated(const std::shared_ptr<ConferenceView>& conference) override;
    void OnConferenceRemoved(const std::shared_ptr<ConferenceView>& conference) override;
    // The state is a plain number to compare with conference_state, for example 6 for active.
    void OnNewConferenceConnectionState(const std::shared_ptr<ConferenceView>& conference,
                                        int state, int reason) override;
    void OnParticipantStateChanged(const std::shared_ptr<ConferenceView>& conference,
                                   const std::shared_ptr<ParticipantView>& participant, int state,
                                   int reason) override;
    void OnRecordingStateChanged(const std::shared_ptr<ConferenceView>& conference,
                                 const std::shared_ptr<ParticipantView>& participant,
                                 KDRecordingSessionState state, KDRSSReasonCode reason) override;

    // Being static, it sees no agent state and needs an endpoint the caller has already locked.
    static void query_not_finished_conferences(const std::shared_ptr<EndpointView>& endpoint,
                                               std::vector<std::shared_ptr<ConferenceView>>& out);
};

}  // namespace recording::details
