// The point call's in-dialog INFO, OPTIONS, NOTIFY and REFER handling
// against SIPp on loopback, through the real core and channels in real
// time: INFO refusals, a NOTIFY without Event, a transfer offered and
// rejected, and this side's REFER with and without the implicit
// subscription.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "PointCallPeerFixture.h"
#include "SippPeer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;

// The peer calls and we answer at once; the peer acknowledges.
std::string CallSetUp() {
    // The 100 and 180 are optional, so the scenario passes whether or not they come before the
    // 200. The ACK repeats the INVITE's CSeq number 1, which is why the later requests count from
    // 2.
    return InviteMessage() + R"(  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="200" rrs="true"/>
)" + InDialog("ACK", 1);
}

// Our REFER, its CSeq number kept in $cseq for the NOTIFYs' Event id.
const char* const kReferCaught =
    "  <recv request=\"REFER\" timeout=\"10000\">\n"
    "    <action><ereg regexp=\"[0-9]+\" search_in=\"hdr\" header=\"CSeq:\" "
    "assign_to=\"cseq\"/></action>\n"
    "  </recv>\n";

// The peer's side of our hold: it agrees with "recvonly" and takes in the ACK. The ACK has to be
// named here, since SIPp fails a scenario on a message it does not expect.
std::string HoldAnswered() {
    return "  <recv request=\"INVITE\" timeout=\"10000\"/>\n" +
           Answer("200 OK", "Content-Type: application/sdp\n", std::string(kSdp) + "a=recvonly\n") +
           "  <recv request=\"ACK\" timeout=\"10000\"/>\n";
}

// Every call answers at once.
class PointCallTransferPeerTest : public PointCallPeerFixture {
protected:
    void SetUp() override {
        PointCallPeerFixture::SetUp();
        // Passed over when the base set-up has left no service.
        if (m_service != nullptr) {
            m_service->autoAnswer = true;
        }
    }
};

TEST_F(PointCallTransferPeerTest, InfoRefusalsOptionsAndNotifyWithoutEvent) {
    // The three INFO bodies are refused with 415, the INFO without a body is accepted, and the
    // NOTIFY lacking an Event header gets 489. The CSeq numbers rise from 2 to 8, as a request
    // with a lower number than the last would be out of order in the dialog.
    auto peer = Start(Scenario(
        "info",
        CallSetUp() + InDialog("INFO", 2, "Content-Type: text/plain\n", "hello\n") +
            "  <recv response=\"415\"/>\n" +
            InDialog("INFO", 3, "Content-Type: application/csta+xml\n", "<x/>\n") +
            "  <recv response=\"415\"/>\n" +
            InDialog("INFO", 4, "Content-Type: application/pidf+xml\n", "<p/>\n") +
            "  <recv response=\"415\"/>\n" + InDialog("INFO", 5) + "  <recv response=\"200\"/>\n" +
            InDialog("OPTIONS", 6) + "  <recv response=\"200\"/>\n" +
            InDialog("NOTIFY", 7, "Subscription-State: active\n") + "  <recv response=\"489\"/>\n" +
            InDialog("BYE", 8) + "  <recv response=\"200\"/>\n"));
    // The response codes are checked by the peer's scenario; an exit value of 0 means that it ran
    // to its end.
    EXPECT_EQ(peer->Wait(20s), 0) << Log();
    // Polled, because the peer can exit before this side has handled everything, and Call() may
    // still be null.
    ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == FINISHED; })) << Log();
}

TEST_F(PointCallTransferPeerTest, OfferedTransferRejectedWith487) {
    // Set before the peer starts, since the offer can arrive at any moment after that. The
    // rejection happens inside the callback.
    m_service->onOffered = [](TestPointCall* call) { EXPECT_TRUE(call->RejectTransfer()); };
    auto peer =
        Start(Scenario("refer rejected",
                       CallSetUp() + InDialog("REFER", 2, "Refer-To: <sip:carol@127.0.0.1:9>\n") +
                           "  <recv response=\"100\" optional=\"true\"/>\n"
                           "  <recv response=\"487\"/>\n" +
                           InDialog("BYE", 3) + "  <recv response=\"200\"/>\n"));
    EXPECT_EQ(peer->Wait(20s), 0) << Log();
    ASSERT_TRUE(WaitFor([&] { return Call() != nullptr && Call()->state == FINISHED; })) << Log();
    // The records are read on the dispatcher, where the call runs, not on the test's thread.
    m_dispatcher->SyncCall(
        [&] { EXPECT_EQ(Call()->TakeOnly("onError 15"), std::vector<std::string>{"onError 15"}); });
}

TEST_F(PointCallTransferPeerTest, ReferWithSubscriptionEndsOnTheFinalNotify) {
    // The peer sends three reports: one without an id, one with the id caught from the REFER's
    // CSeq, and a terminated one with 200. The last makes this side send the BYE.
    auto peer = Start(Scenario(
        "refer with subscription",
        CallSetUp() + HoldAnswered() + kReferCaught + Answer("202 Accepted") +
            InDialog("NOTIFY", 2,
                     "Event: refer\nSubscription-State: active;expires=60\n"
                     "Content-Type: message/sipfrag\n",
                     "SIP/2.0 100 Trying\n") +
            // Without the id: the dialog's only refer subscription.
            "  <recv response=\"200\"/>\n" +
            InDialog("NOTIFY", 3,
                     "Event: refer;id=[$cseq]\nSubscription-State: active;expires=60\n"
                     "Content-Type: message/sipfrag\n",
                     "SIP/2.0 100 Trying\n") +
            "  <recv response=\"200\"/>\n" +
            InDialog("NOTIFY", 4,
                     "Event: refer;id=[$cseq]\nSubscription-State: terminated;reason=noresource\n"
                     "Content-Type: message/sipfrag\n",
                     "SIP/2.0 200 OK\n") +
            "  <recv response=\"200\"/>\n"
            "  <recv request=\"BYE\" timeout=\"10000\"/>\n" +
            Answer("200 OK")));
    ASSERT_NO_FATAL_FAILURE(
        WhenEstablished([](TestPointCall* call) { EXPECT_TRUE(call->Hold(MODE_OFFERING)); }));
    // The transfer waits until the hold is in force, so the messages come in the scenario's order:
    // INVITE, ACK, REFER.
    ASSERT_TRUE(WaitFor([&] { return Call()->mode == KDCallMode_LocalHold; })) << Log();
    m_dispatcher->SyncCall(
        [&] { EXPECT_TRUE(Call()->Transfer(MakeAddress("sip:carol@127.0.0.1:9"))); });
    EXPECT_EQ(peer->Wait(20s), 0) << Log();
    ASSERT_TRUE(WaitFor([&] { return Call()->state == FINISHED; })) << Log();
    // The scenario takes only the CSeq number from the REFER, so the target is looked up in the
    // log.
    EXPECT_NE(Log().find("Refer-To: <sip:carol@127.0.0.1:9>"), std::string::npos);
}

TEST_F(PointCallTransferPeerTest, ReferWithoutSubscriptionEndsAtTheAccept) {
    // The answer has both "Supported: norefersub" and "Refer-Sub: false", so no NOTIFY will
    // follow. The peer expects the BYE directly after its 202.
    auto peer = Start(
        Scenario("refer without subscription",
                 CallSetUp() + HoldAnswered() + "  <recv request=\"REFER\" timeout=\"10000\"/>\n" +
                     Answer("202 Accepted", "Supported: norefersub\nRefer-Sub: false\n") +
                     "  <recv request=\"BYE\" timeout=\"10000\"/>\n" + Answer("200 OK")));
    ASSERT_NO_FATAL_FAILURE(
        WhenEstablished([](TestPointCall* call) { EXPECT_TRUE(call->Hold(MODE_OFFERING)); }));
    ASSERT_TRUE(WaitFor([&] { return Call()->mode == KDCallMode_LocalHold; })) << Log();
    m_dispatcher->SyncCall(
        [&] { EXPECT_TRUE(Call()->Transfer(MakeAddress("sip:carol@127.0.0.1:9"))); });
    // Covers the BYE as well, since the scenario ends only after answering it.
    EXPECT_EQ(peer->Wait(20s), 0) << Log();
    ASSERT_TRUE(WaitFor([&] { return Call()->state == FINISHED; })) << Log();
}

}  // namespace
}  // namespace zor::sip::test
