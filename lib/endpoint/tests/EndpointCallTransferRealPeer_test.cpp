// Transfer and redirect of endpoint calls against SIPp on loopback, through
// the real core and channels in real time: SIPp calls us, we transfer it to
// a "webrtc:" target, which reaches SIPp's REFER as a SIP URI, and SIPp
// reports the transfer with sipfrag NOTIFYs; a ringing call from SIPp is
// redirected with our 302 and its Contact.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "EndpointCallPeerFixture.h"
#include "TransferTestCalls.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::sip::test::Answer;
using zor::sip::test::InDialog;
using zor::sip::test::InviteMessage;
using zor::sip::test::MakeAddress;
using zor::sip::test::MakeContact;

class EndpointCallTransferRealPeerTest : public EndpointCallPeerFixture<TransferEndpoint> {
protected:
    void Prepare() override {
        m_ep->registered = true;  // no OPTIONS keep-alive
        m_parts->networking->ipAddress = "127.0.0.1";
        m_server = std::make_unique<zor::sip::SipStandaloneServer>(
            &m_info, MakeContact("sip:alice@" + Me()), false);
        m_server->AddIdentity(MakeAddress("\"Alice\" <sip:alice@" + Me() + ">"));
        m_service = new CallService(*m_server, *m_ep, *m_parts->calls, m_recorder);
    }
    bool InState(zor::sip::KDCallState state) {
        return WaitFor([&] {
            auto call = m_ep->GetCall(std::size_t{0});
            return call != nullptr && call->GetState() == state;
        });
    }
};

// SIPp checks the text with `regexp` in the message it just received.
std::string Checked(const std::string& recv, const std::string& regexp, const std::string& name) {
    return "  <recv " + recv + " timeout=\"10000\"><action><ereg regexp=\"" + regexp +
           "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + name +
           "\"/></action></recv>\n  <Reference variables=\"" + name + "\"/>\n";
}

TEST_F(EndpointCallTransferRealPeerTest, WebRtcTargetIsReferredAndReportedBySipfrag) {
    const std::string sdp = std::string(zor::sip::test::kSdp);
    auto peer =
        Start(InviteMessage() + "  <recv response=\"100\" optional=\"true\"/>\n" +
              "  <recv response=\"180\" optional=\"true\"/>\n" +
              "  <recv response=\"200\" rrs=\"true\"/>\n" + InDialog("ACK", 1) +
              // Our hold goes first.
              Checked("request=\"INVITE\"", "a=sendonly", "hold") +
              Answer("200 OK", "Content-Type: application/sdp\n", sdp + "a=recvonly\n") +
              "  <recv request=\"ACK\" timeout=\"10000\"/>\n" +
              "  <recv request=\"REFER\" timeout=\"10000\">\n"
              "    <action><ereg regexp=\"[0-9]+\" search_in=\"hdr\" header=\"CSeq:\" "
              "assign_to=\"cseq\"/>\n"
              "    <ereg regexp=\"Refer-To: .Carol. .sip:carol@127.0.0.1:9.\" search_in=\"msg\" "
              "check_it=\"true\" assign_to=\"target\"/></action>\n"
              "  </recv>\n  <Reference variables=\"target\"/>\n" +
              Answer("202 Accepted") +
              InDialog("NOTIFY", 2,
                       "Event: refer;id=[$cseq]\nSubscription-State: active;expires=60\n"
                       "Content-Type: message/sipfrag\n",
                       "SIP/2.0 100 Trying\n") +
              "  <recv response=\"200\"/>\n" +
              InDialog("NOTIFY", 3,
                       "Event: refer;id=[$cseq]\nSubscription-State: terminated;reason=noresource\n"
                       "Content-Type: message/sipfrag\n",
                       "SIP/2.0 200 OK\n") +
              "  <recv response=\"200\"/>\n"
              "  <recv request=\"BYE\" timeout=\"10000\"/>\n" +
              Answer("200 OK"));
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    m_service->autoAnswer = true;
    ASSERT_TRUE(InState(zor::sip::ESTABLISHED)) << peer->Failure() << Log();
    OnLoop([&] { EXPECT_TRUE(Only()->Transfer("WebRTC:carol@127.0.0.1:9", "Carol")); });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure() << Log();
    ASSERT_TRUE(InState(zor::sip::FINISHED)) << Log();
    EXPECT_EQ(Log().find("ebrtc:"), std::string::npos);
    OnLoop([&] {
        EXPECT_EQ(Only()->GetError().GetCode(), 0);
        Only()->RemoveHandler(&m_recorder);
    });
}

TEST_F(EndpointCallTransferRealPeerTest, RingingCallIsRedirectedWithOurContact) {
    const std::string ack =
        "  <send><![CDATA[\n"
        "ACK sip:alice@127.0.0.1:[remote_port] SIP/2.0\n"
        "[last_Via:]\n"
        "From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]\n"
        "[last_To:]\nCall-ID: [call_id]\nCSeq: 1 ACK\nMax-Forwards: 70\n"
        "Content-Length: 0\n\n]]></send>\n";
    auto peer = Start(InviteMessage() + "  <recv response=\"100\" optional=\"true\"/>\n" +
                      "  <recv response=\"180\"/>\n" +
                      Checked("response=\"302\"", "Contact: .sip:carol@127.0.0.1:9.", "contact") +
                      ack + "  <pause milliseconds=\"200\"/>\n");
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    ASSERT_TRUE(InState(zor::sip::RECV_RINGING)) << peer->Failure() << Log();
    OnLoop([&] {
        EXPECT_TRUE(Only()->Redirect(std::string("sip:carol@127.0.0.1:9"), std::nullopt));
        Only()->RemoveHandler(&m_recorder);
    });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure() << Log();
    ASSERT_TRUE(InState(zor::sip::FINISHED)) << Log();
}

}  // namespace
}  // namespace endpoint::test
