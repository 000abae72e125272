// The notification service over its three real agents and fakes of the
// endpoint: starting and stopping, and where each report goes.

#include "recording/NotificationService.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "zor/base/Exception.h"

#include "LogCapture.h"
#include "NoticeFakes.h"
#include "NoticeManagerFixture.h"
#include "NoticeServiceEvents.h"

namespace recording::notice_test {
namespace {

using zor::net::test::LogCapture;

constexpr int kEstablished = call_state::kEstablished;

// The members are built in the order they stand and destroyed in reverse. The service comes last,
// so the handler it knows by address and the list behind that handler outlive it.
class NotificationServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeEndpoint> endpoint = std::make_shared<FakeEndpoint>();
    std::vector<std::string> events;
    NoticeServiceEvents handler{events};
    // The lambda reads endpoint and handler, so both must stay declared above this member. The
    // service is registered with its handler but not started: a test first adds the calls and
    // conferences that activation should find.
    std::unique_ptr<NotificationService> service = [this] {
        auto made = std::make_unique<NotificationService>(endpoint);
        made->AddHandler(&handler);
        return made;
    }();
};

TEST_F(NotificationServiceTest, StartsOnceAndStopsAlways) {
    EXPECT_TRUE(service->Stop());  // never started
    EXPECT_FALSE(service->IsStarted());
    // The call is already established when the service starts, so no call event announces it.
    // Activation has to find it in the endpoint by itself.
    auto call = endpoint->AddCall("call-1", kEstablished);
    ASSERT_TRUE(service->Start());
    EXPECT_TRUE(service->IsStarted());
    EXPECT_EQ(endpoint->sessions.size(), 1u);
    EXPECT_TRUE(service->Start());  // creates nothing
    EXPECT_EQ(endpoint->sessions.size(), 1u);
    // One handler after two starts: the repeated Start neither opened a second session nor
    // subscribed to the call again.
    EXPECT_EQ(call->HandlerCount(), 1u);
    EXPECT_TRUE(service->Stop());
    EXPECT_FALSE(service->IsStarted());
    // Stop has to undo the subscriptions at each level: the session opened for the call, then the
    // handlers on the call, the endpoint and the conferences. A handler left behind would show as
    // a count of 1.
    EXPECT_TRUE(endpoint->sessions.empty());
    EXPECT_EQ(call->HandlerCount(), 0u);
    EXPECT_EQ(endpoint->HandlerCount(), 0u);
    EXPECT_EQ(endpoint->conferences->HandlerCount(), 0u);
    // And again, with new agents.
    ASSERT_TRUE(service->Start());
    EXPECT_EQ(endpoint->sessions.size(), 1u);
}

TEST_F(NotificationServiceTest, EndpointGoneAtStartIsFalse) {
    // Drops the fixture's reference before the first Start. A lost endpoint is answered with
    // false, while an agent that cannot activate makes Start throw, as the cases below show.
    endpoint.reset();
    EXPECT_FALSE(service->Start());
    EXPECT_FALSE(service->IsStarted());
}

// An agent that cannot activate: the failure is logged and rethrown and
// nothing stays subscribed.
struct StartFailureCase {
    const char* name;
    bool csta;
    // False takes the conferences object away from the endpoint before Start.
    bool conferences;
    // Expected twice: as the text of the exception and as the end of the logged line.
    const char* reason;
};

class NotificationServiceStartFailureTest : public NotificationServiceTest,
                                            public ::testing::WithParamInterface<StartFailureCase> {
};

TEST_P(NotificationServiceStartFailureTest, LeavesNothingSubscribed) {
    const StartFailureCase& c = GetParam();
    endpoint->cstaEnabled = c.csta;
    // This copy keeps the conferences object alive after the endpoint has lost it, so its handler
    // count can still be read at the end.
    auto conferences = endpoint->conferences;
    if (!c.conferences) {
        endpoint->conferences.reset();
    }
    // Gives the remote agent a call to subscribe to. Without it the zero counts below would hold
    // in the second case even if nothing were undone.
    auto call = endpoint->AddCall("call-1", kEstablished);
    LogCapture log("recording.nfservice", zor::log::Priority::Error);
    try {
        service->Start();
        // FAIL returns from the test body, so the checks after the try block run just when Start
        // has thrown.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.reason);
    }
    // Comparing the whole list also proves that the failure is logged once. In the first case the
    // line reads "Start: Can't start service. Reason - Can't activate. CSTA is disabled".
    EXPECT_EQ(
        log.Messages(zor::log::Priority::Error),
        std::vector<std::string>{std::string("Start: Can't start service. Reason - ") + c.reason});
    EXPECT_FALSE(service->IsStarted());
    EXPECT_EQ(endpoint->HandlerCount(), 0u);
    EXPECT_EQ(call->HandlerCount(), 0u);
    EXPECT_TRUE(endpoint->sessions.empty());
    EXPECT_EQ(conferences->HandlerCount(), 0u);
}

// The lambda makes the case's name the last part of the test's name, so names must be unique and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationServiceStartFailureTest,
    ::testing::Values(
        // "EnableCSTA" off (its default) keeps the whole service from starting.
        StartFailureCase{"CstaDisabled", false, true, "Can't activate. CSTA is disabled"},
        // The remote agent activated first and is undone again.
        StartFailureCase{"NoConferences", true, false, "Can't activate. No conferences"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationServiceTest, FarEndReportReachesTheHandlersOnly) {
    auto call = endpoint->AddCall("call-1", kEstablished);
    // A connected participant in an active conference is a peer that a local change would be sent
    // to. With it in place, the empty list at the end shows that a far end's report is not passed
    // on.
    auto self = std::make_shared<FakeParticipant>(true, participant_state::kConnected);
    endpoint->conferences->Add(std::make_shared<FakeConference>(conference_state::kActive, self));
    ASSERT_TRUE(service->Start());
    endpoint->SessionOf(call.get())->Receive(1, "RecordEvent callID=call-1 cause=3");
    // The request's cause=3 reaches the handler as state 1, recording, with reason 0.
    EXPECT_EQ(events, std::vector<std::string>{"remote 1 0"});
    // Subjects are compared by address: the handler must be given the very call object the request
    // came in on.
    EXPECT_EQ(handler.subjects, std::vector<const void*>{call.get()});
    EXPECT_TRUE(self->notifications.empty());
}

TEST_F(NotificationServiceTest, ConferenceReportsGoToTheirOwnEvents) {
    auto conference = std::make_shared<FakeConference>(conference_state::kActive);
    endpoint->conferences->Add(conference);
    ASSERT_TRUE(service->Start());
    auto participant = std::make_shared<FakeParticipant>(false, participant_state::kConnected);
    // With a participant the report is about that participant; with a null one, as in the next
    // line, it is about the conference itself. The second entry ends in "3 0" because
    // KDRSS_Stopped is 3.
    conference->Recording(participant, KDRSS_Recording, KDRSSRC_None);
    conference->Recording(nullptr, KDRSS_Stopped, KDRSSRC_None);
    EXPECT_EQ(events, (std::vector<std::string>{"participant 1 0", "conference 3 0"}));
    EXPECT_EQ(handler.subjects, (std::vector<const void*>{participant.get(), conference.get()}));
}

TEST_F(NotificationServiceTest, FailingHandlerIsLoggedAndOthersStillReceive) {
    // The second failing handler writes to a list of its own, so what it received can be checked
    // apart from the entries of the other two.
    std::vector<std::string> second;
    NoticeServiceEvents failing(events, "a:");
    NoticeServiceEvents other(second, "b:");
    failing.fails = true;
    other.fails = true;
    service->AddHandler(&failing);
    service->AddHandler(&other);
    auto conference = std::make_shared<FakeConference>(conference_state::kActive);
    endpoint->conferences->Add(conference);
    ASSERT_TRUE(service->Start());
    LogCapture log("recording.notoficationevents", zor::log::Priority::Error);
    conference->Recording(nullptr, KDRSS_Recording, KDRSSRC_None);
    // The entry is there although this handler fails too: it notes the event before it throws. The
    // failure of the other handler did not end the round.
    EXPECT_EQ(second, std::vector<std::string>{"b:conference 1 0"});
    // One line for each of the two failing handlers; the fixture's own handler adds none.
    EXPECT_EQ(log.Count("Failed: Failed to raise OnConferenceRecordingStateChanged event"), 2u);
    // Both handlers are locals and die before the fixture's service, which knows them by address.
    // They have to be removed before this body ends.
    service->RemoveHandler(&failing);
    service->RemoveHandler(&other);
}

TEST_F(NotificationServiceTest, AfterStopNothingIsReported) {
    auto conference = std::make_shared<FakeConference>(conference_state::kActive);
    endpoint->conferences->Add(conference);
    ASSERT_TRUE(service->Start());
    service->Stop();
    // The conference itself lives on and still raises its event, so it is the missing subscription
    // that keeps the list empty.
    conference->Recording(nullptr, KDRSS_Recording, KDRSSRC_None);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(conference->HandlerCount(), 0u);
}

}  // namespace
}  // namespace recording::notice_test

namespace recording::notice_test {
namespace {

// The template takes the derived type as its argument. The inherited constructors accept the text
// and number that the throwing participant below passes.
struct ConferenceFailure : zor::base::ExceptionTemplate<ConferenceFailure> {
    using ExceptionTemplate::ExceptionTemplate;
};

// The service over a real recording manager: local changes go to the
// handlers first, then to the far end of the current call and to the first
// active conference.
class NotificationServiceLocalTest : public NoticeManagerFixture {
protected:
    // The peers and the service are created inside OnLoop, where the test bodies use them too. The
    // service is left unstarted, so a test can choose whether a recording is already running at
    // Start.
    void SetUp() override {
        NoticeManagerFixture::SetUp();
        OnLoop([&] {
            call = endpoint->AddCall("call-1", call_state::kEstablished);
            // Being in the endpoint's list is not enough: a local change is sent to the far end of
            // the current call, so the call must be named here as well.
            endpoint->currentCall = call;
            self = std::make_shared<FakeParticipant>(true, participant_state::kConnected);
            conference = std::make_shared<FakeConference>(conference_state::kActive, self);
            endpoint->conferences->Add(conference);
            service = std::make_unique<NotificationService>(endpoint);
            service->AddHandler(&handler);
        });
    }
    void Release() override {
        // The service goes first, so dropping the sessions afterwards cannot raise a report in it.
        service.reset();
        sessions.clear();
    }
    // Adds what the peers are told to the list the handler writes to, which makes the order
    // between them visible. Call it after Start, because the call has no session before
    // activation.
    void Journal() {
        endpoint->SessionOf(call.get())->onRequest = [this](const std::string& xml) {
            events.push_back("far end: " + xml);
        };
        self->during = [this] { events.push_back("conference told"); };
    }

    std::vector<std::string> events;
    // Writes into events by reference, so the list must stay declared above it.
    NoticeServiceEvents handler{events};
    std::shared_ptr<FakeCall> call;
    std::shared_ptr<FakeParticipant> self;
    std::shared_ptr<FakeConference> conference;
    std::unique_ptr<NotificationService> service;
    // Keeps the recording sessions alive until Release, beyond the OnLoop body that created them.
    std::vector<std::shared_ptr<Session>> sessions;
};

TEST_F(NotificationServiceLocalTest, LocalChangeGoesToTheHandlersThenToThePeers) {
    OnLoop([&] {
        ASSERT_TRUE(service->Start());
        Journal();
        sessions.push_back(NewSession());
        sessions[0]->Start();
        sessions[0]->Pause();
        // Two rounds of three entries. Start gives state 1 and cause=3, Pause gives state 2 and
        // cause=40, and a round is complete before the next begins.
        EXPECT_EQ(events, (std::vector<std::string>{
                              "local 1 0", "far end: RecordEvent callID=call-1 cause=3",
                              "conference told", "local 2 0",
                              "far end: RecordEvent callID=call-1 cause=40", "conference told"}));
        // The conference learns just whether this side records: true for the start, false for the
        // pause.
        EXPECT_EQ(self->notifications, (std::vector<bool>{true, false}));
        EXPECT_EQ(handler.subjects[0], sessions[0].get());
    });
}

TEST_F(NotificationServiceLocalTest, PeerFailureKeepsNoOtherPeerUntold) {
    OnLoop([&] {
        ASSERT_TRUE(service->Start());
        // The conference's flavour cannot take the notification.
        self->during = [] { throw ConferenceFailure("Incompatible conference service type", 7); };
        zor::net::test::LogCapture log("recording.nfservice", zor::log::Priority::Error);
        sessions.push_back(NewSession());
        sessions[0]->Start();
        // The text starts with "operator()" because the function that logs is a lambda; moving
        // that code into a named function changes the line. The exception's number, 7, does not
        // appear in it.
        EXPECT_EQ(log.Messages(zor::log::Priority::Error),
                  std::vector<std::string>{"operator(): Incompatible conference service type"});
        // The far end was told, and the recording goes on.
        EXPECT_EQ(endpoint->SessionOf(call.get())->requests,
                  std::vector<std::string>{"RecordEvent callID=call-1 cause=3"});
        // The failure stays inside the service: it does not come back through the session's Start
        // or change the session's state.
        EXPECT_EQ(sessions[0]->GetState(), KDRSS_Recording);
        EXPECT_EQ(events, std::vector<std::string>{"local 1 0"});
    });
}

TEST_F(NotificationServiceLocalTest, StartDuringARecordingTellsEveryone) {
    OnLoop([&] {
        // The recording begins while the service is still stopped, so no change event reaches it.
        // Start has to look for the running session and report it.
        sessions.push_back(NewSession());
        sessions[0]->Start();
        ASSERT_TRUE(service->Start());
        EXPECT_EQ(events, std::vector<std::string>{"local 1 0"});
        // The channel opened at activation told the far end at once; the
        // report of the running session then goes to both peers.
        EXPECT_EQ(endpoint->SessionOf(call.get())->requests,
                  (std::vector<std::string>{"RecordEvent callID=call-1 cause=3",
                                            "RecordEvent callID=call-1 cause=3"}));
        // Told once, unlike the far end: the participant was connected before Start, and it is the
        // report of the running session that reaches it.
        EXPECT_EQ(self->notifications, std::vector<bool>{true});
    });
}

TEST_F(NotificationServiceLocalTest, CallEstablishedDuringARecordingIsToldAtOnce) {
    OnLoop([&] {
        ASSERT_TRUE(service->Start());
        sessions.push_back(NewSession());
        sessions[0]->Start();
        // A call made without a state, so the incoming call event alone gives no reason to send
        // anything. The report belongs to the change to established.
        auto later = std::make_shared<FakeCall>("call-2");
        endpoint->calls.push_back(later);
        endpoint->RaiseIncomingCall(later);
        later->Change(call_state::kEstablished, call_mode::kActive);
        // The endpoint's current call is still call-1, so this request comes from the call being
        // established and not from the round for a local change.
        EXPECT_EQ(endpoint->SessionOf(later.get())->requests,
                  std::vector<std::string>{"RecordEvent callID=call-2 cause=3"});
        sessions[0]->Pause();
        auto third = std::make_shared<FakeCall>("call-3");
        endpoint->calls.push_back(third);
        // The same path for an outgoing call, now while paused. The single cause=40 shows that a
        // new call is told the present state, not the earlier start.
        endpoint->RaiseOutgoingCall(third);
        third->Change(call_state::kEstablished, call_mode::kActive);
        EXPECT_EQ(endpoint->SessionOf(third.get())->requests,
                  std::vector<std::string>{"RecordEvent callID=call-3 cause=40"});
    });
}

TEST_F(NotificationServiceLocalTest, SelfJoiningDuringARecordingTellsTheConference) {
    OnLoop([&] {
        // Takes self out of its connected state before Start, so the conference is active but self
        // cannot be told yet.
        self->state = 0;
        auto other = std::make_shared<FakeParticipant>(false, 0);
        ASSERT_TRUE(service->Start());
        sessions.push_back(NewSession());
        sessions[0]->Start();
        EXPECT_TRUE(self->notifications.empty());  // not connected yet
        // Somebody else joining must cause no notification, neither to that participant nor to
        // self.
        conference->ParticipantChanged(other, participant_state::kConnected);
        conference->ParticipantChanged(self, 1);  // connecting
        EXPECT_TRUE(self->notifications.empty());
        // Reaching connected is the trigger. The recording began earlier, so self is told true at
        // this point and not at the session's start.
        conference->ParticipantChanged(self, participant_state::kConnected);
        EXPECT_EQ(self->notifications, std::vector<bool>{true});
        EXPECT_TRUE(other->notifications.empty());
        sessions[0]->Pause();
        EXPECT_EQ(self->notifications, (std::vector<bool>{true, false}));
        // Joining again while paused: told it does not record.
        conference->ParticipantChanged(self, participant_state::kConnected);
        EXPECT_EQ(self->notifications, (std::vector<bool>{true, false, false}));
    });
}

TEST_F(NotificationServiceLocalTest, AfterStopLocalChangesReachNobody) {
    OnLoop([&] {
        ASSERT_TRUE(service->Start());
        ASSERT_TRUE(service->Stop());
        // The session is created and started after Stop, so a listener left on the recording
        // manager would show up in one of the three lists below.
        sessions.push_back(NewSession());
        sessions[0]->Start();
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(self->notifications.empty());
        EXPECT_TRUE(endpoint->sessions.empty());
    });
}

}  // namespace
}  // namespace recording::notice_test

namespace recording::notice_test {
namespace {

// A handler that stops the service from inside an event.
class StoppingHandler : public NoticeServiceEvents {
public:
    StoppingHandler(std::vector<std::string>& log, NotificationService& service)
        : NoticeServiceEvents(log), m_service(service) {}
    void OnLocalRecordingStateChanged(const std::shared_ptr<Session>& session,
                                      KDRecordingSessionState state,
                                      KDRSSReasonCode reason) override {
        // The event is noted before the service is stopped, so the list also shows the report that
        // caused the stop.
        NoticeServiceEvents::OnLocalRecordingStateChanged(session, state, reason);
        m_service.Stop();
    }
    void OnRemoteEndpointRecordingStateChanged(const std::shared_ptr<CallView>& call,
                                               KDRecordingSessionState state,
                                               KDRSSReasonCode reason) override {
        NoticeServiceEvents::OnRemoteEndpointRecordingStateChanged(call, state, reason);
        // Here Stop runs while the call's session is still delivering the request, so the service
        // tears down that channel from inside its own callback.
        m_service.Stop();
    }

private:
    NotificationService& m_service;
};

TEST_F(NotificationServiceLocalTest, HandlerMayStopTheServiceInsideAnEvent) {
    OnLoop([&] {
        StoppingHandler stopping(events, *service);
        // The fixture's handler writes to the same list; left registered, it would enter "local 1
        // 0" a second time.
        service->RemoveHandler(&handler);
        service->AddHandler(&stopping);
        ASSERT_TRUE(service->Start());
        sessions.push_back(NewSession());
        sessions[0]->Start();
        EXPECT_FALSE(service->IsStarted());
        // Stopped before the peers were told: nobody is.
        EXPECT_TRUE(self->notifications.empty());
        // Stopped while starting, by the report of the running recording.
        EXPECT_FALSE(service->Start());
        EXPECT_FALSE(service->IsStarted());
        EXPECT_TRUE(self->notifications.empty());
        EXPECT_TRUE(endpoint->sessions.empty());
        EXPECT_EQ(endpoint->HandlerCount(), 0u);
        // Ends the recording so that the next Start has no running session to report and is not
        // stopped at once. The service is down, so this change adds no entry.
        sessions[0]->Stop();
        // Stopped by a far end's report.
        ASSERT_TRUE(service->Start());
        endpoint->SessionOf(call.get())->Receive(1, "RecordEvent callID=call-1 cause=3");
        EXPECT_FALSE(service->IsStarted());
        // The handler is a local and must be gone before the body ends. Without it, the last Start
        // below also stays up.
        service->RemoveHandler(&stopping);
        EXPECT_TRUE(endpoint->sessions.empty());
        EXPECT_EQ(call->HandlerCount(), 0u);
        EXPECT_EQ(endpoint->HandlerCount(), 0u);
        // One entry per stop: the session's start, the report during the second Start, and the far
        // end's request.
        EXPECT_EQ(events, (std::vector<std::string>{"local 1 0", "local 1 0", "remote 1 0"}));
        // A new start works as ever.
        ASSERT_TRUE(service->Start());
        EXPECT_EQ(endpoint->sessions.size(), 1u);
    });
}

}  // namespace
}  // namespace recording::notice_test
