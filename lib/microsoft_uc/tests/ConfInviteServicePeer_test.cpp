// Incoming conference invitations from SIPp on loopback, handed to the
// invite service as the endpoint's INVITE dispatch does: the session rings,
// and is accepted, cancelled, or declined by hanging up; an invitation to a
// focus outside our domain is refused. SIPp fails its call on any message
// its scenario does not expect.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConfInvitationScenario.h"
#include "ConfServiceTestSupport.h"
#include "FakeEndpointInfo.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "zor/msproto/ConfInviteService.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;

// An INVITE from SIPp enters through m_server, passes the dispatch service and ends up as the
// ringing session in m_control, which also notes the events the tests compare. Sessions are read
// and driven inside OnLoop, where the incoming messages are handled too.
class ConfInviteServicePeer : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        // The contact address and every caller use this one port; 0 means that none was found.
        m_port = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_port, 0);
        ASSERT_TRUE(StartCore());
        OnLoop([&] {
            SipURL contact;
            contact.FromString("sip:bob@127.0.0.1:" + std::to_string(m_port));
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_endpoint, SipContact(SipAddress(contact)), false);
            new test::InviteDispatchService(*m_server, m_control);
        });
    }
    void TearDown() override {
        OnLoop([&] {
            // The sessions go before the server they came in through, and both on the loop while
            // the core still runs; the base TearDown comes last.
            m_control.Release();
            m_server.reset();
        });
        SipCorePeerFixture::TearDown();
    }
    std::unique_ptr<zor::sip::test::SippPeer> Caller(const std::string& scenario) {
        return test::InvitationCaller(m_dir.Path(), m_port, scenario);
    }
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_control.events; });
    }
    bool Ringing() {
        return WaitFor([&] { return m_control.ringing != nullptr; });
    }

    // Declared before m_server, which is given its address, so that it is destroyed later.
    zor::sip::test::FakeEndpointInfo m_endpoint;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
    test::NotingConfControl m_control;
};

TEST_F(ConfInviteServicePeer, AnAcceptedInvitationIsEstablishedByTheAck) {
    // The second 180 is optional because ringing may be reported more than once. The 200 must have
    // a Content-Length of 0, so it carries no body. The closing pause leaves 500 ms in which a
    // surplus message, such as a 200 repeated despite the ACK, would fail the call.
    auto caller = Caller(test::Invitation("sip:alice@example.com;gruu;opaque=app:conf:focus:id:9") +
                         R"(  <recv response="180"/>
  <recv response="180" optional="true"/>
  <recv response="200">
    <action><ereg regexp="^ *0$" search_in="hdr" header="Content-Length:" check_it="true" assign_to="type"/></action>
  </recv>
  <Reference variables="type"/>
)" + test::kAck + "  <pause milliseconds=\"500\"/>\n");
    ASSERT_TRUE(Ringing());
    OnLoop([&] {
        const auto& s = *m_control.ringing;
        EXPECT_EQ(s.GetState(), ConfInviteSession::Receiving);
        EXPECT_EQ(s.FocusUri(), "sip:alice@example.com;gruu;opaque=app:conf:focus:id:9");
        EXPECT_EQ(s.ConversationId(), "conv-9");
        EXPECT_TRUE(s.AudioAvailable());
        EXPECT_FALSE(s.VideoAvailable());
        EXPECT_TRUE(s.InstantMessagingAvailable());
        m_control.ringing->Accept();
        // Repeated on purpose: the first call has moved the session to state 2, so this one only
        // raises error 10002, and state 4 follows with the ACK.
        m_control.ringing->Accept();
    });
    EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
    // SIPp is done once it has sent the ACK, which the session may not have handled yet, so the
    // state is awaited and not read once.
    ASSERT_TRUE(WaitFor([&] { return m_control.ringing->GetState() == ConfInviteSession::Established; }));
    EXPECT_EQ(Events(), (std::vector<std::string>{"ringing", "state 2", "error 10002", "state 4"}));
}

TEST_F(ConfInviteServicePeer, ACancelledInvitationEndsWithError20002) {
    // The CANCEL repeats the Via, Call-ID and CSeq number of the INVITE, by which it is matched to
    // it. Two final answers follow: 200 for the CANCEL itself and 487 for the INVITE, which is the
    // one the ACK confirms.
    auto caller = Caller(test::Invitation("sip:f@example.com") + R"(  <recv response="180"/>
  <send><![CDATA[
CANCEL sip:bob@[remote_ip]:[remote_port] SIP/2.0
[last_Via:]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
To: <sip:bob@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="180" optional="true"/>
  <recv response="200"/>
  <recv response="487"/>
)" + test::kAck);
    EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
    ASSERT_TRUE(WaitFor([&] { return m_control.events.size() >= 3; }));
    EXPECT_EQ(Events(), (std::vector<std::string>{"ringing", "state 5", "error 20002"}));
}

TEST_F(ConfInviteServicePeer, HangingUpARingingInvitationDeclinesItWith603) {
    // This invitation rings, so a sips: focus on a host below example.com counts as being in our
    // domain.
    auto caller = Caller(test::Invitation("sips:f@pool.example.com") + R"(  <recv response="180"/>
  <recv response="180" optional="true"/>
  <recv response="603"/>
)" + test::kAck);
    ASSERT_TRUE(Ringing());
    OnLoop([&] { m_control.ringing->Bye(); });
    EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
    // No error follows state 5 here, unlike after a CANCEL, because our own side ended the
    // invitation.
    EXPECT_EQ(Events(), (std::vector<std::string>{"ringing", "state 5"}));
}

TEST_F(ConfInviteServicePeer, AnInvitationToAFocusOutsideOurDomainIsRefusedWith406) {
    // One row each for a foreign host, a matching host under a scheme that is not SIP, and an
    // empty URI. The events are not cleared between rows, so a session that rang in any of them
    // would show.
    for (const char* focus : {"sip:f@evil.net", "https://example.com/f", ""}) {
        SCOPED_TRACE(focus);
        auto caller = Caller(test::Invitation(focus) + "  <recv response=\"406\"/>\n" + test::kAck);
        EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
        EXPECT_TRUE(Events().empty());
    }
}

}  // namespace
}  // namespace zor::msproto
