/*
 * Tests a dispatcher pool by the four numbers it reports and by which dispatcher it hands out.
 * Most tests make the pool on a fixture's dispatcher and move its simulated clock, so the
 * shrinking that follows a release can be stepped to the second. One test makes the pool on a
 * plain thread, where no timer can run and a release takes effect at once. The pool's subclass
 * numbers its creations and can make a chosen one fail, and a table checks the release count by
 * itself.
 */
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "zor/base/ThreadException.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/IOChannelDispatcherPool.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using zor::base::Thread;

// Opens the protected release calculation to the tests and replaces the creation step, so each
// dispatcher gets a numbered name and one creation can be made to fail.
class TestPool : public IOChannelDispatcherPool {
public:
    // The name also serves as the log category that the tests capture.
    TestPool(std::int64_t slotsPerDispatcher, std::int64_t step)
        : IOChannelDispatcherPool("test.pool", slotsPerDispatcher, step) {}
    ~TestPool() override = default;

    // The creation with this number (from 0) fails as a thread start does.
    int m_failAt = -1;
    // Counts attempts, not successes: a failed creation uses up its number too.
    int m_created = 0;

    using IOChannelDispatcherPool::calcReleasedDispatchersNum;

protected:
    // The failure is armed just before Create, so it hits this thread start and no other. When
    // Create throws, AddSlot is not reached and the pool gains no slot for that number.
    void createDispatcher() override {
        const int number = m_created++;
        if (number == m_failAt) {
            Thread::FailNextCreateForTest(EAGAIN);
        }
        AddSlot(IOChannelDispatcher::Create("pool-" + std::to_string(number), Thread::Normal));
    }
};

// The four pool figures as one value, so that a test compares them in one step and a mismatch
// prints all of them. Size and unused count dispatchers; used and free count slots. Two
// dispatchers with three slots each and one user each give {2, 2, 4, 0}.
struct Stats {
    std::int64_t size, used, free, unused;
    bool operator==(const Stats&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stats& s) {
    return out << "{size " << s.size << ", used " << s.used << ", free " << s.free << ", unused "
               << s.unused << "}";
}

Stats StatsOf(const IOChannelDispatcherPool& pool) {
    Stats s{};
    pool.getPoolStatistics(s.size, s.used, s.free, s.unused);
    return s;
}

// Pools made on the fixture's dispatcher, so their release timer runs there
// on the simulated clock.
class DispatcherPoolTest : public test::DispatcherFixture {
protected:
    // The pool must be constructed inside the call: that makes the fixture's dispatcher the
    // current one while the constructor runs.
    std::unique_ptr<TestPool> MakePool(std::int64_t slots, std::int64_t step) {
        return m_dispatcher->SyncCall([&] { return std::make_unique<TestPool>(slots, step); });
    }
    // Past the release delay; the release step has run.
    void PassReleaseDelay() { Advance(60s); }
};

// With step 1, one unused dispatcher is within the reserve and two are one too many. The test goes
// through both cases and checks the second on each side of the 60 second mark.
TEST_F(DispatcherPoolTest, GrowsOnDemandAndShrinksAfterTheDelayKeepingAReserve) {
    auto pool = MakePool(1, 1);
    auto a = pool->GetDispatcher();
    EXPECT_EQ(StatsOf(*pool), (Stats{1, 1, 0, 0}));
    auto b = pool->GetDispatcher();
    EXPECT_NE(a, b);
    EXPECT_EQ(StatsOf(*pool), (Stats{2, 2, 0, 0}));

    ASSERT_TRUE(pool->ReleaseDispatcher(a));
    EXPECT_EQ(StatsOf(*pool), (Stats{2, 1, 1, 1}));
    Advance(59s);
    PassReleaseDelay();
    // One unused dispatcher stays in reserve.
    EXPECT_EQ(StatsOf(*pool), (Stats{2, 1, 1, 1}));

    // A weak pointer watches the dispatcher without keeping it alive. The local references are
    // dropped below, so the pool alone decides when it ends.
    std::weak_ptr<IOChannelDispatcher> second = b;
    ASSERT_TRUE(pool->ReleaseDispatcher(b));
    b.reset();
    a.reset();
    Advance(59s);
    // One second short of the delay nothing has gone yet: both dispatchers are unused and still
    // there.
    EXPECT_EQ(StatsOf(*pool), (Stats{2, 0, 2, 2}));
    Advance(1s);
    EXPECT_EQ(StatsOf(*pool), (Stats{1, 0, 1, 1}));
    EXPECT_TRUE(second.expired());  // the last slot went first
    PassReleaseDelay();
    EXPECT_EQ(StatsOf(*pool), (Stats{1, 0, 1, 1}));
}

TEST_F(DispatcherPoolTest, ReleaseStepsTakeAtMostStepAndNeverTheLastDispatcher) {
    auto pool = MakePool(1, 2);
    std::vector<IOChannelDispatcherPool::DispatcherPtr> taken;
    for (int i = 0; i < 6; ++i) {
        taken.push_back(pool->GetDispatcher());
    }
    // 1, then 2 more each time all are full: 7 made, one spare.
    EXPECT_EQ(StatsOf(*pool), (Stats{7, 6, 1, 1}));
    for (auto& dispatcher : taken) {
        ASSERT_TRUE(pool->ReleaseDispatcher(dispatcher));
    }
    taken.clear();
    // Each step takes the smallest of unused minus step, step, and size minus one. With step 2: 7
    // unused lose 2, 5 lose 2, 3 lose 1, and 2 lose none. The release is thus repeated after each
    // delay without a further call to the pool.
    const std::vector<std::int64_t> sizes{5, 3, 2, 2};
    for (std::int64_t size : sizes) {
        PassReleaseDelay();
        EXPECT_EQ(StatsOf(*pool).size, size);
    }
}

// Three slots each, so the fourth request is the first that needs a second dispatcher. Two
// releases then leave one user on each.
TEST_F(DispatcherPoolTest, LeastUsedDispatcherWinsAndTheEarlierOnEqualCounts) {
    auto pool = MakePool(3, 1);
    auto first = pool->GetDispatcher();
    EXPECT_EQ(pool->GetDispatcher(), first);
    EXPECT_EQ(pool->GetDispatcher(), first);
    auto second = pool->GetDispatcher();  // first is full
    EXPECT_NE(second, first);
    pool->ReleaseDispatcher(first);
    pool->ReleaseDispatcher(first);
    EXPECT_EQ(StatsOf(*pool), (Stats{2, 2, 4, 0}));
    EXPECT_EQ(pool->GetDispatcher(), first);  // 1 user each: the earlier slot
    // The request before raised the first dispatcher to two users, so the second with its one user
    // is now the least used.
    EXPECT_EQ(pool->GetDispatcher(), second);
}

// A slot count of 0 means no limit: six requests share one dispatcher, and the free figure stays 0
// because there is no limit to count down from.
TEST_F(DispatcherPoolTest, UnlimitedSlotsNeverGrowThePool) {
    auto pool = MakePool(0, 1);
    auto first = pool->GetDispatcher();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pool->GetDispatcher(), first);
    }
    EXPECT_EQ(StatsOf(*pool), (Stats{1, 6, 0, 0}));
}

// The first dispatcher is made even with step 0, since an empty pool creates one whatever the
// step. Growth beyond it adds step dispatchers, here none, so the second request fails.
TEST_F(DispatcherPoolTest, StepZeroWithEveryDispatcherFullFails) {
    LogCapture log("test.pool", zor::log::Priority::Error);
    auto pool = MakePool(1, 0);
    auto only = pool->GetDispatcher();
    try {
        pool->GetDispatcher();
        FAIL() << "no exception";
    } catch (const DispatcherPoolException& e) {
        EXPECT_STREQ(e.GetDescription(), "Dispatchers limit was exceeded");
        EXPECT_EQ(e.GetCode(), -1);
    }
    EXPECT_EQ(StatsOf(*pool), (Stats{1, 1, 0, 0}));
    EXPECT_EQ(log.Count("There are not free dispatchers"), 1u);
}

TEST_F(DispatcherPoolTest, ReleasingAStrangerReturnsFalse) {
    auto pool = MakePool(1, 1);
    auto mine = pool->GetDispatcher();
    std::shared_ptr<IOChannelDispatcher> stranger =
        IOChannelDispatcher::Create("stranger", Thread::Normal);
    // The false result must leave the counts as they were, so the slot taken by the pool's own
    // dispatcher stays in use.
    EXPECT_FALSE(pool->ReleaseDispatcher(stranger));
    EXPECT_EQ(StatsOf(*pool), (Stats{1, 1, 0, 0}));
}

TEST_F(DispatcherPoolTest, CreationFailureKeepsWhatWasMadeOrThrows) {
    LogCapture log("test.pool", zor::log::Priority::Error);
    auto pool = MakePool(1, 3);
    auto first = pool->GetDispatcher();
    // Number 0 is the first dispatcher, so the next batch is 1, 2 and 3. Number 1 succeeds, 2
    // fails and 3 is not tried; the request is served from number 1 and the failure is just
    // logged.
    pool->m_failAt = 2;  // the second of the next three
    auto second = pool->GetDispatcher();
    EXPECT_EQ(StatsOf(*pool), (Stats{2, 2, 0, 0}));
    EXPECT_EQ(log.Count("createDispatchers The dispatcher hasn't been created with error - "
                        "'Thread start failed'"),
              1u);

    // Now the batch yields nothing at all, so there is no dispatcher to hand out and the thread's
    // own exception reaches the caller with its code.
    pool->m_failAt = pool->m_created;  // the first of the next three
    try {
        pool->GetDispatcher();
        FAIL() << "no exception";
    } catch (const zor::base::ThreadException& e) {
        EXPECT_STREQ(e.GetDescription(), "Thread start failed");
        EXPECT_EQ(e.GetCode(), EAGAIN);
    }
    EXPECT_EQ(StatsOf(*pool), (Stats{2, 2, 0, 0}));
}

// With no current dispatcher there is nothing to run a release timer. One unused dispatcher out of
// two would be kept as reserve after the delay, but here it goes at once; only the last one in the
// pool is spared.
TEST(DispatcherPoolWithoutDispatcherTest, ReleasesAnUnusedDispatcherAtOnce) {
    ASSERT_EQ(IOChannelDispatcher::GetCurrentDispatcher(), nullptr);
    TestPool pool(1, 1);
    auto a = pool.GetDispatcher();
    auto b = pool.GetDispatcher();
    pool.ReleaseDispatcher(b);
    EXPECT_EQ(StatsOf(pool), (Stats{1, 1, 0, 0}));
    pool.ReleaseDispatcher(a);
    EXPECT_EQ(StatsOf(pool), (Stats{1, 0, 1, 1}));  // the last one stays
}

struct ReleaseCountCase {
    std::int64_t step, size, unused, expected;
    friend void PrintTo(const ReleaseCountCase& c, std::ostream* out) {
        *out << "step " << c.step << ", size " << c.size << ", unused " << c.unused;
    }
};

class ReleaseCountTest : public ::testing::TestWithParam<ReleaseCountCase> {};

// The result is the smallest of unused minus step, step, and size minus one, and not below 0. Step
// 3, size 10, unused 10 gives min(7, 3, 9) = 3; step 3, size 3, unused 6 gives min(3, 3, 2) = 2,
// where the size is the limit.
TEST_P(ReleaseCountTest, KeepsStepInReserveTakesAtMostStepAndLeavesOne) {
    TestPool pool(1, GetParam().step);
    EXPECT_EQ(pool.calcReleasedDispatchersNum(GetParam().size, GetParam().unused),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ReleaseCountTest,
    ::testing::Values(ReleaseCountCase{1, 1, 1, 0}, ReleaseCountCase{1, 2, 1, 0},
                      ReleaseCountCase{1, 2, 2, 1}, ReleaseCountCase{1, 9, 9, 1},
                      ReleaseCountCase{3, 3, 3, 0}, ReleaseCountCase{3, 4, 4, 1},
                      ReleaseCountCase{3, 10, 10, 3}, ReleaseCountCase{3, 3, 6, 2},
                      ReleaseCountCase{0, 3, 3, 0}, ReleaseCountCase{2, 8, 1, 0}));

TEST_F(DispatcherPoolTest, TraceLinesUseThePoolName) {
    // The capture starts before the pool exists and the pool ends in the inner scope, so the lines
    // of its construction and destruction are both in the list. The comparison is exact: a new,
    // missing or reordered line in this category fails the test.
    LogCapture log("test.pool");
    {
        auto pool = MakePool(1, 1);
        auto d = pool->GetDispatcher();
        pool->ReleaseDispatcher(d);
    }
    const std::vector<std::string> expected{
        "Dispatcher pool initialization",
        "Request of dispatcher",
        "Creation 1 dispatchers",
        "GetDispatcher The dispatcher pool statistics. Size=1, Used slots=1, Free slots=0, Unused "
        "dispatchers=0",
        "Release of dispatcher",
        "ReleaseDispatcher The dispatcher pool statistics. Size=1, Used slots=0, Free slots=1, "
        "Unused dispatchers=1",
        "Dispatcher pool deinitialization",
        "Dispatcher pool deinitialization"};
    EXPECT_EQ(log.Messages(), expected);
}

}  // namespace
}  // namespace zor::net
