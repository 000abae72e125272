// Endpoint calls against SIPp on loopback, through the real core and
// channels in real time: SIPp calls us and hangs up, we call SIPp and hang
// up; each call reports its states with their reasons and saves its record
// when it ends.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "EndpointCallPeerFixture.h"

namespace endpoint::test {
namespace {

using namespace std::chrono_literals;
using zor::sip::test::InDialog;
using zor::sip::test::InviteMessage;
using zor::sip::test::MakeAddress;
using zor::sip::test::MakeContact;

// SIPp's answers to our INVITE, with its To tag.
std::string PeerAnswer(const std::string& status, const std::string& body = "") {
    // The [last_...] keywords make SIPp copy those headers from the request it just received, so
    // one helper answers both the INVITE and the BYE. The tag is built from the process id and the
    // call number, so the 180 and the 200 carry the same one and belong to one dialog. [len] is
    // filled in by SIPp with the length of the body.
    return "  <send><![CDATA[\nSIP/2.0 " + status +
           "\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]sipp[call_number]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\n" +
           (body.empty() ? "Content-Length: 0\n\n"
                         : "Content-Type: application/sdp\nContent-Length: [len]\n\n" + body) +
           "]]></send>\n";
}

// Runs a real standalone SIP server for alice, with SIPp as the other party. Work on a call goes
// through OnLoop, while the waits for SIPp stay on the test's thread.
class EndpointCallRealPeerTest : public EndpointCallPeerFixture<CallEndpoint> {
protected:
    // The server comes first because the service is built on a reference to it. Contact and
    // identity use the same URI that the outgoing call later takes as its local address.
    void Prepare() override {
        m_server = std::make_unique<zor::sip::SipStandaloneServer>(
            &m_info, MakeContact("sip:alice@" + Me()), false);
        m_server->AddIdentity(MakeAddress("sip:alice@" + Me()));
        m_service = new CallService(*m_server, *m_ep, *m_parts->calls, m_recorder);
        // The incoming test has no call to Answer; this flag is what takes its call to
        // ESTABLISHED.
        m_service->autoAnswer = true;
    }

    RecordingCallLog m_log;
};

TEST_F(EndpointCallRealPeerTest, PeerCallsAndHangsUp) {
    // The ACK repeats the INVITE's CSeq 1 and the BYE, a new request, takes 2. The 300 ms pause
    // keeps the call up long enough for the polling below to see it established.
    auto peer = Start(InviteMessage() + "  <recv response=\"100\" optional=\"true\"/>\n" +
                          "  <recv response=\"180\" optional=\"true\"/>\n" +
                          "  <recv response=\"200\" rrs=\"true\"/>\n" + InDialog("ACK", 1) +
                          "  <pause milliseconds=\"300\"/>\n" + InDialog("BYE", 2) +
                          "  <recv response=\"200\"/>\n",
                      Me());
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    // The call exists only after SIPp's INVITE has arrived, so the first polls may find null.
    // Setting the log again on later polls changes nothing, and it is in place before the call
    // ends and saves its record.
    ASSERT_TRUE(WaitFor([&] {
        auto call = m_ep->GetCall(std::size_t{0});
        if (call != nullptr) {
            call->SetCallLog(&m_log);
        }
        return call != nullptr && call->GetState() == zor::sip::ESTABLISHED;
    })) << Log();
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure() << Log();
    // SIPp may exit as soon as its BYE is answered, so the call's own final state is waited for
    // separately.
    ASSERT_TRUE(WaitFor([&] { return Only()->GetState() == zor::sip::FINISHED; }));
    OnLoop([&] {
        EXPECT_EQ(m_recorder.Take(),
                  (Strings{"RECV_PREPARING 1", "RECV_ACCEPTING 1", "ESTABLISHED 1", "FINISHED 0"}));
        ASSERT_EQ(m_log.saved.size(), 1u);
        EXPECT_FALSE(m_log.saved[0].outbound);
        EXPECT_EQ(m_log.saved[0].reasonCode, KDCRC_Success);
        // A default NtpTime would mean that the end of the call was not stamped.
        EXPECT_NE(m_log.saved[0].endTime, zor::base::NtpTime());
        Only()->RemoveHandler(&m_recorder);
    });
}

TEST_F(EndpointCallRealPeerTest, WeCallAndHangUp) {
    const std::string sdp = std::string(zor::sip::test::kSdp) + "a=sendrecv\n";
    auto peer = Start("  <recv request=\"INVITE\"/>\n" + PeerAnswer("180 Ringing") +
                          PeerAnswer("200 OK", sdp) + "  <recv request=\"ACK\"/>\n" +
                          "  <recv request=\"BYE\"/>\n" + PeerAnswer("200 OK"),
                      "");
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    // Addresses, log and recorder are set before Invite, otherwise the first state,
    // CALL_PREPARING, would be missed.
    OnLoop([&] {
        auto call = m_ep->CreateCall("we-call", zor::sip::SIP_STANDARD);
        call->setLocalAddress(MakeAddress("sip:alice@" + Me()));
        call->localContact = MakeContact("sip:alice@" + Me());
        call->setRemoteAddress("sip:bob@127.0.0.1:" + std::to_string(m_peerPort), "");
        call->SetCallLog(&m_log);
        call->AddHandler(&m_recorder);
        m_ep->registered = true;  // no OPTIONS keep-alive
        EXPECT_TRUE(call->Invite());
    });
    ASSERT_TRUE(WaitFor([&] { return Only()->GetState() == zor::sip::ESTABLISHED; })) << Log();
    // Sends the BYE that SIPp's scenario waits for; without it the scenario would not finish and
    // the wait below would fail.
    OnLoop([&] { Only()->Hangup(); });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure() << Log();
    OnLoop([&] {
        EXPECT_EQ(m_recorder.Take(), (Strings{"CALL_PREPARING 1", "CALL_INVITING 1",
                                              "CALL_RINGING 1", "ESTABLISHED 1", "FINISHED 0"}));
        ASSERT_EQ(m_log.saved.size(), 1u);
        EXPECT_TRUE(m_log.saved[0].outbound);
        EXPECT_EQ(m_log.saved[0].reasonCode, KDCRC_Success);
        Only()->RemoveHandler(&m_recorder);
    });
}

}  // namespace
}  // namespace endpoint::test
