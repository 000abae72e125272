#include "zor/medialib/bitrate_measurer.h"

#include "SimulatedClock.h"
#include "zor/base/NtpTime.h"
#include "zor/medialib/BitrateCapacityMeasurer.h"
#include "zor/medialib/BitrateMeasurerSpot.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/Packet.h"
#include "zor/net/EngineClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using time_point = bitrate_measurer::time_point;

struct Registration {
    std::chrono::milliseconds at;
    std::uint32_t octets;
    std::uint32_t bitrate;  // after the registration
    bool updated;
};

struct WindowCase {
    const char* name;
    time_point origin;
    std::vector<Registration> steps;
};

class BitrateMeasurerWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(BitrateMeasurerWindows, FollowsTheFirstWindowThenSmoothsByAFifth) {
    bitrate_measurer m;
    for (const Registration& r : GetParam().steps) {
        EXPECT_EQ(m.register_data(GetParam().origin + r.at, r.octets), r.updated)
            << "at " << r.at.count() << " ms";
        EXPECT_EQ(m.value(), r.bitrate) << "at " << r.at.count() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitrateMeasurerWindows,
    ::testing::Values(WindowCase{"WorkedNumbers",
                                 time_point(100s),
                                 {{0ms, 1000, 8000, true},
                                  {500ms, 1000, 16000, true},
                                  // 2000 octets over 1 s close the first window: w = 16000.
                                  {1000ms, 1000, 16000, true},
                                  {1500ms, 1000, 16000, false},
                                  // 2000 octets over 2 s: w = 8000; 16000 + (8000 - 16000) / 5.
                                  {3000ms, 1000, 14400, true},
                                  // More than 5 s of silence: a new first window.
                                  {9001ms, 500, 4000, true},
                                  {9500ms, 500, 8000, true}}},
                      // A measurer starts fresh even when the clock reads its origin; a
                      // first window closing after 5 s takes its own average.
                      WindowCase{"AtTheClockOrigin",
                                 time_point(0s),
                                 {{0ms, 100, 800, true}, {5000ms, 100, 160, true}}},
                      // Exactly 5 s of silence keeps the window going: 1000 octets over 5 s.
                      WindowCase{"FiveSecondsAreNoGap",
                                 time_point(7s),
                                 {{0ms, 1000, 8000, true},
                                  {1000ms, 1000, 8000, true},
                                  {6000ms, 4000, 8000 + (1600 - 8000) / 5, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitrateMeasurer, ClearAndResetChooseTheWindowState) {
    bitrate_measurer m;
    const time_point t(50s);
    m.register_data(t, 1000);
    m.register_data(t + 1s, 1000);  // first window closed at 8000
    ASSERT_EQ(m.value(), 8000u);
    // A smoothed window opened by hand, with 3000 octets already in it.
    m.reset(t + 1500ms, 3000, false);
    EXPECT_FALSE(m.register_data(t + 2s, 1000));
    EXPECT_TRUE(m.register_data(t + 2500ms, 0));
    EXPECT_EQ(m.value(), 8000u + (32000 - 8000) / 5);

    m.clear();
    EXPECT_EQ(m.value(), 0u);
    EXPECT_TRUE(m.register_data(t + 2600ms, 10));
    EXPECT_EQ(m.value(), 80u) << "cleared: the first window starts again";
}

zor::base::NtpTime At(double seconds) {
    zor::base::NtpTime t;
    t.SetTimeSeconds(5000.0 + seconds);
    return t;
}

struct SpotCase {
    const char* name;
    std::vector<std::pair<double, std::uint32_t>> samples;  // seconds, octets
    std::uint32_t bitrate;
};

class BitrateMeasurerSpotCases : public ::testing::TestWithParam<SpotCase> {};

TEST_P(BitrateMeasurerSpotCases, CountsTheOctetsAfterTheOldestSample) {
    BitrateMeasurerSpot spot(1.0);
    for (const auto& [t, octets] : GetParam().samples) {
        spot.register_data(At(t), octets);
    }
    EXPECT_EQ(spot.get_bitrate(), GetParam().bitrate);
    EXPECT_EQ(spot.get_bitrate_kbps(), GetParam().bitrate / 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitrateMeasurerSpotCases,
    ::testing::Values(SpotCase{"None", {}, 0}, SpotCase{"One", {{0.0, 1500}}, 0},
                      SpotCase{"SpanNotAboveHalfTheWindow", {{0.0, 500}, {0.4, 500}}, 0},
                      SpotCase{"OnlyTheNewerOctets", {{0.0, 500}, {0.6, 500}}, 6666},
                      // The sample at 0 has left the window at 1.5 s.
                      SpotCase{"OldSamplesLeave", {{0.0, 500}, {0.6, 500}, {1.5, 500}}, 4444},
                      SpotCase{"TheWindowEdgeStays", {{0.0, 9000}, {0.5, 500}, {1.0, 500}}, 8000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitrateMeasurerSpot, RegistersAtTheEngineClock) {
    zor::base::test::SimulatedClock clock;
    BitrateMeasurerSpot spot(2.0);
    spot.register_data(1000);
    clock.Advance(1500ms);
    spot.register_data(1000);
    EXPECT_EQ(spot.get_bitrate(), 5333u);
    spot.clear();
    EXPECT_EQ(spot.get_bitrate(), 0u);
}

// One packet of a burst: its send time as RTP timestamp plus transmission
// offset, its arrival after the frame's first one.
struct Sent {
    std::uint32_t timestamp;
    int offset;
    std::chrono::microseconds arrival;
    bool retransmitted = false;
    bool hasOffset = true;
};

class CapacityFixture : public ::testing::Test {
protected:
    zor::base::test::SimulatedClock m_clock;

    // A frame of packets of 1000 octets UDP length each.
    std::unique_ptr<Frame> MakeFrame(const std::vector<Sent>& packets) {
        const time_point base = zor::net::SteadyNow();
        std::vector<std::shared_ptr<Packet>> made;
        for (const Sent& s : packets) {
            auto p = std::make_shared<Packet>(base + s.arrival);
            p->timestamp = s.timestamp;
            if (s.hasOffset) {
                p->extensions.set(RTP_EXT_TRANSMISSION_OFFSET, 1);
                p->set_transmission_offset(s.offset);
            }
            p->retransmitted(s.retransmitted);
            p->payload_length = 1000 - 42 - p->header_length();
            if (!made.empty()) {
                made.back()->next = p;
            }
            made.push_back(p);
        }
        return std::make_unique<Frame>(made.front(), false, base);
    }

    // n packets of one send time, 1 ms apart.
    std::unique_ptr<Frame> Burst(int n, std::chrono::microseconds spacing = 1000us) {
        std::vector<Sent> packets;
        for (int i = 0; i < n; ++i) {
            packets.push_back({9000, 0, spacing * i});
        }
        return MakeFrame(packets);
    }
};

TEST_F(CapacityFixture, FourPacketsOneMillisecondApartGiveEightMegabit) {
    BitrateCapacityMeasurer m;
    m.register_frame(Burst(4).get(), 90000);
    m.register_frame(Burst(4).get(), 90000);
    EXPECT_EQ(m.get_capacity(), BitrateCapacityMeasurer::kUnknownCapacity) << "two samples";
    m.register_frame(Burst(3).get(), 90000);
    EXPECT_EQ(m.get_capacity(), BitrateCapacityMeasurer::kUnknownCapacity)
        << "2000 counted octets are not above 2000";
    m.register_frame(Burst(4).get(), 90000);
    EXPECT_EQ(m.get_capacity(), 8000000u);
    EXPECT_EQ(m.get_capacity_kbps(), 8000u);
    m.clear();
    EXPECT_EQ(m.get_capacity(), BitrateCapacityMeasurer::kUnknownCapacity);
}

TEST_F(CapacityFixture, TakesOnlyFirstTransmissionsSentWithinThreeMilliseconds) {
    BitrateCapacityMeasurer m;
    // 3 ms at 90 kHz are 270 ticks. Counted: the packets at 1 and 2 ms and
    // the one sent 269 ticks later (through its offset); not counted: one
    // sent 270 ticks later, a retransmission, one without an offset.
    const std::vector<Sent> packets = {{9000, 0, 0us},           {9000, 0, 1000us},
                                       {9200, 69, 2000us},       {9270, 0, 50000us},
                                       {9000, 0, 60000us, true}, {9000, 0, 70000us, false, false},
                                       {9000, 0, 3000us}};
    for (int i = 0; i < 3; ++i) {
        m.register_frame(MakeFrame(packets).get(), 90000);
    }
    EXPECT_EQ(m.get_capacity(), 8000000u);
}

TEST_F(CapacityFixture, SmallerOfTheRecentMedianAndThePerSizeMedian) {
    BitrateCapacityMeasurer m;
    m.register_frame(Burst(4).get(), 90000);          // 8 Mbit/s, 3000 octets
    m.register_frame(Burst(4).get(), 90000);          // 8 Mbit/s
    m.register_frame(Burst(4, 2000us).get(), 90000);  // 4 Mbit/s replaces size 3000
    // Recent: median of 8, 8, 4 = 8 Mbit/s; per size: only 4 Mbit/s.
    EXPECT_EQ(m.get_capacity(), 4000000u);
    m.register_frame(Burst(5).get(), 90000);  // 4000 octets over 4 ms: 8 Mbit/s
    // Recent 4, 8, 8, 8 -> 8; per size {3000: 4, 4000: 8} -> 6.
    EXPECT_EQ(m.get_capacity(), 6000000u);
    // After 10 s the per-size entries of the old bursts are gone.
    m_clock.Advance(11s);
    m.register_frame(Burst(6).get(), 90000);  // 5000 octets over 5 ms: 8 Mbit/s
    EXPECT_EQ(m.get_capacity(), 8000000u);
}

}  // namespace
}  // namespace zor::medialib
