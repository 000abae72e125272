/*
 * Tests two locks that share the calls Wait, TryWait with a time-out in milliseconds, and Unlock.
 * BinarySemaphore has no owner: one thread may take it and another unlock it, and surplus unlocks
 * are not stored up. MutexSemaphore belongs to the thread that took it, which may take it again
 * and must release it as often. Blocking is shown by short sleeps that give a wrong early return
 * time to appear, while upper time limits are generous so that a slow machine does not fail the
 * tests.
 */
#include "zor/base/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zor::base {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Runs `body` on a new thread and waits for it.
template <class F>
void OnOtherThread(F body) {
    // Joining before returning keeps whatever the body captured by reference alive while it runs.
    std::thread(body).join();
}

// Waits (bounded) until `done` holds; false on time-out.
template <class F>
bool Eventually(F done) {
    const auto limit = SteadyClock::now() + 10s;
    while (!done()) {
        if (SteadyClock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(BinarySemaphoreTest, InitiallyLockedWaitBlocksUntilOtherThreadUnlocks) {
    BinarySemaphore semaphore(true);
    std::atomic<bool> unlocked{false};
    std::atomic<bool> sawUnlocked{false};
    std::thread waiter([&] {
        EXPECT_TRUE(semaphore.Wait());
        sawUnlocked = unlocked.load();
    });
    std::this_thread::sleep_for(20ms);  // gives an early return a chance to show
    // Set before Unlock(), so a waiter that was properly let through must read true; false means
    // that Wait() returned too early.
    unlocked = true;
    EXPECT_TRUE(semaphore.Unlock());
    waiter.join();
    EXPECT_TRUE(sawUnlocked);
    EXPECT_FALSE(semaphore.TryWait(0)) << "the waiter keeps it taken";
}

TEST(BinarySemaphoreTest, NotInitiallyLockedFirstWaitTakesIt) {
    BinarySemaphore semaphore(false);
    EXPECT_TRUE(semaphore.Wait());
    EXPECT_FALSE(semaphore.TryWait(0));
    EXPECT_TRUE(semaphore.Unlock());
    EXPECT_TRUE(semaphore.TryWait(0));
}

TEST(BinarySemaphoreTest, UnlockWhenNotTakenChangesNothing) {
    BinarySemaphore semaphore(true);
    EXPECT_TRUE(semaphore.Unlock());
    // The second release finds it free and returns false, so only one of the two TryWait calls
    // below succeeds.
    EXPECT_FALSE(semaphore.Unlock()) << "releases are not counted";
    EXPECT_TRUE(semaphore.TryWait(0));
    EXPECT_FALSE(semaphore.TryWait(0));
}

TEST(BinarySemaphoreTest, OneUnlockLetsExactlyOneWaiterThrough) {
    BinarySemaphore semaphore(true);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (semaphore.Wait()) {
                ++passed;
            }
        });
    }
    for (int round = 1; round <= 3; ++round) {
        EXPECT_TRUE(semaphore.Unlock());
        // Waits for at least `round` passes, then pauses so that a second waiter let through by
        // the same unlock would show up in the exact comparison.
        ASSERT_TRUE(Eventually([&] { return passed.load() >= round; }));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(passed.load(), round);
    }
    for (auto& waiter : waiters) {
        waiter.join();
    }
}

TEST(BinarySemaphoreTest, TimedWaitTakesItWhenUnlockedDuringTheWait) {
    BinarySemaphore semaphore(true);
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        semaphore.Unlock();
    });
    // The minute is only an upper bound; the wait should end soon after the releaser's 20 ms.
    EXPECT_TRUE(semaphore.TryWait(60000));
    releaser.join();
}

TEST(BinarySemaphoreTest, TimedWaitGivesUpNoEarlierThanItsTimeout) {
    BinarySemaphore semaphore(true);
    const auto start = SteadyClock::now();
    EXPECT_FALSE(semaphore.TryWait(50));
    const auto elapsed = SteadyClock::now() - start;
    EXPECT_GE(elapsed, 50ms);
    EXPECT_LT(elapsed, 10s);
    // Unlock() returns true only if the semaphore was still taken, so this shows that the failed
    // wait did not free it.
    EXPECT_TRUE(semaphore.Unlock()) << "a time-out leaves the state as it was";
}

// 999 ms carries the deadline's nanoseconds into the next second almost always.
TEST(BinarySemaphoreTest, TimeoutCarryingIntoTheNextSecondIsHonoured) {
    BinarySemaphore semaphore(true);
    const auto start = SteadyClock::now();
    // For example, a start 500,000,000 ns into a second gives 1,499,000,000 ns, which must become
    // one more second and 499,000,000 ns.
    EXPECT_FALSE(semaphore.TryWait(999));
    const auto elapsed = SteadyClock::now() - start;
    EXPECT_GE(elapsed, 999ms);
    EXPECT_LT(elapsed, 20s);
}

TEST(MutexSemaphoreTest, OwnerTakesItRecursivelyAndReleasesAsOften) {
    MutexSemaphore mutex;
    ASSERT_TRUE(mutex.Wait());
    ASSERT_TRUE(mutex.TryWait(0));
    // Needs another thread, because the owner's own TryWait would succeed recursively.
    OnOtherThread([&] { EXPECT_FALSE(mutex.TryWait(0)); });
    EXPECT_TRUE(mutex.Unlock());
    OnOtherThread([&] { EXPECT_FALSE(mutex.TryWait(0)) << "still held once"; });
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock()) << "released more often than taken";
    OnOtherThread([&] {
        EXPECT_TRUE(mutex.TryWait(0));
        EXPECT_TRUE(mutex.Unlock());
    });
}

TEST(MutexSemaphoreTest, OtherThreadsWaitReturnsOnlyAfterTheLastRelease) {
    MutexSemaphore mutex;
    ASSERT_TRUE(mutex.Wait());
    ASSERT_TRUE(mutex.Wait());
    std::atomic<bool> taken{false};
    std::thread other([&] {
        EXPECT_TRUE(mutex.Wait());
        taken = true;
        EXPECT_TRUE(mutex.Unlock());
    });
    // Only the first of two releases, so the other thread must still be blocked after the pause.
    EXPECT_TRUE(mutex.Unlock());
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(taken.load());
    EXPECT_TRUE(mutex.Unlock());
    other.join();
    EXPECT_TRUE(taken.load());
}

TEST(MutexSemaphoreTest, OnlyTheOwnerCanRelease) {
    MutexSemaphore mutex;
    ASSERT_TRUE(mutex.Wait());
    OnOtherThread([&] {
        EXPECT_FALSE(mutex.Unlock());
        EXPECT_FALSE(mutex.TryWait(0)) << "a foreign release changed nothing";
    });
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());
}

TEST(MutexSemaphoreTest, TryWaitZeroOnAMutexHeldElsewhereFailsAtOnce) {
    MutexSemaphore mutex;
    // Two signals fix the order: `held` reports that the mutex is taken, and `release` tells the
    // holder to let go. The holder must unlock the mutex itself, since another thread's Unlock()
    // is refused.
    BinarySemaphore held(true);
    BinarySemaphore release(true);
    std::thread holder([&] {
        mutex.Wait();
        held.Unlock();
        release.Wait();
        mutex.Unlock();
    });
    ASSERT_TRUE(held.Wait());
    EXPECT_FALSE(mutex.TryWait(0));
    const auto start = SteadyClock::now();
    EXPECT_FALSE(mutex.TryWait(50));
    EXPECT_GE(SteadyClock::now() - start, 50ms);
    release.Unlock();
    holder.join();
    EXPECT_TRUE(mutex.TryWait(0));
    EXPECT_TRUE(mutex.Unlock());
}

TEST(MutexSemaphoreTest, SerialisesIncrementsFromManyThreads) {
    MutexSemaphore mutex;
    // Deliberately not atomic: only the mutex protects it, so increments lost to poor exclusion
    // would leave the total below 4 * 2000 = 8000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_TRUE(mutex.Wait());
                ASSERT_TRUE(mutex.Wait());
                ++counter;
                mutex.Unlock();
                mutex.Unlock();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 8000);
}

}  // namespace
}  // namespace zor::base
