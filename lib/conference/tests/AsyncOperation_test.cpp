// Asynchronous operations and their queue: the operation's states, where a
// final state stays final, deferred execution on the loop, and the
// manager's queueing, sweeping and cancelling on destruction.

#include "conference/fsm/AsyncOperation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "conference/fsm/AsyncOperationManager.h"

namespace conference::fsm::test {
namespace {

using S = AsyncOperationState;

// Counts its executions; answers at once when told to.
class CountingOperation : public AsyncOperation {
public:
    using AsyncOperation::AsyncOperation;
    void Execute() override {
        OnExecute();
        ++executions;
        if (answer) {
            answer(*this);
        }
    }
    int executions = 0;
    std::function<void(AsyncOperation&)> answer;
};

class Manager : public AsyncOperationManager<std::shared_ptr<AsyncOperation>> {
public:
    bool CanExecute() override { return canExecute; }
    bool canExecute = true;
};

class AsyncOperationTest : public FsmFixture {
protected:
    std::shared_ptr<CountingOperation> Make() {
        return std::make_shared<CountingOperation>(context);
    }
};

bool IsLowerHex16(const std::string& id) {
    return id.size() == 16 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(AsyncOperationTest, ANewOperationIsCreatedWithItsOwnIdentifier) {
    On([&] {
        auto first = Make();
        auto second = Make();
        EXPECT_EQ(first->GetState(), S::Created);
        EXPECT_TRUE(IsLowerHex16(first->GetOperationID())) << first->GetOperationID();
        EXPECT_TRUE(IsLowerHex16(second->GetOperationID())) << second->GetOperationID();
        EXPECT_NE(first->GetOperationID(), second->GetOperationID());
        EXPECT_EQ(first->GetContext(), context);
        EXPECT_TRUE(first->GetTarget().empty());
    });
}

TEST_F(AsyncOperationTest, FinalStatesStayFinal) {
    using Call = void (AsyncOperation::*)();
    struct Case {
        const char* name;
        std::vector<Call> calls;
        S state;
        bool keepsContext;
    };
    const Case cases[] = {
        {"begun", {&AsyncOperation::Begin}, S::Began, true},
        {"executing", {&AsyncOperation::Begin, &AsyncOperation::OnExecute}, S::Executing, true},
        {"executed without beginning", {&AsyncOperation::OnExecute}, S::Executing, true},
        {"succeeded", {&AsyncOperation::OnExecute, &AsyncOperation::OnSucceeded}, S::Succeeded,
         false},
        {"failed", {&AsyncOperation::OnError}, S::Failed, false},
        {"cancelled while created", {&AsyncOperation::Cancel}, S::Failed, false},
        {"terminated while executing", {&AsyncOperation::OnExecute, &AsyncOperation::OnTerminate},
         S::Failed, false},
        {"cancelled after success", {&AsyncOperation::OnSucceeded, &AsyncOperation::Cancel},
         S::Succeeded, false},
        {"terminated after success",
         {&AsyncOperation::OnSucceeded, &AsyncOperation::OnTerminate},
         S::Succeeded,
         false},
        {"success after failure", {&AsyncOperation::OnError, &AsyncOperation::OnSucceeded},
         S::Failed, false},
        {"begun after success", {&AsyncOperation::OnSucceeded, &AsyncOperation::Begin},
         S::Succeeded, false},
        {"executing after failure", {&AsyncOperation::Cancel, &AsyncOperation::OnExecute},
         S::Failed, false},
    };
    for (const Case& c : cases) {
        On([&] {
            auto operation = Make();
            for (Call call : c.calls) {
                ((*operation).*call)();
            }
            EXPECT_EQ(operation->GetState(), c.state) << c.name;
            EXPECT_EQ(operation->GetContext() != nullptr, c.keepsContext) << c.name;
        });
    }
}

TEST_F(AsyncOperationTest, DelayedExecutionRunsFromTheLoopWhileTheOperationIsUnfinished) {
    struct Case {
        const char* name;
        // What happens between the post and the loop's turn.
        std::function<void(std::shared_ptr<CountingOperation>&)> meanwhile;
        int executions;
    };
    const Case cases[] = {
        {"left alone", [](auto&) {}, 1},
        {"begun", [](auto& operation) { operation->Begin(); }, 1},
        // Executed directly before the loop's turn: not a second time.
        {"executed", [](auto& operation) { operation->Execute(); }, 1},
        {"cancelled", [](auto& operation) { operation->Cancel(); }, 0},
        {"succeeded", [](auto& operation) { operation->OnSucceeded(); }, 0},
        // ASan sees any use of the released operation.
        {"released", [](auto& operation) { operation.reset(); }, 0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<CountingOperation> operation;
        int executions = 0;
        On([&] {
            operation = Make();
            operation->answer = [&](AsyncOperation&) { ++executions; };
            operation->DelayedExecute();
            EXPECT_EQ(executions, 0) << c.name;
            c.meanwhile(operation);
        });
        Settle();
        EXPECT_EQ(executions, c.executions) << c.name;
        On([&] { operation.reset(); });
    }
}

TEST_F(AsyncOperationTest, EnqueueBeginsAndExecutesAsAsked) {
    struct Case {
        bool executeNow;
        bool holdBegin;
        bool canExecute;
        S stateAtOnce;
        int executionsAtOnce;
        int executionsLater;
    };
    const Case cases[] = {
        {true, false, true, S::Executing, 1, 1},
        {true, true, true, S::Executing, 1, 1},
        {false, false, true, S::Began, 0, 1},
        {false, true, true, S::Created, 0, 1},
        {true, false, false, S::Began, 0, 0},
        {false, true, false, S::Created, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.executeNow) + std::to_string(c.holdBegin) +
                                 std::to_string(c.canExecute);
        Manager manager;
        std::shared_ptr<CountingOperation> operation;
        On([&] {
            manager.canExecute = c.canExecute;
            operation = Make();
            manager.EnqueueOperation(operation, c.executeNow, c.holdBegin);
            EXPECT_EQ(operation->GetState(), c.stateAtOnce) << name;
            EXPECT_EQ(operation->executions, c.executionsAtOnce) << name;
        });
        Settle();
        On([&] {
            EXPECT_EQ(operation->executions, c.executionsLater) << name;
            operation->OnSucceeded();
            operation.reset();
        });
    }
}

TEST_F(AsyncOperationTest, QueueingSweepsTheFinishedOperations) {
    On([&] {
        Manager manager;
        auto succeeded = Make();
        auto failed = Make();
        auto running = Make();
        manager.EnqueueOperation(succeeded, true, false);
        manager.EnqueueOperation(failed, true, false);
        manager.EnqueueOperation(running, true, false);
        succeeded->OnSucceeded();
        failed->Cancel();
        // Finished ones stay until the next is queued.
        EXPECT_EQ(manager.GetOperations().size(), 3u);
        auto next = Make();
        manager.EnqueueOperation(next, true, false);
        EXPECT_EQ(manager.GetOperations(),
                  (std::vector<std::shared_ptr<AsyncOperation>>{running, next}));
        next->OnSucceeded();
        running->OnSucceeded();
    });
}

TEST_F(AsyncOperationTest, AnOperationQueuedFromTheQueueItselfSurvivesTheSweep) {
    On([&] {
        Manager manager;
        auto finished = Make();
        auto running = Make();
        manager.EnqueueOperation(finished, true, false);
        manager.EnqueueOperation(running, true, false);
        finished->OnSucceeded();
        // The sweep moves the list's entries under the reference given.
        manager.EnqueueOperation(manager.GetOperations()[1], true, false);
        EXPECT_EQ(manager.GetOperations(),
                  (std::vector<std::shared_ptr<AsyncOperation>>{running, running}));
        EXPECT_EQ(running->executions, 2);
        running->OnSucceeded();
    });
}

TEST_F(AsyncOperationTest, AManagerThatGoesCancelsItsUnfinishedOperations) {
    On([&] {
        auto succeeded = Make();
        auto executing = Make();
        auto deferred = Make();
        {
            Manager manager;
            manager.EnqueueOperation(succeeded, true, false);
            manager.EnqueueOperation(executing, true, false);
            manager.EnqueueOperation(deferred, false, true);
            succeeded->OnSucceeded();
        }
        EXPECT_EQ(succeeded->GetState(), S::Succeeded);
        EXPECT_EQ(executing->GetState(), S::Failed);
        EXPECT_EQ(deferred->GetState(), S::Failed);
        EXPECT_EQ(deferred->GetContext(), nullptr);
    });
    // The cancelled operation's posted execution does not run.
    Settle();
}

}  // namespace
}  // namespace conference::fsm::test
