/*
 * Carries recording state both ways between the local recording and the endpoint's conferences:
 * notify tells a conference about the local recording, and OnRecordingStateChanged passes states
 * reported from a conference on through state_changed. activate registers the object on the
 * conference collection and on each conference still under way, and the callbacks keep those
 * registrations in step as conferences are created, finish or are removed. The handlers are
 * registered by plain address, so the destructor has to take them back. activate, notify and the
 * callbacks are checked to run on one sequence.
 */
#include "recording/ConferenceRecordingNotificationAgent.h"

#include <stdexcept>

#include "recording/EndpointView.h"
#include "recording/Session.h"
#include "zor/log/Category.h"

namespace recording::details {

ConferenceRecordingNotificationAgent::ConferenceRecordingNotificationAgent(
    const std::weak_ptr<EndpointView>& endpoint)
    : NotificationAgentBase(endpoint) {
    m_log.Trace("%s(): enter", "ConferenceRecordingNotificationAgent");
}

ConferenceRecordingNotificationAgent::~ConferenceRecordingNotificationAgent() {
    m_log.Trace("%s(): enter", "~ConferenceRecordingNotificationAgent");
    const std::shared_ptr<EndpointView> endpoint = get_endpoint();
    // With the endpoint or its conference collection gone, there is nothing left to unregister
    // from.
    if (!endpoint) {
        return;
    }
    const std::shared_ptr<ConferencesView> conferences = endpoint->GetConferences();
    if (!conferences) {
        return;
    }
    // The collection goes first, then the conferences still under way. Finished ones are not
    // visited, since OnNewConferenceConnectionState drops the handler when a conference reaches
    // kFinished.
    conferences->RemoveConferencesHandler(this);
    std::vector<std::shared_ptr<ConferenceView>> list;
    query_not_finished_conferences(endpoint, list);
    for (const auto& conference : list) {
        conference->RemoveConferenceHandler(this);
    }
}

// Appends to `out` without clearing it; null entries and conferences in kInvalid or kFinished are
// left out. activate and the destructor share this filter, so both handle the same kinds of
// conference.
void ConferenceRecordingNotificationAgent::query_not_finished_conferences(
    const std::shared_ptr<EndpointView>& endpoint,
    std::vector<std::shared_ptr<ConferenceView>>& out) {
    const std::shared_ptr<ConferencesView> conferences = endpoint->GetConferences();
    if (!conferences) {
        return;
    }
    for (auto& conference : conferences->GetList()) {
        if (!conference) {
            continue;
        }
        const int state = conference->GetConnectionState();
        if (state != conference_state::kInvalid && state != conference_state::kFinished) {
            out.push_back(std::move(conference));
        }
    }
}

// Throws std::runtime_error when the endpoint is gone, CSTA is disabled or there is no conference
// collection. All three checks come before the first handler is added, so such a throw leaves
// nothing registered.
void ConferenceRecordingNotificationAgent::activate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "activate");
    const std::shared_ptr<EndpointView> endpoint = get_endpoint();
    if (!endpoint) {
        throw std::runtime_error(RUNTIME_ERROR_CANT_ACTIVATE_ENDPOINT_IS_NULL);
    }
    if (!endpoint->IsCSTAEnabled()) {
        throw std::runtime_error(RUNTIME_ERROR_CANT_ACTIVATE_CSTA_SUPPORT_DISABLED);
    }
    const std::shared_ptr<ConferencesView> conferences = endpoint->GetConferences();
    if (!conferences) {
        throw std::runtime_error(RUNTIME_ERROR_CANT_ACTIVATE_NO_CONFERENCES);
    }
    // Conferences created later arrive through OnConferenceCreated; those already there are picked
    // up from the list below.
    conferences->AddConferencesHandler(this);
    std::vector<std::shared_ptr<ConferenceView>> list;
    query_not_finished_conferences(endpoint, list);
    for (const auto& conference : list) {
        conference->AddConferenceHandler(this);
    }
}

void ConferenceRecordingNotificationAgent::notify(KDRecordingSessionState state,
                                                  KDRSSReasonCode /*reason*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "notify");
    const std::shared_ptr<EndpointView> endpoint = get_endpoint();
    if (!endpoint) {
        throw std::runtime_error(RUNTIME_ERROR_CANT_NOTIFY_ENDPOINT_IS_NULL);
    }
    const std::shared_ptr<ConferencesView> conferences = endpoint->GetConferences();
    if (!conferences) {
        return;
    }
    // Only the first active conference is told.
    for (const auto& conference : conferences->GetList()) {
        if (!conference || conference->GetConnectionState() != conference_state::kActive) {
            continue;
        }
        const std::shared_ptr<ParticipantView> self = conference->GetSelfParticipant();
        if (self && self->GetState() == participant_state::kConnected) {
            // Any state other than KDRSS_Recording is sent as false. With the list {finished,
            // active A, active B} and KDRSS_Stopped, A's own participant gets false and B is not
            // touched.
            self->LocalRecordingNotification(state == KDRSS_Recording);
        }
        // Leaves even when the own participant is missing or not connected;
        // OnParticipantStateChanged catches up once it connects.
        return;
    }
}

void ConferenceRecordingNotificationAgent::OnConferenceCreated(
    const std::shared_ptr<ConferenceView>& conference) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnConferenceCreated");
    if (conference) {
        conference->AddConferenceHandler(this);
    }
}

void ConferenceRecordingNotificationAgent::OnConferenceRemoved(
    const std::shared_ptr<ConferenceView>& conference) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnConferenceRemoved");
    if (conference) {
        conference->RemoveConferenceHandler(this);
    }
}

void ConferenceRecordingNotificationAgent::OnNewConferenceConnectionState(
    const std::shared_ptr<ConferenceView>& conference, int state, int /*reason*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnNewConferenceConnectionState");
    if (conference && state == conference_state::kFinished) {
        conference->RemoveConferenceHandler(this);
    }
}

void ConferenceRecordingNotificationAgent::OnParticipantStateChanged(
    const std::shared_ptr<ConferenceView>& /*conference*/,
    const std::shared_ptr<ParticipantView>& participant, int state, int /*reason*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnParticipantStateChanged");
    if (state != participant_state::kConnected || !participant || !participant->IsSelf()) {
        return;
    }
    // The endpoint joins while a recording is under way: the conference
    // learns it now.
    const std::shared_ptr<Session> session = find_active_session();
    if (!session) {
        return;
    }
    // Same mapping as in notify: an active session in a state other than KDRSS_Recording is sent
    // as false.
    participant->LocalRecordingNotification(session->GetState() == KDRSS_Recording);
}

void ConferenceRecordingNotificationAgent::OnRecordingStateChanged(
    const std::shared_ptr<ConferenceView>& conference,
    const std::shared_ptr<ParticipantView>& participant, KDRecordingSessionState state,
    KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "OnRecordingStateChanged");
    // The variant index tells the kind of subject: 3 for one participant, 2 for the conference as
    // a whole, and 0 for a session in LocalRecordingNotificationAgent. The alternatives are picked
    // by position, so reordering them in NotificationSubject would affect these calls.
    if (participant) {
        state_changed(this, NotificationSubject(std::in_place_index<3>, participant), state,
                      reason);
    } else {
        state_changed(this, NotificationSubject(std::in_place_index<2>, conference), state, reason);
    }
}

}  // namespace recording::details
