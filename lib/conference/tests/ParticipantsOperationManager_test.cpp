// The add-operation manager: the busy-target test, the two setup phases,
// the Active rule of queueing and the transferred calls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "ParticipantFakes.h"

namespace conference::test {
namespace {

using fsm::AsyncOperationState;
using fsm::test::FsmFixture;

// Fixture for the add-operation manager with a context whose current state the tests switch by
// hand. In the Initializing state new operations are only queued, and BeginQueued and
// ExecuteAllBegan then take them through setup; with the Active state set, Add begins them itself.
// Operations are moved to their end with Finish, and the manager's list and queries are checked
// against that.
class AddManagerTest : public FsmFixture {
protected:
    AddManagerTest() {
        On([this] {
            BuildMachine();
            // Both states take the machine, so it has to be built first. The context starts in
            // Initializing, which is why operations added by most tests stay in Created.
            initializingState =
                std::make_shared<FixedState>(machine.get(), KDCCS_Initializing, context);
            activeState = std::make_shared<FixedState>(machine.get(), KDCCS_Active, context);
            context->SetCurrentState(initializingState.get());
            manager = std::make_unique<RecordingAddManager>(calls);
        });
    }
    ~AddManagerTest() override {
        On([this] {
            // The manager goes first, since it cancels its unfinished operations on the way out
            // and those still belong to the context. The context holds the current state as a
            // plain pointer, so that is cleared before the state objects are released.
            manager.reset();
            context->SetCurrentState(nullptr);
            initializingState.reset();
            activeState.reset();
        });
    }
    std::shared_ptr<RecordingOperation> Add(const std::string& target,
                                            std::shared_ptr<EndpointCall> transferred = nullptr,
                                            bool executeNow = false) {
        return manager->Add(context, target, transferred, executeNow);
    }
    static void Finish(const std::shared_ptr<RecordingOperation>& operation, bool succeeded) {
        if (succeeded) {
            // Success and cancelling are the two ends used here; a cancelled operation counts as
            // Failed.
            operation->OnSucceeded();
        } else {
            operation->Cancel();
        }
    }

    // Given to each manager a test makes, and declared before the manager so that it outlives it.
    Journal calls;
    std::shared_ptr<FixedState> initializingState;
    std::shared_ptr<FixedState> activeState;
    std::unique_ptr<RecordingAddManager> manager;
};

TEST_F(AddManagerTest, OnlyUnfinishedOperationsKeepATargetBusy) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> queue;  // target, 0 open / 1 succeeded / 2 failed
        bool busyA;
        bool busyB;
    };
    // The position in the queue must not matter. With A finished and B open, A is free and B busy
    // in either order, and a finished A in front of an open A must not hide the open one.
    const Case cases[] = {
        {"empty queue", {}, false, false},
        {"finished A before open B", {{"A", 1}, {"B", 0}}, false, true},
        {"open B before finished A", {{"B", 0}, {"A", 2}}, false, true},
        {"open A after finished A", {{"A", 1}, {"A", 0}}, true, false},
        {"all finished", {{"A", 2}, {"B", 1}}, false, false},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh manager for each row, so that operations left open by the row before cannot
            // keep a target busy.
            manager = std::make_unique<RecordingAddManager>(calls);
            for (const auto& [target, end] : c.queue) {
                auto operation = Add(target);
                // A target can be added again once its earlier operation has finished, as in the
                // row that queues A twice.
                ASSERT_NE(operation, nullptr);
                if (end != 0) {
                    Finish(operation, end == 1);
                }
            }
            EXPECT_EQ(manager->HasIncompleteAsyncOperationForTarget("A"), c.busyA);
            EXPECT_EQ(manager->HasIncompleteAsyncOperationForTarget("B"), c.busyB);
            // None of these adds carried a call, so there is nothing to list however the
            // operations ended.
            EXPECT_TRUE(manager->GetTransferredCalls().empty());
        }
    });
}

TEST_F(AddManagerTest, SetupQueuesUnbegunThenBeginsAndExecutesInPhases) {
    On([this] {
        auto plain = Add("A");
        auto waiting = Add("B");
        // Marks the operation so that ExecuteAllBegan passes it over until the conference is
        // Active. Being begun is not affected by the mark.
        waiting->SetWaitsForActive(true);
        EXPECT_EQ(plain->GetState(), AsyncOperationState::Created);

        manager->BeginQueued();
        // The second call finds both operations already begun and must leave them so.
        manager->BeginQueued();
        EXPECT_EQ(plain->GetState(), AsyncOperationState::Began);
        EXPECT_EQ(waiting->GetState(), AsyncOperationState::Began);

        manager->ExecuteAllBegan();
        // Only the unmarked operation runs. The marked one stays in Began, ready for a later call,
        // and is not failed or dropped.
        EXPECT_EQ(plain->executed, 1);
        EXPECT_EQ(waiting->executed, 0);
        EXPECT_EQ(waiting->GetState(), AsyncOperationState::Began);

        // Executing ones are left alone by both phases.
        manager->BeginQueued();
        manager->ExecuteAllBegan();
        EXPECT_EQ(plain->executed, 1);
        EXPECT_EQ(plain->GetState(), AsyncOperationState::Executing);

        // With the Active state set, the same call now picks up the operation it had passed over.
        context->SetCurrentState(activeState.get());
        manager->ExecuteAllBegan();
        EXPECT_EQ(waiting->executed, 1);
    });
    Settle();
}

TEST_F(AddManagerTest, ActiveConferenceRunsTheOperationAtOnceOrFromTheLoop) {
    On([this] {
        // In the Active state Add begins the operation without BeginQueued. The flag decides the
        // rest: true executes it before Add returns, false leaves it in Began for the loop.
        context->SetCurrentState(activeState.get());
        auto now = Add("A", nullptr, true);
        EXPECT_EQ(now->executed, 1);
        auto later = Add("B", nullptr, false);
        EXPECT_EQ(later->GetState(), AsyncOperationState::Began);
        EXPECT_EQ(later->executed, 0);
    });
    // The deferred execution cannot run while the block above occupies the dispatcher, so the test
    // lets the loop work before it looks at the state.
    Settle();
    On([this] {
        EXPECT_EQ(manager->GetOperations().back()->GetState(), AsyncOperationState::Executing);
    });
}

TEST_F(AddManagerTest, QueueingSweepsFinishedOperations) {
    On([this] {
        auto done = Add("A");
        auto open = Add("B");
        Finish(done, true);
        // The add itself sweeps: A has finished and is dropped, while B is open and keeps its
        // place before the new C.
        auto next = Add("C");
        EXPECT_EQ(manager->GetOperations(), (RecordingAddManager::Operations{open, next}));
        Finish(open, false);
        context->SetCurrentState(activeState.get());
        // The same sweep happens on an add in the Active state: B was cancelled, so C and D
        // remain.
        auto active = Add("D", nullptr, true);
        EXPECT_EQ(manager->GetOperations(), (RecordingAddManager::Operations{next, active}));
    });
}

TEST_F(AddManagerTest, TransferredCallsLeaveOutFinishedAndOtherOperations) {
    On([this] {
        auto first = std::make_shared<fsm::test::RecordingCall>(*endpoint, "first@192.0.2.10",
                                                                zor::sip::SIP_STANDARD);
        auto second = std::make_shared<fsm::test::RecordingCall>(*endpoint, "second@192.0.2.10",
                                                                 zor::sip::SIP_STANDARD);
        auto third = std::make_shared<fsm::test::RecordingCall>(*endpoint, "third@192.0.2.10",
                                                                zor::sip::SIP_STANDARD);
        // Four adds cover the cases: a call whose operation succeeded, an add without a call, a
        // call still under way and a call whose operation failed. Only the one under way is left
        // in the result.
        auto succeeded = Add("A", first);
        Add("B");
        Add("C", second);
        auto failed = Add("D", third);
        Finish(succeeded, true);
        Finish(failed, false);
        EXPECT_EQ(manager->GetTransferredCalls(),
                  (std::vector<std::shared_ptr<EndpointCall>>{second}));
    });
}

TEST_F(AddManagerTest, GoingManagerCancelsItsUnfinishedOperations) {
    On([this] {
        auto done = Add("A");
        // Keeping a shared pointer to the open operation lets its state be read after the manager
        // is gone.
        auto open = Add("B");
        Finish(done, true);
        manager.reset();
        EXPECT_EQ(open->GetState(), AsyncOperationState::Failed);
    });
}

}  // namespace
}  // namespace conference::test
