/*
 * Checks that a SequenceGuard answers IsCurrent with true only on the sequence it is bound to, and
 * that ZOR_DCHECK_SEQUENCE aborts a call made elsewhere with a message naming the method. The
 * guard is bound to a dispatcher, a lock, a plain io_context or the first thread that asks. The
 * tests ask from the test thread, from the dispatcher through SyncCall, and from short-lived
 * threads that are joined before their result is read. The order of the questions matters, because
 * the first one binds an unbound guard.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DispatcherFixture.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SequenceLock.h"
#include "zor/base/WaitableTimer.h"

namespace zor::base {
namespace {

using net::test::DispatcherFixture;

#ifdef NDEBUG
// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of the checks; in a helper it would leave only the helper.
#define SKIP_WITHOUT_SEQUENCE_CHECKS() \
    GTEST_SKIP() << "sequence checks are compiled out in NDEBUG builds"
#else
#define SKIP_WITHOUT_SEQUENCE_CHECKS() (void)0
#endif

// Asks from a new thread and joins it before reading the answer, so the plain bool needs no lock.
// On an unbound or detached guard the question also binds the guard to that thread, which has
// ended by the time this returns.
bool OnAnotherThread(const SequenceGuard& guard) {
    bool current = false;
    std::thread([&] { current = guard.IsCurrent(); }).join();
    return current;
}

using SequenceGuardTest = DispatcherFixture;

TEST_F(SequenceGuardTest, BoundToADispatcherHoldsOnlyOnItsThread) {
    SKIP_WITHOUT_SEQUENCE_CHECKS();
    SequenceGuard guard(*m_dispatcher);
    EXPECT_FALSE(guard.IsCurrent());
    EXPECT_TRUE(m_dispatcher->SyncCall([&] { return guard.IsCurrent(); }));
    EXPECT_FALSE(OnAnotherThread(guard));
}

TEST_F(SequenceGuardTest, UnboundGuardTakesTheFirstCallersDispatcher) {
    SKIP_WITHOUT_SEQUENCE_CHECKS();
    SequenceGuard guard;
    EXPECT_TRUE(m_dispatcher->SyncCall([&] { return guard.IsCurrent(); }));
    // A refused caller does not take the guard over: the dispatcher still holds it in the next
    // line.
    EXPECT_FALSE(guard.IsCurrent());
    EXPECT_TRUE(m_dispatcher->SyncCall([&] { return guard.IsCurrent(); }));
}

TEST_F(SequenceGuardTest, BindMovesTheGuardToAnotherDispatcher) {
    SKIP_WITHOUT_SEQUENCE_CHECKS();
    SequenceGuard guard;
    EXPECT_TRUE(guard.IsCurrent());  // the test thread
    // Bind replaces the binding the test thread got by asking first; no Detach is needed in
    // between.
    guard.Bind(m_dispatcher.get());
    EXPECT_FALSE(guard.IsCurrent());
    EXPECT_TRUE(m_dispatcher->SyncCall([&] { return guard.IsCurrent(); }));
}

// Bound to a lock, the guard holds on whichever thread holds the lock, the
// dispatcher's included, and nowhere else.
TEST_F(SequenceGuardTest, BoundToALockHoldsOnAnyThreadHoldingIt) {
    SKIP_WITHOUT_SEQUENCE_CHECKS();
    SequenceLock lock;
    SequenceGuard guard;
    guard.Bind(&lock);
    // The lock is free, so nobody is current. Asking does not bind the guard to the test thread
    // either, unlike with an unbound guard.
    EXPECT_FALSE(guard.IsCurrent());
    EXPECT_FALSE(m_dispatcher->SyncCall([&] { return guard.IsCurrent(); }));
    bool heldElsewhere = false;
    std::thread([&] {
        std::lock_guard hold(lock);
        heldElsewhere = guard.IsCurrent();
    }).join();
    EXPECT_TRUE(heldElsewhere);
    EXPECT_TRUE(m_dispatcher->SyncCall([&] {
        std::lock_guard hold(lock);
        return guard.IsCurrent();
    }));
    {
        std::lock_guard hold(lock);
        EXPECT_TRUE(guard.IsCurrent());
        // What counts is that the asking thread holds the lock, not that somebody does: here the
        // test thread holds it and the other thread is refused.
        EXPECT_FALSE(OnAnotherThread(guard));
    }
    EXPECT_FALSE(guard.IsCurrent());
}

TEST(SequenceGuardThreadTest, WithoutADispatcherTheFirstThreadBindsItUntilDetached) {
    SKIP_WITHOUT_SEQUENCE_CHECKS();
    SequenceGuard guard;
    EXPECT_TRUE(guard.IsCurrent());
    EXPECT_FALSE(OnAnotherThread(guard));
    EXPECT_TRUE(guard.IsCurrent());
    // Detach forgets the thread, and the next one to ask is bound, so the test thread loses the
    // guard to the one started below.
    guard.Detach();
    EXPECT_TRUE(OnAnotherThread(guard));  // binds that thread
    EXPECT_FALSE(guard.IsCurrent());
}

// Each thread has its own copy, so its address shows whether a later thread was given the TLS
// block of an earlier one.
thread_local char t_probe;

// A thread started after the bound one ended usually gets the same stack and
// TLS block back (the addresses are printed on failure); it is still another
// thread.
TEST(SequenceGuardThreadTest, AThreadAfterTheBoundOneEndedIsNotIt) {
    SKIP_WITHOUT_SEQUENCE_CHECKS();
    SequenceGuard guard;
    const void* boundTls = nullptr;
    bool boundHolds = false;
    std::thread([&] {
        boundHolds = guard.IsCurrent();
        boundTls = &t_probe;
    }).join();
    ASSERT_TRUE(boundHolds);
    // Reuse of the addresses is likely but not certain, hence several threads, each started after
    // the one before has ended.
    for (int i = 0; i < 4; ++i) {
        const void* laterTls = nullptr;
        // Starts as true, the failing value, so the check passes only if the thread really got
        // false from the guard.
        bool laterHolds = true;
        std::thread([&] {
            laterHolds = guard.IsCurrent();
            laterTls = &t_probe;
        }).join();
        EXPECT_FALSE(laterHolds) << "TLS " << boundTls << " then " << laterTls;
    }
}

TEST(SequenceGuardThreadTest, BoundToAPlainLoopHoldsOnTheThreadRunningIt) {
    SKIP_WITHOUT_SEQUENCE_CHECKS();
    boost::asio::io_context loop;
    SequenceGuard guard(loop);
    // The test thread will run the loop but is not running it yet, so it does not count as the
    // loop's sequence.
    EXPECT_FALSE(guard.IsCurrent());
    bool inside = false;
    boost::asio::post(loop, [&] { inside = guard.IsCurrent(); });
    // Runs the posted handler on this thread and returns once no work is left, so inside is set by
    // then.
    loop.run();
    EXPECT_TRUE(inside);
}

// The abort message names the function from its __PRETTY_FUNCTION__ text,
// whatever its return type and parameters look like.
struct Probe {
    explicit Probe(Dispatcher& dispatcher) : sequence(dispatcher) {}
    void Call() { ZOR_DCHECK_SEQUENCE(sequence); }
    // The return type and the parameter bring commas, angle brackets and spaces into the
    // function's text, and still only Probe::Find may be left in the message.
    std::shared_ptr<std::map<int, char>> Find(const std::map<std::string, int>&) const {
        ZOR_DCHECK_SEQUENCE(sequence);
        return nullptr;
    }
    // Here the name itself contains parentheses, so it cannot simply be cut at the first one.
    const char* operator()(int) {
        ZOR_DCHECK_SEQUENCE(sequence);
        return nullptr;
    }
    SequenceGuard sequence;
};

// One wrong-thread call: what it calls, and the message it must abort with.
struct WrongThreadCase {
    const char* name;
    std::function<void(Dispatcher&)> call;
    // A regular expression matched against what the dying process writes to stderr, which is why
    // the parentheses of operator() are escaped in its case.
    const char* message;
    friend void PrintTo(const WrongThreadCase& c, std::ostream* out) { *out << c.name; }
};

class WrongThreadTest : public DispatcherFixture,
                        public ::testing::WithParamInterface<WrongThreadCase> {};

TEST_P(WrongThreadTest, AbortsNamingTheClassAndMethod) {
    SKIP_WITHOUT_SEQUENCE_CHECKS();
    // With this style the child process starts the test binary anew. A plain fork would copy only
    // the calling thread, and the dispatcher's thread is already running here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The call runs on the test thread, which is not the dispatcher's, so the check inside it has
    // to fail.
    EXPECT_DEATH(GetParam().call(*m_dispatcher), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WrongThreadTest,
    ::testing::Values(WrongThreadCase{"VoidMember", [](Dispatcher& d) { Probe(d).Call(); },
                                      "Probe::Call called off its dispatcher"},
                      WrongThreadCase{"TemplateTypes", [](Dispatcher& d) { Probe(d).Find({}); },
                                      "Probe::Find called off its dispatcher"},
                      WrongThreadCase{"CallOperator", [](Dispatcher& d) { (void)Probe(d)(1); },
                                      "Probe::operator\\(\\) called off its dispatcher"},
                      WrongThreadCase{"TimerStartMilliseconds",
                                      [](Dispatcher& d) {
                                          function_timer timer(d, [] {});
                                          timer.Start(10u);
                                      },
                                      "zor::base::Timer::Start called off its dispatcher"},
                      WrongThreadCase{"TimerStartNtpInterval",
                                      [](Dispatcher& d) {
                                          function_timer timer(d, [] {});
                                          timer.Start(NtpTime(1, 0));
                                      },
                                      "zor::base::Timer::Start called off its dispatcher"},
                      WrongThreadCase{"WaitableTimerStart",
                                      [](Dispatcher& d) {
                                          // Start is reported under Timer, the class whose
                                          // function makes the check, not under WaitableTimer.
                                          WaitableTimer timer(d);
                                          timer.Start(10u);
                                      },
                                      "zor::base::Timer::Start called off its dispatcher"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::base
