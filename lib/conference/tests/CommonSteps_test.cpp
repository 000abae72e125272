// The call functions the add operations use, and the step that hands the
// queued add operations to the manager.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "ParticipantFakes.h"
#include "conference/ConferenceStateEvents.h"
#include "conference/fsm/AddParticipantsStep.h"
#include "conference/fsm/CallUtils.h"

namespace conference::test {
namespace {

using fsm::test::FsmFixture;

// Journals the call operations instead of signalling them.
class ScriptedCall : public fsm::test::RecordingCall {
public:
    using RecordingCall::RecordingCall;
    bool Resume() override {
        done.push_back("resume");
        return succeeds;
    }
    bool Answer() override {
        done.push_back("answer");
        return succeeds;
    }
    bool Hold(zor::sip::KDCallState next) override {
        done.push_back("hold " + std::to_string(next));
        return succeeds;
    }
    bool Hangup() override {
        done.push_back("hangup");
        return succeeds;
    }
    Journal done;
    bool succeeds = true;
};

// Counts the updates its steps report.
class CountingState : public FixedState {
public:
    using FixedState::FixedState;
    void Update() override { ++updates; }
    int updates = 0;
};

// Journals the adding events of the machine.
class AddingJournal : public internal::events::ConferenceStateEventHandlerDefaultImpl {
public:
    Journal events;
    void OnCanStartAddingParticipants() override { events.push_back("can start"); }
    void OnStartAddingParticipants() override { events.push_back("start"); }
};

class CommonStepsTest : public FsmFixture {
protected:
    // State and mode are written straight into the fields, so the call is where a row wants it
    // without passing through the states before it or journalling anything.
    std::shared_ptr<ScriptedCall> Call(zor::sip::KDCallState state, zor::sip::KDCallMode mode,
                                       bool succeeds = true) {
        auto made =
            std::make_shared<ScriptedCall>(*endpoint, "held@192.0.2.10", zor::sip::SIP_STANDARD);
        made->state = state;
        made->mode = mode;
        made->succeeds = succeeds;
        return made;
    }
};

// Each row puts a call in one state and checks two things apart: what the function returns and
// what it did to the call. Hanging up a finished or idle call and holding a held one return true
// with an empty journal, because the goal is already met. Resuming a call that is active or still
// ringing, and holding a finished one, return false without touching it.
TEST_F(CommonStepsTest, CallFunctionsActOnlyWhereTheCallStateAllows) {
    using zor::sip::KDCallMode_Active;
    using zor::sip::KDCallMode_LocalHold;
    enum Function { Hangup, Resume, Hold };
    struct Case {
        const char* name;
        Function function;
        zor::sip::KDCallState state;
        zor::sip::KDCallMode mode;
        bool succeeds;
        bool result;
        Journal done;
    };
    // MODE_OFFERING is the state the hold function hands to Hold; a different one would change the
    // number and fail the row.
    const std::string hold = "hold " + std::to_string(zor::sip::MODE_OFFERING);
    // Order counts for a ringing call: the hold comes first and the answer second, so the call is
    // taken up already held. If the hold is refused, the answer is not tried and the journal ends
    // after one entry.
    const Case cases[] = {
        {"hang up finished", Hangup, zor::sip::FINISHED, KDCallMode_Active, true, true, {}},
        {"hang up idle", Hangup, zor::sip::IDLE, KDCallMode_Active, true, true, {}},
        {"hang up established",
         Hangup,
         zor::sip::ESTABLISHED,
         KDCallMode_Active,
         true,
         true,
         {"hangup"}},
        {"hang up refused",
         Hangup,
         zor::sip::ESTABLISHED,
         KDCallMode_Active,
         false,
         false,
         {"hangup"}},
        {"resume active", Resume, zor::sip::ESTABLISHED, KDCallMode_Active, true, false, {}},
        {"resume ringing", Resume, zor::sip::RECV_RINGING, KDCallMode_LocalHold, true, false, {}},
        {"resume held",
         Resume,
         zor::sip::ESTABLISHED,
         KDCallMode_LocalHold,
         true,
         true,
         {"resume"}},
        {"hold held", Hold, zor::sip::ESTABLISHED, KDCallMode_LocalHold, true, true, {}},
        {"hold active", Hold, zor::sip::ESTABLISHED, KDCallMode_Active, true, true, {hold}},
        {"hold ringing answers held",
         Hold,
         zor::sip::RECV_RINGING,
         KDCallMode_Active,
         true,
         true,
         {hold, "answer"}},
        {"hold ringing refused",
         Hold,
         zor::sip::RECV_RINGING,
         KDCallMode_Active,
         false,
         false,
         {hold}},
        {"hold finished", Hold, zor::sip::FINISHED, KDCallMode_Active, true, false, {}},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto call = Call(c.state, c.mode, c.succeeds);
            // The functions take a pointer to the base call, while call keeps the type that has
            // the journal.
            const std::shared_ptr<EndpointCall> asCall = call;
            const bool result = c.function == Hangup   ? fsm::CallUtils::Call_Hangup(asCall)
                                : c.function == Resume ? fsm::CallUtils::Call_Resume(asCall)
                                                       : fsm::CallUtils::Call_Hold(asCall);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(call->done, c.done);
        }
        // With no call there is nothing left to hang up, which counts as success; nothing can be
        // resumed or held, which does not.
        EXPECT_TRUE(fsm::CallUtils::Call_Hangup(nullptr));
        EXPECT_FALSE(fsm::CallUtils::Call_Resume(nullptr));
        EXPECT_FALSE(fsm::CallUtils::Call_Hold(nullptr));
    });
}

// With true the step raises its event and reports an update within Execute. With false it raises
// the start event and holds its update back until the manager frees its resources, and it takes
// only the first such event: the count goes from 1 to 2 and stays there.
TEST_F(CommonStepsTest, AddParticipantsStepBeginsThenExecutesAndWaitsForTheManager) {
    On([this] {
        BuildMachine();
        AddingJournal adding;
        machine->StateMachine::Events::AddHandler(&adding);
        CountingState state(machine.get(), KDCCS_Initializing, context);

        fsm::AddParticipantsStep begin(&state, context, true);
        begin.Execute();
        EXPECT_EQ(adding.events, Journal{"can start"});
        EXPECT_EQ(state.updates, 1);
        // A step that did not wait ignores the manager.
        machine->RaiseEvent(internal::events::ParaticipantsOperationManagerFreedResourcesEvent());
        EXPECT_EQ(state.updates, 1);

        fsm::AddParticipantsStep execute(&state, context, false);
        execute.Execute();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(adding.events, (Journal{"can start", "start"}));
        EXPECT_EQ(state.updates, 1);
        machine->RaiseEvent(internal::events::ParaticipantsOperationManagerFreedResourcesEvent());
        EXPECT_EQ(state.updates, 2);
        machine->RaiseEvent(internal::events::ParaticipantsOperationManagerFreedResourcesEvent());
        EXPECT_EQ(state.updates, 2);

        // Released while still waiting, so the event that ended the wait above must leave the
        // count at 2.
        fsm::AddParticipantsStep released(&state, context, false);
        released.Execute();
        released.Release();
        machine->RaiseEvent(internal::events::ParaticipantsOperationManagerFreedResourcesEvent());
        EXPECT_EQ(state.updates, 2);
        // The handler lives in this lambda, so it has to leave the machine's source before the
        // block ends.
        machine->StateMachine::Events::RemoveHandler(&adding);
    });
}

}  // namespace
}  // namespace conference::test
