// The steps that place and answer the conference call, driven by the call
// state announcements the endpoint's calls make.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "ParticipantFakes.h"
#include "conference/fsm/CallSteps.h"

namespace conference::test {
namespace {

using fsm::test::FsmFixture;

// A conference call that journals its invitation and answer.
class ConferenceCall : public fsm::test::RecordingCall {
public:
    using RecordingCall::RecordingCall;
    // The flags print as 1 or 0, audio first, so an offer of audio alone journals as the address
    // followed by 10. The address is read at the moment of the call, so it shows what the step put
    // there.
    bool Invite() override {
        done.push_back("invite " + remoteAddress.ToString() + " " + std::to_string(IsOfferAudio()) +
                       std::to_string(IsOfferVideo()));
        if (!succeeds) {
            // The step takes its error code from the call, so a refusal has to leave one behind.
            // FailConnect here and NoResources in Answer differ, so a report shows which operation
            // it came from.
            setLastError(KDTError::FailConnect);
        }
        return succeeds;
    }
    bool Answer() override {
        done.push_back("answer");
        if (!succeeds) {
            setLastError(KDTError::NoResources);
        }
        return succeeds;
    }
    Journal done;
    bool succeeds = true;
};

// Journals what its steps report.
class ReportingState : public FixedState {
public:
    using FixedState::FixedState;
    // A step reports success through Update and failure through OnStepError. Both land in one
    // journal, so a journal with a single entry proves that the other did not happen.
    void Update() override { reports.push_back("update"); }
    void OnStepError(fsm::ConfProvisionStep*, KDConferenceConnectionReasonCode reason,
                     long code) override {
        reports.push_back("error " + std::to_string(reason) + " " + std::to_string(code));
    }
    Journal reports;
};

// An endpoint whose media hardware the test holds.
class HardwareEndpoint : public endpoint::test::TestEndpoint {
public:
    using TestEndpoint::TestEndpoint;
    HardwareHandler* GetHardwareHandler() const override { return hardware; }
    // A plain pointer that the endpoint does not own, null until the fixture sets it. The
    // fixture's handler has to outlive the endpoint that points to it.
    HardwareHandler* hardware = nullptr;
};

// Holds one step at a time between a journalling state and a context whose call is conferenceCall.
// Tests create the step, execute it and feed it announcements, mostly straight through Announce.
// The second call, other, is never the context's call, so news of it must not count as progress.
class CallStepsTest : public FsmFixture {
protected:
    CallStepsTest() {
        On([this] {
            BuildMachine();
            state = std::make_unique<ReportingState>(machine.get(), KDCCS_Initializing, context);
            conferenceCall = std::make_shared<ConferenceCall>(*endpoint, "conference@192.0.2.10",
                                                              zor::sip::SIP_STANDARD);
            other = std::make_shared<ConferenceCall>(*endpoint, "other@192.0.2.10",
                                                     zor::sip::SIP_STANDARD);
            context->SetCall(conferenceCall);
            context->uriForCall = "sip:conf@192.0.2.20";
            context->SetOfferAudio(true);
        });
    }
    // The step goes first because it was built on the state and the context. The context then
    // gives up its share of the call, so that the calls can end before the endpoints they were
    // made on. The hardware handler goes last, after the endpoint that points to it.
    ~CallStepsTest() override {
        On([this] {
            step.reset();
            context->SetCall(nullptr);
            conferenceCall.reset();
            other.reset();
            state.reset();
            hardwareEndpoint.reset();
            hardware.reset();
        });
    }
    // Moves the call to `to` and announces it to the step, as a followed
    // call does.
    void Announce(const std::shared_ptr<ConferenceCall>& call, zor::sip::KDCallState to) {
        // The state is set before the step is told, so a step that asks the call finds the state
        // that is being announced. Passing the current mode twice makes this a change of state
        // alone.
        call->internalSetState(to);
        step->OnCallState(call, to, call->GetMode(), call->GetMode(), KDCallReasonCode{}, 0);
    }

    // The conference call on an endpoint whose hardware is initialising.
    void WithHardwareNotReady() {
        // A call goes before its endpoint.
        context->SetCall(nullptr);
        // From the second use on, the old call still refers to the old endpoint, and that endpoint
        // points to the old handler. Call, endpoint and handler are therefore replaced in that
        // order.
        conferenceCall.reset();
        hardwareEndpoint.reset();
        hardwareEndpoint = std::make_unique<HardwareEndpoint>(
            "hardware", zor::base::SettingsIO::CreateDummySettingsIO("hardware"));
        hardware = std::make_unique<HardwareHandler>(
            "conference.hw", zor::base::SettingsIO::CreateDummySettingsIO("conference.hw"));
        hardware->SetState(HardwareHandler::State::HardwareInitializing);
        hardwareEndpoint->hardware = hardware.get();
        conferenceCall = std::make_shared<ConferenceCall>(
            *hardwareEndpoint, "conference@192.0.2.11", zor::sip::SIP_STANDARD);
        context->SetCall(conferenceCall);
    }
    void HardwareReady() {
        hardware->SetState(HardwareHandler::State::HardwareReady);
        step->OnNewHardwareState(HardwareHandler::State::HardwareReady);
    }

    std::unique_ptr<HardwareEndpoint> hardwareEndpoint;
    std::unique_ptr<HardwareHandler> hardware;
    std::unique_ptr<ReportingState> state;
    std::shared_ptr<ConferenceCall> conferenceCall;
    std::shared_ptr<ConferenceCall> other;
    std::unique_ptr<fsm::CallStep> step;
};

// Execute sends the invitation at once, and from then on the step only waits. Its own call being
// established ends the wait with one update; the same news about another call neither invites
// again nor reports.
TEST_F(CallStepsTest, MakeCallInvitesOnceAndMovesOnWhenEstablished) {
    On([this] {
        step = std::make_unique<fsm::MakeCallStep>(state.get(), context);
        step->Execute();
        EXPECT_EQ(context->GetCurrentStep(), step.get());
        // The address is the context's uriForCall, not the one the call was constructed with, so
        // the step has put it into the call before inviting. The 10 is audio offered and video
        // not.
        EXPECT_EQ(conferenceCall->done, Journal{"invite <sip:conf@192.0.2.20> 10"});
        Announce(other, zor::sip::ESTABLISHED);
        EXPECT_EQ(conferenceCall->done.size(), 1u);
        EXPECT_TRUE(state->reports.empty());

        Announce(conferenceCall, zor::sip::ESTABLISHED);
        EXPECT_EQ(state->reports, Journal{"update"});
        // A step reports once.
        Announce(conferenceCall, zor::sip::FINISHED);
        EXPECT_EQ(state->reports, Journal{"update"});
    });
}

// Runs one step per row, from the call's starting state to the single report the step makes. When
// the call refuses, the code is the call's last error; when it finishes, the code is its SIP
// response, so the 486 of the second row follows the outgoing reason.
TEST_F(CallStepsTest, CallStepFailuresCarryTheirReasonAndCode) {
    struct Case {
        const char* name;
        bool answer;
        zor::sip::KDCallState start;
        bool succeeds;
        long sipResult;
        // IDLE here means that nothing is announced after Execute, so the report has to come from
        // Execute itself.
        zor::sip::KDCallState then;
        Journal done;
        Journal reports;
    };
    const std::string outgoing = "error " + std::to_string(KDCCRC_Err_OutgoingCallFailed) + " ";
    const std::string answering = "error " + std::to_string(KDCCRC_Err_CallAnswerFailed) + " ";
    const Case cases[] = {
        {"invitation refused",
         false,
         zor::sip::IDLE,
         false,
         0,
         zor::sip::IDLE,
         {"invite <sip:conf@192.0.2.20> 10"},
         {outgoing + std::to_string(KDTError::FailConnect)}},
        {"call ends before established",
         false,
         zor::sip::IDLE,
         true,
         486,
         zor::sip::FINISHED,
         {"invite <sip:conf@192.0.2.20> 10"},
         {outgoing + "486"}},
        {"answer of an idle call",
         true,
         zor::sip::IDLE,
         true,
         0,
         zor::sip::IDLE,
         {},
         {answering + "0"}},
        {"answer of a finished call",
         true,
         zor::sip::FINISHED,
         true,
         0,
         zor::sip::IDLE,
         {},
         {answering + "0"}},
        {"answer refused",
         true,
         zor::sip::RECV_RINGING,
         false,
         0,
         zor::sip::IDLE,
         {"answer"},
         {answering + std::to_string(KDTError::NoResources)}},
        {"answered call ends",
         true,
         zor::sip::RECV_RINGING,
         true,
         603,
         zor::sip::FINISHED,
         {"answer"},
         {answering + "603"}},
        {"answer of an established call",
         true,
         zor::sip::ESTABLISHED,
         true,
         0,
         zor::sip::IDLE,
         {},
         {"update"}},
        {"answer of an accepting call waits",
         true,
         zor::sip::RECV_ACCEPTING,
         true,
         0,
         zor::sip::ESTABLISHED,
         {},
         {"update"}},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The rows share one call. The old step goes before the journals are cleared and the
            // call is set back, so it cannot react to the preparation of the next row.
            step.reset();
            state->reports.clear();
            conferenceCall->done.clear();
            conferenceCall->internalSetState(c.start);
            conferenceCall->succeeds = c.succeeds;
            conferenceCall->GetCallInfo().signalingInfo->inviteResponseCode = c.sipResult;
            if (c.answer) {
                step = std::make_unique<fsm::CallAnswerStep>(state.get(), context);
            } else {
                step = std::make_unique<fsm::MakeCallStep>(state.get(), context);
            }
            step->Execute();
            if (c.then != zor::sip::IDLE) {
                Announce(conferenceCall, c.then);
            }
            EXPECT_EQ(conferenceCall->done, c.done);
            EXPECT_EQ(state->reports, c.reports);
            // A step that reported reports nothing more.
            Announce(conferenceCall, zor::sip::FINISHED);
            EXPECT_EQ(state->reports, c.reports);
        }
    });
}

// Two rows get ready hardware one millisecond before the limit and must act exactly once; the
// other two do not get it in time and must fail exactly once. The limit is read from CallStep, so
// the waits here follow it.
TEST_F(CallStepsTest, CallStepsWaitForTheHardwareAtMostThirtySeconds) {
    struct Case {
        const char* name;
        bool answer;
        bool readyAfterWait;
        Journal done;
        Journal reports;
    };
    const std::string hardwareFailed =
        "error " + std::to_string(KDCCRC_Err_HWNotInitOrFailedDuringMakingConferenceCall) + " 0";
    const Case cases[] = {
        {"invite once ready", false, true, {"invite <sip:conf@192.0.2.20> 10"}, {}},
        {"answer once ready", true, true, {"answer"}, {}},
        {"invite never ready", false, false, {}, {hardwareFailed}},
        {"answer never ready", true, false, {}, {hardwareFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        On([&] {
            step.reset();
            state->reports.clear();
            WithHardwareNotReady();
            if (c.answer) {
                conferenceCall->internalSetState(zor::sip::RECV_RINGING);
                step = std::make_unique<fsm::CallAnswerStep>(state.get(), context);
            } else {
                step = std::make_unique<fsm::MakeCallStep>(state.get(), context);
            }
            step->Execute();
            // Another call changing state retries, still without hardware.
            Announce(other, zor::sip::ESTABLISHED);
        });
        Advance(std::chrono::milliseconds(fsm::CallStep::kHardwareWaitMilliseconds - 1));
        On([&] {
            EXPECT_TRUE(conferenceCall->done.empty());
            EXPECT_TRUE(state->reports.empty());
            if (c.readyAfterWait) {
                HardwareReady();
                Announce(other, zor::sip::FINISHED);
            }
        });
        // Reaches the limit. A step that has made its call must not report the hardware failure
        // now, and one still waiting must.
        Advance(std::chrono::milliseconds(1));
        On([&] {
            if (!c.readyAfterWait) {
                // Hardware that turns up after the failure is too late: the call's journal has to
                // stay empty.
                HardwareReady();
            }
            EXPECT_EQ(conferenceCall->done, c.done);
            EXPECT_EQ(state->reports, c.reports);
        });
    }
}

// Uses an endpoint with two listed calls and fires from the calls' own event sources, so the
// step's joining and leaving are exercised instead of Announce.
TEST_F(CallStepsTest, MonitorLeavesExactlyTheCallsItJoined) {
    On([this] {
        auto parts = std::make_shared<endpoint::test::TestEndpointParts>();
        auto withCalls = std::make_unique<endpoint::test::TestEndpoint>(
            "calls", zor::base::SettingsIO::CreateDummySettingsIO("calls"), parts);
        withCalls->Create();
        ASSERT_NE(parts->calls, nullptr);
        auto first = std::make_shared<ConferenceCall>(*withCalls, "first@192.0.2.10",
                                                      zor::sip::SIP_STANDARD);
        auto second = std::make_shared<ConferenceCall>(*withCalls, "second@192.0.2.10",
                                                       zor::sip::SIP_STANDARD);
        parts->calls->calls = {first, second};
        auto callsContext = std::make_shared<fsm::test::TestContext>(withCalls.get());
        callsContext->SetCall(first);
        callsContext->uriForCall = "sip:conf@192.0.2.20";
        auto callsState =
            std::make_unique<ReportingState>(machine.get(), KDCCS_Initializing, callsContext);
        {
            fsm::MakeCallStep following(callsState.get(), callsContext);
            following.Execute();
            // The endpoint lets the second call go while the step follows it.
            parts->calls->calls = {first};
            following.Release();
            // The step is a handler through two interfaces, and each base can have its own address
            // inside the step. The casts choose which registration is asked about.
            EXPECT_FALSE(withCalls->GetEventsSource().HasHandler(
                static_cast<EndpointEventHandler*>(&following)));
            EXPECT_FALSE(withCalls->GetEventsSource().HasHandler(
                static_cast<EndpointCallEventHandler*>(&following)));
            EXPECT_FALSE(first->GetEventsSource().HasHandler(
                static_cast<EndpointCallEventHandler*>(&following)));
            // The second call is no longer in the endpoint's list, so Release can leave it only if
            // the step remembers what it joined. A count of 0 shows that nothing else stayed
            // behind either.
            EXPECT_EQ(second->GetEventsSource().HandlerCount(), 0u);
        }
        // Neither call reaches the step that is gone.
        second->internalSetState(zor::sip::ESTABLISHED);
        // Fired from the call's own source, so a registration left behind would call into a
        // destroyed step.
        second->FireOnNewState(zor::sip::ESTABLISHED);
        first->internalSetState(zor::sip::ESTABLISHED);
        first->FireOnNewState(zor::sip::ESTABLISHED);
        EXPECT_TRUE(callsState->reports.empty());

        fsm::MakeCallStep established(callsState.get(), callsContext);
        first->internalSetState(zor::sip::CALL_RINGING);
        established.Execute();
        first->internalSetState(zor::sip::ESTABLISHED);
        first->FireOnNewState(zor::sip::ESTABLISHED);
        EXPECT_EQ(callsState->reports, Journal{"update"});
        established.Release();
        EXPECT_FALSE(withCalls->GetEventsSource().HasHandler(
            static_cast<EndpointEventHandler*>(&established)));
        // The list and the context give up their shares, which leaves the local pointers. Those
        // were declared after withCalls, so the calls end before their endpoint.
        parts->calls->calls.clear();
        callsContext->SetCall(nullptr);
    });
}

}  // namespace
}  // namespace conference::test
