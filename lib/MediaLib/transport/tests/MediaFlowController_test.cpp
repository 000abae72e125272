/*
 * Checks the send-side flow control that decides whether the next video or audio frame may go out.
 * Controllers are fed byte counts and packets queued or sent, and is_flow_allowed answers from
 * three things: a delay after too high a bitrate, the packets queued ahead of the next frame, and
 * the queue limit. Tests drive the controllers directly and read their state back, and the last
 * one puts a controller behind the filter that drops refused frames. Time comes from a simulated
 * clock, so delays and log intervals pass by Advance and not by waiting.
 */
#include "zor/medialib/transport/MediaFlowController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/EngineClock.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Gives each test its own simulated clock, in place before the body creates a controller. The
// Delay test does without it, being arithmetic on two numbers.
class FlowControlTest : public ::testing::Test {
protected:
    zor::base::test::SimulatedClock m_clock;
};

// (measured - limit) * 1000 / limit ms, at most 333.
TEST(FlowControlDelay, TheDelayForEachOvershoot) {
    struct Case {
        std::uint32_t limit;
        std::uint32_t measured;
        long ms;
    };
    // 1100000 over 1000000 gives 100000 * 1000 / 1000000 = 100 ms, while double the limit would
    // give 1000 and is capped at 333. Division rounds down: 5000001 over 5000000 gives 0. The
    // largest measured value makes a product that does not fit 32 bits, and a limit of 0 must give
    // 0 and not divide.
    const Case cases[] = {
        {1000000, 1100000, 100}, {1000000, 2000000, 333}, {1000000, 10000000, 333},
        {1000000, 1000000, 0},   {1000000, 999999, 0},    {1000000, 1300000, 300},
        {1000000, 1333999, 333}, {5000000, 5000001, 0},   {5000000, 4294967295u, 333},
        {1, 4294967295u, 333},   {0, 4294967295u, 0},     {4294967295u, 4294967295u, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MediaFlowController::Delay(c.measured, c.limit).count(), c.ms)
            << c.limit << " " << c.measured;
    }
}

// The measurer's first window gives octets * 8: 137500 bytes at a limit of
// 1 Mbit/s measure 1.1 Mbit/s, 100 ms of delay.
TEST_F(FlowControlTest, TheBitrateDelayOnTheTestClock) {
    struct Case {
        unsigned bytes;
        std::chrono::milliseconds delay;
    };
    // 250000 bytes measure 2 Mbit/s and hit the cap; 125000 measure exactly 1 Mbit/s, which is not
    // above the limit and so causes no delay.
    const Case cases[] = {{137500, 100ms}, {250000, 333ms}, {1250000, 333ms}, {125000, 0ms}};
    for (const Case& c : cases) {
        // A new controller for each case, so that every measurement is a first window.
        TCPMediaFlowController controller;
        controller.maxTxBitrate(1000000);
        // The simulated clock stands still between Advance calls, so blocked_until can be compared
        // for equality and needs no tolerance.
        const auto start = zor::net::SteadyNow();
        controller.on_data_penging(c.bytes);
        EXPECT_EQ(controller.measured_bitrate(), c.bytes * 8u);
        if (c.delay == 0ms) {
            // With no delay the time point stays at its zero value, which means "not blocked".
            EXPECT_EQ(controller.blocked_until().time_since_epoch().count(), 0);
            EXPECT_TRUE(controller.is_flow_allowed());
            continue;
        }
        EXPECT_EQ(controller.blocked_until(), start + c.delay) << c.bytes;
        EXPECT_FALSE(controller.is_flow_allowed());
        m_clock.Advance(c.delay);
        EXPECT_FALSE(controller.is_flow_allowed()) << "the end itself still holds";
        m_clock.Advance(1ns);
        EXPECT_TRUE(controller.is_flow_allowed());
    }
}

TEST_F(FlowControlTest, AFrameWaitsForThePacketsQueuedBeforeIt) {
    UDPMediaFlowController controller;
    // Queued packets alone do not hold a frame back while they are within the queue limit.
    controller.on_packet_pending(5);
    EXPECT_TRUE(controller.is_flow_allowed());
    // Fixes the number to wait for at the 5 packets queued now. The 3 added next raise the queue
    // to 8 but not the wait, so after 5 are sent the next frame may pass with 3 still queued.
    controller.on_new_frame_processing();
    EXPECT_EQ(controller.packets_before_next_frame(), 5);
    controller.on_packet_pending(3);  // the admitted frame's own packets
    for (int sent = 0; sent < 5; ++sent) {
        EXPECT_FALSE(controller.is_flow_allowed()) << sent << " sent";
        controller.on_packet_sent();
    }
    EXPECT_TRUE(controller.is_flow_allowed());
    EXPECT_EQ(controller.queued_packets(), 3);
}

TEST_F(FlowControlTest, CountsNeverGoBelowZero) {
    UDPMediaFlowController controller;
    controller.on_packet_sent();
    controller.on_packet_sent();
    EXPECT_EQ(controller.queued_packets(), 0);
    // Below 0 counts as nothing before the next frame.
    EXPECT_TRUE(controller.is_flow_allowed());
    // Shows that the two surplus sends left no debt: one new packet counts as 1, not as -1.
    controller.on_packet_pending(1);
    EXPECT_EQ(controller.queued_packets(), 1);
}

TEST_F(FlowControlTest, MoreThanTheQueueLimitRefusesWithTheQueueSize) {
    zor::net::test::LogCapture log("medialib.flowcontroller", zor::log::Priority::Warn);
    UDPMediaFlowController controller;
    // 250 is the default limit and still allowed; the refusal starts at 251, the number the
    // message reports.
    controller.on_packet_pending(250);
    EXPECT_TRUE(controller.is_flow_allowed());
    controller.on_packet_pending(1);
    EXPECT_FALSE(controller.is_flow_allowed());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"flow is blocked: queue size=251"});
}

// Below trace, one line a second; with trace, every refusal.
TEST_F(FlowControlTest, RefusalsAreLoggedOnceASecondUnlessTracing) {
    UDPMediaFlowController controller;
    controller.on_packet_pending(2);
    controller.on_new_frame_processing();
    const std::string text =
        "flow is blocked: packets to process before next frame=2, total queued packets: 2";
    {
        zor::net::test::LogCapture log("medialib.flowcontroller", zor::log::Priority::Warn);
        // Three refusals spread over one second and one nanosecond leave two lines, so one of them
        // was held back.
        EXPECT_FALSE(controller.is_flow_allowed());
        m_clock.Advance(1s);
        EXPECT_FALSE(controller.is_flow_allowed());
        m_clock.Advance(1ns);
        EXPECT_FALSE(controller.is_flow_allowed());
        EXPECT_EQ(log.Count(text), 2u);
    }
    // The first capture ended with its block, so this one starts empty. Both refusals come at the
    // same clock time, and each gets its line only because trace is enabled.
    zor::net::test::LogCapture log("medialib.flowcontroller", zor::log::Priority::Trace);
    EXPECT_FALSE(controller.is_flow_allowed());
    EXPECT_FALSE(controller.is_flow_allowed());
    EXPECT_EQ(log.Messages(zor::log::Priority::Warn), (std::vector<std::string>{text, text}));
}

TEST_F(FlowControlTest, ANewLimitClearsTheDelayAndTheSameOneChangesNothing) {
    zor::net::test::LogCapture log("medialib.flowcontroller", zor::log::Priority::Info);
    TCPMediaFlowController controller;
    EXPECT_EQ(controller.max_tx_bitrate(), 5000000u);
    controller.maxTxBitrate(1000000);
    // 2 Mbit/s measured against a limit of 1 Mbit/s, so a delay is pending when the limit is set
    // again below.
    controller.on_data_penging(250000);
    const auto until = controller.blocked_until();
    // Setting the same limit must not restart anything; otherwise a caller repeating it could lift
    // the delay early.
    controller.maxTxBitrate(1000000);
    EXPECT_EQ(controller.blocked_until(), until);
    EXPECT_EQ(controller.measured_bitrate(), 2000000u);
    controller.maxTxBitrate(3000000);
    EXPECT_EQ(controller.blocked_until().time_since_epoch().count(), 0);
    EXPECT_TRUE(controller.is_flow_allowed());
    // The measurement restarted: 250000 bytes measure 2 Mbit/s again, now
    // under the limit.
    controller.on_data_penging(250000);
    EXPECT_EQ(controller.measured_bitrate(), 2000000u);
    EXPECT_TRUE(controller.is_flow_allowed());
    // Two lines for three calls: the repeated limit logs nothing. The rate is printed in thousands
    // of bits.
    EXPECT_EQ(log.Messages(zor::log::Priority::Info),
              (std::vector<std::string>{"max tx bitrate: 1000 Kbps", "max tx bitrate: 3000 Kbps"}));

    controller.on_packet_pending(7);
    controller.on_new_frame_processing();
    // clear() also brings back the default limit of 5000000, not the last one set.
    controller.clear();
    EXPECT_EQ(controller.max_tx_bitrate(), 5000000u);
    EXPECT_EQ(controller.queued_packets(), 0);
    EXPECT_EQ(controller.packets_before_next_frame(), 0);
}

// A limit of 0 is no limit, for the bitrate and for the queue.
TEST_F(FlowControlTest, ZeroLimitsLimitNothing) {
    TCPMediaFlowController controller;
    controller.maxTxBitrate(0);
    // With no bitrate limit the bytes are not even measured, so the rate stays 0 after 100000000
    // of them.
    controller.on_data_penging(100000000);
    EXPECT_EQ(controller.measured_bitrate(), 0u);
    EXPECT_TRUE(controller.is_flow_allowed());

    zor::test::TempDir dir;
    auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    long error = 0;
    ASSERT_TRUE(io.WriteInt("UDPTxQueueSize", 0, error));
    UDPMediaFlowController udp;
    // The queue size comes from the settings object handed over here, so the 0 has to be written
    // before this call.
    udp.use_settings_io(&io);
    udp.on_packet_pending(100000);
    EXPECT_TRUE(udp.is_flow_allowed());
}

TEST_F(FlowControlTest, QueueSizesFromTheSettings) {
    struct Case {
        bool tcp;
        std::optional<int> max;  // "TCPTxMaxQueueSize" or "UDPTxQueueSize"
        std::optional<int> min;  // "TCPTxMinQueueSize"
        int wantMax;
        int wantMin;
    };
    // Values out of range, such as 70000 or -1, fall back to the default 250. For TCP a minimum
    // above the maximum, 150 against 100, falls back to 30, and the default 30 is itself lowered
    // to a maximum of 20. For UDP the minimum equals the maximum.
    const Case cases[] = {
        {true, std::nullopt, std::nullopt, 250, 30},
        {true, 20, std::nullopt, 20, 20},
        {true, 70000, std::nullopt, 250, 30},
        {true, 100, 50, 100, 50},
        {true, 100, 150, 100, 30},
        {true, -1, 10, 250, 10},
        {false, std::nullopt, std::nullopt, 250, 250},
        {false, 20, std::nullopt, 20, 20},
        {false, 70000, std::nullopt, 250, 250},
    };
    for (const Case& c : cases) {
        zor::test::TempDir dir;
        auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        // An empty optional leaves the key out of the file, which tests the defaults; writing a
        // value there would not.
        if (c.max) {
            ASSERT_TRUE(io.WriteInt(c.tcp ? "TCPTxMaxQueueSize" : "UDPTxQueueSize", *c.max, error));
        }
        if (c.min) {
            ASSERT_TRUE(io.WriteInt("TCPTxMinQueueSize", *c.min, error));
        }
        std::unique_ptr<MediaFlowController> controller;
        if (c.tcp) {
            controller = std::make_unique<TCPMediaFlowController>();
        } else {
            controller = std::make_unique<UDPMediaFlowController>();
        }
        controller->use_settings_io(&io);
        EXPECT_EQ(controller->max_queue_size(), c.wantMax) << c.tcp << " " << c.max.value_or(-99);
        EXPECT_EQ(controller->min_queue_size(), c.wantMin) << c.tcp << " " << c.max.value_or(-99);
    }
}

TEST_F(FlowControlTest, TheFilterDropsRefusedFramesAndPassesTheOthers) {
    FlowControlFilter gate;
    test::RecordingSink sink;
    ASSERT_EQ(gate.output().connect(&sink.input()), Error::Success);
    mem_block frame;
    frame.length = 42;
    EXPECT_EQ(gate.input().OnFrame(&frame), Error::Success);  // no controller

    auto controller = std::make_shared<UDPMediaFlowController>();
    gate.set_flow_controller(controller);
    controller->on_packet_pending(2);
    // The filter itself reports the admitted frame to the controller: the 2 queued packets become
    // the number the following frame must wait for.
    EXPECT_EQ(gate.input().OnFrame(&frame), Error::Success);
    EXPECT_EQ(controller->packets_before_next_frame(), 2);
    // Refused and dropped, not kept for later: after the two sends only the newly offered frame
    // passes.
    EXPECT_EQ(gate.input().OnFrame(&frame), Error::NotPassedOn);
    controller->on_packet_sent();
    controller->on_packet_sent();
    EXPECT_EQ(gate.input().OnFrame(&frame), Error::Success);
    // Taking the controller away opens the gate again, so the 1000 packets queued next, far over
    // the limit, no longer matter.
    gate.set_flow_controller(nullptr);
    controller->on_packet_pending(1000);
    EXPECT_EQ(gate.input().OnFrame(&frame), Error::Success);
    // Five frames were offered and four arrived; the missing one is the refused third.
    EXPECT_EQ(sink.calls, (std::vector<std::string>(4, "frame 42")));

    FlowControlFilter unconnected;
    EXPECT_EQ(unconnected.input().OnFrame(&frame), Error::NotConnected);
}

}  // namespace
}  // namespace zor::medialib
