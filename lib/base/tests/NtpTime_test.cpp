/*
 * Checks a 32.32 fixed-point time: whole seconds that wrap modulo 2^32, plus a fraction in units
 * of 2^-32 s. The arithmetic tests compare inputs with exact pairs of seconds and fraction, chosen
 * around rounding, carries and the wrap. The string test runs under a fixture that swaps the TZ
 * variable and puts it back. The last tests read the clocks, first against time(), then under a
 * simulated clock whose steps are known.
 */
#include "zor/base/NtpTime.h"

#include <gtest/gtest.h>
#include <time.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "SimulatedClock.h"
#include "zor/base/Clock.h"

namespace zor::base {

// Stays outside the unnamed namespace because gtest finds PrintTo by argument-dependent lookup in
// the namespace of NtpTime. std::dec is needed at the end, since the hex flag would stay set on
// gtest's stream.
void PrintTo(const NtpTime& t, std::ostream* os) {
    *os << "{" << t.seconds << ", 0x" << std::hex << t.fraction << std::dec << "}";
}

namespace {

using namespace std::chrono_literals;

TEST(NtpTimeTest, EpochConversions) {
    EXPECT_EQ(NtpTime::FromTimeT(0), NtpTime(2208988800u, 0));
    EXPECT_EQ(NtpTime::FromTimeT(0).getTime(), 0u);
    EXPECT_EQ(NtpTime::FromTimeT(1700000000).getTime(), 1700000000u);
    EXPECT_EQ(NtpTime::FromTimeT(-1), NtpTime(2208988799u, 0));
    // 2208988800 + 2085978496 is exactly 2^32, which leaves 0 in the 32-bit seconds.
    EXPECT_EQ(NtpTime::FromTimeT(2085978496), NtpTime(0, 0)) << "wraps in 2036";
    // getTime() takes the epoch offset off only when the seconds reach it: 5 and 2208988799 come
    // back unchanged, while 2208988800 gives 0.
    EXPECT_EQ(NtpTime(5, 0).getTime(), 5u) << "small values are already relative";
    EXPECT_EQ(NtpTime(2208988799u, 0).getTime(), 2208988799u);
}

struct MicrosecondsCase {
    std::uint32_t seconds;
    std::uint32_t microseconds;
    NtpTime expected;
};

// The microseconds may exceed one second: 2500000 adds 2 to the seconds and leaves half a second.
// Fractions round to the nearest unit, and a carry out of 0xFFFFFFFF seconds wraps to 0.
TEST(NtpTimeTest, SetTimeMicroseconds) {
    const MicrosecondsCase cases[] = {
        {7, 1000000, {8, 0}},
        {7, 2500000, {9, 0x80000000u}},
        {0, 1, {0, 4295}},  // 4294.967296
        {0, 999999, {0, 4294963001u}},
        {0, 500000, {0, 0x80000000u}},
        {0xFFFFFFFFu, 1000000, {0, 0}},
    };
    for (const auto& c : cases) {
        NtpTime t;
        t.SetTimeMicroseconds(c.seconds, c.microseconds);
        EXPECT_EQ(t, c.expected) << c.seconds << " s + " << c.microseconds << " us";
    }
}

struct SecondsCase {
    double value;
    NtpTime expected;
};

// Seconds are the floor and the fraction is never negative, so -1.25 is stored as -2 + 0.75. A
// value just below 4 must stay in second 3 with the greatest fraction instead of reaching 4.
TEST(NtpTimeTest, SetTimeSeconds) {
    const SecondsCase cases[] = {
        {-1.25, {0xFFFFFFFEu, 0xC0000000u}},
        {3.9999999995, {3, 0xFFFFFFFFu}},
        {2.0000000001, {2, 0}},
        {0.5, {0, 0x80000000u}},
        {1.0, {1, 0}},
        {-2147483648.0, {0x80000000u, 0}},
        {2147483647.75, {0x7FFFFFFFu, 0xC0000000u}},
    };
    for (const auto& c : cases) {
        NtpTime t;
        t.SetTimeSeconds(c.value);
        EXPECT_EQ(t, c.expected) << c.value;
    }
    NtpTime t;
    t.SetTimeSeconds(-1.25);
    // TotalSeconds() reads the seconds as signed: 0xFFFFFFFE is -2, and adding 0.75 gives -1.25
    // again.
    EXPECT_EQ(t.TotalSeconds(), -1.25);
}

struct FractionCase {
    std::uint32_t fraction;
    std::uint32_t microseconds;
    std::uint32_t nanoseconds;
};

// For 20811264, scaling by 1000000 and dividing by 65536 gives 317554687.5, rounded to 317554688.
// Dividing by 65536 again gives exactly 4845.5, which rounds to 4846, where a single rounding
// would give 4845. The top fraction yields a full 1000000, so callers can't assume a result below
// one second.
TEST(NtpTimeTest, FractionInDecimalUnits) {
    const FractionCase cases[] = {
        {0, 0, 0},
        {1, 0, 0},
        {0x80000000u, 500000, 500000000},
        {0xFFFFFFFFu, 1000000, 1000000000},
        // 4845.49999 us: the first 16-bit rounding stage carries into the second.
        {20811264u, 4846, 4845500},
    };
    for (const auto& c : cases) {
        const NtpTime t(0, c.fraction);
        EXPECT_EQ(t.Microseconds(), c.microseconds) << c.fraction;
        EXPECT_EQ(t.Nanoseconds(), c.nanoseconds) << c.fraction;
    }
    EXPECT_EQ(NtpTime(0, 1631424u).Nanoseconds(), 379846u) << "379845.4999 ns, two-stage";
}

struct TicksCase {
    NtpTime start;
    std::int32_t ticks;
    std::uint32_t rate;
    NtpTime expected;
};

// Ticks are signed and the quotient rounds to the nearest fraction unit: 1/3 s rounds down and 2/3
// s rounds up to 0xAAAAAAAB. One tick back at 8000 Hz is 536870.912 units, taken as 536871, and
// borrows from the seconds.
TEST(NtpTimeTest, AddTicks) {
    const TicksCase cases[] = {
        {{10, 0}, 90000, 90000, {11, 0}},
        {{10, 0}, -45000, 90000, {9, 0x80000000u}},
        {{0, 0}, 1, 3, {0, 0x55555555u}},
        {{0, 0}, 2, 3, {0, 0xAAAAAAABu}},
        {{0, 0}, -1, 8000, {0xFFFFFFFFu, 0xFFF7CED9u}},
        {{0, 0xFFFFFFFFu}, 1, 0xFFFFFFFFu, {1, 0}},  // carry into the seconds
        {{0, 0}, 7, 0x1000001u, {0, 0x700}},
        {{0, 0}, INT32_MIN, 1, {0x80000000u, 0}},
        {{3, 0}, 0, 8000, {3, 0}},
    };
    for (const auto& c : cases) {
        NtpTime t = c.start;
        t.AddTicks(c.ticks, c.rate);
        EXPECT_EQ(t, c.expected) << c.ticks << " / " << c.rate;
    }
}

TEST(NtpTimeTest, GetTicks) {
    EXPECT_EQ(NtpTime(1, 0x80000000u).GetTicks(8000), 12000u);
    EXPECT_EQ(NtpTime(1, 0x80000000u).GetTicks(90000), 135000u);
    // 65536 s at 65536 ticks per second is 2^32 ticks, so the 32-bit result is 0.
    EXPECT_EQ(NtpTime(0x10000u, 0).GetTicks(0x10000u), 0u) << "modulo 2^32";
    EXPECT_EQ(NtpTime(2, 0xFFFFFFFFu).GetTicks(1000), 3000u) << "the fraction rounds up";
}

struct CompareCase {
    NtpTime a;
    NtpTime b;
    bool less;
};

// The sign of the wrapped difference decides, so 0xFFFFFFFF seconds come just before 0. Times
// exactly half the circle apart, 0x80000000 and 0, count as less in the order tested here.
TEST(NtpTimeTest, ComparesOnACircle) {
    const CompareCase cases[] = {
        {{1, 0}, {2, 0}, true},
        {{2, 0}, {1, 0}, false},
        {{5, 7}, {5, 7}, false},
        {{5, 7}, {5, 8}, true},
        {{0x80000000u, 0}, {0, 0}, true},
        {{0xFFFFFFFFu, 0}, {0, 1}, true},  // across the wrap
        {{0, 1}, {0xFFFFFFFFu, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less);
    }
    // Until the 2036 wrap, present NTP seconds are above 2^31, so a zero time counts as lying
    // ahead of now, not behind it.
    EXPECT_FALSE(NtpTime::ZERO_TIME < NtpTime::SystemNow());
}

TEST(NtpTimeTest, AdditionCarriesAndSubtractionBorrows) {
    NtpTime t(1, 0xFFFFFFFFu);
    t += NtpTime(0, 1);
    EXPECT_EQ(t, NtpTime(2, 0));
    // Subtracting 2^-32 s more than t holds borrows through both words and leaves all bits set,
    // which reads as -2^-32 s.
    t -= NtpTime(2, 1);
    EXPECT_EQ(t, NtpTime(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_DOUBLE_EQ(t.TotalSeconds(), -1.0 / 4294967296.0);
    EXPECT_EQ(NtpTime(0xFFFFFFFFu, 0) + NtpTime(2, 0), NtpTime(1, 0));
}

// Sets TZ for one test and restores it after.
class LocalTimeTest : public testing::Test {
protected:
    void SetUp() override {
        // The text is copied because a later setenv may invalidate the pointer from getenv. An
        // empty optional records that TZ was unset, which differs from set but empty.
        if (const char* tz = std::getenv("TZ")) {
            m_saved = tz;
        }
    }
    void TearDown() override {
        if (m_saved) {
            ::setenv("TZ", m_saved->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // tzset() makes the C library take up the new value; localtime_r, for one, need not look at TZ
    // by itself.
    static void UseZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

    std::optional<std::string> m_saved;
};

TEST_F(LocalTimeTest, StringIsTheLocalTimeOfDay) {
    UseZone("UTC0");
    EXPECT_EQ(NtpTime(3600, 0x80000000u).string(), "01:00:00.500");
    EXPECT_EQ(NtpTime(3600 + NtpTime::kEpochOffset, 0x80000000u).string(), "01:00:00.500")
        << "the epoch offset is whole days";
    EXPECT_EQ(NtpTime(86399, 0xFFFFFFFFu).string(), "23:59:59.999") << "milliseconds truncate";
    // POSIX zone offsets count westward, so "XYZ-2" is two hours east of UTC and 01:00 becomes
    // 03:00.
    UseZone("XYZ-2");
    EXPECT_EQ(NtpTime(3600, 0x80000000u).string(), "03:00:00.500");
}

TEST(NtpTimeNowTest, SystemNowIsAnchoredToTheWallClock) {
    const auto wall = static_cast<std::int64_t>(::time(nullptr));
    const NtpTime now = NtpTime::SystemNow();
    EXPECT_LE(std::llabs(static_cast<std::int64_t>(now.getTime()) - wall), 2);
    const NtpTime since1970 = NtpTime::HighResolutionNow();
    // The difference is unsigned, so a second reading that lies behind the first wraps to a huge
    // number and fails as well.
    EXPECT_LE(since1970.seconds - (now.seconds - NtpTime::kEpochOffset), 1u);

    std::uint32_t high, low, rateHigh, rateLow;
    NtpTime::GetSystemTime(high, low, rateHigh, rateLow);
    EXPECT_EQ(rateHigh, 0u);
    EXPECT_EQ(rateLow, 1000000000u);
    // The two words form one 64-bit count of nanoseconds since 1970; the reported rate of
    // 1000000000 is its unit.
    const std::uint64_t nanoseconds = (static_cast<std::uint64_t>(high) << 32) | low;
    EXPECT_LE(nanoseconds / 1000000000u - since1970.seconds, 1u);
}

TEST(NtpTimeNowTest, NowFollowsTheProcessClock) {
    // Must exist before the first reading, so that both ends of each interval come from the
    // simulated clock.
    test::SimulatedClock clock;
    const NtpTime system = NtpTime::SystemNow();
    const NtpTime since1970 = NtpTime::HighResolutionNow();
    std::uint32_t high0, low0, rateHigh, rateLow;
    NtpTime::GetHighResolutionTime(high0, low0, rateHigh, rateLow);

    EXPECT_EQ(NtpTime::SystemNow(), system) << "a stopped clock stops now";
    clock.Advance(1500ms);

    EXPECT_NEAR((NtpTime::SystemNow() - system).TotalSeconds(), 1.5, 1e-6);
    EXPECT_NEAR((NtpTime::HighResolutionNow() - since1970).TotalSeconds(), 1.5, 1e-6);
    EXPECT_EQ(system.seconds - since1970.seconds, NtpTime::kEpochOffset);
    std::uint32_t high1, low1;
    NtpTime::GetHighResolutionTime(high1, low1, rateHigh, rateLow);
    // The words are joined before subtracting, because the low word alone wraps about every 4.29
    // s.
    const auto before = static_cast<std::int64_t>((static_cast<std::uint64_t>(high0) << 32) | low0);
    const auto after = static_cast<std::int64_t>((static_cast<std::uint64_t>(high1) << 32) | low1);
    EXPECT_NEAR(static_cast<double>(after - before), 1.5e9, 512);
}

TEST(NtpTimeNowTest, SetTimeMapsProcessClockPointsToMicroseconds) {
    test::SimulatedClock clock;
    NtpTime at;
    at.set_time(MonotonicNow());
    EXPECT_NEAR((at - NtpTime::SystemNow()).TotalSeconds(), 0.0, 2e-6);

    NtpTime later;
    // 1234.567 us isn't whole, so the two converted points lie 1234 or 1235 us apart; the
    // tolerance covers that one microsecond.
    later.set_time(MonotonicNow() + 1234567ns);
    EXPECT_NEAR((later - at).TotalSeconds(), 1.234567e-3, 1.1e-6);

    // Only whole microseconds: the fraction is the one of its own microseconds.
    NtpTime rebuilt;
    rebuilt.SetTimeMicroseconds(later.seconds, later.Microseconds());
    EXPECT_EQ(rebuilt, later);
}

}  // namespace
}  // namespace zor::base
