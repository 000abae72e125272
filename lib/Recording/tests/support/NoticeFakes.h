/*
 * Gives the agents under test a small world held together by FakeEndpoint, which holds the calls,
 * the CSTA sessions, the conferences and the codec. Agents use it through the view interfaces,
 * while a test sets the public fields and calls the raising methods. What agents send lands in
 * public vectors in order of arrival. Sessions keep a plain reference to their endpoint, so the
 * endpoint must outlive them.
 */
#pragma once

// Fakes of the endpoint, call, CSTA session and conference views for the
// recording notice tests, each with an ::events::EventSource for its handlers
// and a record of what the agents did to it. Everything runs on the test's
// one thread (or the dispatcher the test drives).

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recording/ConferencesView.h"
#include "recording/EndpointView.h"
#include "recording/RecordEventCodec.h"
#include "zor/base/EventSource.h"

namespace recording::notice_test {

// Declared ahead because FakeCstaSession holds a reference to it; session code that needs the full
// type is in the .cpp.
class FakeEndpoint;

// Writes "RecordEvent callID=<id> cause=<n>"; reads the same, else nothing.
class FakeRecordEventCodec : public RecordEventCodec {
public:
    // For the id "c7" and the cause 2 the text is "RecordEvent callID=c7 cause=2". Any integer is
    // accepted as a cause.
    std::string make_document(const std::string& call_id, int cause) const override;
    std::shared_ptr<RecordEventData> new_instance(const std::string& xml) const override;
};

// Create it with make_shared or through AddCall: Change calls shared_from_this, which throws
// std::bad_weak_ptr on an object no shared_ptr owns.
class FakeCall : public CallView, public std::enable_shared_from_this<FakeCall> {
public:
    explicit FakeCall(std::string call_id, int marker = 0)
        : m_callId(std::move(call_id)), m_marker(marker) {}

    int GetState() const override { return m_state; }
    std::string GetCallId() const override { return m_callId; }
    int GetConferenceMarker() const override { return m_marker; }
    bool IsPresentationReinvitePending() const override { return reinvitePending; }
    // Handlers come as raw pointers and are not kept alive from here, so an agent must remove
    // itself before it is destroyed.
    void AddCallHandler(CallViewEventHandler* handler) override { m_events.AddHandler(handler); }
    void RemoveCallHandler(CallViewEventHandler* handler) override {
        m_events.RemoveHandler(handler);
    }

    // Sets the state and mode and raises OnCallState.
    void Change(int state, int mode);
    // Sets the state without an event.
    void SetState(int state) { m_state = state; }
    // Lets a test see whether an agent has subscribed, and whether it has unsubscribed again.
    std::size_t HandlerCount() const { return m_events.HandlerCount(); }

    // Set directly by the test; changing it raises no event.
    bool reinvitePending = false;

private:
    std::string m_callId;
    int m_marker;
    int m_state = 1;  // IDLE
    // The first Change reports this value as the previous mode.
    int m_mode = 1;
    ::events::EventSource<CallViewEventHandler*> m_events;
};

// One CSTA session on one call. Receive and Answer play the far end, and SendRequest and
// SendResponse only store what the agent sends. Like FakeCall, it must be owned by a shared_ptr.
class FakeCstaSession : public CstaSessionView,
                        public std::enable_shared_from_this<FakeCstaSession> {
public:
    FakeCstaSession(FakeEndpoint& endpoint, std::shared_ptr<CallView> call)
        : m_endpoint(endpoint), m_call(std::move(call)) {}

    std::shared_ptr<CallView> GetEndpointCall() const override { return m_call; }
    zor::sip::Call* GetCall() const override { return sipCall; }
    void SendRequest(const std::string& xml) override {
        // Stored before the hook runs, so the hook can already answer this request with the id
        // requests.size() - 1. The response event then arrives inside SendRequest, before the
        // agent's call has returned.
        requests.push_back(xml);
        if (onRequest) {
            onRequest(xml);
        }
    }
    void SendResponse(long id, const std::string& xml) override { responses.emplace_back(id, xml); }
    int GetNextIncomingResponseSIPResultCode() override;
    std::string GetReasonPhrase(int status_code) const override;
    bool Remove() override;
    void AddSessionHandler(CstaSessionViewEventHandler* handler) override {
        m_events.AddHandler(handler);
    }
    void RemoveSessionHandler(CstaSessionViewEventHandler* handler) override {
        m_events.RemoveHandler(handler);
    }

    // The far end sends request `id`.
    void Receive(long id, const std::string& xml);
    // The answer to a sent request arrives with `status` and `body`.
    void Answer(long id, int status, const std::string& body);
    std::size_t HandlerCount() const { return m_events.HandlerCount(); }

    // Null until a test sets it, and not owned here.
    zor::sip::Call* sipCall = nullptr;
    // The position in this vector is the id that Answer expects.
    std::vector<std::string> requests;
    // Runs for every request sent.
    std::function<void(const std::string&)> onRequest;
    // Each response with the id of the request it answers, in sending order.
    std::vector<std::pair<long, std::string>> responses;
    // Answer appends here, and a test may also queue codes itself; the front is handed out next.
    std::vector<int> queuedStatus;

private:
    FakeEndpoint& m_endpoint;
    std::shared_ptr<CallView> m_call;
    ::events::EventSource<CstaSessionViewEventHandler*> m_events;
};

class FakeParticipant : public ParticipantView {
public:
    // In the initializers the inner name is the parameter and the outer one the member, so
    // state(state) copies the argument.
    FakeParticipant(bool self, int state) : m_self(self), state(state) {}

    int GetState() const override { return state; }
    bool IsSelf() const override { return m_self; }
    // Runs `during` (which may throw), then records the flag.
    bool LocalRecordingNotification(bool active) override;

    // One entry for each notification that ran to its end, so the sequence of on and off can be
    // compared as a whole.
    std::vector<bool> notifications;
    // Runs inside LocalRecordingNotification, before the entry is added; empty means nothing runs.
    std::function<void()> during;

private:
    bool m_self;

public:
    // Declared after m_self to match the constructor's initializer list, as members are
    // initialised in declaration order. This is why the private section is split off above.
    int state;
};

// A conference with a connection state and at most one participant of its own, the self one. Other
// participants exist only as arguments of the events. It must be owned by a shared_ptr, since each
// event passes it on.
class FakeConference : public ConferenceView, public std::enable_shared_from_this<FakeConference> {
public:
    explicit FakeConference(int state, std::shared_ptr<FakeParticipant> self = nullptr)
        : m_state(state), self(std::move(self)) {}

    int GetConnectionState() const override { return m_state; }
    std::shared_ptr<ParticipantView> GetSelfParticipant() const override { return self; }
    void AddConferenceHandler(ConferenceViewEventHandler* handler) override {
        m_events.AddHandler(handler);
    }
    void RemoveConferenceHandler(ConferenceViewEventHandler* handler) override {
        m_events.RemoveHandler(handler);
    }

    // Raise the conference's events.
    void Change(int state);
    // Writes the new state into the participant before the event goes out.
    void ParticipantChanged(const std::shared_ptr<FakeParticipant>& participant, int state);
    // State and reason go to the handlers unchanged, in any combination a test likes.
    void Recording(const std::shared_ptr<FakeParticipant>& participant,
                   KDRecordingSessionState state, KDRSSReasonCode reason);
    std::size_t HandlerCount() const { return m_events.HandlerCount(); }

private:
    int m_state;

public:
    // May be null, and GetSelfParticipant then returns null. A test can also replace it later
    // without an event.
    std::shared_ptr<FakeParticipant> self;

private:
    ::events::EventSource<ConferenceViewEventHandler*> m_events;
};

// The list of conferences. Create and Remove change it before they raise their event, so GetList
// called by a handler already shows the result.
class FakeConferences : public ConferencesView {
public:
    std::vector<std::shared_ptr<ConferenceView>> GetList() const override;
    void AddConferencesHandler(ConferencesViewEventHandler* handler) override {
        m_events.AddHandler(handler);
    }
    void RemoveConferencesHandler(ConferencesViewEventHandler* handler) override {
        m_events.RemoveHandler(handler);
    }

    // Appends without an event (a conference that existed before).
    void Add(const std::shared_ptr<FakeConference>& conference) { m_list.push_back(conference); }
    // Appends and raises OnConferenceCreated.
    void Create(const std::shared_ptr<FakeConference>& conference);
    // Takes out and raises OnConferenceRemoved.
    void Remove(const std::shared_ptr<FakeConference>& conference);
    std::size_t HandlerCount() const { return m_events.HandlerCount(); }

private:
    // Kept as the fake type; GetList converts to the view type.
    std::vector<std::shared_ptr<FakeConference>> m_list;
    ::events::EventSource<ConferencesViewEventHandler*> m_events;
};

// The entry point for the agents. Calls, current call and conferences are set independently, so a
// test must keep them consistent where an agent relies on it.
class FakeEndpoint : public EndpointView {
public:
    std::shared_ptr<Manager> GetRecordingManager() const override { return manager; }
    void AddEndpointHandler(EndpointViewEventHandler* handler) override {
        m_events.AddHandler(handler);
    }
    void RemoveEndpointHandler(EndpointViewEventHandler* handler) override {
        m_events.RemoveHandler(handler);
    }
    std::size_t GetCallCount() const override { return calls.size(); }
    bool GetCallItem(unsigned index, std::shared_ptr<CallView>& out) const override;
    std::shared_ptr<CallView> GetCurrentCall() const override { return currentCall; }
    // Only reports the flag; sessions can be created while it is false.
    bool IsCSTAEnabled() const override { return cstaEnabled; }
    std::shared_ptr<CstaSessionView> CreateCSTASessionForCall(
        const std::shared_ptr<CallView>& call) override;
    // Notes the pointer without using it, so any value works, null included.
    void SetupCallNetworking(zor::sip::Call* call) override { networked.push_back(call); }
    std::shared_ptr<ConferencesView> GetConferences() const override { return conferences; }
    // The reference is valid only as long as the codec object lives. The codec must not be null,
    // and replacing it may end a reference given out before.
    const RecordEventCodec& GetRecordEventCodec() const override { return *codec; }

    // Adds a call to the collection (no event).
    std::shared_ptr<FakeCall> AddCall(const std::string& call_id, int state, int marker = 0);
    void RaiseIncomingCall(const std::shared_ptr<FakeCall>& call);
    void RaiseOutgoingCall(const std::shared_ptr<FakeCall>& call);
    std::size_t HandlerCount() const { return m_events.HandlerCount(); }
    // The session of the collection that rides on `call`, or null.
    std::shared_ptr<FakeCstaSession> SessionOf(const CallView* call) const;

    // Null until a test provides a manager.
    std::shared_ptr<Manager> manager;
    std::vector<std::shared_ptr<FakeCall>> calls;
    // Not tied to calls: it may be null or a call that is not in the collection.
    std::shared_ptr<CallView> currentCall;
    bool cstaEnabled = true;
    std::shared_ptr<FakeConferences> conferences = std::make_shared<FakeConferences>();
    // Can be replaced by another RecordEventCodec, such as CstaRecordEventCodec when real XML is
    // wanted.
    std::shared_ptr<const RecordEventCodec> codec = std::make_shared<FakeRecordEventCodec>();
    // The CSTA session collection.
    std::vector<std::shared_ptr<FakeCstaSession>> sessions;
    // One entry for each SetupCallNetworking, so a repeated request for the same call shows up
    // twice.
    std::vector<zor::sip::Call*> networked;

private:
    ::events::EventSource<EndpointViewEventHandler*> m_events;
};

}  // namespace recording::notice_test
