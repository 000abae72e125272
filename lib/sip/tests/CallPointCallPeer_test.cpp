// The point call against SIPp on loopback, through the real core and
// channels in real time: a call cancelled after ringing, a 200 the peer
// never acknowledges (ended by our BYE), and a hold re-INVITE refused with
// 491 and retried.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "PointCallPeerFixture.h"
#include "SippPeer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;

// Seconds a retry may come after its due time on a loaded machine.
constexpr double kRetryTolerance = 0.2;

// The peer's answer to our last request, with a held answer when `sdp`.
std::string HeldAnswer(const std::string& status, bool sdp) {
    return sdp ? Answer(status, "Content-Type: application/sdp\n",
                        std::string(kSdp) + "a=recvonly\n")
               : Answer(status);
}

using PointCallPeerTest = PointCallPeerFixture;

TEST_F(PointCallPeerTest, CancelAfterRingingGets487) {
    auto peer =
        Start(Scenario("cancel after 180", InviteMessage() +
                                               "  <recv response=\"100\" optional=\"true\"/>\n"
                                               "  <recv response=\"180\"/>\n" +
                                               R"(  <send><![CDATA[
CANCEL sip:alice@127.0.0.1:[remote_port] SIP/2.0
[last_Via:]
From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
  <recv response="180" optional="true"/>
  <recv response="487"/>
)" + InDialog("ACK", 1)));
    EXPECT_EQ(peer->Wait(15s), 0) << Log();
    ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == FINISHED; }))
        << ::testing::PrintToString(Events());
    m_dispatcher->SyncCall(
        [&] { EXPECT_EQ(Call()->TakeOnly("onError"), (std::vector<std::string>{"onError 9"})); });
}

TEST_F(PointCallPeerTest, AnswerNeverAcknowledgedIsEndedWithABye) {
    m_service->autoAnswer = true;
    auto peer = Start(Scenario("no ACK", InviteMessage() +
                                             "  <recv response=\"100\" optional=\"true\"/>\n"
                                             "  <recv response=\"180\"/>\n"
                                             "  <recv response=\"200\"/>\n"
                                             // Retransmissions of our 200, never acknowledged.
                                             "  <recv response=\"200\" optional=\"true\"/>\n"
                                             "  <recv response=\"200\" optional=\"true\"/>\n"
                                             "  <recv response=\"200\" optional=\"true\"/>\n"
                                             "  <recv request=\"BYE\" timeout=\"10000\"/>\n" +
                                             HeldAnswer("200 OK", false)));
    EXPECT_EQ(peer->Wait(20s), 0) << Log();
    ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == FINISHED; }))
        << ::testing::PrintToString(Events());
    m_dispatcher->SyncCall([&] {
        auto errors = Call()->TakeOnly("onError");
        EXPECT_NE(std::find(errors.begin(), errors.end(), "onError 10"), errors.end());
    });
}

TEST_F(PointCallPeerTest, HoldRefusedWith491IsRetried) {
    m_service->autoAnswer = true;
    auto peer = Start(
        Scenario("glare", InviteMessage() +
                              "  <recv response=\"100\" optional=\"true\"/>\n"
                              "  <recv response=\"180\"/>\n"
                              "  <recv response=\"200\" rrs=\"true\"/>\n" +
                              InDialog("ACK", 1) +
                              // Our hold, refused as if the peer's own re-INVITE had crossed it.
                              "  <recv request=\"INVITE\" timeout=\"10000\"/>\n" +
                              HeldAnswer("491 Request Pending", false) +
                              "  <recv request=\"ACK\"/>\n"
                              "  <recv request=\"INVITE\" timeout=\"10000\"/>\n" +
                              HeldAnswer("200 OK", true) + "  <recv request=\"ACK\"/>\n" +
                              InDialog("BYE", 2) + "  <recv response=\"200\"/>\n"));
    ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == ESTABLISHED; }))
        << ::testing::PrintToString(Events()) << Log();
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(Call()->Hold(MODE_OFFERING)); });
    ASSERT_TRUE(WaitFor([&] { return Call()->mode == KDCallMode_LocalHold; }))
        << ::testing::PrintToString(Events()) << Log();
    EXPECT_EQ(peer->Wait(15s), 0) << Log();
    // The called side retries within 2 s of the refusal, as the peer saw it
    // (how long the hold took to start is no part of it).
    std::string refused;  // our first hold INVITE (resends of it do not count)
    std::string lastInvite;
    std::optional<double> refusedAt;
    std::optional<double> retriedAt;
    for (const auto& entry : ReadSippTrace(m_dir.Path() + "/peer.log")) {
        const bool invite = entry.received && entry.startLine.rfind("INVITE ", 0) == 0;
        if (!refusedAt && invite) {
            lastInvite = entry.text;
        } else if (!refusedAt && !entry.received && entry.startLine.rfind("SIP/2.0 491", 0) == 0) {
            refusedAt = entry.seconds;
            refused = lastInvite;
        } else if (refusedAt && !retriedAt && invite && entry.text != refused) {
            retriedAt = entry.seconds;
        }
    }
    ASSERT_TRUE(refusedAt && retriedAt) << Log();
    EXPECT_LE(*retriedAt - *refusedAt, 2.0 + kRetryTolerance) << Log();
    ASSERT_TRUE(WaitFor([&] { return Call()->state == FINISHED; }));
    m_dispatcher->SyncCall([&] {
        auto errors = Call()->TakeOnly("onError");
        EXPECT_EQ(std::count(errors.begin(), errors.end(), "onError 8"), 0);
    });
}

}  // namespace
}  // namespace zor::sip::test
