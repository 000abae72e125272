// The Lync participant and conference-control operation factories and
// managers: which request makes which Lync operation and which the flavour
// refuses, how a started operation is begun and executed, the sweep of the
// queue, what the conference hears, and what a manager's destruction
// leaves. Everything runs on one dispatcher thread; the test thread posts
// to it and waits.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LyncManagerFakes.h"
#include "SimulatedClock.h"
#include "conference/Participant.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/ConferenceControlOperations.h"
#include "conference/lync/ParticipantOperations.h"
#include "conference/lync/User.h"
#include "zor/net/IOChannelDispatcher.h"

namespace conference::test {
namespace {

using fsm::AsyncOperationState;
using Journal = std::vector<std::string>;
using OperationPtr = std::shared_ptr<fsm::AsyncOperation>;
using Context = std::shared_ptr<fsm::StateContextBase>;

// The managers, the context and the conference are made, used and destroyed on the dispatcher
// thread. A test works in turns: On() runs a block there and waits for it, Settle() lets posted
// executions run, and a further On() looks at the outcome. What one On() block does is a single
// turn, so operations posted in it cannot execute before it ends, and many checks here depend on
// that.
class LyncManagersTest : public ::testing::Test {
protected:
    // Blocks the test thread until the block has run and passes its result back, so a block may
    // capture locals of the test by reference.
    template <class F>
    auto On(F&& f) {
        return dispatcher->SyncCall(std::forward<F>(f));
    }
    // The empty call queues behind whatever was posted before it, so once it returns those
    // executions have had their turn.
    void Settle() {
        dispatcher->SyncCall([] {});
    }

    // The dispatcher is made by its member initializer and therefore exists before this body runs,
    // which lets the rest be built on its thread.
    LyncManagersTest() {
        On([this] {
            service = std::make_shared<LyncOperationsService>();
            conference = std::make_shared<HearingLyncConference>(service, heard);
            // No user session: every executed operation ends failed at once
            // and says so, which shows when it ran.
            context = std::make_shared<fsm::lync::ConferenceStateContext>(nullptr);
            context->SetConference(conference.get());
            // Has no conference of its own. What the tests hear about bob comes through the
            // context's conference, as the operation run without one shows.
            participant = std::make_shared<Participant>(
                std::shared_ptr<Conference>(), "sip:bob@example.com", "", false, false, false);
            participant->SetIdentity(std::make_shared<lync::UserIdentity>("sip:bob@example.com"));
            participantManager = std::make_unique<participant::lync::OperationManager>();
            controlManager = std::make_unique<lync::ConferenceControlOperationManager>();
        });
    }
    // Without this the members would be destroyed on the test thread. The managers go first,
    // because their end cancels operations that still refer to the context and the participant.
    // Resetting a manager that a test has already destroyed does nothing.
    ~LyncManagersTest() override {
        On([this] {
            participantManager.reset();
            controlManager.reset();
            participant.reset();
            context.reset();
            conference.reset();
            service.reset();
        });
    }

public:
    // Adds up both queues, so an operation that landed in the wrong manager would still be
    // counted. Call it on the dispatcher thread, where the queues change.
    std::size_t Listed() const {
        return participantManager->GetOperations().size() + controlManager->GetOperations().size();
    }

    // Declared ahead of the dispatcher, so it is in place before the dispatcher is created and is
    // destroyed only after it.
    zor::base::test::SimulatedClock clock;
    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::Create("conference", zor::base::Thread::Normal);
    // The conference writes its entries here, so it is declared earlier and outlives it.
    Journal heard;
    std::shared_ptr<LyncOperationsService> service;
    std::shared_ptr<HearingLyncConference> conference;
    std::shared_ptr<fsm::lync::ConferenceStateContext> context;
    std::shared_ptr<Participant> participant;
    std::unique_ptr<participant::lync::OperationManager> participantManager;
    std::unique_ptr<lync::ConferenceControlOperationManager> controlManager;
};

using Start = std::function<OperationPtr(LyncManagersTest&, const Context&)>;

// A null operation gives false, since dynamic_cast of a null pointer is null. As a plain function
// template its instances fit the function pointer in Request.
template <class T>
bool Is(const OperationPtr& operation) {
    return dynamic_cast<T*>(operation.get()) != nullptr;
}

// One row of the table: start makes the call on the fixture's manager, and made recognises the
// type of the result. A null made doubles as the expectation that the call returns nothing.
struct Request {
    const char* name;
    Start start;
    bool (*made)(const OperationPtr&);  // null: the flavour does not offer it
};

std::vector<Request> Requests() {
    namespace pl = participant::lync;
    namespace cl = control::lync;
    // Captured by value in the refresh row, so the vector stays alive after this function has
    // returned.
    auto layouts = std::make_shared<std::vector<std::string>>();
    // Wraps a call on the participant manager into the common Start shape. The inner lambda keeps
    // its own copy of the call, because the rows are used after this function has ended. The hold
    // row, for example, becomes call(*t.participantManager, c, t.participant).
    const auto p = [](auto call) {
        return [call](LyncManagersTest& t, const Context& c) {
            return call(*t.participantManager, c, t.participant);
        };
    };
    // The same for the control manager, whose calls concern the whole conference and take no
    // participant.
    const auto k = [](auto call) {
        return [call](LyncManagersTest& t, const Context& c) { return call(*t.controlManager, c); };
    };
    // Lock and unlock make the same type, and so do mute all and unmute all. This table therefore
    // cannot tell the two of a pair apart; the test of their values does that.
    return {
        {"hold", p([](auto& m, auto& c, auto& x) { return m.StartHoldAsync(c, x, false); }),
         &Is<pl::HoldParticipantAsync>},
        {"resume", p([](auto& m, auto& c, auto& x) { return m.StartResumeAsync(c, x, false); }),
         &Is<pl::ResumeParticipantAsync>},
        {"hang-up", p([](auto& m, auto& c, auto& x) { return m.StartHangupAsync(c, x, false); }),
         &Is<pl::HangupParticipantAsync>},
        {"mute", p([](auto& m, auto& c, auto& x) { return m.StartMuteAsync(c, x, false); }),
         &Is<pl::MuteParticipantAsync>},
        {"unmute", p([](auto& m, auto& c, auto& x) { return m.StartUnmuteAsync(c, x, false); }),
         &Is<pl::UnmuteParticipantAsync>},
        {"hide self video",
         p([](auto& m, auto& c, auto& x) { return m.StartHideSelfVideoAsync(c, x, false); }),
         nullptr},
        {"show self video",
         p([](auto& m, auto& c, auto& x) { return m.StartShowSelfVideoAsync(c, x, false); }),
         nullptr},
        {"broadcast start",
         p([](auto& m, auto& c, auto& x) { return m.StartVideoBroadcastStartAsync(c, x, false); }),
         nullptr},
        {"broadcast stop",
         p([](auto& m, auto& c, auto& x) { return m.StartVideoBroadcastStopAsync(c, x, false); }),
         nullptr},
        {"modify layout", p([](auto& m, auto& c, auto& x) {
             return m.StartModifyVideoLayoutAsync(c, x, "2x2", false);
         }),
         nullptr},
        {"modify pane", p([](auto& m, auto& c, auto& x) {
             return m.StartModifyVideoLayoutPaneAsync(c, x, 3, "2x2", false);
         }),
         nullptr},
        {"mute notice", p([](auto& m, auto& c, auto& x) {
             return m.StartMuteNotificationAsync(c, x, true, std::nullopt, false);
         }),
         nullptr},
        {"recording notice", p([](auto& m, auto& c, auto& x) {
             return m.StartLocalRecordingNotificationAsync(c, x, true, false);
         }),
         nullptr},
        {"tagging", p([](auto& m, auto& c, auto& x) {
             return m.StartParticipantTaggingAsync(c, x, true, false);
         }),
         nullptr},
        {"highlighting", p([](auto& m, auto& c, auto& x) {
             return m.StartSpeakerHighlightingAsync(c, x, true, false);
         }),
         nullptr},
        {"click", p([](auto& m, auto& c, auto& x) {
             return m.StartClickAsync(c, x, 1, 2, 640, 480, false);
         }),
         nullptr},
        {"language", p([](auto& m, auto& c, auto& x) {
             return m.start_set_language_async(c, x, "en", std::nullopt, "de", false);
         }),
         nullptr},
        {"lock", k([](auto& m, auto& c) { return m.StartConferenceLockAsync(c, false); }),
         &Is<cl::ModifyConferenceLockAsync>},
        {"unlock", k([](auto& m, auto& c) { return m.StartConferenceUnlockAsync(c, false); }),
         &Is<cl::ModifyConferenceLockAsync>},
        {"mute all", k([](auto& m, auto& c) { return m.StartMuteAllAsync(c, false); }),
         &Is<cl::MuteAllAsync>},
        {"unmute all", k([](auto& m, auto& c) { return m.StartUnmuteAllAsync(c, false); }),
         &Is<cl::MuteAllAsync>},
        {"refresh layouts", k([layouts](auto& m, auto& c) {
             return m.StartRefreshVideoLayoutsAsync(c, layouts, false);
         }),
         nullptr},
        {"auto layout mode",
         k([](auto& m, auto& c) { return m.StartSwitchToAutoVideoLayoutModeAsync(c, false); }),
         nullptr},
        {"custom layout mode",
         k([](auto& m, auto& c) { return m.StartSwitchToCustomVideoLayoutModeAsync(c, false); }),
         nullptr},
        {"set layout", k([](auto& m, auto& c) { return m.StartSetLayoutAsync(c, "<x/>", false); }),
         nullptr},
    };
}

TEST_F(LyncManagersTest, EachRequestMakesItsLyncOperationOrNothingWhenTheFlavourLacksIt) {
    // The whole table runs in one turn. Executions posted along the way have to wait, so no
    // operation ends, the sweep in the next start finds nothing to drop, and the queue grows by
    // exactly one for each operation made.
    On([this] {
        for (const Request& r : Requests()) {
            SCOPED_TRACE(r.name);
            struct Row {
                const char* name;
                Context context;
                bool made;
            };
            // The second row expects a refusal for the offered kinds too: without a context there
            // is nothing to run the operation on.
            const Row rows[] = {
                {"a Lync conference's context", context, r.made != nullptr},
                {"no context", nullptr, false},
            };
            for (const Row& row : rows) {
                SCOPED_TRACE(row.name);
                // Read anew for each row, because operations made earlier stay queued. Hold with a
                // context goes from 0 to 1, hold without one stays at 1, and resume then goes from
                // 1 to 2.
                const std::size_t listed = Listed();
                const OperationPtr operation = r.start(*this, row.context);
                EXPECT_EQ(operation != nullptr, row.made);
                if (operation) {
                    EXPECT_TRUE(r.made(operation));
                    // The rows pass false as the last argument, which leaves the operation begun
                    // but not executed when the start call returns.
                    EXPECT_EQ(operation->GetState(), AsyncOperationState::Began);
                }
                // A refusal queues nothing.
                EXPECT_EQ(Listed(), listed + (row.made ? 1 : 0));
            }
        }
    });
    // Lets the posted executions run while the managers, context and conference still exist,
    // before the destructor takes them down.
    Settle();
}

// The locks carry their value; the mute-alls theirs.
TEST_F(LyncManagersTest, LockAndMuteAllOperationsCarryTheirValue) {
    On([this] {
        lync::ConferenceControlOperationFactory factory;
        // Tries the lock first and then casts to a reference, so an operation of some third type
        // throws std::bad_cast instead of yielding a made-up value.
        const auto value = [](const OperationPtr& operation) {
            if (const auto* lock =
                    dynamic_cast<control::lync::ModifyConferenceLockAsync*>(operation.get())) {
                return lock->GetLock();
            }
            return dynamic_cast<control::lync::MuteAllAsync&>(*operation).GetMute();
        };
        EXPECT_TRUE(value(factory.NewInstanceOfConferenceLock(context)));
        EXPECT_FALSE(value(factory.NewInstanceOfConferenceUnlock(context)));
        EXPECT_TRUE(value(factory.NewInstanceOfMuteAll(context)));
        EXPECT_FALSE(value(factory.NewInstanceOfUnmuteAll(context)));
    });
}

// Conference-wide operations run inside the start call; a participant's on
// a later dispatcher turn. Either way the conference hears the end.
TEST_F(LyncManagersTest, ConferenceWideOperationsRunAtOnceAndParticipantOnesOnALaterTurn) {
    On([this] {
        // With true the operation is executed before the call returns. There is no session, so it
        // has already failed: the entry ends in 1, where a lock granted by the focus is heard as
        // "lock 1 0".
        const auto lock = controlManager->StartConferenceLockAsync(context, true);
        ASSERT_NE(lock, nullptr);
        EXPECT_TRUE(lock->IsFinished());
        EXPECT_EQ(heard, (Journal{"lock 1 1"}));

        // With false only the start happens in this turn, so the conference has still heard
        // nothing but the lock.
        const auto mute = participantManager->StartMuteAsync(context, participant, false);
        ASSERT_NE(mute, nullptr);
        EXPECT_EQ(mute->GetState(), AsyncOperationState::Began);
        EXPECT_EQ(heard.size(), 1u);
    });
    Settle();
    On([this] {
        // The failed mute is still at the front of the queue, since an operation's end does not
        // take it out; only a later start does.
        EXPECT_EQ(participantManager->GetOperations().front()->GetState(),
                  AsyncOperationState::Failed);
        EXPECT_EQ(heard, (Journal{"lock 1 1", "mute sip:bob@example.com 207 0"}));

        // Without a conference the operation is made and nobody hears it.
        context->SetConference(nullptr);
        // Made by the factory alone, so no manager begins or posts it, and the test has to call
        // Begin() and then Execute() itself.
        const auto unheard =
            participant::lync::OperationFactory().NewInstanceOfHangupAsync(context, participant);
        ASSERT_NE(unheard, nullptr);
        unheard->Begin();
        unheard->Execute();
        EXPECT_TRUE(unheard->IsFinished());
        EXPECT_EQ(heard.size(), 2u);
        context->SetConference(conference.get());
    });
}

TEST_F(LyncManagersTest, TheQueueKeepsStartOrderAndDropsEndedOperationsOnTheNextStart) {
    On([this] {
        // Both starts share a turn, so the hold has not ended when the mute's start sweeps the
        // queue, and both remain in the order they were started.
        const auto hold = participantManager->StartHoldAsync(context, participant, false);
        const auto mute = participantManager->StartMuteAsync(context, participant, false);
        EXPECT_EQ(participantManager->GetOperations(), (std::vector<OperationPtr>{hold, mute}));
    });
    Settle();
    On([this] {
        // Both ended on their turn and stay listed until the next start.
        EXPECT_EQ(participantManager->GetOperations().size(), 2u);
        // This start finds the hold and the mute ended, drops both and then adds its own
        // operation, which leaves the hang-up alone in the queue.
        const auto hangup = participantManager->StartHangupAsync(context, participant, false);
        EXPECT_EQ(participantManager->GetOperations(), (std::vector<OperationPtr>{hangup}));

        // Passing true ends the lock inside its own start, so the unlock's start already sweeps it
        // away. The unlock has ended as well but stays, because the sweep comes before the new
        // operation is listed.
        const auto lock = controlManager->StartConferenceLockAsync(context, true);
        const auto unlock = controlManager->StartConferenceUnlockAsync(context, true);
        EXPECT_EQ(controlManager->GetOperations(), (std::vector<OperationPtr>{unlock}));
    });
}

TEST_F(LyncManagersTest, AGoingManagerCancelsItsUnfinishedOperationsAndFinalStatesStay) {
    // Held out here so that the operations outlive their managers and can still be examined once
    // those are gone.
    OperationPtr done;
    OperationPtr posted;
    OperationPtr control;
    On([&] { done = participantManager->StartMuteAsync(context, participant, false); });
    Settle();
    On([&] {
        EXPECT_EQ(done->GetState(), AsyncOperationState::Failed);
        // These two are started without immediate execution and the managers are destroyed in the
        // same turn, so both are sure to be unfinished at that moment.
        posted = participantManager->StartHoldAsync(context, participant, false);
        control = controlManager->StartMuteAllAsync(context, false);
        // Drops the entry left by the first mute, so whatever the list holds at the end can only
        // come from the cancelled operations.
        heard.clear();

        participantManager.reset();
        controlManager.reset();
        EXPECT_EQ(posted->GetState(), AsyncOperationState::Failed);
        EXPECT_EQ(control->GetState(), AsyncOperationState::Failed);
        // A cancelled operation has also let go of its context, so holding on to the operation
        // does not keep the context alive.
        EXPECT_EQ(posted->GetContext(), nullptr);
        EXPECT_EQ(control->GetContext(), nullptr);
    });
    // Gives the executions posted before the managers went their turn, which is the point where a
    // late report would show up.
    Settle();
    // The posted executions found their operations ended: nothing ran and
    // the conference heard nothing.
    On([&] { EXPECT_TRUE(heard.empty()); });
}

// The test thread drives the managers only by posting to the dispatcher and
// waiting, as the application facade does.
TEST_F(LyncManagersTest, ManagersDrivenFromAnotherThreadThroughTheDispatcher) {
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) {
        On([this] {
            // The hold is posted to a later turn and the lock runs at once. The hold's turn is
            // queued before the next round's block, so it has ended by the time the next hold
            // starts and sweeps the queue.
            participantManager->StartHoldAsync(context, participant, false);
            controlManager->StartConferenceLockAsync(context, true);
        });
    }
    Settle();
    On([this] {
        // Each round ends one hold and one lock, so 200 rounds give 400 entries; a lost or doubled
        // report would change the number.
        EXPECT_EQ(heard.size(), 2u * kRounds);
        // Each start swept what had ended before it.
        EXPECT_EQ(controlManager->GetOperations().size(), 1u);
        // Only the hold of the last round is left, since no start came after it. Settle() has let
        // it run, which is why it must be finished below.
        EXPECT_EQ(participantManager->GetOperations().size(), 1u);
        for (const auto& operation : participantManager->GetOperations()) {
            EXPECT_TRUE(operation->IsFinished());
        }
    });
}

}  // namespace
}  // namespace conference::test
