/*
 * Carries out what the fakes do beyond plain getters: they change their own state, then raise the
 * matching event to the handlers. State is changed first, so a handler that asks the fake during
 * the event sees the new value. The raising lambdas capture locals by reference and so need
 * RaiseEvent to run the handlers before it returns. Calls, sessions and conferences pass
 * themselves on by shared_from_this and must be owned by a shared_ptr.
 */
#include "NoticeFakes.h"

#include <algorithm>
#include <cstdio>

namespace recording::notice_test {

std::string FakeRecordEventCodec::make_document(const std::string& call_id, int cause) const {
    return "RecordEvent callID=" + call_id + " cause=" + std::to_string(cause);
}

std::shared_ptr<RecordEventData> FakeRecordEventCodec::new_instance(const std::string& xml) const {
    const std::string head = "RecordEvent callID=";
    // The last " cause=" is the separator, so a call id may contain that text: "RecordEvent
    // callID=x cause=1 cause=2" gives the id "x cause=1" and the cause 2.
    const std::string::size_type causeAt = xml.rfind(" cause=");
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (xml.rfind(head, 0) != 0 || causeAt == std::string::npos || causeAt < head.size()) {
        return nullptr;
    }
    auto event = std::make_shared<RecordEventData>();
    event->call_id = xml.substr(head.size(), causeAt - head.size());
    try {
        // 7 is the length of " cause=". stoi throws if no number follows or it does not fit an
        // int, and the result is then null; text after the digits is ignored, so "2x" reads as 2.
        event->cause = std::stoi(xml.substr(causeAt + 7));
    } catch (...) {
        return nullptr;
    }
    return event;
}

void FakeCall::Change(int state, int mode) {
    // Taken before the overwrite, since handlers get the old mode next to the new one.
    const int previous = m_mode;
    m_state = state;
    m_mode = mode;
    const std::shared_ptr<CallView> self = shared_from_this();
    m_events.RaiseEvent([&](CallViewEventHandler* handler) {
        handler->OnCallState(self, state, mode, previous, 0, 0);
    });
}

// Hands out the queued codes oldest first, each once, and 0 when none is left.
int FakeCstaSession::GetNextIncomingResponseSIPResultCode() {
    if (queuedStatus.empty()) {
        return 0;
    }
    const int code = queuedStatus.front();
    queuedStatus.erase(queuedStatus.begin());
    return code;
}

std::string FakeCstaSession::GetReasonPhrase(int status_code) const {
    return status_code == 403 ? "Forbidden" : "Status " + std::to_string(status_code);
}

bool FakeCstaSession::Remove() {
    auto& list = m_endpoint.sessions;
    // Looks for this very object in the endpoint's list, so a second Remove finds nothing and
    // returns false.
    auto it = std::find(list.begin(), list.end(), shared_from_this());
    if (it == list.end()) {
        return false;
    }
    // This may drop the last reference to the session, so no member is touched afterwards.
    list.erase(it);
    return true;
}

void FakeCstaSession::Receive(long id, const std::string& xml) {
    const std::shared_ptr<CstaSessionView> self = shared_from_this();
    m_events.RaiseEvent(
        [&](CstaSessionViewEventHandler* handler) { handler->OnIncomingRequest(self, id, xml); });
}

void FakeCstaSession::Answer(long id, int status, const std::string& body) {
    // The status is queued only for an answer without a body, and before the event, so the handler
    // can fetch it. Answer(0, 403, "") lets it read 403 if the queue was empty; with a body the
    // status is not kept anywhere.
    if (body.empty()) {
        queuedStatus.push_back(status);
    }
    const std::shared_ptr<CstaSessionView> self = shared_from_this();
    // The id is the index of the request in sending order, from 0. An id out of range passes an
    // empty request text on.
    const std::string request = id >= 0 && static_cast<std::size_t>(id) < requests.size()
                                    ? requests[static_cast<std::size_t>(id)]
                                    : std::string();
    m_events.RaiseEvent([&](CstaSessionViewEventHandler* handler) {
        handler->OnIncomingResponse(self, id, request, body);
    });
}

bool FakeParticipant::LocalRecordingNotification(bool active) {
    // If the hook throws, the flag below is not recorded.
    if (during) {
        during();
    }
    notifications.push_back(active);
    return true;
}

void FakeConference::Change(int state) {
    m_state = state;
    const std::shared_ptr<ConferenceView> me = shared_from_this();
    m_events.RaiseEvent([&](ConferenceViewEventHandler* handler) {
        handler->OnNewConferenceConnectionState(me, state, 0);
    });
}

void FakeConference::ParticipantChanged(const std::shared_ptr<FakeParticipant>& participant,
                                        int state) {
    // Sets the state on the participant given, whether or not it is the conference's own self.
    participant->state = state;
    const std::shared_ptr<ConferenceView> me = shared_from_this();
    const std::shared_ptr<ParticipantView> who = participant;
    m_events.RaiseEvent([&](ConferenceViewEventHandler* handler) {
        handler->OnParticipantStateChanged(me, who, state, 0);
    });
}

// Only raises the event; neither the conference nor the participant stores the recording state.
void FakeConference::Recording(const std::shared_ptr<FakeParticipant>& participant,
                               KDRecordingSessionState state, KDRSSReasonCode reason) {
    const std::shared_ptr<ConferenceView> me = shared_from_this();
    const std::shared_ptr<ParticipantView> who = participant;
    m_events.RaiseEvent([&](ConferenceViewEventHandler* handler) {
        handler->OnRecordingStateChanged(me, who, state, reason);
    });
}

std::vector<std::shared_ptr<ConferenceView>> FakeConferences::GetList() const {
    // Builds a new vector of base pointers, so a caller may go through it while conferences come
    // and go.
    return {m_list.begin(), m_list.end()};
}

void FakeConferences::Create(const std::shared_ptr<FakeConference>& conference) {
    m_list.push_back(conference);
    const std::shared_ptr<ConferenceView> created = conference;
    m_events.RaiseEvent(
        [&](ConferencesViewEventHandler* handler) { handler->OnConferenceCreated(created); });
}

void FakeConferences::Remove(const std::shared_ptr<FakeConference>& conference) {
    // Takes out every entry equal to the pointer. The event follows even if there was none.
    m_list.erase(std::remove(m_list.begin(), m_list.end(), conference), m_list.end());
    const std::shared_ptr<ConferenceView> removed = conference;
    m_events.RaiseEvent(
        [&](ConferencesViewEventHandler* handler) { handler->OnConferenceRemoved(removed); });
}

bool FakeEndpoint::GetCallItem(unsigned index, std::shared_ptr<CallView>& out) const {
    // On a bad index, out is left as it was.
    if (index >= calls.size()) {
        return false;
    }
    out = calls[index];
    return true;
}

// Makes a new session on every call, with no look at cstaEnabled or at a session the call already
// has.
std::shared_ptr<CstaSessionView> FakeEndpoint::CreateCSTASessionForCall(
    const std::shared_ptr<CallView>& call) {
    auto session = std::make_shared<FakeCstaSession>(*this, call);
    sessions.push_back(session);
    return session;
}

std::shared_ptr<FakeCall> FakeEndpoint::AddCall(const std::string& call_id, int state, int marker) {
    auto call = std::make_shared<FakeCall>(call_id, marker);
    call->SetState(state);
    calls.push_back(call);
    return call;
}

// Does not add the call to the collection; use AddCall first if a handler is to find it there.
void FakeEndpoint::RaiseIncomingCall(const std::shared_ptr<FakeCall>& call) {
    const std::shared_ptr<CallView> view = call;
    m_events.RaiseEvent([&](EndpointViewEventHandler* handler) { handler->OnIncomingCall(view); });
}

void FakeEndpoint::RaiseOutgoingCall(const std::shared_ptr<FakeCall>& call) {
    const std::shared_ptr<CallView> view = call;
    m_events.RaiseEvent([&](EndpointViewEventHandler* handler) { handler->OnOutgoingCall(view); });
}

std::shared_ptr<FakeCstaSession> FakeEndpoint::SessionOf(const CallView* call) const {
    for (const auto& session : sessions) {
        // Compares addresses. If a call has several sessions, the oldest one still listed is
        // returned.
        if (session->GetEndpointCall().get() == call) {
            return session;
        }
    }
    return nullptr;
}

}  // namespace recording::notice_test
