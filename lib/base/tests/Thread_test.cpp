#include "zor/base/Thread.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zor/base/Semaphore.h"
#include "zor/base/ThreadID.h"

namespace zor::base {
namespace {

class Failure : public ExceptionTemplate<Failure> {
public:
    Failure(const char* description, std::int64_t code) : ExceptionTemplate(description, code) {}
};

// An engine exception whose copy cannot be made.
class Unclonable : public Exception {
public:
    Unclonable() : Exception("Unclonable", 11) {}
    Exception* Clone() const override { throw std::bad_alloc(); }
    [[noreturn]] void Throw() const override { throw Unclonable(*this); }
};

// Runs `body` as its Run.
class BodyThread : public Thread {
public:
    BodyThread(std::string name, std::function<int()> body, Priority priority = Normal,
               bool report = true)
        : Thread(std::move(name), priority), m_body(std::move(body)), m_report(report) {}

protected:
    int Run() override { return m_body(); }
    bool ShouldReportErrors() const override { return m_report; }

private:
    std::function<int()> m_body;
    bool m_report;
};

std::string SystemThreadName() {
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

struct Scheduling {
    int policy = -1;
    int priority = -1;
};

Scheduling CurrentScheduling() {
    Scheduling result;
    sched_param parameters{};
    ::pthread_getschedparam(::pthread_self(), &result.policy, &parameters);
    result.priority = parameters.sched_priority;
    return result;
}

// Exit value of the thread function when it runs `thread` on a fresh thread.
std::intptr_t ExitValueOf(Thread& thread) {
    void* exitValue = nullptr;
    std::thread([&] { exitValue = Thread::ThreadFunction(&thread); }).join();
    return reinterpret_cast<std::intptr_t>(exitValue);
}

TEST(ThreadTest, StartRunsOnANewNamedThreadThatKnowsItsThread) {
    ThreadID caller;
    caller.CurrentThreadID();
    ThreadID runner;
    void* current = nullptr;
    std::string systemName;
    long systemId = 0;
    BodyThread thread("net", [&] {
        runner.CurrentThreadID();
        current = Thread::m_pCurrentThread.Get();
        systemName = SystemThreadName();
        systemId = static_cast<long>(::gettid());
        return 0;
    });
    EXPECT_FALSE(thread.IsAlive());
    thread.Start();
    thread.Join();
    EXPECT_FALSE(thread.IsAlive());
    EXPECT_FALSE(runner == caller);
    EXPECT_EQ(current, &thread);
    EXPECT_EQ(systemName, "net[" + std::to_string(systemId) + "]");
    EXPECT_EQ(Thread::m_pCurrentThread.Get(), nullptr);
}

TEST(ThreadTest, SystemNameIsCutToWhatLinuxKeeps) {
    std::string systemName;
    BodyThread thread("deadlock_detector:default", [&] {
        systemName = SystemThreadName();
        return 0;
    });
    thread.Start();
    thread.Join();
    EXPECT_EQ(systemName, "deadlock_detect");
    EXPECT_EQ(thread.GetName(), "deadlock_detector:default");
}

TEST(ThreadTest, StartWhileRunningThrowsAndStartAfterFinishRunsAgain) {
    BinarySemaphore gate(true);
    std::atomic<int> runs{0};
    BodyThread thread("worker", [&] {
        ++runs;
        gate.Wait();
        return 0;
    });
    thread.Start();
    EXPECT_TRUE(thread.IsAlive());
    try {
        thread.Start();
        ADD_FAILURE() << "second Start did not throw";
    } catch (const ThreadException_AlreadyStarted& e) {
        EXPECT_STREQ(e.GetDescription(), "Thread already started");
        EXPECT_EQ(e.GetCode(), -1);
    }
    gate.Unlock();
    thread.Join();
    EXPECT_FALSE(thread.IsAlive());

    gate.Unlock();
    thread.Start();
    thread.Join();
    EXPECT_EQ(runs.load(), 2);
}

TEST(ThreadTest, TimedJoinReportsWhetherTheThreadFinished) {
    BinarySemaphore gate(true);
    BodyThread thread("worker", [&] {
        gate.Wait();
        return 0;
    });
    EXPECT_TRUE(thread.Join(100)) << "never started";
    thread.Start();
    EXPECT_FALSE(thread.Join(100));
    EXPECT_TRUE(thread.IsAlive());
    gate.Unlock();
    EXPECT_TRUE(thread.Join(60000));
    EXPECT_TRUE(thread.Join(0));
    thread.Join();
}

TEST(ThreadTest, EveryJoinerPasses) {
    BinarySemaphore gate(true);
    BodyThread thread("worker", [&] {
        gate.Wait();
        return 0;
    });
    thread.Start();
    std::atomic<int> joined{0};
    std::vector<std::thread> joiners;
    for (int i = 0; i < 3; ++i) {
        joiners.emplace_back([&] {
            thread.Join();
            ++joined;
        });
    }
    gate.Unlock();
    for (auto& joiner : joiners) {
        joiner.join();
    }
    EXPECT_EQ(joined.load(), 3);
}

// Made on first use in a thread; its destructor runs as that thread exits,
// after Run returned.
struct SlowExit {
    std::atomic<bool>* done = nullptr;
    ~SlowExit() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done != nullptr) {
            done->store(true);
        }
    }
};

TEST(ThreadTest, JoinReturnsOnceTheSystemThreadIsDone) {
    // Each case: the plain join, the timed one, or the object's destruction.
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        std::atomic<bool> exited{false};
        auto thread = std::make_unique<BodyThread>("worker", [&] {
            thread_local SlowExit slow;
            slow.done = &exited;
            return 0;
        });
        thread->Start();
        if (kind == 0) {
            thread->Join();
        } else if (kind == 1) {
            while (!thread->Join(1000)) {
            }
        } else {
            while (thread->IsAlive()) {
                std::this_thread::yield();
            }
            thread.reset();
        }
        EXPECT_TRUE(exited.load());
    }
}

TEST(ThreadTest, EngineExceptionFromRunIsReportedRecordedAndBecomesTheExitValue) {
    BodyThread thread("thrower", []() -> int { throw Failure("disk on fire", 7); });
    testing::internal::CaptureStderr();
    thread.Start();
    thread.Join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: Thread::ThreadFunction thrower: caught Exception: disk on fire (7)\n");
    EXPECT_FALSE(thread.IsAlive());
    std::unique_ptr<Exception> failure = thread.GetRecordedFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(dynamic_cast<Failure*>(failure.get()), nullptr);
    EXPECT_STREQ(failure->GetDescription(), "disk on fire");
    EXPECT_EQ(failure->GetCode(), 7);

    testing::internal::CaptureStderr();
    EXPECT_EQ(ExitValueOf(thread), 7);
    testing::internal::GetCapturedStderr();
}

TEST(ThreadTest, OtherExceptionFromRunIsRecordedAsSomethingCaught) {
    BodyThread thread("thrower", []() -> int { throw std::runtime_error("boom"); });
    testing::internal::CaptureStderr();
    EXPECT_EQ(ExitValueOf(thread), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: thrower: caught something\n");
    std::unique_ptr<Exception> failure = thread.GetRecordedFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(dynamic_cast<ThreadException_Ellipsis*>(failure.get()), nullptr);
    EXPECT_STREQ(failure->GetDescription(), "Something caught");
    EXPECT_EQ(failure->GetCode(), -1);
}

TEST(ThreadTest, QuietThreadRecordsWithoutWriting) {
    BodyThread thread(
        "quiet", []() -> int { throw Failure("quiet failure", 3); }, Thread::Normal, false);
    testing::internal::CaptureStderr();
    thread.Start();
    thread.Join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(thread.GetRecordedFailure(), nullptr);
    EXPECT_EQ(thread.GetRecordedFailure()->GetCode(), 3);
}

TEST(ThreadTest, RecordedFailureStaysUntilALaterFailureReplacesIt) {
    int run = 0;
    BodyThread thread("worker", [&]() -> int {
        switch (++run) {
            case 1:
                throw Failure("first", 7);
            case 2:
                return 0;
            case 3:
                throw Failure("third", 9);
            default:
                throw Unclonable();
        }
    });
    testing::internal::CaptureStderr();
    thread.Start();
    thread.Join();
    thread.Start();
    thread.Join();
    ASSERT_NE(thread.GetRecordedFailure(), nullptr);
    EXPECT_EQ(thread.GetRecordedFailure()->GetCode(), 7) << "a clean run keeps it";
    thread.Start();
    thread.Join();
    ASSERT_NE(thread.GetRecordedFailure(), nullptr);
    EXPECT_EQ(thread.GetRecordedFailure()->GetCode(), 9);
    thread.Start();
    thread.Join();
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(thread.GetRecordedFailure(), nullptr) << "an uncopyable failure empties it";
    EXPECT_NE(written.find("error: Thread::ThreadFunction worker: caught Exception: Unclonable "
                           "(11)\nerror: Not enough memory to clone the exception.\n"),
              std::string::npos)
        << written;
}

TEST(ThreadTest, RunInSameThreadRunsOnTheCallerWithoutTouchingTheSlot) {
    ThreadID caller;
    caller.CurrentThreadID();
    ThreadID runner;
    std::string systemName;
    void* current = &caller;
    BodyThread thread("inline", [&] {
        runner.CurrentThreadID();
        systemName = SystemThreadName();
        current = Thread::m_pCurrentThread.Get();
        return 42;
    });
    const std::string before = SystemThreadName();
    EXPECT_EQ(thread.RunInSameThread(), 42);
    EXPECT_TRUE(runner == caller);
    EXPECT_EQ(systemName, "inline[" + std::to_string(::gettid()) + "]");
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(SystemThreadName(), "");
    EXPECT_FALSE(thread.IsAlive());
    EXPECT_TRUE(thread.Join(0));
    ::pthread_setname_np(::pthread_self(), before.c_str());
}

TEST(ThreadTest, RunInSameThreadLetsFailuresThroughUnchanged) {
    BodyThread thread("inline", []() -> int { throw Failure("inline failure", 5); });
    const std::string before = SystemThreadName();
    testing::internal::CaptureStderr();
    try {
        thread.RunInSameThread();
        ADD_FAILURE() << "nothing thrown";
    } catch (const Failure& e) {
        EXPECT_EQ(e.GetCode(), 5);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(thread.GetRecordedFailure(), nullptr);
    EXPECT_FALSE(thread.IsAlive());
    thread.Join();
    ::pthread_setname_np(::pthread_self(), before.c_str());
}

class SelfDeletingThread : public Thread {
public:
    explicit SelfDeletingThread(BinarySemaphore& deleted)
        : Thread("selfdeleting", Normal, true), m_deleted(deleted) {}
    ~SelfDeletingThread() override { m_deleted.Unlock(); }

protected:
    int Run() override { return 0; }

private:
    BinarySemaphore& m_deleted;
};

TEST(ThreadTest, AutoDeleteThreadDeletesItselfWhenDone) {
    BinarySemaphore deleted(true);
    (new SelfDeletingThread(deleted))->Start();
    EXPECT_TRUE(deleted.TryWait(60000));
}

struct PriorityCase {
    int minimum;
    int maximum;
    std::int32_t priority;
    int expected;
};

class SchedulingPriorityTest : public testing::TestWithParam<PriorityCase> {};

TEST_P(SchedulingPriorityTest, MapsTheClassOntoTheRoundRobinRange) {
    const PriorityCase& c = GetParam();
    EXPECT_EQ(
        Thread::SchedulingPriority(static_cast<Thread::Priority>(c.priority), c.minimum, c.maximum),
        c.expected);
}

// Linux's SCHED_RR range is 1..99 (step 16); the others give steps that truncate.
INSTANTIATE_TEST_SUITE_P(
    Table, SchedulingPriorityTest,
    testing::Values(
        PriorityCase{1, 99, Thread::TimeCritical, 97}, PriorityCase{1, 99, Thread::Highest, 81},
        PriorityCase{1, 99, Thread::AboveNormal, 65}, PriorityCase{1, 99, Thread::Normal, 49},
        PriorityCase{1, 99, Thread::BelowNormal, 33}, PriorityCase{1, 99, Thread::Lowest, 17},
        PriorityCase{1, 99, Thread::Idle, 1}, PriorityCase{1, 99, 9, 50},
        PriorityCase{1, 99, -1, 50}, PriorityCase{15, 47, Thread::TimeCritical, 45},
        PriorityCase{15, 47, Thread::Lowest, 20}, PriorityCase{15, 47, 9, 31},
        PriorityCase{0, 5, Thread::TimeCritical, 0}, PriorityCase{0, 5, 7, 2}),
    [](const testing::TestParamInfo<PriorityCase>& info) {
        const PriorityCase& c = info.param;
        return "From" + std::to_string(c.minimum) + "To" + std::to_string(c.maximum) + "Class" +
               (c.priority < 0 ? "Minus" : "") +
               std::to_string(c.priority < 0 ? -c.priority : c.priority);
    });

// Where real-time scheduling is not allowed the thread runs with the default
// policy; otherwise it runs round-robin at its class's priority.
void ExpectRunsAt(Thread::Priority priority, const Scheduling& seen) {
    if (seen.policy == SCHED_RR) {
        EXPECT_EQ(seen.priority,
                  Thread::SchedulingPriority(priority, ::sched_get_priority_min(SCHED_RR),
                                             ::sched_get_priority_max(SCHED_RR)));
    } else {
        EXPECT_EQ(seen.policy, SCHED_OTHER);
    }
}

TEST(ThreadTest, StartedThreadRunsAtItsClassPriority) {
    for (Thread::Priority priority : {Thread::Highest, Thread::Idle}) {
        Scheduling seen;
        BodyThread thread(
            "prio",
            [&] {
                seen = CurrentScheduling();
                return 0;
            },
            priority);
        thread.Start();
        thread.Join();
        ExpectRunsAt(priority, seen);
    }
}

// A thread of another library's making joins a class the way Start puts
// one there.
TEST(ThreadTest, CallingThreadIsMovedIntoItsClass) {
    Scheduling seen;
    bool moved = false;
    std::thread foreign([&] {
        moved = Thread::ScheduleCallingThread(Thread::Highest);
        seen = CurrentScheduling();
    });
    foreign.join();
    EXPECT_EQ(moved, seen.policy == SCHED_RR);
    ExpectRunsAt(Thread::Highest, seen);
}

TEST(ThreadTest, RefusedRealTimeSchedulingFallsBackToTheDefaultPolicy) {
    Scheduling seen;
    BodyThread thread("fallback", [&] {
        seen = CurrentScheduling();
        return 0;
    });
    Thread::FailNextCreateForTest(EPERM);
    thread.Start();
    thread.Join();
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    EXPECT_EQ(seen.priority, 0);
}

// Switches real-time scheduling off for one test and back on after.
class RealtimeOffTest : public testing::Test {
protected:
    void SetUp() override { Thread::SetRealtimeAllowed(false); }
    void TearDown() override { Thread::SetRealtimeAllowed(true); }
};

// Where the system lets the creator run round-robin, the new thread must not
// take that class on either.
TEST_F(RealtimeOffTest, ThreadsStartUnderTheDefaultPolicyWhateverTheirClassOrCreator) {
    Scheduling seen;
    Thread::Priority kept = Thread::Idle;
    std::thread creator([&] {
        sched_param realtime{};
        realtime.sched_priority = ::sched_get_priority_min(SCHED_RR);
        ::pthread_setschedparam(::pthread_self(), SCHED_RR, &realtime);
        BodyThread thread(
            "urgent",
            [&] {
                seen = CurrentScheduling();
                return 0;
            },
            Thread::TimeCritical);
        thread.Start();
        thread.Join();
        kept = thread.GetPriority();
    });
    creator.join();
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    EXPECT_EQ(seen.priority, 0);
    EXPECT_EQ(kept, Thread::TimeCritical);
}

TEST_F(RealtimeOffTest, CallingThreadKeepsItsScheduling) {
    Scheduling seen;
    bool moved = true;
    std::thread foreign([&] {
        moved = Thread::ScheduleCallingThread(Thread::TimeCritical);
        seen = CurrentScheduling();
    });
    foreign.join();
    EXPECT_FALSE(moved);
    EXPECT_EQ(seen.policy, SCHED_OTHER);
}

TEST_F(RealtimeOffTest, SwitchIsReadWhenTheThreadStarts) {
    Thread::SetRealtimeAllowed(true);
    Scheduling seen;
    BodyThread thread(
        "made before",
        [&] {
            seen = CurrentScheduling();
            return 0;
        },
        Thread::Highest);
    Thread::SetRealtimeAllowed(false);
    thread.Start();
    thread.Join();
    EXPECT_EQ(seen.policy, SCHED_OTHER);
}

TEST(ThreadTest, OtherCreationErrorsThrowAndLeaveTheThreadStartable) {
    bool ran = false;
    BodyThread thread("unlucky", [&] {
        ran = true;
        return 0;
    });
    Thread::FailNextCreateForTest(EAGAIN);
    try {
        thread.Start();
        ADD_FAILURE() << "Start did not throw";
    } catch (const ThreadException_Start& e) {
        EXPECT_STREQ(e.GetDescription(), "Thread start failed");
        EXPECT_EQ(e.GetCode(), EAGAIN);
    }
    EXPECT_FALSE(thread.IsAlive());
    EXPECT_TRUE(thread.Join(0));
    thread.Start();
    thread.Join();
    EXPECT_TRUE(ran);
}

// Sets ZELVANE_ALL_THREADS_ARE_NORMAL for one test and restores it after.
class AllThreadsNormalTest : public testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv(kVariable)) {
            m_saved = value;
        }
    }
    void TearDown() override {
        if (m_saved) {
            ::setenv(kVariable, m_saved->c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
        Thread::ReadAllThreadsNormalAgainForTest();
    }

    static constexpr const char* kVariable = "ZELVANE_ALL_THREADS_ARE_NORMAL";
    std::optional<std::string> m_saved;
};

TEST_F(AllThreadsNormalTest, NonEmptyValueMakesEveryThreadNormal) {
    ::setenv(kVariable, "1", 1);
    Thread::ReadAllThreadsNormalAgainForTest();
    Scheduling seen;
    BodyThread thread(
        "urgent",
        [&] {
            seen = CurrentScheduling();
            return 0;
        },
        Thread::TimeCritical);
    EXPECT_EQ(thread.GetPriority(), Thread::Normal);
    thread.Start();
    thread.Join();
    ExpectRunsAt(Thread::Normal, seen);
}

TEST_F(AllThreadsNormalTest, NonEmptyValueMakesACallingThreadNormal) {
    ::setenv(kVariable, "1", 1);
    Thread::ReadAllThreadsNormalAgainForTest();
    Scheduling seen;
    std::thread foreign([&] {
        Thread::ScheduleCallingThread(Thread::TimeCritical);
        seen = CurrentScheduling();
    });
    foreign.join();
    ExpectRunsAt(Thread::Normal, seen);
}

TEST_F(AllThreadsNormalTest, EmptyValueHasNoEffect) {
    ::setenv(kVariable, "", 1);
    Thread::ReadAllThreadsNormalAgainForTest();
    BodyThread thread(
        "urgent", [] { return 0; }, Thread::TimeCritical);
    EXPECT_EQ(thread.GetPriority(), Thread::TimeCritical);
}

TEST_F(AllThreadsNormalTest, VariableIsReadOnlyAtTheFirstConstruction) {
    ::setenv(kVariable, "yes", 1);
    Thread::ReadAllThreadsNormalAgainForTest();
    BodyThread first(
        "first", [] { return 0; }, Thread::Idle);
    ::unsetenv(kVariable);
    BodyThread second(
        "second", [] { return 0; }, Thread::Highest);
    EXPECT_EQ(first.GetPriority(), Thread::Normal);
    EXPECT_EQ(second.GetPriority(), Thread::Normal);
}

TEST(ThreadIDTest, EqualOnlyForTheSameValidThread) {
    ThreadID none;
    EXPECT_FALSE(none == ThreadID()) << "invalid values equal nothing";
    ThreadID here;
    here.CurrentThreadID();
    ThreadID again;
    again.CurrentThreadID();
    EXPECT_TRUE(here == again);
    EXPECT_FALSE(here == none);
    ThreadID there;
    std::thread([&] { there.CurrentThreadID(); }).join();
    EXPECT_TRUE(there.IsValid());
    EXPECT_FALSE(here == there);
}

TEST(ThreadLocalValueTest, EachThreadSeesOnlyItsOwnValue) {
    ThreadLocalValue slot;
    int a = 0;
    int b = 0;
    EXPECT_EQ(slot.Get(), nullptr);
    EXPECT_EQ(slot.Set(&a), 0);
    std::thread([&] {
        EXPECT_EQ(slot.Get(), nullptr);
        slot.Set(&b);
        EXPECT_EQ(slot.Get(), &b);
    }).join();
    EXPECT_EQ(slot.Get(), &a);
}

}  // namespace
}  // namespace zor::base
