/*
 * Tests the event loop dispatcher: the order of its handlers, calls that wait for a result,
 * exceptions that escape a handler, which dispatcher a thread counts as current, and what happens
 * to queued work at the end. The usual pattern is to post work from outside, then make an empty
 * SyncCall, which queues behind that work and so returns once it has run. Where timing matters, a
 * blocker holds the loop until everything is queued. The last tests cover the shared default
 * dispatcher, including a last release made on its own thread and the process exit after it.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "ThreadNames.h"
#include "zor/base/Dispatcher.h"
#include "zor/base/Exception.h"
#include "zor/base/dispatcher_deadlock_detector.h"
#include "zor/net/DefaultDispatcher.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using zor::base::Thread;

// Linux limits a thread name to 16 bytes with its terminator, so the buffer is large enough. It
// starts zeroed, so a failed call gives an empty name rather than garbage.
std::string SystemThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

using test::Blocker;

// Four threads post 2000 numbered handlers each. Order is checked per poster, since the posts of
// different threads may interleave in any way.
TEST(DispatcherTest, PostedHandlersRunInPostOrderOneAtATime) {
    auto dispatcher = IOChannelDispatcher::Create("order", Thread::Normal);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> seen(kThreads);  // touched only by handlers
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                dispatcher->Post([&, t, i] {
                    // The exchange returns the old value, so true means that another handler was
                    // between its entry and its final store. Counting overlaps instead of
                    // asserting keeps the handler short.
                    if (inside.exchange(true)) {
                        ++overlaps;
                    }
                    seen[t].push_back(i);
                    inside.store(false);
                });
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // Queued behind the posts of all joined threads, this returns after the last of them has run.
    // Only then may the plain vectors be read here.
    dispatcher->SyncCall([] {});

    EXPECT_EQ(overlaps.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(seen[t][i], i) << "poster " << t;
        }
    }
}

TEST(DispatcherTest, DispatchRunsInlineOnlyOnTheOwnThread) {
    auto dispatcher = IOChannelDispatcher::Create("inline", Thread::Normal);
    std::vector<std::string> order;
    // Post always queues, so its handler waits until this one has ended although it was given
    // first. Dispatch on the loop's own thread runs its handler before it returns.
    dispatcher->SyncCall([&] {
        dispatcher->Post([&] { order.push_back("posted"); });
        dispatcher->Dispatch([&] { order.push_back("dispatched"); });
        order.push_back("after");
    });
    dispatcher->SyncCall([] {});
    EXPECT_EQ(order, (std::vector<std::string>{"dispatched", "after", "posted"}));

    std::atomic<bool> ran{false};
    {
        // With the loop held, the handler cannot have run by the time of the check. Without the
        // blocker a quick loop could set the flag first and the check would fail by chance.
        Blocker blocker(*dispatcher);
        dispatcher->Dispatch([&] { ran = true; });
        EXPECT_FALSE(ran.load());  // queued, not run on the calling thread
    }
    dispatcher->SyncCall([] {});
    EXPECT_TRUE(ran.load());
}

// The thread ids show that the callable runs on the loop, not on the caller. An exception thrown
// there reaches the caller with its type, description and code intact.
TEST(DispatcherTest, SyncCallReturnsTheResultOrRethrows) {
    auto dispatcher = IOChannelDispatcher::Create("sync", Thread::Normal);
    const std::thread::id caller = std::this_thread::get_id();
    EXPECT_NE(dispatcher->SyncCall([] { return std::this_thread::get_id(); }), caller);
    EXPECT_EQ(dispatcher->SyncCall([] { return 42; }), 42);
    EXPECT_THROW(dispatcher->SyncCall([]() -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    try {
        dispatcher->SyncCall([] { throw zor::base::InvalidOperationException("refused", 3); });
        FAIL() << "no exception";
    } catch (const zor::base::InvalidOperationException& e) {
        EXPECT_STREQ(e.GetDescription(), "refused");
        EXPECT_EQ(e.GetCode(), 3);
    }
}

// Held only by a SyncCall's callable. Ending on the loop, it waits until the
// caller has either come back from SyncCall or sleeps inside it; it notes
// where it ended and whether the caller had come back.
struct CallerWatch {
    std::atomic<pid_t> caller{0};
    std::atomic<bool> returned{false};
    std::atomic<int> endedOnCaller{-1};
    std::atomic<int> returnedAtEnd{-1};
};

struct EndsOnTheLoop {
    explicit EndsOnTheLoop(CallerWatch& w) : watch(w) {}
    // The wait makes the outcome certain instead of a matter of timing. If SyncCall lets its
    // caller go too early, the caller sets returned and 1 is noted; if the caller is held as it
    // should be, it is soon asleep and 0 is noted. On the caller's own thread the wait is skipped,
    // since that thread can neither sleep nor return while it spins here.
    ~EndsOnTheLoop() {
        const bool onCaller = static_cast<pid_t>(::gettid()) == watch.caller.load();
        while (!onCaller && !watch.returned.load() &&
               !zor::base::test::ThreadIsSleeping(watch.caller.load())) {
            std::this_thread::yield();
        }
        watch.returnedAtEnd.store(watch.returned.load() ? 1 : 0);
        watch.endedOnCaller.store(onCaller ? 1 : 0);
    }
    CallerWatch& watch;
};

class SyncCallRelease : public ::testing::TestWithParam<int> {};

// Whatever it returns or throws, the callable and its captures end on the
// loop before SyncCall returns: a last reference it holds ends neither on the
// loop after the caller went on nor on the caller.
TEST_P(SyncCallRelease, TheCallableEndsBeforeTheCallerGoesOn) {
    auto dispatcher = IOChannelDispatcher::Create("release", Thread::Normal);
    CallerWatch watch;
    std::thread caller([&] {
        // The kernel's thread id is stored, because that is what the sleep check takes. It must be
        // set before the held object can end.
        watch.caller.store(static_cast<pid_t>(::gettid()));
        auto held = std::make_shared<EndsOnTheLoop>(watch);
        // Each case moves the pointer into the callable, which leaves the callable as the sole
        // owner. With a copy, the local pointer would be the last reference and end on this
        // thread, after returned was set.
        switch (GetParam()) {
            case 0:
                dispatcher->SyncCall([held = std::move(held)] {});
                break;
            case 1:
                EXPECT_EQ(dispatcher->SyncCall([held = std::move(held)] { return 5; }), 5);
                break;
            default:
                EXPECT_THROW(dispatcher->SyncCall([held = std::move(held)]() -> int {
                    throw std::runtime_error("x");
                }),
                             std::runtime_error);
                break;
        }
        watch.returned.store(true);
    });
    caller.join();
    // Behind the call's handler, which has ended by then.
    dispatcher->SyncCall([] {});
    // 0 in both means that the object ended on the loop while the caller was still inside
    // SyncCall.
    EXPECT_EQ(watch.endedOnCaller.load(), 0);
    EXPECT_EQ(watch.returnedAtEnd.load(), 0);
}

// Indexed by the test parameter, so the names must stay in the order of the switch cases and cover
// each value listed below.
std::string OutcomeName(const ::testing::TestParamInfo<int>& info) {
    static const char* const kNames[] = {"Nothing", "AValue", "AThrow"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SyncCallRelease, ::testing::Values(0, 1, 2), OutcomeName);

// A nested call on the loop's own thread runs its callable in place. The first check makes it from
// a posted handler, the second from inside another SyncCall.
TEST(DispatcherTest, SyncCallOnTheOwnThreadDoesNotWaitForItself) {
    auto dispatcher = IOChannelDispatcher::Create("self", Thread::Normal);
    std::promise<int> result;
    dispatcher->Post([&] {
        // Would wait forever if it queued behind the running handler.
        result.set_value(dispatcher->SyncCall([] { return 7; }));
    });
    EXPECT_EQ(result.get_future().get(), 7);
    EXPECT_EQ(dispatcher->SyncCall([&] { return dispatcher->SyncCall([] { return 8; }); }), 8);
}

struct ExceptionCase {
    const char* name;
    bool withDetector;
    friend void PrintTo(const ExceptionCase& c, std::ostream* out) { *out << c.name; }
};

class DispatcherExceptionTest : public ::testing::TestWithParam<ExceptionCase> {};

// Runs once for a loop with a deadlock detector and once for a loop without, since both must
// survive a throwing handler. The one hour timeout keeps the detector quiet for the length of the
// test.
TEST_P(DispatcherExceptionTest, EscapingExceptionIsLoggedAndTheNextHandlerRuns) {
    test::LogCapture log("net.dispatcher", zor::log::Priority::Error);
    auto dispatcher = GetParam().withDetector
                          ? IOChannelDispatcher::Create("throws", Thread::Normal, 1h, [] {})
                          : IOChannelDispatcher::Create("throws", Thread::Normal);
    std::vector<int> ran;
    {
        Blocker blocker(*dispatcher);  // all four are queued before any runs
        dispatcher->Post([] { throw zor::base::InvalidOperationException("engine failure", 7); });
        dispatcher->Post([&] { ran.push_back(1); });
        dispatcher->Post([] { throw std::runtime_error("standard failure"); });
        dispatcher->Post([&] { ran.push_back(2); });
    }
    dispatcher->SyncCall([] {});
    // Each normal handler stands behind a throwing one, so both numbers appear only if the loop
    // goes on after either kind of exception.
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "MainLoop: exception caught, \"engine failure\" (7)",
                                  "MainLoop: standard exception caught, \"standard failure\""}));
}

INSTANTIATE_TEST_SUITE_P(Loops, DispatcherExceptionTest,
                         ::testing::Values(ExceptionCase{"plain", false},
                                           ExceptionCase{"watched", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The current dispatcher belongs to a thread: making one with its own thread leaves the test
// thread without any, while code run on the loop sees the loop.
TEST(DispatcherTest, CurrentDispatcherIsTheOneRunningTheThread) {
    EXPECT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), nullptr);
    auto dispatcher = IOChannelDispatcher::Create("current", Thread::Normal);
    EXPECT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), nullptr);
    EXPECT_EQ(dispatcher->SyncCall([] { return zor::base::Dispatcher::GetCurrentDispatcher(); }),
              dispatcher.get());
    EXPECT_EQ(dispatcher->GetName(), "current");
    EXPECT_EQ(dispatcher->SyncCall(
                  [] { return static_cast<Thread*>(Thread::m_pCurrentThread.Get())->GetName(); }),
              "current");
    const std::string system = dispatcher->SyncCall([] { return SystemThreadName(); });
    // A search limited to position 0 is a test for the prefix. Only the start is checked, because
    // what follows the bracket is not fixed and the system limit may cut it.
    EXPECT_EQ(system.rfind("current[", 0), 0u) << system;
    EXPECT_FALSE(dispatcher->IsOwnThread());
    EXPECT_TRUE(dispatcher->SyncCall([&] { return dispatcher->IsOwnThread(); }));
}

// The allocator's held-back blocks back in use at once (ASan's quarantine);
// a no-op without a sanitizer runtime that has it.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

// A same-thread dispatcher destroyed off its thread stays named in its
// thread's current-dispatcher slot; a dispatcher later made at that address
// is not that thread's.
TEST(DispatcherTest, ADispatcherAtAnAddressStaleInAThreadsSlotIsNotThatThreadsOwn) {
    // The promises put the two threads in turn: the other thread makes a dispatcher, this thread
    // destroys it and tries to get its address again, then the other thread is asked about the new
    // one. It has to stay alive in between, as the stale slot is its own.
    std::promise<std::unique_ptr<IOChannelDispatcher>> made;
    std::promise<IOChannelDispatcher*> asked;
    std::promise<std::pair<bool, bool>> answer;
    std::thread other([&] {
        made.set_value(IOChannelDispatcher::CreateSameThread());
        IOChannelDispatcher* candidate = asked.get_future().get();
        answer.set_value({IOChannelDispatcher::GetCurrentDispatcher() == candidate,
                          candidate != nullptr && candidate->IsOwnThread()});
    });
    std::unique_ptr<IOChannelDispatcher> gone = made.get_future().get();
    // Kept as a bare address for comparison only; nothing is read through it after the reset.
    const void* stale = gone.get();
    gone.reset();
    // A weak symbol has a null address when no library defines it, so the call needs this check.
    if (__sanitizer_purge_allocator != nullptr) {
        __sanitizer_purge_allocator();
    }
    // Same-thread dispatchers of this thread until one takes the address.
    std::vector<std::unique_ptr<IOChannelDispatcher>> made_here;
    IOChannelDispatcher* reused = nullptr;
    // All the attempts are kept alive, so each one gets an address not tried before. 64 bounds the
    // search, as an allocator need not reuse the block.
    for (int i = 0; i < 64 && reused == nullptr; ++i) {
        made_here.push_back(IOChannelDispatcher::CreateSameThread());
        if (made_here.back().get() == stale) {
            reused = made_here.back().get();
        }
    }
    // Set even when no address matched: the other thread waits for it, and the join below would
    // not return otherwise.
    asked.set_value(reused);
    const auto [slotNamesIt, own] = answer.get_future().get();
    other.join();
    // Each of these put back the one before it as current when it ends, so they go in the reverse
    // order of their making. A vector's own destruction does not promise that order.
    while (!made_here.empty()) {
        made_here.pop_back();  // newest first, as bound
    }
    if (reused == nullptr) {
        GTEST_SKIP() << "the allocator did not hand the address out again";
    }
    // Confirms that the case was really reached: the slot does name this address. The next check
    // is the point, that ownership must not be judged from the slot alone.
    EXPECT_TRUE(slotNamesIt);
    EXPECT_FALSE(own);
}

TEST(DispatcherTest, WorkQueuedBeforeDestructionRuns) {
    std::atomic<int> count{0};
    auto dispatcher = IOChannelDispatcher::Create("drain", Thread::Normal);
    {
        Blocker blocker(*dispatcher);
        for (int i = 0; i < 100; ++i) {
            dispatcher->Post([&] { ++count; });
        }
        // The loop must be freed before the reset. The reset waits for the queued work, and the
        // blocker's own end would come only after it, so the two would wait for each other.
        blocker.Release();
        dispatcher.reset();
    }
    EXPECT_EQ(count.load(), 100);
}

// A dispatcher made for the current thread has no loop of its own: posted work waits until poll is
// called. Such dispatchers nest, each one putting back the one it replaced.
TEST(DispatcherTest, SameThreadDispatcherIsCurrentUntilDestroyed) {
    auto outer = IOChannelDispatcher::CreateSameThread();
    EXPECT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), outer.get());
    {
        auto inner = IOChannelDispatcher::CreateSameThread();
        EXPECT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), inner.get());
        std::vector<int> order;
        inner->Post([&] {
            inner->Dispatch([&] { order.push_back(1); });
            order.push_back(2);
        });
        EXPECT_TRUE(order.empty());
        inner->poll();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        // Bound to this thread: a synchronous call runs at once.
        EXPECT_EQ(inner->SyncCall([] { return 5; }), 5);
    }
    // The one current before is back.
    EXPECT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), outer.get());
    outer.reset();
    EXPECT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), nullptr);
}

// The inner dispatcher replaced the outer one, which is gone by the time the inner ends. The slot
// must then become null and not name the destroyed one again.
TEST(DispatcherTest, SameThreadDispatcherDroppedOutOfOrderLeavesNoStaleCurrent) {
    auto outer = IOChannelDispatcher::CreateSameThread();
    auto inner = IOChannelDispatcher::CreateSameThread();
    outer.reset();
    EXPECT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), inner.get());
    inner.reset();
    EXPECT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), nullptr);
}

TEST(DispatcherTest, SameThreadDispatcherInAHandlerGivesTheLoopBackItsThread) {
    auto dispatcher = IOChannelDispatcher::Create("host", Thread::Normal);
    // The temporary dispatcher takes over the loop thread's slot for a moment. Once it has ended,
    // later handlers must again find the loop itself as current.
    EXPECT_TRUE(dispatcher->SyncCall([] {
        IOChannelDispatcher::CreateSameThread().reset();
        return IOChannelDispatcher::GetCurrentDispatcher();
    }) == dispatcher.get());
}

TEST(DispatcherTest, CreationIsLoggedAtTrace) {
    test::LogCapture log("net.dispatcher");
    IOChannelDispatcher::Create("traced", Thread::Normal).reset();
    IOChannelDispatcher::CreateSameThread().reset();
    EXPECT_EQ(log.Count("dispatcher created: traced"), 1u);
    EXPECT_EQ(log.Count("created new dispatcher for current thread"), 1u);
}

TEST(DispatcherTest, DefaultDispatcherLivesFromFirstToLastReference) {
    // The counts below hold only if nobody else has a reference, so this is a condition for the
    // test and not one of its results.
    ASSERT_EQ(DefaultDispatcher::Get(), nullptr);
    IOChannelDispatcher& first = DefaultDispatcher::AddRef();
    IOChannelDispatcher& second = DefaultDispatcher::AddRef();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(DefaultDispatcher::GetRefCount(), 2);
    ASSERT_NE(first.GetDeadlockDetector(), nullptr);
    EXPECT_EQ(first.GetDeadlockDetector()->get_timeout(), std::chrono::seconds(30));
    EXPECT_EQ(first.SyncCall(
                  [] { return static_cast<Thread*>(Thread::m_pCurrentThread.Get())->GetName(); }),
              "DefDisp");
    EXPECT_EQ(first.SyncCall([] {
        return static_cast<Thread*>(Thread::m_pCurrentThread.Get())->GetPriority();
    }),
              Thread::Highest);
    // The first release takes the count from 2 to 1, and the same dispatcher stays in place.
    DefaultDispatcher::Release();
    EXPECT_EQ(DefaultDispatcher::Get(), &first);
    std::atomic<bool> ran{false};
    first.Post([&] { ran = true; });
    DefaultDispatcher::Release();
    EXPECT_TRUE(ran.load());  // queued work ran before the thread ended
    EXPECT_EQ(DefaultDispatcher::Get(), nullptr);
    EXPECT_EQ(DefaultDispatcher::GetRefCount(), 0);
}

// Takes the last reference on "DefDisp" inside one of its own handlers, with
// slow work queued behind it, and returns once the reference is gone (the join
// is handed off). `work` runs at the end of the queued work.
void ReleaseDefaultOnItsOwnThread(std::function<void()> work) {
    IOChannelDispatcher& loop = DefaultDispatcher::AddRef();
    {
        // Holds the loop until both handlers are queued, so the release runs with the work already
        // behind it.
        Blocker blocker(loop);
        loop.Post([] { DefaultDispatcher::Release(); });
        loop.Post([work = std::move(work)] {
            // Keeps the old thread busy well after the reference is gone, so that the function
            // returns while the work is most likely still pending.
            std::this_thread::sleep_for(100ms);
            work();
        });
    }
    while (DefaultDispatcher::Get() != nullptr) {
        std::this_thread::yield();
    }
}

TEST(DispatcherTest, NextDefaultUserWaitsForALastReleaseOnTheOldThread) {
    std::atomic<bool> ran{false};
    ReleaseDefaultOnItsOwnThread([&ran] { ran = true; });
    // The flag is checked with no other wait in between, so it can be true only if AddRef held
    // back until the old thread had finished its queue.
    DefaultDispatcher::AddRef();
    EXPECT_TRUE(ran.load());
    DefaultDispatcher::Release();
}

// Tells when the statics made before it are being destroyed at exit.
std::atomic<bool> g_staticsGoing{false};
struct StaticsWitness {
    ~StaticsWitness() { g_staticsGoing = true; }
};

// The threadsafe style starts the binary anew for the child instead of going on in a fork of a
// process that may have threads.
TEST(DispatcherDeathTest, ExitWaitsForALastDefaultReleaseOnItsOwnThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static StaticsWitness witness;
            ReleaseDefaultOnItsOwnThread([] {
                // Written to stderr, because that is the output the death test matches. If exit
                // did not wait, the line would be missing or carry the other text.
                std::fputs(
                    g_staticsGoing ? "ran as statics went\n" : "ran before the statics went\n",
                    stderr);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "ran before the statics went");
}

}  // namespace
}  // namespace zor::net
