// The generic machine: its transition table, deferred transitions on the
// loop, state bookkeeping, and the context's ending of the conference call.

#include "conference/fsm/StateMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FilterGraphs/AudioChannel.h"
#include "FilterGraphs/MediaChannelHolder.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FsmTestSupport.h"
#include "RecordingAppender.h"
#include "conference/ConferenceInfo.h"
#include "conference/fsm/State.h"
#include "conference/fsm/StateContextBase.h"
#include "endpoint/EndpointEventHandler.h"
#include "zor/log/Category.h"
#include "zor/log/Priority.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

namespace conference::fsm::test {
namespace {

// Journals Enter and Exit with the other state's name.
class JournalState : public State {
public:
    // The journal is kept by reference, so it must outlive the states that write to it.
    JournalState(StateMachine* machine, KDConferenceConnectionState state,
                 std::shared_ptr<StateContextBase> context, Journal& journal)
        : State(machine, state, std::move(context)), m_journal(journal) {}
    void Enter(State* previous) override {
        State::Enter(previous);
        // A state made current by AddState is entered with a null previous state and reads "from
        // none". A transition passes the state it leaves.
        m_journal.push_back("enter " + StateName(GetStateValue()) + " from " +
                            (previous != nullptr ? StateName(previous->GetStateValue()) : "none"));
    }
    void Exit(State* next) override {
        // Unlike Enter, this needs a next state, since its name is read without a null check.
        m_journal.push_back("exit " + StateName(GetStateValue()) + " to " +
                            StateName(next->GetStateValue()));
    }
    // Only journals, so a test can see which states the machine released and in what order. The
    // object itself lives on as long as `states` holds it.
    void Release() override {
        m_journal.push_back("release " + StateName(GetStateValue()));
    }
    // Sets the flag inherited from State. OnIdle picks the states to release by it.
    void MarkReleased() { m_released = true; }

private:
    Journal& m_journal;
};

class StateMachineTest : public FsmFixture {
protected:
    // One journalling state per value, in value order; `current` made
    // current last, none for Invalid.
    void BuildAll(KDConferenceConnectionState current) {
        // A new machine replaces that of an earlier round. The states get its raw pointer, so they
        // belong to this machine alone.
        machine = std::make_unique<TestMachine>(context);
        for (int value = 0; value < StateMachine::kStateCount; ++value) {
            auto state = std::make_shared<JournalState>(
                machine.get(), static_cast<KDConferenceConnectionState>(value), context, journal);
            // Appending in value order makes the index equal the value, which `states[current]`
            // and the tests rely on. The vector must therefore be empty when BuildAll is called.
            states.push_back(state);
            // The current state is held back so that it is added once and last. For Invalid it is
            // never added, which leaves a machine of seven states with none current.
            if (value != current) {
                machine->AddState(state, false);
            }
        }
        if (current != KDCCS_Invalid) {
            machine->AddState(states[current], true);
        }
        // Drops the "enter ... from none" line that making a state current has just written, so a
        // test sees only what it causes itself.
        journal.clear();
    }

    // Indexed by state value. Sharing the states with the machine lets a test mark or compare
    // them, and keeps them alive after the machine is gone.
    std::vector<std::shared_ptr<JournalState>> states;
};

// Serves as both source and target list, so the table test walks 8 x 8 = 64 pairs.
constexpr KDConferenceConnectionState kAll[] = {
    KDCCS_Invalid,   KDCCS_InitializationPending, KDCCS_Initializing, KDCCS_AcceptPending,
    KDCCS_Accepting, KDCCS_Connecting,            KDCCS_Active,       KDCCS_Finished,
};

// The targets each state may move to; a machine without a current state
// counts as Invalid.
bool Allowed(KDConferenceConnectionState from, KDConferenceConnectionState to) {
    // Written out apart from the machine's own table, so that a change to either one shows up as a
    // mismatch. Invalid and Finished lead nowhere, and nothing leads to InitializationPending,
    // AcceptPending or Connecting, so a machine gets into those by AddState.
    const std::vector<std::pair<KDConferenceConnectionState, KDConferenceConnectionState>> allowed =
        {
            {KDCCS_InitializationPending, KDCCS_Initializing},
            {KDCCS_InitializationPending, KDCCS_Finished},
            {KDCCS_Initializing, KDCCS_Active},
            {KDCCS_Initializing, KDCCS_Finished},
            {KDCCS_AcceptPending, KDCCS_Accepting},
            {KDCCS_AcceptPending, KDCCS_Finished},
            {KDCCS_Accepting, KDCCS_Active},
            {KDCCS_Accepting, KDCCS_Finished},
            {KDCCS_Connecting, KDCCS_Active},
            {KDCCS_Connecting, KDCCS_Finished},
            {KDCCS_Active, KDCCS_Finished},
        };
    for (const auto& [f, t] : allowed) {
        if (f == from && t == to) {
            return true;
        }
    }
    return false;
}

// Each pair is checked three ways: in the static table, through CheckIsTransitionAllowed, and by a
// real TransitionTo. Eleven pairs must move the machine and the other 53 must leave it as it was,
// with nothing journalled.
TEST_F(StateMachineTest, TransitionsFollowTheTable) {
    for (KDConferenceConnectionState from : kAll) {
        for (KDConferenceConnectionState to : kAll) {
            const std::string name = StateName(from) + " -> " + StateName(to);
            const bool allowed = Allowed(from, to);
            EXPECT_EQ(StateMachine::g_transitionAllowed[from][to], allowed) << name;
            On([&] {
                // BuildAll appends, so without this the indices would still find the states of the
                // first round, which belong to a machine that has been replaced.
                states.clear();
                BuildAll(from);
                EXPECT_EQ(machine->CheckIsTransitionAllowed(from, to), allowed) << name;
                machine->TransitionTo(to);
                EXPECT_EQ(machine->GetCurrentStateValue(), allowed ? to : from) << name;
                // The context must follow the machine. From Invalid there is no current state and
                // no allowed target, so it holds null; otherwise it holds the very object reached,
                // or the one stayed in.
                EXPECT_EQ(context->GetCurrentState(),
                          from == KDCCS_Invalid && !allowed
                              ? nullptr
                              : states[allowed ? to : from].get())
                    << name;
            });
            // The old state is left before the new one is entered. Initializing to Active, for
            // example, gives "exit KDCCS_Initializing to KDCCS_Active" and then "enter
            // KDCCS_Active from KDCCS_Initializing".
            const Journal moved = {"exit " + StateName(from) + " to " + StateName(to),
                                   "enter " + StateName(to) + " from " + StateName(from)};
            EXPECT_EQ(journal, allowed ? moved : Journal{}) << name;
        }
    }
}

TEST_F(StateMachineTest, ValuesOutsideTheTableAreRefused) {
    // The values run from 0 to 7, so 8 and -1 are the nearest ones outside on either side.
    const auto beyond = static_cast<KDConferenceConnectionState>(8);
    const auto negative = static_cast<KDConferenceConnectionState>(-1);
    On([&] {
        BuildAll(KDCCS_Active);
        // One value is out of range as the target and the other as the source, so both indices
        // have to be checked before the table is read.
        EXPECT_FALSE(machine->CheckIsTransitionAllowed(KDCCS_Active, beyond));
        EXPECT_FALSE(machine->CheckIsTransitionAllowed(negative, KDCCS_Finished));
        machine->TransitionTo(beyond);
        EXPECT_EQ(machine->GetCurrentStateValue(), KDCCS_Active);
    });
}

TEST_F(StateMachineTest, DelayedTransitionsRunFromTheLoopToTheLastTarget) {
    struct Case {
        KDConferenceConnectionState from;
        std::vector<KDConferenceConnectionState> requests;
        KDConferenceConnectionState result;
        Journal journal;
    };
    // In the first case the second request replaces the target before any task has run. The first
    // task then goes straight from AcceptPending to Finished, and Accepting is never entered. The
    // last two cases ask for moves the table refuses, so the state stays and the journal is empty.
    const Case cases[] = {
        // The second task finds the machine already Finished and is refused.
        {KDCCS_AcceptPending,
         {KDCCS_Accepting, KDCCS_Finished},
         KDCCS_Finished,
         {"exit KDCCS_AcceptPending to KDCCS_Finished",
          "enter KDCCS_Finished from KDCCS_AcceptPending"}},
        {KDCCS_InitializationPending,
         {KDCCS_Initializing},
         KDCCS_Initializing,
         {"exit KDCCS_InitializationPending to KDCCS_Initializing",
          "enter KDCCS_Initializing from KDCCS_InitializationPending"}},
        {KDCCS_Active, {KDCCS_Initializing}, KDCCS_Active, {}},
        {KDCCS_AcceptPending, {KDCCS_Invalid}, KDCCS_AcceptPending, {}},
    };
    for (const Case& c : cases) {
        // Two cases start in AcceptPending; the number of requests, 2 or 1, tells their messages
        // apart.
        const std::string name = StateName(c.from) + " " + std::to_string(c.requests.size());
        On([&] {
            states.clear();
            BuildAll(c.from);
            for (KDConferenceConnectionState target : c.requests) {
                machine->DelayTransitionTo(target);
            }
            // Nothing within the calling stack.
            EXPECT_EQ(machine->GetCurrentStateValue(), c.from) << name;
            EXPECT_TRUE(journal.empty()) << name;
        });
        // Lets the deferred tasks run; the result can be read only after this.
        Settle();
        EXPECT_EQ(Current(), c.result) << name;
        EXPECT_EQ(journal, c.journal) << name;
    }
}

// AcceptPending to Finished is an allowed move, so an empty journal shows that the pending task
// noticed the machine was gone, not that the table refused it.
TEST_F(StateMachineTest, ADelayedTransitionOfAMachineThatWentDoesNothing) {
    On([&] {
        BuildAll(KDCCS_AcceptPending);
        machine->DelayTransitionTo(KDCCS_Finished);
        // Destroyed in the same call that made the request, so the task is still waiting when the
        // machine goes.
        machine.reset();
    });
    Settle();
    EXPECT_EQ(journal, Journal{});
}

TEST_F(StateMachineTest, AddStateMakesCurrentWithoutLeavingThePreviousOne) {
    On([&] {
        machine = std::make_unique<TestMachine>(context);
        auto first = std::make_shared<JournalState>(machine.get(), KDCCS_InitializationPending,
                                                    context, journal);
        auto second =
            std::make_shared<JournalState>(machine.get(), KDCCS_AcceptPending, context, journal);
        machine->AddState(first, true);
        // Replaces the current state without a transition: the first state gets no Exit, and the
        // second is entered with a null previous state, hence "from none" twice.
        machine->AddState(second, true);
        EXPECT_EQ(machine->GetState(), second);
    });
    EXPECT_EQ(journal, (Journal{"enter KDCCS_InitializationPending from none",
                                "enter KDCCS_AcceptPending from none"}));
}

TEST_F(StateMachineTest, OnIdleReleasesOnlyTheReleasedStatesAndReleaseForgetsAll) {
    On([&] {
        BuildAll(KDCCS_Active);
        // Initializing and Finished are marked out of eight states, and Active, the current one,
        // is not.
        states[KDCCS_Initializing]->MarkReleased();
        states[KDCCS_Finished]->MarkReleased();
        machine->OnIdle();
    });
    // Insertion order: the current state was added last.
    EXPECT_EQ(journal, (Journal{"release KDCCS_Initializing", "release KDCCS_Finished"}));
    journal.clear();
    On([&] {
        // Release calls every state and forgets them, yet the current value still reads Active.
        // The move to Finished is allowed by the table but finds no state to enter, so nothing
        // changes.
        machine->Release();
        EXPECT_EQ(machine->GetCurrentStateValue(), KDCCS_Active);
        machine->TransitionTo(KDCCS_Finished);
        EXPECT_EQ(machine->GetCurrentStateValue(), KDCCS_Active);
    });
    // All eight are released, including the two that OnIdle had already released. A fatal check,
    // because back() must not be called on an empty journal.
    ASSERT_EQ(journal.size(), 8u);
    EXPECT_EQ(journal.back(), "release KDCCS_Active");
}

TEST_F(StateMachineTest, TheMachineTracesItsRequestsAndTransitions) {
    zor::log::Category& category = zor::log::Category::GetInstance("conference.statemachine");
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
    // Taken before the pointer is moved into the category, which owns the recorder from then on.
    // It is valid until the appenders are removed.
    zor::log::test::RecordingAppender& log = *recorder;
    category.AddAppender(std::move(recorder));
    category.SetPriority(zor::log::Priority::Trace);
    On([&] {
        machine = std::make_unique<TestMachine>(context);
        machine->AddState(std::make_shared<JournalState>(machine.get(), KDCCS_Finished, context,
                                                         journal),
                          false);
        machine->AddState(std::make_shared<JournalState>(machine.get(), KDCCS_AcceptPending,
                                                         context, journal),
                          true);
        // The table has no move from AcceptPending to Active, so only the request is traced. The
        // next one, to Finished, also traces "Transition allowed".
        machine->TransitionTo(KDCCS_Active);
        machine->TransitionTo(KDCCS_Finished);
        // Releasing first empties the machine, which is why its destructor reports 0 items.
        machine->Release();
        machine.reset();
    });
    // Copied out before the appenders are removed, since that ends the recorder's life.
    const std::vector<std::string> lines = log.Messages();
    category.remove_all_appenders();
    // The category is shared by the whole process, so its priority is put back for the tests that
    // follow.
    category.SetPriority(zor::log::Priority::NotSet);
    EXPECT_EQ(lines, (std::vector<std::string>{
                                  "StateMachine",
                                  "Added State = KDCCS_Finished. Make Current = 0",
                                  "Added State = KDCCS_AcceptPending. Make Current = 1",
                                  "TransitionTo(KDCCS_Active)",
                                  "TransitionTo(KDCCS_Finished)",
                                  "Transition allowed",
                                  "Trying to release state machine. Total states Count = 2",
                                  "~StateMachine. Total items = 0 ",
                              }));
}

// The call's audio graph signals on the thread that feeds it (here the test
// thread, as a media thread would); the machine relays on its own loop.
TEST_F(StateMachineTest, ActiveSpeakerChangesReachARelayingContextOnTheLoop) {
    struct Case {
        bool relays;
        Journal journal;
    };
    // Each line gives the new speaker and then the previous one, which starts as 0: 77 after 0,
    // then 78 after 77.
    const Case cases[] = {
        {true, {"speaker 77 0", "speaker 78 77"}},
        {false, {}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<FilterGraphs::AudioChannel> channel;
        On([&] {
            FreshContext();
            channel = std::make_shared<FilterGraphs::AudioChannel>(new FilterGraphs::UdpRtpGraph(
                "udp.audio", zor::medialib::MEDIA_STREAM_AUDIO, 0));
            auto holder = std::make_shared<FilterGraphs::MediaChannelHolder>();
            ASSERT_TRUE(holder->AddMediaChannel(channel));
            call->SetMediaChannelHolder(holder);
            context->SetCall(call);
            context->relaysSpeaker = c.relays;
            machine = std::make_unique<TestMachine>(context);
            machine->StateMachine::Events::AddHandler(&events);
            // Drops whatever the setup journalled, so that only speaker changes are compared.
            journal.clear();
        });
        // Pushes a one-byte frame into the channel's receive pin on the calling thread. Each call
        // passes a new counter along with the new speaker. The block and its byte live on the
        // stack, for this call only.
        auto feed = [&](std::uint8_t counter, std::uint64_t csrc) {
            std::uint8_t byte = 0;
            mem_block block;
            block.data = &byte;
            block.length = 1;
            block.active_speaker = counter;
            block.csrcs = csrc;
            static_cast<zor::medialib::PutBufferPin*>(
                channel->GetCodecGraph().GetReceiveInput().get_pin(IN_PIN_NAME))
                ->OnFrame(&block);
        };
        feed(5, 77);
        feed(6, 78);
        Settle();
        EXPECT_EQ(journal, c.journal) << c.relays;
        // Nothing reaches a machine that went.
        On([&] { machine.reset(); });
        // The channel outlives the machine, so the graph still signals. The journal must not gain
        // a line for 79.
        feed(7, 79);
        Settle();
        EXPECT_EQ(journal, c.journal) << c.relays;
        On([&] {
            call->SetMediaChannelHolder(nullptr);
            // Lets go of the test's own reference inside the call rather than at the end of the
            // scope on the test thread.
            channel.reset();
        });
    }
}

// The test thread only posts to the dispatcher and waits, as the facade does.
TEST_F(StateMachineTest, DrivenFromAnotherThreadThroughTheDispatcher) {
    On([&] { BuildAll(KDCCS_AcceptPending); });
    std::thread driver([&] {
        dispatcher->SyncCall([&] { machine->DelayTransitionTo(KDCCS_Accepting); });
        // Gives the loop a turn between the two requests. Accepting must be reached before Active
        // is asked for: a new target replaces a pending one, and AcceptPending to Active is
        // refused.
        dispatcher->SyncCall([] {});
        dispatcher->SyncCall([&] { machine->DelayTransitionTo(KDCCS_Active); });
    });
    // Both requests have been made once the driver has ended, so Settle has the last of them to
    // wait for.
    driver.join();
    Settle();
    EXPECT_EQ(Current(), KDCCS_Active);
    EXPECT_EQ(journal, (Journal{"exit KDCCS_AcceptPending to KDCCS_Accepting",
                                "enter KDCCS_Accepting from KDCCS_AcceptPending",
                                "exit KDCCS_Accepting to KDCCS_Active",
                                "enter KDCCS_Active from KDCCS_Accepting"}));
}

class StateContextTest : public FsmFixture {};

TEST_F(StateContextTest, HangupEndsTheCallAsItsStateAllows) {
    struct Case {
        const char* name;
        zor::sip::KDCallState state;
        std::string uriForCall;
        bool ignoreFailures;
        bool failed;
        int hangups;
    };
    // Invalid and finished calls are left alone. An idle call is hung up only when there is no URI
    // to place it to. Other calls are hung up unless a failure came and failures are ignored;
    // either flag alone does not prevent it.
    const Case cases[] = {
        {"invalid", zor::sip::INVALID, "", false, false, 0},
        {"finished", zor::sip::FINISHED, "", false, false, 0},
        {"idle, nowhere to place it", zor::sip::IDLE, "", false, false, 1},
        {"idle, to be placed", zor::sip::IDLE, "sip:conf@192.0.2.20", false, false, 0},
        {"established", zor::sip::ESTABLISHED, "", false, false, 1},
        {"established, failures ignored", zor::sip::ESTABLISHED, "", true, false, 1},
        {"established, failed", zor::sip::ESTABLISHED, "", false, true, 1},
        {"established, failure ignored", zor::sip::ESTABLISHED, "", true, true, 0},
        {"ringing, failure ignored", zor::sip::RECV_RINGING, "", true, true, 0},
    };
    for (const Case& c : cases) {
        On([&] {
            auto ended = std::make_shared<RecordingCall>(*endpoint, std::string("hangup-") + c.name,
                                                         zor::sip::SIP_STANDARD);
            ended->internalSetState(c.state);
            context->SetCall(ended);
            // One context serves all the cases, so the URI and both flags are set anew in each.
            context->uriForCall = c.uriForCall;
            context->SetIgnoreFailureResponses(c.ignoreFailures);
            context->SetFailureResponse(c.failed);
            context->Hangup();
            EXPECT_EQ(ended->hangups, c.hangups) << c.name;
            EXPECT_TRUE(ended->refusals.empty()) << c.name;
            // The context lets go of the call in every case, even when it did not hang up. The
            // counts stay readable because `ended` holds the call too.
            EXPECT_EQ(context->GetCall(), nullptr) << c.name;
        });
    }
}

TEST_F(StateContextTest, RejectRefusesTheCallWith603) {
    On([&] {
        // There is no call yet, so this must do nothing; the single 603 below comes from the
        // second Reject.
        context->Reject();
        call->internalSetState(zor::sip::RECV_RINGING);
        context->SetCall(call);
        context->Reject();
        // 603 is SIP's Decline. The call is refused and not hung up as well.
        EXPECT_EQ(call->refusals, std::vector<int>{603});
        EXPECT_EQ(call->hangups, 0);
        EXPECT_EQ(context->GetCall(), nullptr);
        // The call was dropped by the Reject before, so it is not refused twice.
        context->Reject();
        EXPECT_EQ(call->refusals.size(), 1u);
    });
}

TEST_F(StateContextTest, HandlersGoToTheEndpointAndTheCallWhileThereAreSome) {
    EndpointEventHandlerDefaultImpl endpointHandler;
    EndpointCallEventHandlerDefaultImpl callHandler;
    On([&] {
        ::events::GenericEventsSource& endpointEvents = endpoint->GetEventsSource();
        ::events::GenericEventsSource& callEvents = call->GetEventsSource();
        context->AddEndpointEventHandler(&endpointHandler);
        EXPECT_TRUE(endpointEvents.HasHandler(&endpointHandler));
        // Handlers are registered by raw pointer and these live on the stack, so each one is
        // removed again before the test ends.
        context->RemoveEndpointEventHandler(&endpointHandler);
        EXPECT_FALSE(endpointEvents.HasHandler(&endpointHandler));

        // Without a call nothing is registered anywhere.
        context->AddCallEventHandler(&callHandler);
        EXPECT_FALSE(callEvents.HasHandler(&callHandler));
        context->SetCall(call);
        context->AddCallEventHandler(&callHandler);
        EXPECT_TRUE(callEvents.HasHandler(&callHandler));
        context->RemoveCallEventHandler(&callHandler);
        EXPECT_FALSE(callEvents.HasHandler(&callHandler));

        // A context without an endpoint accepts the handler quietly and registers it nowhere.
        TestContext detached(nullptr);
        detached.AddEndpointEventHandler(&endpointHandler);
        EXPECT_FALSE(endpointEvents.HasHandler(&endpointHandler));
    });
}

TEST_F(StateContextTest, TheFirstInformationIsAdoptedAndLaterOnesMerged) {
    On([&] {
        auto first = std::make_shared<ConferenceInfo>();
        // With no information held yet, the context keeps this very object and not a copy.
        context->SetConfInfoUsers(first);
        EXPECT_EQ(context->GetConfInfo(), first);

        auto later = std::make_shared<ConferenceInfo>();
        later->SetIsMuteAll(true, {"a"});
        later->SetActiveSpeaker("7", "3");
        // The held object stays the same one and takes over the later values: mute-all true
        // becomes state 1 with the list {"a"}, and speaker "7" comes with "3" as the previous one.
        // Whoever holds `first` sees the update.
        context->SetConfInfoUsers(later);
        EXPECT_EQ(context->GetConfInfo(), first);
        EXPECT_EQ(first->muteAllState, 1);
        EXPECT_EQ(first->muteAllList, std::vector<std::string>{"a"});
        EXPECT_EQ(first->activeSpeakerId, "7");
        EXPECT_EQ(first->previousActiveSpeakerId, "3");
    });
}

}  // namespace
}  // namespace conference::fsm::test
