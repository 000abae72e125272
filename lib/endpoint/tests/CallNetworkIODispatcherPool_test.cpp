/*
 * Checks the process-wide pool that hands calls a dispatcher for their socket work: its user
 * count, its thread numbering, when it drops idle dispatchers and how its threads are scheduled.
 * The pool is reached through static methods, so its state outlives a test and the fixture has to
 * bring it back to empty. Where the pool is initialized matters: on a dispatcher it gets a release
 * timer driven by the test clock, elsewhere it does not.
 */
#include "endpoint/CallNetworkIODispatcherPool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DispatcherFixture.h"
#include "zor/base/Thread.h"
#include "zor/net/IOChannelDispatcher.h"

namespace endpoint {
namespace {

using namespace std::chrono_literals;
using Pool = CallNetworkIODispatcherPool;
using DispatcherPtr = std::shared_ptr<zor::net::IOChannelDispatcher>;

// The number follows a six-character prefix, so "RTDisp12" gives 12. Searching with rfind from
// position 0 can match only at the start, which makes it a prefix test. std::stoul throws when no
// digits follow.
unsigned ThreadNumber(const DispatcherPtr& dispatcher) {
    const std::string& name = dispatcher->GetName();
    EXPECT_EQ(name.rfind("RTDisp", 0), 0u) << name;
    return static_cast<unsigned>(std::stoul(name.substr(6)));
}

// Leaves the process-wide pool as it found it: no user, no pool.
class CallNetworkIODispatcherPoolTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(Pool::GetUserCount(), 0);
        ASSERT_FALSE(Pool::Exists());
    }
    // One destroy takes off one user, hence the loop. It also covers tests that stop early or end
    // with the pool still in use.
    void TearDown() override {
        while (Pool::GetUserCount() > 0) {
            Pool::DestroyCallNetworkIOPool();
        }
    }
};

TEST_F(CallNetworkIODispatcherPoolTest, InitializeAndDestroyAreCounted) {
    enum Op { Init, Destroy };
    struct Step {
        Op op;
        bool exists;
        int count;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Nothing resets the pool between cases, so a case has to end at count 0 for the next one to
    // start right. In "two users" the count goes 1, 2, 1, 0 and the pool exists until the second
    // destroy.
    const std::vector<Case> cases = {
        {"two users", {{Init, true, 1}, {Init, true, 2}, {Destroy, true, 1}, {Destroy, false, 0}}},
        {"destroy first is ignored", {{Destroy, false, 0}, {Init, true, 1}, {Destroy, false, 0}}},
        {"destroys at 0 stay ignored",
         {{Destroy, false, 0},
          {Destroy, false, 0},
          {Init, true, 1},
          {Init, true, 2},
          {Destroy, true, 1},
          {Destroy, false, 0},
          {Destroy, false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Step& step : c.steps) {
            if (step.op == Init) {
                Pool::InitializeCallNetworkIOPool(1, 1);
            } else {
                Pool::DestroyCallNetworkIOPool();
            }
            EXPECT_EQ(Pool::Exists(), step.exists);
            EXPECT_EQ(Pool::GetUserCount(), step.count);
        }
    }

    // Relies on the cases above having left no pool. Releasing a null dispatcher must report the
    // missing pool as well.
    DispatcherPtr none;
    for (const auto& use :
         std::vector<std::function<void()>>{[] { Pool::GetCallNetworkIODispatcher(); },
                                            [&] { Pool::ReleaseCallNetworkIODispatcher(none); }}) {
        try {
            use();
            ADD_FAILURE() << "no exception without a pool";
        } catch (const zor::net::DispatcherPoolException& e) {
            EXPECT_STREQ(e.GetDescription(), "The pool is not initialized");
            EXPECT_EQ(e.GetCode(), -2);
        }
    }
}

// Made off any dispatcher, the pool has no release timer: a dispatcher that
// loses its last call goes at once, never the last one.
TEST_F(CallNetworkIODispatcherPoolTest, OneThreadPerCallNumberedForTheProcess) {
    Pool::InitializeCallNetworkIOPool(1, 1);
    std::vector<DispatcherPtr> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(Pool::GetCallNetworkIODispatcher());
    }
    // Read instead of assumed, since earlier tests in the same process may have used up numbers.
    const unsigned first = ThreadNumber(calls[0]);
    EXPECT_EQ(ThreadNumber(calls[1]), first + 1);
    EXPECT_EQ(ThreadNumber(calls[2]), first + 2);
    for (const DispatcherPtr& d : calls) {
        EXPECT_TRUE(calls[0]->SyncCall([&] { return d->IsOwnThread() == (d == calls[0]); }));
    }
    EXPECT_FALSE(Pool::ReleaseCallNetworkIODispatcher(
        zor::net::IOChannelDispatcher::Create("stranger", zor::base::Thread::Normal)));
    // The vector keeps all three objects alive, so the pointer comparison below cannot be met by a
    // new dispatcher at an old address. calls[2] is released last and therefore stays in the pool
    // for the next call.
    for (const DispatcherPtr& d : calls) {
        EXPECT_TRUE(Pool::ReleaseCallNetworkIODispatcher(d));
    }
    const DispatcherPtr next = Pool::GetCallNetworkIODispatcher();
    EXPECT_EQ(next, calls[2]);
    EXPECT_TRUE(Pool::ReleaseCallNetworkIODispatcher(next));
    calls.clear();

    Pool::DestroyCallNetworkIOPool();
    Pool::InitializeCallNetworkIOPool(1, 1);
    const DispatcherPtr again = Pool::GetCallNetworkIODispatcher();
    // The old pool used first to first + 2 and handing out calls[2] again took no new number, so
    // the new pool goes on at first + 3.
    EXPECT_EQ(ThreadNumber(again), first + 3);
    EXPECT_TRUE(Pool::ReleaseCallNetworkIODispatcher(again));
}

// Made on a dispatcher, the pool frees idle dispatchers 60 s (test clock)
// after a dispatcher lost its last call.
TEST_F(CallNetworkIODispatcherPoolTest, IdleThreadsGoSixtySecondsLater) {
    m_dispatcher->SyncCall([] { Pool::InitializeCallNetworkIOPool(1, 1); });
    auto takeTwo = [] {
        return std::vector<DispatcherPtr>{Pool::GetCallNetworkIODispatcher(),
                                          Pool::GetCallNetworkIODispatcher()};
    };
    auto releaseAll = [](std::vector<DispatcherPtr>& calls) {
        for (const DispatcherPtr& d : calls) {
            EXPECT_TRUE(Pool::ReleaseCallNetworkIODispatcher(d));
        }
        // Drops the test's own references, which would otherwise keep the dispatchers alive after
        // the pool lets go of them.
        calls.clear();
    };
    std::vector<DispatcherPtr> calls = takeTwo();
    const unsigned first = ThreadNumber(calls[0]);
    releaseAll(calls);

    Advance(59s);
    calls = takeTwo();
    EXPECT_EQ(ThreadNumber(calls[0]), first);
    EXPECT_EQ(ThreadNumber(calls[1]), first + 1);
    releaseAll(calls);

    // This is 60 s after the first release. Using the dispatchers again at 59 s did not restart
    // the wait: first + 1 goes, first stays as the last one, and the replacement is numbered first
    // + 2.
    Advance(1s);
    calls = takeTwo();
    EXPECT_EQ(ThreadNumber(calls[0]), first);
    EXPECT_EQ(ThreadNumber(calls[1]), first + 2);
    releaseAll(calls);
    Pool::DestroyCallNetworkIOPool();
}

// Whether this process may start a round-robin thread at all.
bool RoundRobinAllowed(std::string& reason) {
    if (!zor::base::Thread::IsRealtimeAllowed()) {
        reason = "real-time scheduling is switched off in this process";
        return false;
    }
    // An empty value counts as not set.
    if (const char* normal = std::getenv("ZELVANE_ALL_THREADS_ARE_NORMAL"); normal && *normal) {
        reason = "ZELVANE_ALL_THREADS_ARE_NORMAL is set";
        return false;
    }
    int error = 0;
    // Tried on a thread of its own so that the test's thread keeps its policy.
    // pthread_setschedparam returns the error number instead of setting errno, and the join makes
    // it ready to read.
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_RR);
        error = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    });
    probe.join();
    if (error != 0) {
        reason = std::string("the system refuses SCHED_RR here: ") + std::strerror(error);
        return false;
    }
    return true;
}

TEST_F(CallNetworkIODispatcherPoolTest, SocketThreadRunsRoundRobinAtClassOne) {
    std::string reason;
    if (!RoundRobinAllowed(reason)) {
        GTEST_SKIP() << reason;
    }
    Pool::InitializeCallNetworkIOPool(1, 1);
    const DispatcherPtr d = Pool::GetCallNetworkIODispatcher();
    int policy = -1;
    sched_param param{};
    // pthread_self has to be evaluated on the socket thread, and SyncCall waits for the result.
    // The initial -1 differs from SCHED_RR, so a query that fails cannot pass the check.
    d->SyncCall([&] { pthread_getschedparam(pthread_self(), &policy, &param); });
    EXPECT_EQ(policy, SCHED_RR);
    EXPECT_EQ(param.sched_priority,
              zor::base::Thread::SchedulingPriority(zor::base::Thread::Highest,
                                                    sched_get_priority_min(SCHED_RR),
                                                    sched_get_priority_max(SCHED_RR)));
    EXPECT_TRUE(Pool::ReleaseCallNetworkIODispatcher(d));
}

}  // namespace
}  // namespace endpoint
