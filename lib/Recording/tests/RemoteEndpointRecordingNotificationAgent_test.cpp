// The remote-endpoint agent on fakes of the endpoint, its calls and CSTA
// sessions: which calls get a channel and when, what is sent to the far end,
// and which received requests are reported.

#include "recording/RemoteEndpointRecordingNotificationAgent.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "LogCapture.h"
#include "NoticeFakes.h"
#include "NoticeReports.h"

namespace recording::notice_test {
namespace {

using details::RemoteEndpointRecordingNotificationAgent;
using zor::net::test::LogCapture;

// Calls report a state and a mode as two plain ints, state first. kRinging, kEstablished and
// kFinished are used as states; kIdle, kActive and kHold as modes. The compiler can't tell the two
// apart, so swapped arguments to Change would go unnoticed.
constexpr int kIdle = 1;
constexpr int kRinging = 5;
constexpr int kEstablished = call_state::kEstablished;
constexpr int kFinished = call_state::kFinished;
constexpr int kActive = call_mode::kActive;
constexpr int kHold = 3;

// Members are destroyed in reverse order, so reports, which is built on *agent, goes before the
// agent, and the agent before the endpoint. A test that ends the agent by hand has to keep to that
// order.
class RemoteAgentTest : public ::testing::Test {
protected:
    // Calls added to the endpoint before this are found by activation itself; calls raised
    // afterwards reach the agent as endpoint events. The two paths follow different rules, so
    // where a test calls this matters. The report log is attached first, so it is in place while
    // activation runs.
    void Activate() {
        agent = std::make_unique<RemoteEndpointRecordingNotificationAgent>(endpoint);
        reports = std::make_unique<NoticeReports>(*agent);
        agent->activate();
    }

    std::shared_ptr<FakeEndpoint> endpoint = std::make_shared<FakeEndpoint>();
    std::unique_ptr<RemoteEndpointRecordingNotificationAgent> agent;
    std::unique_ptr<NoticeReports> reports;
};

// Both refusals come from activate(), not from the constructor, which takes either endpoint. The
// closing checks show that a refused activation leaves nothing behind: no handler on the endpoint
// or the call, and no session.
TEST_F(RemoteAgentTest, ActivationNeedsTheEndpointAndCsta) {
    {
        // Never assigned, so locking it gives null, just as for an endpoint that has already been
        // destroyed.
        std::weak_ptr<EndpointView> gone;
        RemoteEndpointRecordingNotificationAgent orphan(gone);
        try {
            orphan.activate();
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Can't activate. Endpoint is null");
        }
    }
    endpoint->cstaEnabled = false;
    // An established call would get a channel at once if CSTA were enabled, so the empty session
    // list below can only come from the refusal.
    auto call = endpoint->AddCall("c1", kEstablished);
    RemoteEndpointRecordingNotificationAgent disabled(endpoint);
    try {
        disabled.activate();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't activate. CSTA is disabled");
    }
    EXPECT_EQ(endpoint->HandlerCount(), 0u);
    EXPECT_EQ(call->HandlerCount(), 0u);
    EXPECT_TRUE(endpoint->sessions.empty());
}

// Which calls get the agent's call handler and a channel, and when.
struct ChannelCase {
    const char* name;
    bool incoming;  // else outgoing
    // 0 is an ordinary call; the conference cases use a non-zero value.
    int marker;
    // Set before the call is raised and left unchanged, so it holds for every report in the case.
    bool reinvitePending;
    // The state/mode reports the call makes, in order.
    std::vector<std::pair<int, int>> changes;
    bool handler;  // the call handler is registered at the end
    bool channel;  // a channel is open at the end
};

class RemoteAgentChannelTest : public RemoteAgentTest,
                               public ::testing::WithParamInterface<ChannelCase> {};

// The agent is activated while the endpoint has no calls, so what is tested is the event path
// alone: the raised call decides on the handler, and each later state report decides on the
// channel.
TEST_P(RemoteAgentChannelTest, OpensChannelsForOrdinaryEstablishedCalls) {
    const ChannelCase& c = GetParam();
    Activate();
    // Built by hand instead of with AddCall, so that the marker and the pending re-INVITE are set
    // before the endpoint announces the call.
    auto call = std::make_shared<FakeCall>("call-7", c.marker);
    call->reinvitePending = c.reinvitePending;
    endpoint->calls.push_back(call);
    if (c.incoming) {
        endpoint->RaiseIncomingCall(call);
    } else {
        endpoint->RaiseOutgoingCall(call);
    }
    for (const auto& [state, mode] : c.changes) {
        call->Change(state, mode);
    }
    // The count is compared with exactly 1, so registering the handler twice would fail as well as
    // not registering it.
    EXPECT_EQ(call->HandlerCount(), c.handler ? 1u : 0u);
    // The agent's own lookup and the endpoint's session list have to agree; a channel forgotten by
    // the agent but left in the endpoint would pass only this line.
    EXPECT_EQ(agent->channel_for(call.get()) != nullptr, c.channel);
    EXPECT_EQ(endpoint->sessions.size(), c.channel ? 1u : 0u);
    if (c.channel) {
        // The channel is a session of the endpoint with its networking.
        auto session = endpoint->SessionOf(call.get());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->HandlerCount(), 1u);
        EXPECT_EQ(endpoint->networked.size(), 1u);
    }
}

// The last two cases first send an established, active report, which opens a channel as in the
// ordinary cases, and then end the call with state kFinished or state 0. Their two false values
// therefore mean that handler and channel were taken away again, not that they were never given.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteAgentChannelTest,
    ::testing::Values(
        ChannelCase{"IncomingOrdinary", true, 0, false, {{kEstablished, kActive}}, true, true},
        ChannelCase{"OutgoingOrdinary", false, 0, false, {{kEstablished, kActive}}, true, true},
        // A conference engine's incoming call is left to the conference agent.
        ChannelCase{
            "IncomingFromConference", true, 1, false, {{kEstablished, kActive}}, false, false},
        // Outgoing: the handler whatever the marker, but never a channel.
        ChannelCase{
            "OutgoingToConference", false, 1, false, {{kEstablished, kActive}}, true, false},
        ChannelCase{"EstablishedOnHold", true, 0, false, {{kEstablished, kHold}}, true, false},
        ChannelCase{"StillRinging", true, 0, false, {{kRinging, kIdle}}, true, false},
        // Owing the presentation re-INVITE: not yet.
        ChannelCase{"ReinvitePending", true, 0, true, {{kEstablished, kActive}}, true, false},
        ChannelCase{"Finished",
                    true,
                    0,
                    false,
                    {{kEstablished, kActive}, {kFinished, kIdle}},
                    false,
                    false},
        ChannelCase{
            "Invalid", false, 0, false, {{kEstablished, kActive}, {0, kIdle}}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The agent isn't told when the re-INVITE is done. It looks at the flag only when the call reports
// its state, so the call has to report established and active once more before the channel opens.
TEST_F(RemoteAgentTest, ChannelOpensAtTheFirstActiveReportAfterThePresentationReinvite) {
    Activate();
    auto call = std::make_shared<FakeCall>("call-8");
    call->reinvitePending = true;
    endpoint->calls.push_back(call);
    endpoint->RaiseIncomingCall(call);
    call->Change(kEstablished, kActive);
    EXPECT_FALSE(agent->channel_for(call.get()));
    // Clearing the flag raises no event, so the channel is still absent on the next line.
    call->reinvitePending = false;
    EXPECT_FALSE(agent->channel_for(call.get()));
    call->Change(kEstablished, kActive);
    EXPECT_TRUE(agent->channel_for(call.get()));
    // A further report makes no second channel.
    call->Change(kEstablished, kActive);
    EXPECT_EQ(endpoint->sessions.size(), 1u);
}

// Activation is less strict than the report path: the held call gets a channel although it still
// owes its re-INVITE and has never reported an active mode. State and marker still count, so the
// ringing call and the one with marker 2 get only the handler, and the finished one gets nothing.
TEST_F(RemoteAgentTest, ActivationOpensChannelsForEstablishedCallsWhateverTheirMode) {
    auto held = endpoint->AddCall("held", kEstablished);
    auto conference = endpoint->AddCall("conf", kEstablished, 2);
    auto ringing = endpoint->AddCall("ringing", kRinging);
    auto finished = endpoint->AddCall("done", kFinished);
    held->reinvitePending = true;  // not looked at here
    Activate();
    EXPECT_TRUE(agent->channel_for(held.get()));
    EXPECT_FALSE(agent->channel_for(conference.get()));
    EXPECT_FALSE(agent->channel_for(ringing.get()));
    EXPECT_EQ(held->HandlerCount(), 1u);
    EXPECT_EQ(conference->HandlerCount(), 1u);
    // Without this handler the ringing call could never report that it was established, and so
    // would never get a channel.
    EXPECT_EQ(ringing->HandlerCount(), 1u);
    EXPECT_EQ(finished->HandlerCount(), 0u);
    EXPECT_EQ(endpoint->HandlerCount(), 1u);
    // Nothing recorded locally: nothing sent.
    EXPECT_TRUE(endpoint->SessionOf(held.get())->requests.empty());
}

// notify: the local state goes to the current call's far end only.
struct NotifyCase {
    const char* name;
    KDRecordingSessionState state;
    bool current;  // the call is the hardware handler's current call
    bool channel;  // the call has a channel
    // The requests expected on this call's session, in order; empty if nothing may be sent.
    std::vector<std::string> sent;
};

class RemoteAgentNotifyTest : public RemoteAgentTest,
                              public ::testing::WithParamInterface<NotifyCase> {};

// A second established call is always present and has its own channel, so a state sent to every
// channel instead of the current call's would show up there.
TEST_P(RemoteAgentNotifyTest, SendsTheStateToTheCurrentCall) {
    const NotifyCase& c = GetParam();
    // A ringing call gets a handler but no channel at activation, which is how the case without a
    // channel is made.
    auto call = endpoint->AddCall("a84b4c76e66710@host", c.channel ? kEstablished : kRinging);
    auto other = endpoint->AddCall("other", kEstablished);
    endpoint->currentCall = c.current ? call : nullptr;
    Activate();
    // The reason is passed in but appears in none of the expected requests: the state alone
    // decides what is sent.
    agent->notify(c.state, KDRSSRC_InsufficientDiskSpace);
    auto session = endpoint->SessionOf(call.get());
    // Without a channel SessionOf gives null, which counts here as an empty list of requests.
    EXPECT_EQ(session ? session->requests : std::vector<std::string>{}, c.sent);
    EXPECT_TRUE(endpoint->SessionOf(other.get())->requests.empty());
    // Telling the far end about the local state must not come back as a report of a remote one.
    EXPECT_TRUE(reports->reports.empty());
}

// Recording is sent as cause 3, and each of the other three states as cause 40, so the far end
// can't tell a pause from a stop. The callID is the call's whole id, including the part after the
// @.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteAgentNotifyTest,
    ::testing::Values(
        NotifyCase{"Recording",
                   KDRSS_Recording,
                   true,
                   true,
                   {"RecordEvent callID=a84b4c76e66710@host cause=3"}},
        NotifyCase{"Paused",
                   KDRSS_Paused,
                   true,
                   true,
                   {"RecordEvent callID=a84b4c76e66710@host cause=40"}},
        NotifyCase{"Stopped",
                   KDRSS_Stopped,
                   true,
                   true,
                   {"RecordEvent callID=a84b4c76e66710@host cause=40"}},
        NotifyCase{
            "Idle", KDRSS_Idle, true, true, {"RecordEvent callID=a84b4c76e66710@host cause=40"}},
        NotifyCase{"NoCurrentCall", KDRSS_Recording, false, true, {}},
        NotifyCase{"NoChannel", KDRSS_Recording, true, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The agent must not keep the endpoint alive. Dropping the fixture's pointer after a successful
// activation is enough to end it, and notify then throws instead of silently doing nothing.
TEST_F(RemoteAgentTest, NotifyWithoutEndpointThrows) {
    Activate();
    endpoint.reset();
    try {
        agent->notify(KDRSS_Recording, KDRSSRC_None);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't notify. Endpoint is null");
    }
}

// What the far end sends on a channel: every request is acknowledged at
// once with an empty body; only a RecordEvent about this call is reported.
struct RequestCase {
    const char* name;
    std::string xml;
    bool reported;
    // Compared only when reported is true; the other cases fill it with KDRSS_Idle.
    KDRecordingSessionState state;
};

class RemoteAgentRequestTest : public RemoteAgentTest,
                               public ::testing::WithParamInterface<RequestCase> {};

// The id 17 has to come back in the one response, whether or not the request is understood. After
// that a request takes one of two ways: a report and no warning, or a warning with the full text
// and no report.
TEST_P(RemoteAgentRequestTest, AcknowledgesEveryRequestAndReportsOnlyThisCallsEvents) {
    const RequestCase& c = GetParam();
    auto call = endpoint->AddCall("call-1", kEstablished);
    Activate();
    // Capture starts after activation, so the warnings compared below belong to the request alone.
    LogCapture log("recording.agent", zor::log::Priority::Warn);
    auto session = endpoint->SessionOf(call.get());
    session->Receive(17, c.xml);
    EXPECT_EQ(session->responses, (std::vector<std::pair<long, std::string>>{{17, ""}}));
    if (c.reported) {
        EXPECT_EQ(reports->reports,
                  (std::vector<NoticeReport>{{1, call.get(), c.state, KDRSSRC_None}}));
        EXPECT_TRUE(log.Messages(zor::log::Priority::Warn).empty());
    } else {
        EXPECT_TRUE(reports->reports.empty());
        EXPECT_EQ(log.Messages(zor::log::Priority::Warn),
                  std::vector<std::string>{"OnIncomingRequest: Unexpected request -> \n " + c.xml});
    }
    EXPECT_TRUE(reports->fromItself);
    // Nothing is sent back beyond the acknowledgement.
    EXPECT_TRUE(session->requests.empty());
}

// Cause 3 is reported as recording, causes 22 and 40 as stopped. As a local pause is sent with
// cause 40, an agent at the other end reports that pause as a stop. An empty callID is no
// wildcard: it doesn't match this call and is treated like a foreign id.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteAgentRequestTest,
    ::testing::Values(
        RequestCase{"Activation", "RecordEvent callID=call-1 cause=3", true, KDRSS_Recording},
        RequestCase{"Normal", "RecordEvent callID=call-1 cause=22", true, KDRSS_Stopped},
        RequestCase{"EarlyStop", "RecordEvent callID=call-1 cause=40", true, KDRSS_Stopped},
        // About another call: acknowledged, not reported.
        RequestCase{"OtherCallId", "RecordEvent callID=call-2 cause=3", false, KDRSS_Idle},
        RequestCase{"EmptyCallId", "RecordEvent callID= cause=3", false, KDRSS_Idle},
        RequestCase{"NotARecordEvent", "<MakeCall/>", false, KDRSS_Idle},
        RequestCase{"Empty", "", false, KDRSS_Idle}),
    [](const auto& info) { return std::string(info.param.name); });

// A conference engine's event names its focus with the guest PIN as the
// URI's password: the warning keeps the rest of the text and masks it.
TEST_F(RemoteAgentTest, UnexpectedRequestIsLoggedWithoutUriPasswords) {
    auto call = endpoint->AddCall("call-1", kEstablished);
    Activate();
    LogCapture log("recording.agent", zor::log::Priority::Warn);
    auto session = endpoint->SessionOf(call.get());
    // Not a RecordEvent, so it takes the warning path, where the request text is written to the
    // log.
    session->Receive(17,
                     "<OriginatedEvent>\n<calledDevice>sip:conf-1:90417263@10.0.0.1</calledDevice>"
                     "\n</OriginatedEvent>");
    // Only the text between the second colon and the @ is replaced. The eight digits become five
    // asterisks, so the log doesn't give away their number either; user, host and line breaks stay
    // as received.
    EXPECT_EQ(log.Messages(zor::log::Priority::Warn),
              std::vector<std::string>{"OnIncomingRequest: Unexpected request -> \n <OriginatedEvent>"
                                       "\n<calledDevice>sip:conf-1:*****@10.0.0.1</calledDevice>"
                                       "\n</OriginatedEvent>"});
}

// The single request sent by notify is answered several times. A success, a provisional answer and
// a refusal with a body all stay silent; only the 403 with an empty body is logged, as an error.
TEST_F(RemoteAgentTest, RefusedAnswerWithoutBodyIsLoggedOthersAreNot) {
    auto call = endpoint->AddCall("call-1", kEstablished);
    endpoint->currentCall = call;
    Activate();
    LogCapture log("recording.agent", zor::log::Priority::Warn);
    auto session = endpoint->SessionOf(call.get());
    agent->notify(KDRSS_Recording, KDRSSRC_None);
    session->Answer(0, 200, "");
    session->Answer(0, 183, "");
    session->Answer(0, 500, "<CSTAErrorCode/>");  // a body: ignored
    // Checked before the 403 arrives, so the one message found afterwards can come only from that
    // answer.
    EXPECT_TRUE(log.Messages().empty());
    session->Answer(0, 403, "");
    EXPECT_EQ(log.Messages(zor::log::Priority::Error),
              std::vector<std::string>{"OnIncomingResponse: Sip status code [403] - Forbidden"});
    // Nothing is retried.
    EXPECT_EQ(session->requests.size(), 1u);
}

TEST_F(RemoteAgentTest, EndedCallLosesItsChannelAndHandler) {
    auto call = endpoint->AddCall("call-1", kEstablished);
    Activate();
    // This shared pointer keeps the session alive after the endpoint has dropped it, so its
    // handler count can still be read below.
    auto session = endpoint->SessionOf(call.get());
    ASSERT_TRUE(session);
    call->Change(kFinished, kIdle);
    EXPECT_TRUE(endpoint->sessions.empty());
    EXPECT_EQ(session->HandlerCount(), 0u);
    EXPECT_EQ(call->HandlerCount(), 0u);
    EXPECT_FALSE(agent->channel_for(call.get()));
}

// One call has a channel and the other only a handler, so the destructor has to clean up both
// kinds as well as the endpoint's own handler.
TEST_F(RemoteAgentTest, DestructionLeavesNoHandlerAndNoSession) {
    auto established = endpoint->AddCall("call-1", kEstablished);
    auto ringing = endpoint->AddCall("call-2", kRinging);
    Activate();
    auto session = endpoint->SessionOf(established.get());
    // The report log was built on *agent, so it has to go first.
    reports.reset();
    agent.reset();
    EXPECT_EQ(endpoint->HandlerCount(), 0u);
    EXPECT_EQ(established->HandlerCount(), 0u);
    EXPECT_EQ(ringing->HandlerCount(), 0u);
    EXPECT_EQ(session->HandlerCount(), 0u);
    EXPECT_TRUE(endpoint->sessions.empty());
}

// A call the endpoint drops from its collection before it reports its end
// still loses the agent's handler, so its later events reach no dead agent.
TEST_F(RemoteAgentTest, DestructionReachesCallsTheCollectionDropped) {
    Activate();
    // Never added to endpoint->calls, so the agent knows this call only from the event raised
    // below.
    auto call = std::make_shared<FakeCall>("call-1");
    call->SetState(kRinging);
    endpoint->RaiseOutgoingCall(call);
    ASSERT_EQ(call->HandlerCount(), 1u);
    // From here on, a destructor that walked the endpoint's collection to remove its handlers
    // would miss this call; the agent has to remember the calls itself.
    endpoint->calls.clear();
    reports.reset();
    agent.reset();
    EXPECT_EQ(call->HandlerCount(), 0u);
    // With the handler still registered, this report would run into the destroyed agent.
    call->Change(kEstablished, kActive);
}

}  // namespace
}  // namespace recording::notice_test
