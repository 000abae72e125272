#include "zor/endpoint/BitrateUser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using endpoint::BitrateAllocator;
using endpoint::BitrateUser;

// A user that records what it was offered and answers with a fixed request
// (or, with no fixed request, with the default answer).
class TestUser : public BitrateUser {
public:
    explicit TestUser(unsigned int priority, int fixedRequest = -1)
        : BitrateUser(priority), m_fixed(fixedRequest) {}

    unsigned int RequestBitrate(unsigned int offered) override {
        offers.push_back(offered);
        return m_fixed >= 0 ? static_cast<unsigned int>(m_fixed) : DefaultRequestBitrate(offered);
    }

    std::vector<unsigned int> offers;

private:
    int m_fixed;
};

TEST(BitrateUser, TypesResetAndText) {
    TestUser u(0);
    EXPECT_EQ(u.GetShare(), 100u);
    EXPECT_STREQ(u.GetBitrateTypeStr(), "UNDEFINED");
    EXPECT_EQ(u.DefaultRequestBitrate(777), 777u);

    u.SetBitrate(BitrateUser::UNDEFINED, 5000);
    EXPECT_EQ(u.GetBitrate(), 0u);
    u.SetBitrate(BitrateUser::CONFIGURED, 5000);
    EXPECT_STREQ(u.GetBitrateTypeStr(), "CONFIGURED");
    EXPECT_EQ(u.DefaultRequestBitrate(777), 5000u);
    u.Reset();
    EXPECT_EQ(u.GetBitrateType(), BitrateUser::UNDEFINED);
    EXPECT_EQ(u.GetBitrate(), 0u);

    u.SetBitrate(BitrateUser::ALLOCATED, 10);
    EXPECT_STREQ(u.GetBitrateTypeStr(), "ALLOCATED");
    u.Reset();
    EXPECT_EQ(u.GetBitrateType(), BitrateUser::UNDEFINED);

    u.SetBitrate(BitrateUser::STATIC, 64000);
    EXPECT_STREQ(u.GetBitrateTypeStr(), "STATIC");
    u.Reset();
    EXPECT_EQ(u.GetBitrateType(), BitrateUser::STATIC);
    EXPECT_EQ(u.GetBitrate(), 64000u);

    u.SetBitrate(static_cast<BitrateUser::BitrateType>(7), 1);
    EXPECT_STREQ(u.GetBitrateTypeStr(), "UNDEFINED");

    u.SetPreferredBitrate(1234);
    EXPECT_EQ(u.GetPreferredBitrate(), 1234u);
}

TEST(BitrateAllocator, EqualSharesRoundUpThenLastTakesTheRest) {
    TestUser a(1), b(1);
    BitrateAllocator allocator;
    allocator.AddUser(&a);
    allocator.AddUser(&b);
    EXPECT_EQ(allocator.AllocateBitrate(1001), 1001u);
    EXPECT_EQ(a.offers, std::vector<unsigned int>{501});
    EXPECT_EQ(b.offers, std::vector<unsigned int>{500});
    EXPECT_EQ(a.GetBitrateType(), BitrateUser::ALLOCATED);
    EXPECT_EQ(a.GetBitrate(), 501u);
    EXPECT_EQ(b.GetBitrate(), 500u);
}

TEST(BitrateAllocator, LargeBudgetsSplitWithoutOverflow) {
    // 100 × 60 Mbit/s passes 2^32: the split must still be half each.
    TestUser a(1), b(1);
    BitrateAllocator allocator;
    allocator.AddUser(&a);
    allocator.AddUser(&b);
    EXPECT_EQ(allocator.AllocateBitrate(60000000), 60000000u);
    EXPECT_EQ(a.offers, std::vector<unsigned int>{30000000});
    EXPECT_EQ(b.offers, std::vector<unsigned int>{30000000});
}

TEST(BitrateAllocator, UnequalSharesAndPriorityOrder) {
    // Listed out of priority order: the allocator sorts.
    TestUser video(2), audio(1, 64000), small(2);
    small.SetShare(25);
    video.SetShare(75);
    BitrateAllocator allocator;
    allocator.AddUser(&video);
    allocator.AddUser(&small);
    allocator.AddUser(&audio);
    EXPECT_EQ(allocator.AllocateBitrate(1064000), 1064000u);
    EXPECT_EQ(audio.offers, std::vector<unsigned int>{1064000});  // alone in its group
    EXPECT_EQ(video.offers, std::vector<unsigned int>{750000});
    EXPECT_EQ(small.offers, std::vector<unsigned int>{250000});
}

TEST(BitrateAllocator, StaticUsersTakeTheirOwnOrNothing) {
    TestUser fixed(1), greedy(1, 70000), tooMuch(1, 50000), rest(1);
    fixed.SetBitrate(BitrateUser::STATIC, 64000);
    greedy.SetBitrate(BitrateUser::STATIC, 64000);   // asks more than its own
    tooMuch.SetBitrate(BitrateUser::STATIC, 50000);  // more than what is left then
    BitrateAllocator allocator;
    for (TestUser* u : {&fixed, &greedy, &tooMuch, &rest}) {
        allocator.AddUser(u);
    }
    // 100000: fixed takes 64000; greedy takes nothing; tooMuch (50000 > 36000)
    // takes nothing; the one non-static user is offered the 36000 left.
    EXPECT_EQ(allocator.AllocateBitrate(100000), 64000u + 70000u + 50000u + 36000u);
    EXPECT_EQ(fixed.offers, std::vector<unsigned int>{64000});
    EXPECT_EQ(greedy.offers, std::vector<unsigned int>{64000});
    EXPECT_EQ(rest.offers, std::vector<unsigned int>{36000});
    // Static users keep their own settings.
    EXPECT_EQ(greedy.GetBitrateType(), BitrateUser::STATIC);
    EXPECT_EQ(greedy.GetBitrate(), 64000u);
}

TEST(BitrateAllocator, AllStaticGroupLeavesTheRestForTheNextGroup) {
    TestUser a(1), b(1), later(2);
    a.SetBitrate(BitrateUser::STATIC, 1000);
    b.SetBitrate(BitrateUser::STATIC, 2000);
    BitrateAllocator allocator;
    allocator.AddUser(&later);
    allocator.AddUser(&a);
    allocator.AddUser(&b);
    EXPECT_EQ(allocator.AllocateBitrate(10000), 10000u);
    EXPECT_EQ(later.offers, std::vector<unsigned int>{7000});
}

TEST(BitrateAllocator, OverAskingUserSpendsTheBudget) {
    TestUser first(1, 9000), second(2), configured(2);
    configured.SetBitrate(BitrateUser::CONFIGURED, 300);
    first.SetBitrate(BitrateUser::ALLOCATED, 1);
    BitrateAllocator allocator;
    allocator.AddUser(&first);
    allocator.AddUser(&second);
    allocator.AddUser(&configured);
    // first asks 9000 of 5000: refused and the budget falls to 0.
    EXPECT_EQ(allocator.AllocateBitrate(5000), 9000u + 0u + 300u);
    EXPECT_EQ(first.GetBitrateType(), BitrateUser::UNDEFINED);
    EXPECT_EQ(first.GetBitrate(), 0u);
    // The next group is offered 0; an UNDEFINED user takes it as ALLOCATED 0.
    EXPECT_EQ(second.offers, std::vector<unsigned int>{0});
    EXPECT_EQ(second.GetBitrateType(), BitrateUser::ALLOCATED);
    EXPECT_EQ(second.GetBitrate(), 0u);
    // A configured user answers with its own value and is never changed.
    EXPECT_EQ(configured.offers, std::vector<unsigned int>{0});
    EXPECT_EQ(configured.GetBitrateType(), BitrateUser::CONFIGURED);
    EXPECT_EQ(configured.GetBitrate(), 300u);
}

TEST(BitrateAllocator, SharedBudgetIsOfferedWholeToEach) {
    TestUser pcmu(0), opus(0), video(0), greedy(0, 900);
    pcmu.SetBitrate(BitrateUser::STATIC, 64000);
    opus.SetBitrate(BitrateUser::STATIC, 32000);
    BitrateAllocator allocator;
    allocator.AddUser(&pcmu);
    allocator.AddUser(&opus);
    EXPECT_EQ(allocator.AllocateSharedBitrate(64000), 64000u);
    EXPECT_EQ(pcmu.GetBitrateType(), BitrateUser::STATIC);
    EXPECT_EQ(opus.GetBitrate(), 32000u);

    BitrateAllocator shared;
    shared.AddUser(&video);
    shared.AddUser(&greedy);
    EXPECT_EQ(shared.AllocateSharedBitrate(500), 900u);
    EXPECT_EQ(video.offers, std::vector<unsigned int>{500});
    EXPECT_EQ(video.GetBitrateType(), BitrateUser::ALLOCATED);
    EXPECT_EQ(video.GetBitrate(), 500u);
    EXPECT_EQ(greedy.offers, std::vector<unsigned int>{500});
    EXPECT_EQ(greedy.GetBitrateType(), BitrateUser::UNDEFINED);
}

}  // namespace
