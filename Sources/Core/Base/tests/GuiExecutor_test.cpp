/*
 * Posts work to a GuiExecutor from the test's own thread and from others, then spins the Qt event
 * loop with QTest::qWaitFor until a flag or a count shows that the work ran. The items report by
 * writing to locals captured by reference, which the test reads between turns of the loop. Three
 * of the tests walk a table of cases with a fresh executor for each case; the other two cover a
 * posting thread that is still alive and an executor destroyed with work queued.
 */
#include "Core/Base/GuiExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Base/Log.h"

namespace {

using orvo::GuiExecutor;

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int kWaitMs = 10000;

// The test waits for threads * itemsPerThread runs, so four threads with 500 items each wait for
// 2000.
struct CrossThreadCase {
    const char* what;
    int threads;
    int itemsPerThread;
};

const CrossThreadCase kCrossThreadCases[] = {
    {"one item", 1, 1},
    {"one thread, a long run", 1, 2000},
    {"four threads", 4, 500},
    {"eight threads, short runs", 8, 3},
};

// Work posted from other threads runs on the GUI thread, each thread's in
// the order posted, none lost.
TEST(GuiExecutorTest, CrossThreadPostsKeepEachThreadsOrder) {
    for (const auto& c : kCrossThreadCases) {
        SCOPED_TRACE(c.what);
        GuiExecutor executor;
        zor::medialib::UiExecutor& ui = executor;
        // Neither these vectors nor the counters are locked: the items are all expected on the GUI
        // thread, and offGui counts those that are not.
        std::vector<std::vector<int>> seen(c.threads);
        int offGui = 0;
        int total = 0;
        const auto gui = std::this_thread::get_id();
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < c.itemsPerThread; ++i) {
                    // Copies t and i, because both loops may have moved on by the time the item
                    // runs.
                    ui.Post([&, t, i] {
                        offGui += std::this_thread::get_id() != gui;
                        seen[t].push_back(i);
                        ++total;
                    });
                }
            });
        }
        // The GUI thread processes no events while it joins, so Post has to return without waiting
        // for its item to run, or this would deadlock.
        for (auto& th : threads) {
            th.join();
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return total == c.threads * c.itemsPerThread; }, kWaitMs));
        EXPECT_EQ(offGui, 0);
        // Order is checked within each thread only: with three items each list must be 0, 1, 2,
        // however the threads interleave.
        for (int t = 0; t < c.threads; ++t) {
            std::vector<int> expected(c.itemsPerThread);
            for (int i = 0; i < c.itemsPerThread; ++i) {
                expected[i] = i;
            }
            EXPECT_EQ(seen[t], expected) << "thread " << t;
        }
    }
}

// A thread that lives on while the GUI thread runs its work: the wake that
// crosses through Qt's event queue carries no data of ours.
TEST(GuiExecutorTest, WorkPostedByAThreadStillRunningRuns) {
    GuiExecutor executor;
    std::atomic<bool> ran{false};
    std::thread poster([&] {
        static_cast<zor::medialib::UiExecutor&>(executor).Post([&] { ran = true; });
        // Keeps the posting thread alive until its item has run.
        while (!ran) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, kWaitMs));
    // Ends the poster's loop even when the wait above timed out, so that join() cannot hang.
    ran = true;
    poster.join();
}

// What each item posts when it runs, and the order of runs expected.
struct OrderCase {
    const char* what;
    std::vector<std::string> posted;
    // item -> what it posts while running ("" nothing; "loop" runs a nested
    // event loop until the item after it ran).
    std::vector<std::pair<std::string, std::string>> onRun;
    // The full content of ran, including the "-end" entry that a looping item adds once its nested
    // loop returns.
    std::vector<std::string> expected;
};

const OrderCase kOrderCases[] = {
    {"posting order", {"a", "b", "c"}, {}, {"a", "b", "c"}},
    {"work posted by work runs after what is queued", {"a", "b"}, {{"a", "a2"}}, {"a", "b", "a2"}},
    {"a nested event loop runs the rest in order",
     {"a", "b", "c"},
     {{"a", "loop"}},
     {"a", "b", "c", "a-end"}},
    {"a throwing item does not stop the queue", {"a", "throw", "c"}, {}, {"a", "throw", "c"}},
};

TEST(GuiExecutorTest, RunsInOrder) {
    for (const auto& c : kOrderCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> logged;
        orvo::setLogSink([&](orvo::LogLevel, std::string_view line) { logged.emplace_back(line); });
        GuiExecutor executor;
        std::vector<std::string> ran;
        // A std::function held in a named variable, so that a running item can call it again to
        // post more work. The item name is copied into the closure because the parameter is gone
        // when the work runs.
        std::function<void(std::string)> post = [&](std::string item) {
            executor.Post([&, item] {
                ran.push_back(item);
                if (item == "throw") {
                    throw std::runtime_error("boom");
                }
                for (const auto& [who, action] : c.onRun) {
                    if (who != item) {
                        continue;
                    }
                    if (action == "loop") {
                        // In the table's case "a" is already recorded, so before is 1 and the wait
                        // ends at three entries, after "b" and "c" have both run inside the nested
                        // loop. Only then is "a-end" added.
                        const auto before = ran.size();
                        EXPECT_TRUE(
                            QTest::qWaitFor([&] { return ran.size() > before + 1; }, kWaitMs));
                        ran.push_back(item + "-end");
                    } else {
                        post(action);
                    }
                }
            });
        };
        for (const auto& item : c.posted) {
            post(item);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() >= c.expected.size(); }, kWaitMs));
        // One more round gives a surplus item the chance to run and show up as an extra entry in
        // ran.
        QCoreApplication::processEvents();
        orvo::resetLogSink();
        EXPECT_EQ(ran, c.expected);
        const bool threw = std::find(c.posted.begin(), c.posted.end(), "throw") != c.posted.end();
        // The whole log is compared: one line carrying the exception's text for the throwing case,
        // and no line at all for the others.
        EXPECT_EQ(logged, threw ? std::vector<std::string>{"GuiExecutor: posted work threw: boom"}
                                : std::vector<std::string>{});
    }
}

struct ContextCase {
    const char* what;
    // Where the context goes: "kept", "deleted before the run", "deleted by
    // earlier work".
    std::string fate;
    bool runs;
};

const ContextCase kContextCases[] = {
    {"context alive", "kept", true},
    {"context deleted before the run", "deleted before the run", false},
    {"context deleted by earlier work", "deleted by earlier work", false},
};

TEST(GuiExecutorTest, WorkIsDroppedOnceItsContextIsGone) {
    for (const auto& c : kContextCases) {
        SCOPED_TRACE(c.what);
        GuiExecutor executor;
        auto* context = new QObject;
        bool ran = false;
        bool after = false;
        if (c.fate == "deleted by earlier work") {
            // Posted ahead of the context's work, so the context dies while that work is already
            // queued behind this item.
            executor.Post([&] {
                delete context;
                context = nullptr;
            });
        }
        // Joined at once, so the work is queued from another thread before the steps below go on.
        std::thread([&] { executor.post(context, [&] { ran = true; }); }).join();
        // Queued last as a marker: once it has run, the context's work has had its turn, and a
        // false ran means dropped rather than late.
        executor.Post([&] { after = true; });
        if (c.fate == "deleted before the run") {
            delete context;
            context = nullptr;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return after; }, kWaitMs));
        EXPECT_EQ(ran, c.runs);
        // Frees the context that was kept; in the other cases the pointer is null by now and this
        // does nothing.
        delete context;
    }
}

// Destroying the executor drops its queued work unrun, and frees it.
TEST(GuiExecutorTest, DestructionDropsQueuedWork) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    bool ran = false;
    {
        GuiExecutor executor;
        // The closure takes over the sole owner of the token, so held expires exactly when the
        // queued work is destroyed.
        executor.Post([&ran, token = std::move(token)] { ran = true; });
    }
    EXPECT_TRUE(held.expired());
    // ran outlives the executor, so events left over from it may be processed here and would
    // reveal work that still runs.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
