/*
 * Turns the state changes reported by three agents into events for the registered handlers, and
 * passes local recording changes on to the other agents as well. Start() creates the agents,
 * connects their signals to the slots here and activates them; destroy_agents() undoes this.
 * Handlers and agents can call back into the service, so m_starting, m_stop_requested and
 * m_generation keep a Stop() in the middle of a start or a notification from upsetting the loop
 * over m_agents. The methods that check m_sequence must be called on that one sequence.
 */
#include "recording/NotificationService.h"

#include <exception>
#include <string>

#include "recording/ConferenceRecordingNotificationAgent.h"
#include "recording/LocalRecordingNotificationAgent.h"
#include "recording/RemoteEndpointRecordingNotificationAgent.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"

namespace recording {

namespace details {

namespace {

zor::log::Category& EventsLog() {
    return zor::log::Category::GetInstance("recording.notoficationevents");
}

}  // namespace

// Holds the session by reference, into the subject the slot was given, so it must be used up
// before that slot returns. The three event types below follow the same rule.
struct LocalRecordingStateChangedEvent {
    const std::shared_ptr<Session>& session;
    KDRecordingSessionState state;
    KDRSSReasonCode reason;
    void operator()(NotificationServiceEventHandler* handler) const {
        // A failing handler is logged; the others still receive the event.
        try {
            handler->OnLocalRecordingStateChanged(session, state, reason);
        } catch (...) {
            EventsLog().Error("%s: Failed to raise OnLocalRecordingStateChanged event", "Failed");
        }
    }
};

struct RemoteEndpointRecordingStateChangedEvent {
    const std::shared_ptr<CallView>& call;
    KDRecordingSessionState state;
    KDRSSReasonCode reason;
    void operator()(NotificationServiceEventHandler* handler) const {
        // A failing handler is logged; the others still receive the event.
        try {
            handler->OnRemoteEndpointRecordingStateChanged(call, state, reason);
        } catch (...) {
            EventsLog().Error("%s: Failed to raise OnRemoteEndpointRecordingStateChanged event",
                              "Failed");
        }
    }
};

struct ConferenceRecordingStateChangedEvent {
    const std::shared_ptr<ConferenceView>& conference;
    KDRecordingSessionState state;
    KDRSSReasonCode reason;
    void operator()(NotificationServiceEventHandler* handler) const {
        // A failing handler is logged; the others still receive the event.
        try {
            handler->OnConferenceRecordingStateChanged(conference, state, reason);
        } catch (...) {
            EventsLog().Error("%s: Failed to raise OnConferenceRecordingStateChanged event",
                              "Failed");
        }
    }
};

struct ParticipantRecordingStateChangedEvent {
    const std::shared_ptr<ParticipantView>& participant;
    KDRecordingSessionState state;
    KDRSSReasonCode reason;
    void operator()(NotificationServiceEventHandler* handler) const {
        // A failing handler is logged; the others still receive the event.
        try {
            handler->OnParticipantRecordingStateChanged(participant, state, reason);
        } catch (...) {
            EventsLog().Error("%s: Failed to raise OnParticipantRecordingStateChanged event",
                              "Failed");
        }
    }
};

}  // namespace details

NotificationService::NotificationService(std::weak_ptr<EndpointView> endpoint)
    : m_log(zor::log::Category::GetInstance("recording.nfservice")),
      m_endpoint(std::move(endpoint)) {
    m_log.Trace("%s(): enter", "NotificationService");
}

// Runs terminate(), which checks the sequence, so the service has to be destroyed on the sequence
// it is used on.
NotificationService::~NotificationService() {
    m_log.Trace("%s(): enter", "~NotificationService");
    terminate();
}

// Still false while Start() is activating the agents, even if a handler asks during an event
// raised by then.
bool NotificationService::IsStarted() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    return m_started;
}

// Returns whether the service is running afterwards. If activation throws a standard exception,
// the agents are removed and the exception is passed on, so callers must expect both a false
// result and a throw.
bool NotificationService::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "Start");
    if (!m_endpoint.lock()) {
        // Without an endpoint no agents are created; the answer is just the present state, which
        // is true for a service started earlier.
        return m_started;
    }
    if (m_started) {
        return true;
    }
    using Slot = details::StateChangedSig::slot_type;
    auto add = [this](std::unique_ptr<details::INotificationAgent> agent,
                      void (NotificationService::*slot)(details::INotificationAgent*,
                                                        const NotificationSubject&,
                                                        KDRecordingSessionState, KDRSSReasonCode)) {
        // Taken before the pointer is moved into the entry. The move changes the owner, not the
        // agent's address, so the reference stays valid for connecting the signal.
        details::INotificationAgent& ref = *agent;
        m_agents.push_back(Entry{std::move(agent), {}});
        m_agents.back().connection = ref.state_changed.connect(
            Slot([this, slot](details::INotificationAgent* from, const NotificationSubject& subject,
                              KDRecordingSessionState state, KDRSSReasonCode reason) {
                (this->*slot)(from, subject, state, reason);
            }));
    };
    // The local agent must be added first, because the activation loop below runs backwards and
    // has to reach it last.
    add(std::make_unique<details::LocalRecordingNotificationAgent>(m_endpoint),
        &NotificationService::on_local_recording_state_changed);
    add(std::make_unique<details::RemoteEndpointRecordingNotificationAgent>(m_endpoint),
        &NotificationService::on_remote_endpoint_recording_state_changed);
    add(std::make_unique<details::ConferenceRecordingNotificationAgent>(m_endpoint),
        &NotificationService::on_conference_recording_state_changed);
    // From here until activation ends, terminate() only records a request, so m_agents is not
    // emptied under the loop below.
    m_starting = true;
    m_stop_requested = false;
    try {
        // The local agent last: it reports a running recording at once, and
        // the peers must be listening by then.
        for (std::size_t i = m_agents.size(); i-- > 0;) {
            // With three agents i takes the values 2, 1 and 0: conference, remote endpoint, local.
            // The test comes before the decrement, so the unsigned index does not wrap inside the
            // loop.
            m_agents[i].agent->activate();
        }
    } catch (const std::exception& e) {
        m_starting = false;
        destroy_agents();
        m_log.Error("%s: Can't start service. Reason - %s", "Start", e.what());
        throw;
    }
    m_starting = false;
    // A handler called during activation may have asked for a stop; it is carried out now that no
    // agent is being activated.
    if (m_stop_requested) {
        destroy_agents();
        return false;
    }
    m_started = true;
    return true;
}

// Returns true in every case, also when nothing was running or the stop is put off until Start()
// has finished activating.
bool NotificationService::Stop() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "Stop");
    terminate();
    return true;
}

void NotificationService::terminate() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "terminate");
    if (m_starting) {
        m_stop_requested = true;
        return;
    }
    if (!m_started) {
        return;
    }
    destroy_agents();
    m_started = false;
}

// All signals are cut before the first agent is destroyed, so an agent reporting a change while it
// goes down no longer reaches the service.
void NotificationService::destroy_agents() {
    for (auto& entry : m_agents) {
        entry.connection.disconnect();
    }
    while (!m_agents.empty()) {
        // Moved out and popped before it is destroyed, so m_agents holds no half-dead entry if the
        // destructor leads back here. The agents go in reverse order of creation.
        std::unique_ptr<details::INotificationAgent> agent = std::move(m_agents.back().agent);
        m_agents.pop_back();
        agent.reset();
    }
    // Tells a notification loop further up the stack that the agents it was walking through are
    // gone.
    ++m_generation;
}

void NotificationService::on_local_recording_state_changed(details::INotificationAgent* /*agent*/,
                                                           const NotificationSubject& subject,
                                                           KDRecordingSessionState state,
                                                           KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "on_local_recording_state_changed");
    // The subject is a variant, and index 0 is the session. With another alternative no event is
    // raised, but the peers are still notified.
    if (const auto* session = std::get_if<0>(&subject)) {
        RaiseEvent(details::LocalRecordingStateChangedEvent{*session, state, reason});
    }
    // Then the peers, each on its own: one failing keeps no other untold.
    const std::uint64_t generation = m_generation;
    // A peer's notify() can lead to Stop(). If Start() follows, there are three agents again and
    // the size alone would not show the change, but the generation has moved on, say from 4 to 5,
    // and the loop ends. During activation the agents stay and only m_stop_requested is set, hence
    // the third test.
    for (std::size_t i = 0; i < m_agents.size() && generation == m_generation && !m_stop_requested;
         ++i) {
        details::INotificationAgent& peer = *m_agents[i].agent;
        // The local agent is where the change came from, so it is not told again.
        if (peer.is_local()) {
            continue;
        }
        try {
            peer.notify(state, reason);
        } catch (const std::exception& e) {
            m_log.Error("%s: %s", "operator()", e.what());
        } catch (const zor::base::Exception& e) {
            m_log.Error("%s: %s", "operator()", e.GetDescription());
        } catch (...) {
            m_log.Error("%s: %s", "operator()", "unknown failure");
        }
    }
}

void NotificationService::on_remote_endpoint_recording_state_changed(
    details::INotificationAgent* /*agent*/, const NotificationSubject& subject,
    KDRecordingSessionState state, KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "on_remote_endpoint_recording_state_changed");
    if (const auto* call = std::get_if<1>(&subject)) {
        RaiseEvent(details::RemoteEndpointRecordingStateChangedEvent{*call, state, reason});
    }
}

void NotificationService::on_conference_recording_state_changed(
    details::INotificationAgent* /*agent*/, const NotificationSubject& subject,
    KDRecordingSessionState state, KDRSSReasonCode reason) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Trace("%s(): enter", "on_conference_recording_state_changed");
    // One agent reports two kinds of subject: index 3 is a participant and index 2 the conference
    // itself. Each change raises one event at most, and other alternatives raise none.
    if (const auto* participant = std::get_if<3>(&subject)) {
        RaiseEvent(details::ParticipantRecordingStateChangedEvent{*participant, state, reason});
    } else if (const auto* conference = std::get_if<2>(&subject)) {
        RaiseEvent(details::ConferenceRecordingStateChangedEvent{*conference, state, reason});
    }
}

}  // namespace recording
