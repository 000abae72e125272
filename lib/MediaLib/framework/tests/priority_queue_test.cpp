/*
 * Checks queues that run pushed tasks on a dispatcher thread: the order of tasks, when a drain
 * lets other posted work in, and what cancelling or destroying a queue does to waiting tasks. A
 * push onto an idle queue posts a drain to the dispatcher, so a test makes tasks wait by blocking
 * that thread or by pushing from it. Most tasks report through m_log, which Log copies on the
 * dispatcher thread, so no lock is needed.
 */
#include "zor/base/priority_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherFixture.h"

namespace zor::base {
namespace {

class PriorityQueueTest : public zor::net::test::DispatcherFixture {
protected:
    // Read on the dispatcher thread (tasks write it there).
    std::vector<std::string> Log() {
        return m_dispatcher->SyncCall([&] { return m_log; });
    }
    std::vector<std::string> m_log;
};

TEST_F(PriorityQueueTest, TasksFromSeveralThreadsRunInEachThreadsPushOrder) {
    low_priority_queue queue("low_priority_queue", *m_dispatcher);
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                queue.push([this, t, i] {
                    EXPECT_TRUE(m_dispatcher->IsOwnThread());
                    m_log.push_back(std::to_string(t) + ":" + std::to_string(i));
                });
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // The pushing threads have been joined, so the queue can receive nothing more and this call
    // leaves all 600 tasks done before the log is read.
    queue.process_all_immediately();
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 3u * kPerThread);
    // next[t] is the number expected next from thread t. Entries of different threads may
    // interleave freely, but "1:5" must come after "1:4". Reading the thread from one character
    // works because there are fewer than ten.
    int next[3] = {0, 0, 0};
    for (const std::string& entry : log) {
        const int t = entry[0] - '0';
        EXPECT_EQ(entry, std::to_string(t) + ":" + std::to_string(next[t]));
        ++next[t];
    }
}

// A low-priority drain gives the dispatcher back after a batch; a
// high-priority one runs to the end.
TEST_F(PriorityQueueTest, OnlyTheLowQueueLetsOtherWorkInBetween) {
    const std::size_t batch = abstract_priority_queue::kLowPriorityBatch;
    for (bool low : {true, false}) {
        m_log.clear();
        std::unique_ptr<abstract_priority_queue> queue;
        if (low) {
            queue = std::make_unique<low_priority_queue>("low", *m_dispatcher);
        } else {
            queue = std::make_unique<high_priority_queue>("high", *m_dispatcher);
        }
        {
            // Holds the dispatcher until the scope ends, so that every task and the "other" entry
            // are waiting before the first one runs. The first push has posted the drain by then,
            // which puts it ahead of "other".
            zor::net::test::Blocker hold(*m_dispatcher);
            for (std::size_t i = 0; i < 2 * batch; ++i) {
                queue->push([this] { m_log.push_back("task"); });
            }
            m_dispatcher->Post([this] { m_log.push_back("other"); });
        }
        Settle();
        // The low queue needs a further turn on the dispatcher for its second batch, so a single
        // wait could end with half the tasks still queued.
        Settle();
        const std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), 2 * batch + 1);
        const auto other = std::find(log.begin(), log.end(), "other") - log.begin();
        // The index of "other" equals the number of tasks that ran before it: one batch for the
        // low queue, both batches for the high one.
        EXPECT_EQ(static_cast<std::size_t>(other), low ? batch : 2 * batch)
            << (low ? "low" : "high");
    }
}

// On the dispatcher thread, so the drain the first push posted comes after.
TEST_F(PriorityQueueTest, CancelAndDestructionDropTasksWithoutRunningThem) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto queue = std::make_unique<low_priority_queue>("q", *m_dispatcher);
    m_dispatcher->SyncCall([&] {
        queue->push([ran] { ++*ran; });
        queue->push([ran] { ++*ran; });
        EXPECT_EQ(queue->size(), 2u);
        queue->cancel();
        EXPECT_EQ(queue->size(), 0u);
        // Cancelling empties the queue but does not close it. This later push is the only one of
        // the three that runs, hence the count of 1.
        queue->push([ran] { ++*ran; });
    });
    Settle();
    EXPECT_EQ(ran->load(), 1);
    m_dispatcher->SyncCall([&] {
        queue->push([ran] { ++*ran; });
        // The queue goes away with a task waiting and a drain already posted. That drain must
        // neither run the task nor touch the destroyed queue, so the count stays at 1.
        queue.reset();
    });
    Settle();
    EXPECT_EQ(ran->load(), 1);
}

TEST_F(PriorityQueueTest, ATaskMayCancelItsOwnQueueAndPushAgain) {
    high_priority_queue queue("q", *m_dispatcher);
    m_dispatcher->SyncCall([&] {
        queue.push([&] {
            m_log.push_back("first");
            // The queue is cancelled from inside a task it is running. The running task has to
            // stay alive, since it goes on to use its captures, while the waiting one is dropped
            // and the new push is still accepted.
            queue.cancel();
            queue.push([&] { m_log.push_back("again"); });
        });
        queue.push([&] { m_log.push_back("cancelled"); });
    });
    queue.process_all_immediately();
    Settle();
    EXPECT_EQ(Log(), (std::vector<std::string>{"first", "again"}));
}

}  // namespace
}  // namespace zor::base
