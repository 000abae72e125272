/*
 * Checks the running averages of delay and jitter kept by base_jitter_algorithm. Jitter samples go
 * in directly through estimate_jitter, one packet and two reference times per call, while delay
 * samples come from the packets of a Frame passed to on_processed_frame. Samples are fed after
 * reset(), which installs the starting averages that the expected values are worked from.
 */
#include "zor/medialib/jitter_algorithm.h"

#include "zor/medialib/Frame.h"
#include "zor/medialib/Packet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using time_point = jitter_algorithm::time_point;

const time_point kT0{std::chrono::hours(2)};

std::shared_ptr<Packet> MakePacket(std::uint16_t sequence, time_point arrival,
                                   time_point nominal = kT0) {
    // media_time holds the nominal time as a raw tick count since the epoch, not as a time_point.
    auto p = std::make_shared<Packet>();
    p->sequence_number = sequence;
    p->arrival_time = arrival;
    p->media_time = nominal.time_since_epoch().count();
    return p;
}

TEST(base_jitter_algorithm, AveragesStartAtZeroUntilReset) {
    base_jitter_algorithm j;
    EXPECT_EQ(j.get_average_delay(), 0ns);
    EXPECT_EQ(j.get_average_jitter(), 0ns);
    j.reset();
    EXPECT_EQ(j.get_average_delay(), 40ms);
    EXPECT_EQ(j.get_average_jitter(), 10ms);

    // Constructor arguments take effect at reset(); until then the jitter average reads 0.
    base_jitter_algorithm custom(100ms, 20ms);
    EXPECT_EQ(custom.get_average_jitter(), 0ns);
    custom.reset();
    EXPECT_EQ(custom.get_average_delay(), 100ms);
    EXPECT_EQ(custom.get_average_jitter(), 20ms);
}

// The sample is |(A - R1) + (R2 - N)|, and the average moves a sixteenth of the way to it: 5 ms
// and 3 ms give 8 ms, so 10 - 2/16 = 9.875 ms.
struct JitterCase {
    const char* what;
    nanoseconds arrivalAfterFirst;   // A - R1
    nanoseconds secondAfterNominal;  // R2 - N
    int repeat;
    nanoseconds expected;  // from the reset value 10 ms
};

class JitterStep : public ::testing::TestWithParam<JitterCase> {};

TEST_P(JitterStep, SmoothsTheAbsoluteDeviationBySixteenths) {
    const JitterCase c = GetParam();
    base_jitter_algorithm j;
    j.reset();
    // The two references lie 6 s apart, so mixing up the pairs would swamp the millisecond
    // offsets.
    const time_point first = kT0 + 1s;
    const time_point nominal = kT0 + 7s;
    auto p = MakePacket(1, first + c.arrivalAfterFirst, nominal);
    // Repeats reach the limits: samples of 10 s pass 1 s on the second step, while zeros need
    // about 36 steps from 10 ms to 1 ms.
    for (int i = 0; i < c.repeat; ++i) {
        j.estimate_jitter(*p, first, nominal + c.secondAfterNominal);
    }
    EXPECT_EQ(j.get_average_jitter(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JitterStep,
    ::testing::Values(JitterCase{"zero pulls down a sixteenth", 0ns, 0ns, 1, 9375us},
                      JitterCase{"both terms add", 5ms, 3ms, 1, 9875us},
                      JitterCase{"terms cancel", 5ms, -5ms, 1, 9375us},
                      JitterCase{"absolute value", -80ms, -80ms, 1, 19375us},
                      JitterCase{"ten seconds up a sixteenth", 10s, 0ns, 1, 634375us},
                      JitterCase{"never above 1 s", 10s, 0ns, 200, 1s},
                      JitterCase{"never below 1 ms", 0ns, 0ns, 200, 1ms},
                      // Product then division, truncating toward zero on both sides.
                      JitterCase{"small rise truncates", 10ms + 15ns, 0ns, 1, 10ms},
                      JitterCase{"small fall truncates toward zero", 10ms - 15ns, 0ns, 1, 10ms},
                      JitterCase{"sixteen nanoseconds count", 10ms + 16ns, 0ns, 1, 10ms + 1ns}));

TEST(base_jitter_algorithm, DelayFollowsThePacketsOfAFrameInSequenceOrder) {
    base_jitter_algorithm j;
    j.reset();
    const time_point playout = kT0 + 100ms;
    // Sequence 10 waited 100 ms, 11 waited 50 ms, 12 came after the playout.
    auto p10 = MakePacket(10, kT0);
    auto p11 = MakePacket(11, kT0 + 50ms);
    auto p12 = MakePacket(12, kT0 + 150ms);
    // Insertion order is 11, 12, 10, so the frame must sort by sequence. Each wait moves the
    // average a tenth: 40 + (100 - 40)/10 = 46 ms; packet 12 counts as 0, not as -50 ms.
    Frame frame(p11, false, playout);
    ASSERT_TRUE(frame.Insert(p12, false));
    ASSERT_TRUE(frame.Insert(p10, false));
    j.on_processed_frame(frame);
    // 40 -> 46 -> 46.4 -> 41.76 ms; arrival order would give 42.21 ms.
    EXPECT_EQ(j.get_average_delay(), 41760us);
}

TEST(base_jitter_algorithm, DelayStaysWithinZeroAndOneSecond) {
    base_jitter_algorithm j;
    j.reset();
    for (int i = 0; i < 100; ++i) {
        auto p = MakePacket(1, kT0);
        Frame frame(p, false, kT0 + 20s);
        j.on_processed_frame(frame);
    }
    EXPECT_EQ(j.get_average_delay(), 1s);
    // Losing a tenth per step, 1 s falls under 1 us after about 132 steps.
    for (int i = 0; i < 300; ++i) {
        auto p = MakePacket(1, kT0 + 1s);
        Frame frame(p, false, kT0);
        j.on_processed_frame(frame);
    }
    // Late packets count as 0; the average decays toward it.
    EXPECT_LT(j.get_average_delay(), 1us);
    EXPECT_GE(j.get_average_delay(), 0ns);
}

}  // namespace
}  // namespace zor::medialib
