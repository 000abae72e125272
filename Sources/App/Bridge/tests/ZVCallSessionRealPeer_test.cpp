// A call session over a real video call between two engines of ours: ours
// in the test on the GUI executor, facade-pair-peer's in its own process on
// the far end of the isolated network's veth pair.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "BridgeCallSide.h"
#include "FacadePairPeerProcess.h"
#include "IsolatedNetwork.h"
#include "PulseAudioServer.h"
#include "TestFiles.h"

namespace {

using namespace orvo;
using orvo::test::BridgeCallSide;
using orvo::test::waitUntil;
using zor::net::test::IsolatedVeth;
using Lines = std::vector<std::string>;

constexpr std::int64_t kPeerSipPort = 5070;
constexpr int kSendReceive = 4;

// Starting video on a call that sends it already changes nothing; stopping
// it on that call leaves receiving only.
TEST(ZVCallSessionRealPeer, EscalateToVideoCallOnASendingCall) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::platform::test::PulseAudioServer pulse;
    if (pulse.Server().empty()) {
        GTEST_SKIP() << pulse.Log();
    }
    zor::test::TempDir dir;
    facade::test::FacadePairPeerProcess peer(
        FACADE_PAIR_PEER_PATH, dir,
        {"--profile", "VideoBob", "--name", "Bob", "--interface", IsolatedVeth::kPeerName, "--port",
         std::to_string(kPeerSipPort)});
    ASSERT_EQ(peer.Await(), Lines{"ready 1"}) << peer.Errors();

    BridgeCallSide ours("VideoAlice", "Alice", IsolatedVeth::kName, 5060);
    ASSERT_TRUE(ours.start(60000));
    ASSERT_TRUE(ours.dial(
        "sip:bob@" + std::string(IsolatedVeth::kPeerAddress) + ":" + std::to_string(kPeerSipPort),
        "Bob"));
    ASSERT_EQ(peer.Ask("answer"), "answered 1") << peer.Errors();
    ASSERT_TRUE(ours.waitState(10, 60000));
    ASSERT_EQ(peer.Ask("established"), "established 1");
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
