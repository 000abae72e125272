#include "zor/log/MemoryPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zor::log {
namespace {

const std::string kUpperMarker = "12345678_CRASHLOG_CRASHLOG_87654321";

std::string Pattern(char first, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += char(first + i % 26);
    }
    return s;
}

std::string OffsetText(std::uint64_t position) {
    std::string digits = std::to_string(position);
    return "offset= " + std::string(20 - digits.size(), ' ') + digits + "#";
}

// The whole region must be framed exactly as a dump reader expects it.
void ExpectFrame(const MemoryPolicy& policy, std::uint64_t size, std::uint64_t position) {
    std::string_view region = policy.GetRegionForTest();
    ASSERT_EQ(region.size(), size + 102);
    EXPECT_EQ(region.substr(0, 35), kUpperMarker);
    EXPECT_EQ(region[35], '\0');
    EXPECT_EQ(region.substr(36, 29), OffsetText(position));
    EXPECT_EQ(region[65], '\0');
    EXPECT_EQ(region.substr(66 + size, 35), kUpperMarker);
    EXPECT_EQ(region[101 + size], '\0');
}

std::string CurrentLog(const MemoryPolicy& policy) {
    std::string log;
    EXPECT_TRUE(policy.GetCurrentLog(log));
    EXPECT_EQ(log.size(), policy.GetCurrentLogSize());
    return log;
}

TEST(MemoryPolicyTest, SizeFallsBackToTwoMebibytesAtNinetyNineOrLess) {
    EXPECT_EQ(MemoryPolicy(100).GetRegionForTest().size(), 100u + 102);
    EXPECT_EQ(MemoryPolicy(99).GetRegionForTest().size(), 2097152u + 102);
    EXPECT_EQ(MemoryPolicy(0).GetRegionForTest().size(), 2097152u + 102);
}

TEST(MemoryPolicyTest, FreshRegionIsFramedAndFilledWithSlashes) {
    MemoryPolicy policy(100);
    ExpectFrame(policy, 100, 0);
    EXPECT_EQ(policy.GetRegionForTest().substr(66, 100), std::string(100, '/'));
    EXPECT_EQ(policy.GetCurrentLogSize(), 0u);
    EXPECT_EQ(CurrentLog(policy), "");
}

TEST(MemoryPolicyTest, AppendToFreshRingUpdatesOffsetText) {
    MemoryPolicy policy(100);
    policy.DoAppend("abc");
    EXPECT_EQ(policy.GetCurrentLogSize(), 3u);
    EXPECT_EQ(CurrentLog(policy), "abc");
    EXPECT_EQ(policy.GetRegionForTest().substr(36, 29), "offset=                    3#");
    ExpectFrame(policy, 100, 3);
    // Bytes not yet written still read '/'.
    EXPECT_EQ(policy.GetRegionForTest().substr(66 + 3, 97), std::string(97, '/'));
}

struct RingCase {
    const char* name;
    std::vector<std::string> texts;
    std::string expectedLog;
    std::uint64_t expectedPosition;
};

class MemoryRingTest : public testing::TestWithParam<RingCase> {};

TEST_P(MemoryRingTest, KeepsNewestBytesInOrder) {
    const RingCase& c = GetParam();
    MemoryPolicy policy(100);
    for (const std::string& text : c.texts) {
        policy.DoAppend(text);
    }
    EXPECT_EQ(CurrentLog(policy), c.expectedLog);
    ExpectFrame(policy, 100, c.expectedPosition);
}

const std::string k150 = Pattern('a', 150);
const std::string k60a = Pattern('a', 60);
const std::string k60b = Pattern('A', 60);
const std::string k100 = Pattern('a', 100);
const std::string k10 = "0123456789";

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryRingTest,
    testing::Values(RingCase{"LongerThanRingKeepsItsEnd", {k150}, k150.substr(50), 0},
                    RingCase{"TwoTextsWrap", {k60a, k60b}, k60a.substr(20) + k60b, 20},
                    RingCase{"ExactFillThenMore", {k100, k10}, k100.substr(10) + k10, 10},
                    RingCase{"FillToEndWithoutWrapping",
                             {k60a, Pattern('A', 40)},
                             k60a + Pattern('A', 40),
                             100},
                    RingCase{"TextAfterFillToEndStartsAtFront",
                             {k60a, Pattern('A', 40), "xyz"},
                             k60a.substr(3) + Pattern('A', 40) + "xyz",
                             3},
                    RingCase{"ManySmallTextsWrapRepeatedly",
                             {k60a, k60b, k60a, k60b, k10},
                             k60a.substr(30) + k60b + k10,
                             50}),
    [](const testing::TestParamInfo<RingCase>& info) { return std::string(info.param.name); });

TEST(MemoryPolicyTest, CloseWipesBothMarkersBeforeRelease) {
    MemoryPolicy policy(100);
    policy.DoAppend("secret line");
    std::string released;
    policy.SetReleaseObserverForTest([&](std::string_view region) { released = region; });
    policy.DoClose();

    ASSERT_EQ(released.size(), 202u);
    EXPECT_EQ(released.find(kUpperMarker), std::string::npos);
    EXPECT_EQ(released.substr(0, 35), std::string(35, '0'));
    EXPECT_EQ(released.substr(166, 35), std::string(35, '0'));
    EXPECT_EQ(released[35], '\0');
    EXPECT_EQ(released[201], '\0');

    std::string log = "stale";
    EXPECT_FALSE(policy.GetCurrentLog(log));
    EXPECT_EQ(policy.GetRegionForTest().size(), 0u);
    policy.DoAppend("dropped after close");  // must not crash
}

TEST(MemoryPolicyTest, ReopenEmptiesLogWithoutWipingOldMarkers) {
    MemoryPolicy policy(100);
    policy.DoAppend("before");
    std::string released;
    policy.SetReleaseObserverForTest([&](std::string_view region) { released = region; });
    policy.DoReopen();
    EXPECT_EQ(released.substr(0, 35), kUpperMarker);
    EXPECT_EQ(policy.GetCurrentLogSize(), 0u);
    ExpectFrame(policy, 100, 0);

    policy.DoClose();
    policy.DoReopen();  // a closed policy gets a region again
    ExpectFrame(policy, 100, 0);
}

TEST(MemoryPolicyTest, UpdateToSameSizeKeepsLogAndNewSizeEmptiesIt) {
    MemoryPolicy policy(100);
    policy.DoAppend("kept");
    policy.UpdateSize(100);
    EXPECT_EQ(CurrentLog(policy), "kept");

    std::string released;
    policy.SetReleaseObserverForTest([&](std::string_view region) { released = region; });
    policy.UpdateSize(200);
    EXPECT_EQ(released.find(kUpperMarker), std::string::npos) << "old region wiped";
    EXPECT_EQ(policy.GetCurrentLogSize(), 0u);
    ExpectFrame(policy, 200, 0);

    policy.UpdateSize(5);  // falls back like the constructor
    EXPECT_EQ(policy.GetRegionForTest().size(), 2097152u + 102);
}

}  // namespace
}  // namespace zor::log
