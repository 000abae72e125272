/*
 * Tests the log hook, the GUI-thread check and the exception type. The log test swaps sinks while
 * four threads write and then counts the lines. The thread tests expect an application object
 * living on the thread that runs them, since isGuiThread() is false without one.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/Base/ZVException.h"

namespace {

// Lines logged on several threads while the sink is replaced all reach one
// of the sinks, whole.
TEST(LogHookTest, LinesFromAnyThreadReachTheInstalledSink) {
    // Shared by both sinks, as a line may still be finishing in the first while the second
    // receives others.
    std::mutex m;
    std::vector<std::string> first, second;
    orvo::setLogSink([&](orvo::LogLevel level, std::string_view line) {
        std::lock_guard lock(m);
        first.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(line));
    });
    constexpr int kThreads = 4, kLines = 200;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ++started;
            for (int i = 0; i < kLines; ++i) {
                orvo::log(orvo::LogLevel::Debug, "line");
            }
        });
    }
    // Waits until all threads run, so the swap can land in the middle of their logging. How the
    // lines split between the sinks is left to chance; the sum is checked.
    while (started < kThreads) {
        std::this_thread::yield();
    }
    orvo::setLogSink([&](orvo::LogLevel level, std::string_view line) {
        std::lock_guard lock(m);
        second.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(line));
    });
    for (auto& th : threads) {
        // With the writers finished, "last" is sure to be the final line of the second sink.
        th.join();
    }
    orvo::log(orvo::LogLevel::Error, "last");
    // The sinks refer to locals of this test, so they must be removed before it returns.
    orvo::resetLogSink();
    orvo::log(orvo::LogLevel::Info, "to standard error");
    std::lock_guard lock(m);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back(), "2 last");
    // 4 threads of 200 lines and the last one make 801.
    EXPECT_EQ(first.size() + second.size(), kThreads * kLines + 1u);
    for (const auto& line : first) {
        EXPECT_EQ(line, "7 line");
    }
}

TEST(GuiThreadCheckTest, OffTheGuiThreadAborts) {
    EXPECT_TRUE(orvo::isGuiThread());
    // Starts as true, so the expectation holds only if the other thread really stored false.
    bool onOther = true;
    std::thread([&] { onOther = orvo::isGuiThread(); }).join();
    EXPECT_FALSE(onOther);
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out";
#else
    // This style runs the test binary afresh for the death test, which suits a statement that
    // starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { ORVO_DCHECK_GUI_THREAD(); }).join(),
                 "\\[Line: [0-9]+\\] .*Base_test.cpp: called off the GUI thread");
    // On the GUI thread the check passes and the test carries on.
    ORVO_DCHECK_GUI_THREAD();
#endif
}

TEST(ZVExceptionTest, WhatIsTheReasonInUtf8) {
    // Characters outside Latin-1 would be lost if what() used a narrower encoding.
    const orvo::ZVException e("ZVEngineValidationException", QString::fromUtf8("Ungültig: 端末"),
                              {{"Code", 7}});
    EXPECT_STREQ(e.what(), "Ungültig: 端末");
    EXPECT_EQ(e.name(), "ZVEngineValidationException");
}

TEST(ZVExceptionTest, ReasonOfAnyCaughtException) {
    // One row for each handler of reasonOf(); the int is no std::exception and ends in the last.
    const struct {
        std::exception_ptr failure;
        const char* reason;
    } rows[] = {
        {std::make_exception_ptr(orvo::ZVException("ZVEngineException", QStringLiteral("gone"))),
         "gone"},
        {std::make_exception_ptr(std::runtime_error("bad state")), "bad state"},
        {std::make_exception_ptr(42), "unknown"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(orvo::reasonOf(row.failure), QString::fromLatin1(row.reason));
    }
}

}  // namespace
