// The generic states through whole conferences: set-up by steps, failures,
// the reports each transition raises, how the call is ended, and the Active
// state's idle timer and call following on the test clock.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "conference/ConferenceInfo.h"
#include "endpoint/EndpointCallEvents.h"

namespace conference::fsm::test {
namespace {

using namespace std::chrono_literals;
using A = StepAction;

// Work on the machine is wrapped in On, while Settle and Advance are called between such blocks,
// so queued transitions and timers get their turn before results are read. Tests that loop over
// rows renew the context and reset the call themselves.
class ConferenceStatesTest : public FsmFixture {
protected:
    // The stored pointer is this fixture under another type, so code under test may compare it
    // with null but must not call through it. Its presence matters: a created conference left
    // while pending journals KDCCS_InitializationPending first when attached, and goes straight to
    // KDCCS_Finished when not.
    void AttachConference() {
        // Only its presence is read here.
        context->SetConference(reinterpret_cast<Conference*>(this));
    }
};

// State lines end in the reason and the error code. In "first step fails at once" step1 stops the
// set-up with 5 403, so step2 is released without having been executed. A step error raises
// "cancel adding", a participant error "self failed 2" in its place.
TEST_F(ConferenceStatesTest, SetUpRunsTheStepsInOrderAndReportsEachState) {
    // calling picks the path: BuildCalling and Accepting when true, BuildCreated and Initializing
    // when false. hangups is 1 in the rows that end in KDCCS_Finished.
    struct Case {
        const char* name;
        bool calling;
        Script script;
        KDConferenceConnectionState result;
        Journal journal;
        int hangups;
    };
    // Each setup state is reported before its first step starts, so the
    // reports a step causes at once follow it.
    const Case cases[] = {
        {"accepted call, two steps",
         true,
         {A::Finish, A::Finish},
         KDCCS_Active,
         {"state KDCCS_Accepting 0 200", "execute step1", "execute step2", "release step1",
          "release step2", "uri sip:conf@192.0.2.20", "state KDCCS_Active 0 200", "consumer"},
         0},
        {"created conference, steps answer later",
         false,
         {A::Wait},
         KDCCS_Initializing,
         {"state KDCCS_InitializationPending 0 200", "state KDCCS_Initializing 0 200",
          "execute step1"},
         0},
        {"first step fails at once",
         false,
         {A::FailReason, A::Finish},
         KDCCS_Finished,
         {"state KDCCS_InitializationPending 0 200", "state KDCCS_Initializing 0 200",
          "execute step1", "cancel adding", "release step1", "release step2",
          "state KDCCS_Finished 5 403"},
         1},
        {"second step fails at once",
         true,
         {A::Finish, A::FailSip},
         KDCCS_Finished,
         {"state KDCCS_Accepting 0 200", "execute step1", "execute step2", "cancel adding",
          "release step1", "release step2", "state KDCCS_Finished 18 486"},
         1},
        {"participant error in Accepting",
         true,
         {A::FailParticipant},
         KDCCS_Finished,
         {"state KDCCS_Accepting 0 200", "execute step1", "self failed 2", "release step1",
          "state KDCCS_Finished 3 7"},
         1},
        // Initializing keeps the participant's code as Accepting does.
        {"participant error in Initializing",
         false,
         {A::FailParticipant},
         KDCCS_Finished,
         {"state KDCCS_InitializationPending 0 200", "state KDCCS_Initializing 0 200",
          "execute step1", "self failed 2", "release step1", "state KDCCS_Finished 3 7"},
         1},
    };
    for (const Case& c : cases) {
        // Cleared before the build and not after the transition, since the journals of the created
        // rows begin with the KDCCS_InitializationPending report.
        journal.clear();
        On([&] {
            FreshContext();
            call->internalSetState(zor::sip::ESTABLISHED);
            context->SetCall(call);
            context->SetConferenceURI("sip:conf@192.0.2.20");
            AttachConference();
            c.calling ? BuildCalling(c.script) : BuildCreated(c.script);
            machine->DelayTransitionTo(c.calling ? KDCCS_Accepting : KDCCS_Initializing);
        });
        Settle();
        EXPECT_EQ(Current(), c.result) << c.name;
        EXPECT_EQ(journal, c.journal) << c.name;
        EXPECT_EQ(call->hangups, c.hangups) << c.name;
        // The call outlives the row, so its count goes back to 0, and does so after the machine is
        // gone, so that nothing counted during teardown reaches the next row. The row with a
        // waiting step still has its machine in KDCCS_Initializing at this point.
        On([&] {
            machine.reset();
            call->hangups = 0;
        });
    }
}

// Finishes the conference when the setup state is reported, as a conference
// terminated from its handler does.
class FinishingJournal : public EventJournal {
public:
    // Takes a reference to a pointer, because this handler is made before the machine exists. The
    // pointer has to be filled in before KDCCS_Initializing is reported.
    FinishingJournal(Journal& journal, StateMachine*& machine)
        : EventJournal(journal), m_machine(machine) {}
    // The base writes its line first; the nested transition raises KDCCS_Finished before it
    // returns, and the two lines would otherwise come out in the wrong order.
    void OnConnectionStateChanged(KDConferenceConnectionState state,
                                  KDConferenceConnectionReasonCode reason, long code) override {
        EventJournal::OnConnectionStateChanged(state, reason, code);
        if (state == KDCCS_Initializing) {
            m_machine->TransitionTo(KDCCS_Finished);
        }
    }

private:
    StateMachine*& m_machine;
};

// A transition made inside the report of another has to win: when the outer one resumes, the
// machine is no longer in KDCCS_Initializing, so step1 is released without an "execute step1"
// line.
TEST_F(ConferenceStatesTest, ASetupFinishedFromItsOwnReportStartsNoStep) {
    Journal finishing;
    StateMachine* raw = nullptr;
    FinishingJournal terminator(finishing, raw);
    On([&] {
        call->internalSetState(zor::sip::ESTABLISHED);
        context->SetCall(call);
        BuildCreated({A::Finish});
        raw = machine.get();
        // The handler is a local of the test while the machine belongs to the fixture, so it is
        // taken off again before the block ends.
        machine->StateMachine::Events::AddHandler(&terminator);
        machine->TransitionTo(KDCCS_Initializing);
        EXPECT_EQ(machine->GetCurrentStateValue(), KDCCS_Finished);
        machine->StateMachine::Events::RemoveHandler(&terminator);
    });
    EXPECT_EQ(finishing, (Journal{"state KDCCS_Initializing 0 200", "state KDCCS_Finished 0 200"}));
    EXPECT_EQ(journal, (Journal{"state KDCCS_Initializing 0 200", "release step1",
                                "state KDCCS_Finished 0 200"}));
    EXPECT_EQ(call->hangups, 1);
}

// Step1 finishes inside the transition and step2 waits, so the error can be raised by hand while
// step2 is running. The first error wins: 403 stays although 500 and 9 follow.
TEST_F(ConferenceStatesTest, AStepErrorStoresItsCodesAndLaterReportsChangeNothing) {
    On([&] {
        call->internalSetState(zor::sip::ESTABLISHED);
        context->SetCall(call);
        AttachConference();
        BuildCreated({A::Finish, A::Wait, A::Wait});
        machine->TransitionTo(KDCCS_Initializing);
        journal.clear();
        // Step counts from 0. The raw pointers are used again after the steps were released, so
        // releasing a step must not destroy it.
        ScriptedStep* second = initializing->Step(1);
        ScriptedStep* third = initializing->Step(2);
        second->FailReason(KDCCRC_Err_OutgoingCallFailed, 403);
        EXPECT_EQ(context->GetReasonCode(), KDCCRC_Err_OutgoingCallFailed);
        EXPECT_EQ(context->GetErrorCode(), 403);
        // The failed step and one that never ran report after the error.
        second->Finish();
        third->FailSip(500);
        second->FailParticipant(KDPRC_Err, 9);
        EXPECT_EQ(context->GetReasonCode(), KDCCRC_Err_OutgoingCallFailed);
        EXPECT_EQ(context->GetErrorCode(), 403);
        EXPECT_EQ(machine->GetCurrentStateValue(), KDCCS_Finished);
    });
    EXPECT_EQ(journal, (Journal{"cancel adding", "release step1", "release step2",
                                "release step3", "state KDCCS_Finished 5 403"}));
    EXPECT_EQ(call->hangups, 1);
}

// The rows share one ringing call, so what was pending decides: an incoming conference refuses it
// with 603, while a created one neither refuses nor hangs up.
TEST_F(ConferenceStatesTest, LeavingAPendingStateEndsTheCallByWhatWasPending) {
    struct Case {
        const char* name;
        bool calling;
        bool attached;
        Journal journal;
        int hangups;
        std::vector<int> refusals;
    };
    const Case cases[] = {
        {"rejected incoming", true, true, {"state KDCCS_Finished 0 200"}, 0, {603}},
        {"left before Initialize",
         false,
         true,
         {"state KDCCS_InitializationPending 0 200", "state KDCCS_Finished 0 200"},
         0,
         {}},
        {"left before Initialize, no conference", false, false, {"state KDCCS_Finished 0 200"},
         0, {}},
    };
    for (const Case& c : cases) {
        journal.clear();
        On([&] {
            FreshContext();
            call->internalSetState(zor::sip::RECV_RINGING);
            call->refusals.clear();
            context->SetCall(call);
            if (c.attached) {
                AttachConference();
            }
            c.calling ? BuildCalling({A::Finish}) : BuildCreated({A::Finish});
            // A pending state's exit resets what the Finished report carries.
            context->SetReasonCode(KDCCRC_Err);
            // Kept, these values would make the last line read "state KDCCS_Finished 1 500"; the
            // rows expect 0 200.
            context->SetErrorCode(500);
            machine->DelayTransitionTo(KDCCS_Finished);
        });
        Settle();
        EXPECT_EQ(Current(), KDCCS_Finished) << c.name;
        EXPECT_EQ(journal, c.journal) << c.name;
        EXPECT_EQ(call->hangups, c.hangups) << c.name;
        EXPECT_EQ(call->refusals, c.refusals) << c.name;
        On([&] { machine.reset(); });
    }
}

TEST_F(ConferenceStatesTest, ActiveReportsTheCollectedUsersOnce) {
    On([&] {
        auto info = std::make_shared<ConferenceInfo>();
        info->users.resize(3);
        context->SetConfInfoUsers(info);
        context->SetConferenceURI("sip:conf@192.0.2.20");
        BuildCalling({A::Finish});
        journal.clear();
        machine->TransitionTo(KDCCS_Accepting);
        // Reporting empties the shared list within the same transition, so a second report would
        // find no users left to repeat.
        EXPECT_TRUE(info->users.empty());
    });
    EXPECT_EQ(journal, (Journal{"state KDCCS_Accepting 0 200", "execute step1", "release step1",
                                "uri sip:conf@192.0.2.20", "state KDCCS_Active 0 200", "users 3",
                                "consumer"}));
}

// At 99 ms nothing has fired, at 100 ms one idle is counted, and 500 ms later it is still one,
// which a repeating timer would not pass. Leaving Active early keeps the count at 0.
TEST_F(ConferenceStatesTest, TheIdleTimerFiresOnceAfterOneHundredMilliseconds) {
    struct Case {
        const char* name;
        bool leaveActive;
        int idlesAt99;
        int idlesAt100;
    };
    const Case cases[] = {
        {"stays active", false, 0, 1},
        {"finished before", true, 0, 0},
    };
    for (const Case& c : cases) {
        On([&] {
            FreshContext();
            BuildCalling({A::Finish});
            machine->TransitionTo(KDCCS_Accepting);
            ASSERT_EQ(machine->GetCurrentStateValue(), KDCCS_Active);
            if (c.leaveActive) {
                machine->TransitionTo(KDCCS_Finished);
            }
        });
        Advance(99ms);
        EXPECT_EQ(On([&] { return machine->idles; }), c.idlesAt99) << c.name;
        Advance(1ms);
        EXPECT_EQ(On([&] { return machine->idles; }), c.idlesAt100) << c.name;
        Advance(500ms);
        EXPECT_EQ(On([&] { return machine->idles; }), c.idlesAt100) << c.name;
        On([&] { machine.reset(); });
    }
}

TEST_F(ConferenceStatesTest, ActiveFollowsTheCallsOfferFlagsUntilLeft) {
    // Raises the change event by hand without touching the call's own state, so a report may say
    // MODE_OFFERING while the call stays ESTABLISHED.
    auto report = [&](zor::sip::KDCallState state, zor::sip::KDCallMode mode) {
        call->EndpointCall::CallEvents::RaiseEvent(endpointcall::events::CallStateChangedEvent(),
                                                   std::shared_ptr<EndpointCall>(call), state,
                                                   mode, zor::sip::KDCallMode_Invalid,
                                                   static_cast<KDCallReasonCode>(0), 0L);
    };
    On([&] {
        call->internalSetState(zor::sip::ESTABLISHED);
        call->SetOfferAudio(true);
        call->SetOfferVideo(false);
        context->SetCall(call);
        // Counted before the machine is built, so that the one extra handler in Active, and its
        // removal on leaving, are the machine's doing.
        const std::size_t before = call->GetEventsSource().HandlerCount();
        BuildCalling({A::Finish});
        machine->TransitionTo(KDCCS_Accepting);
        EXPECT_TRUE(context->IsOfferAudio());
        EXPECT_FALSE(context->IsOfferVideo());
        EXPECT_EQ(call->GetEventsSource().HandlerCount(), before + 1);

        // The call's flag is now ahead of the context's. The context takes it over on a report
        // that is both ESTABLISHED and KDCallMode_Active: the offering state fails the first
        // condition, local hold the second.
        call->SetOfferVideo(true);
        report(zor::sip::MODE_OFFERING, zor::sip::KDCallMode_Active);
        EXPECT_FALSE(context->IsOfferVideo());
        report(zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold);
        EXPECT_FALSE(context->IsOfferVideo());
        report(zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active);
        EXPECT_TRUE(context->IsOfferVideo());

        machine->TransitionTo(KDCCS_Finished);
        EXPECT_EQ(call->GetEventsSource().HandlerCount(), before);
        EXPECT_EQ(call->hangups, 1);
    });
}

// Both flags start as true, so an Active state that read a missing call as "no offer" would show
// up as false.
TEST_F(ConferenceStatesTest, ActiveWithoutACallLeavesTheOfferFlags) {
    On([&] {
        context->SetCall(nullptr);
        context->SetMediaOffer(true);
        context->SetOfferAudio(true);
        context->SetOfferVideo(true);
        BuildCalling({A::Finish});
        machine->TransitionTo(KDCCS_Accepting);
        EXPECT_EQ(machine->GetCurrentStateValue(), KDCCS_Active);
        EXPECT_TRUE(context->IsOfferAudio());
        EXPECT_TRUE(context->IsOfferVideo());
    });
}

TEST_F(ConferenceStatesTest, AnErrorInActiveFinishesWithItsCodes) {
    On([&] {
        call->internalSetState(zor::sip::ESTABLISHED);
        context->SetCall(call);
        AttachConference();
        BuildCalling({A::Finish});
        machine->TransitionTo(KDCCS_Accepting);
        journal.clear();
        // Active takes the error with a null step and finishes by it. The only step was released
        // on the way to Active, so the journal holds neither "cancel adding" nor a release.
        active->OnStepError(nullptr, KDCCRC_Err, 480);
        // The other overloads are left to the flavours.
        active->OnStepError(nullptr, KDPRC_Err, 1);
    });
    EXPECT_EQ(journal, (Journal{"state KDCCS_Finished 1 480"}));
    EXPECT_EQ(call->hangups, 1);
}

}  // namespace
}  // namespace conference::fsm::test
