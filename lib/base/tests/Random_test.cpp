/*
 * Tests two sources of random numbers: a fast taus88 generator with three words of state, and a
 * strong source that reads from the system. The generator's state is shared by the whole process,
 * so tests set it or reseed it before checking exact results. The strong source is tested by
 * injecting read errors and short reads, which the fixture clears again. Its values can't be
 * predicted, so the checks ask only that they differ and that the buffer gets filled.
 */
#include "zor/base/Random.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "SimulatedClock.h"

namespace zor::base {
namespace {

using namespace std::chrono_literals;

// Each word is above the least value its component may have (2, 8 and 16), so the run starts from
// a valid state.
constexpr Random::State kSomeState{0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu};

// Seeds the generator (so no operation reseeds it) and then sets `state`;
// removes injected faults afterwards.
class RandomTest : public testing::Test {
protected:
    void SetUp() override { Random::initialize(); }
    // The injected settings are static and would otherwise reach the strong reads of later tests.
    void TearDown() override {
        Random::FailStrongReadsForTest(0, 0);
        Random::LimitStrongReadsForTest(0);
    }
};

// Shifts and exclusive-ors of zeros give zeros, so the step returns 0. The repair follows in the
// same call, and the caller still receives that 0.
TEST_F(RandomTest, ZeroStateStepsToZeroAndIsRepairedToTheConstants) {
    Random::SetStateForTest({0, 0, 0});
    EXPECT_EQ(Random::fast_rand(), 0u);
    EXPECT_EQ(Random::GetStateForTest(),
              (Random::State{Random::kRepair1, Random::kRepair2, Random::kRepair3}));
}

// taus88 drops the low 1, 3 and 4 bits of its components, so a value below 2, 8 or 16 would become
// zero and stay there. The start {1, 7, 15} is just under each limit.
TEST_F(RandomTest, ComponentsNeverStayBelowTheirMinimum) {
    for (const Random::State start : {Random::State{0, 0, 0}, Random::State{1, 7, 15}, kSomeState,
                                      Random::State{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        Random::SetStateForTest(start);
        for (int i = 0; i < 10000; ++i) {
            Random::fast_rand();
            const Random::State s = Random::GetStateForTest();
            ASSERT_GE(s.s1, 2u);
            ASSERT_GE(s.s2, 8u);
            ASSERT_GE(s.s3, 16u);
        }
    }
}

// The fixed start state makes the result repeatable. For 20000 outputs the limits are 9000 and
// 11000 ones, about 14 standard deviations from the mean, so only a badly skewed bit fails.
TEST_F(RandomTest, EveryOutputBitIsBalanced) {
    Random::SetStateForTest(kSomeState);
    std::array<int, 32> ones{};
    constexpr int kOutputs = 20000;
    for (int i = 0; i < kOutputs; ++i) {
        const std::uint32_t output = Random::fast_32();
        for (int bit = 0; bit < 32; ++bit) {
            ones[bit] += (output >> bit) & 1;
        }
    }
    for (int bit = 0; bit < 32; ++bit) {
        EXPECT_GT(ones[bit], kOutputs * 45 / 100) << "bit " << bit;
        EXPECT_LT(ones[bit], kOutputs * 55 / 100) << "bit " << bit;
    }
}

TEST_F(RandomTest, FastFillsFourBytesPerStepLeastSignificantFirst) {
    Random::SetStateForTest(kSomeState);
    const std::uint32_t first = Random::fast_rand();
    const std::uint32_t second = Random::fast_rand();
    const Random::State afterTwo = Random::GetStateForTest();

    Random::SetStateForTest(kSomeState);
    // The seventh byte is a guard: it must still hold 0xEE after six bytes are requested.
    unsigned char bytes[7] = {0, 0, 0, 0, 0, 0, 0xEE};
    Random::fast(bytes, 6);
    const unsigned char expected[7] = {static_cast<unsigned char>(first),
                                       static_cast<unsigned char>(first >> 8),
                                       static_cast<unsigned char>(first >> 16),
                                       static_cast<unsigned char>(first >> 24),
                                       static_cast<unsigned char>(second),
                                       static_cast<unsigned char>(second >> 8),
                                       0xEE};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    // The two high bytes of the second output are discarded, not kept for the next call.
    EXPECT_EQ(Random::GetStateForTest(), afterTwo) << "six bytes take exactly two steps";

    Random::fast(bytes, 0);
    EXPECT_EQ(Random::GetStateForTest(), afterTwo) << "no bytes, no step";
}

TEST_F(RandomTest, FixedWidthValuesComeFromConsecutiveOutputs) {
    Random::SetStateForTest(kSomeState);
    // Read in separate statements, because the order of two calls inside one expression isn't
    // fixed.
    const std::uint64_t low = Random::fast_32();
    const std::uint64_t high = Random::fast_32();
    Random::SetStateForTest(kSomeState);
    EXPECT_EQ(Random::fast_64(), (high << 32) | low);

    Random::SetStateForTest(kSomeState);
    // Even a narrow value uses up a whole output: fast_16 takes the low half of the first, and
    // fast_8 the low byte of the second.
    EXPECT_EQ(Random::fast_16(), static_cast<std::uint16_t>(low));
    EXPECT_EQ(Random::fast_8(), static_cast<std::uint8_t>(high));
}

// Runs `initialize` from scratch at the simulated clock's present time.
Random::State SeededState() {
    // The reset also discards the seed from SetUp, so the state returned depends on the clock at
    // this call.
    Random::ResetForTest();
    Random::initialize();
    return Random::GetStateForTest();
}

TEST_F(RandomTest, SeedDependsOnlyOnTheClock) {
    test::SimulatedClock clock;
    const Random::State a = SeededState();
    EXPECT_EQ(SeededState(), a);
    // Not 1 us: taus88 ignores the lowest bit of s1 and the low four of s3, so
    // seeds differing only in bit 0 give the same generator.
    clock.Advance(2us);
    EXPECT_NE(SeededState(), a);
}

// After the reset the state is all zero, and fast_rand steps it as it is. That step must not mark
// the generator as seeded, or the later initialize would leave the repair constants in place. The
// clock stands still, so both seeds are equal.
TEST_F(RandomTest, FastRandDoesNotSeed) {
    test::SimulatedClock clock;
    const Random::State seeded = SeededState();
    Random::ResetForTest();
    EXPECT_EQ(Random::fast_rand(), 0u) << "stepped the all-zero state";
    EXPECT_EQ(Random::GetStateForTest(),
              (Random::State{Random::kRepair1, Random::kRepair2, Random::kRepair3}));
    Random::initialize();
    EXPECT_EQ(Random::GetStateForTest(), seeded) << "initialize still seeds afterwards";
}

TEST_F(RandomTest, StrongValuesDiffer) {
    std::array<unsigned char, 32> a{};
    std::array<unsigned char, 32> b{};
    Random::strong(a.data(), a.size());
    Random::strong(b.data(), b.size());
    EXPECT_NE(a, b);
    std::set<std::uint64_t> values;
    for (int i = 0; i < 16; ++i) {
        values.insert(Random::strong_64());
    }
    EXPECT_EQ(values.size(), 16u);
    // Four random 32-bit values contain an equal pair about once in 700 million runs, so a repeat
    // here points to the source.
    std::set<std::uint32_t> values32{Random::strong_32(), Random::strong_32(), Random::strong_32(),
                                     Random::strong_32()};
    EXPECT_EQ(values32.size(), 4u);
}

// The results are dropped on purpose; only the fast state before and after matters.
TEST_F(RandomTest, StrongDoesNotTouchTheFastGenerator) {
    Random::SetStateForTest(kSomeState);
    unsigned char bytes[16];
    Random::strong(bytes, sizeof bytes);
    Random::strong_8();
    Random::strong_16();
    EXPECT_EQ(Random::GetStateForTest(), kSomeState);
}

// An interrupted read has to be tried again, and a short one continued where it stopped. A random
// word equals the marker by chance with odds of 1 in 2^64.
TEST_F(RandomTest, StrongRetriesInterruptedAndShortReads) {
    Random::FailStrongReadsForTest(EINTR, 3);
    Random::LimitStrongReadsForTest(3);
    // Every 8-byte window must have been written: a marker left in place
    // means a short read was taken for the whole.
    constexpr std::uint64_t kMarker = 0x5A5A5A5A5A5A5A5Aull;
    std::array<std::uint64_t, 32> words;
    words.fill(kMarker);
    Random::strong(words.data(), sizeof words);
    for (std::uint64_t word : words) {
        EXPECT_NE(word, kMarker);
    }
}

TEST_F(RandomTest, FailingSourceThrowsInsteadOfFallingBack) {
    // The second argument is the number of reads that fail. One is enough, as EIO must reach the
    // caller with its code instead of being retried like EINTR.
    Random::FailStrongReadsForTest(EIO, 1);
    try {
        Random::strong_32();
        ADD_FAILURE() << "no exception";
    } catch (const RandomDeviceException& e) {
        EXPECT_STREQ(e.GetDescription(), "Random device failed");
        EXPECT_EQ(e.GetCode(), EIO);
    }
    unsigned char bytes[4];
    // ENOSYS also has to surface as an exception, not switch to a weaker source. The single fault
    // is then used up, which lets the last call succeed.
    Random::FailStrongReadsForTest(ENOSYS, 1);
    EXPECT_THROW(Random::strong(bytes, sizeof bytes), Exception);
    Random::strong(bytes, sizeof bytes);  // the source works again
}

}  // namespace
}  // namespace zor::base
