// A call session over a real video call between two engines of ours: ours
// in the test on the GUI executor, facade-pair-peer's in its own process on
// the far end of the isolated network's veth pair.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "BridgePairCall.h"
#include "IsolatedNetwork.h"

namespace {

using namespace orvo;
using orvo::test::BridgeCallSide;
using orvo::test::BridgePairCall;
using orvo::test::waitUntil;

constexpr int kSendReceive = 4;

// Starting video on a call that sends it already changes nothing; stopping
// it on that call leaves receiving only.
TEST(ZVCallSessionRealPeer, EscalateToVideoCallOnASendingCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    BridgePairCall pair(FACADE_PAIR_PEER_PATH, "Video");
    if (const std::string why = pair.unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(pair.establish());
    BridgeCallSide& ours = pair.ours();
    ASSERT_TRUE(waitUntil([&] { return ours.call()->videoMode() == kSendReceive; }, 30000))
        << ours.call()->videoMode();

    const auto session =
        ZVCallSession::create(nullptr, ZVP2PCallRoom::create(std::make_shared<ZVCall>(ours.call())));
    const int allowedBefore = ours.call()->allowedVideoMode();
    const struct {
        bool start;
        int allowed;
    } rows[] = {
        {true, allowedBefore},
        {false, 9},
    };
    for (const auto& row : rows) {
        session->escalateToVideoCall(row.start);
        EXPECT_EQ(ours.call()->allowedVideoMode(), row.allowed) << row.start;
    }
    EXPECT_TRUE(ours.hangup(30000));
}

}  // namespace
