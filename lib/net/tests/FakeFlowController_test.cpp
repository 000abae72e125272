/*
 * Feeds the flow controller double packets and bytes and checks exactly when it closes and reopens
 * the flow. Packets are counted up and down, while the byte limit depends on a simulated clock.
 */
#include "FakeFlowController.h"

#include <gtest/gtest.h>

#include "SimulatedClock.h"

namespace zor::net::test {
namespace {

using namespace std::chrono_literals;

// The double must keep the media controller's contract, or channel tests
// that rely on it prove nothing.
TEST(FakeFlowController, CountsQueuedPacketsWithoutGoingBelowZero) {
    FakeFlowController flow;
    flow.on_packet_pending(FakeFlowController::kMaxQueuedPackets);
    EXPECT_TRUE(flow.is_flow_allowed());
    flow.on_packet_pending(1);
    EXPECT_FALSE(flow.is_flow_allowed());
    // The loop runs one time more than the limit, matching the limit plus one packets queued
    // above, so it ends exactly at zero with no underflow yet.
    for (int i = 0; i <= FakeFlowController::kMaxQueuedPackets; ++i) {
        flow.on_packet_sent();
    }
    EXPECT_EQ(flow.pending(), 0);
    EXPECT_EQ(flow.underflows(), 0u);
    flow.on_packet_sent();
    EXPECT_EQ(flow.pending(), 0);
    EXPECT_EQ(flow.underflows(), 1u);
    EXPECT_TRUE(flow.is_flow_allowed());
}

TEST(FakeFlowController, HoldsTheFlowBackForAtMost333Milliseconds) {
    base::test::SimulatedClock clock;
    FakeFlowController flow(8000);  // 1000 bytes a second
    flow.on_data_penging(600);
    EXPECT_TRUE(flow.is_flow_allowed());
    flow.on_data_penging(600);
    EXPECT_FALSE(flow.is_flow_allowed());
    // At 1000 bytes a second, 1200 bytes would take 1.2 seconds, yet the flow reopens after 333
    // ms.
    clock.Advance(332ms);
    EXPECT_FALSE(flow.is_flow_allowed());
    clock.Advance(1ms);
    EXPECT_TRUE(flow.is_flow_allowed());
    EXPECT_EQ(flow.bytes(), 1200u);
}

}  // namespace
}  // namespace zor::net::test
