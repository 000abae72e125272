// Incoming CSTA-only sessions against SIPp on loopback, through the real
// core and channels in real time: the INVITE's CSTA body answered in the
// 200 OK, INFO requests answered 200 (CSTA, by the user), 415 (another body
// type) and 200 (no body), an INFO outside the dialog answered 481, and an
// INVITE nobody answers refused 408 after 15 seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "CstaTestEndpointParts.h"
#include "PointCallPeerFixture.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestEndpoint.h"
#include "UaFixture.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/sip/SipServer.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using SessionPtr = std::shared_ptr<EndpointCSTASession>;

constexpr const char* kRequest = "<MakeCall><callingDevice>bob</callingDevice></MakeCall>";
constexpr const char* kResponse = "<MakeCallResponse><callID>1</callID></MakeCallResponse>";

using CstaParts = endpoint::test::CstaTestEndpointParts;

class CstaInvites : public SipInviteService {
public:
    CstaInvites(SipStandaloneServer& server, EndpointCSTASessions& sessions)
        : SipInviteService(server), m_sessions(sessions) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>& request) override {
        return m_sessions.CreateCSTASessionForInvite(*this, request)
            ->GetCall()
            ->getInviteRequestAcceptorPtr();
    }

private:
    EndpointCSTASessions& m_sessions;
};

// The user: answers each CSTA request of the INFOs at once.
class Answerer : public EndpointCSTASessionEventHandlerDefaultImpl {
public:
    void OnIncomingRequest(const EndpointCSTASessionPtr& session, long id,
                           const std::string& request) override {
        session->SendResponse(id, "<Answer>" + std::to_string(request.size()) + "</Answer>");
    }
};

class CstaSessionRealPeerTest : public SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!HaveSipp()) {
            GTEST_SKIP() << kSippMissing;
        }
        m_port = FreeSipPort();
        m_peerPort = FreeSipPort();
        ASSERT_TRUE(m_port != 0 && m_peerPort != 0 && m_port != m_peerPort);
        SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options));
        OnLoop([&] {
            m_parts = std::make_shared<CstaParts>();
            m_ep = std::make_shared<endpoint::test::TestEndpoint>(
                "csta-peer", zor::base::SettingsIO::CreateDummySettingsIO("csta-peer"), m_parts);
            m_ep->Create();
            m_sessions = m_parts->cstaSessions;
            m_sessions->SetCSTASettings(true);
            m_server = std::make_unique<SipStandaloneServer>(
                &m_info, MakeContact("sip:alice@" + Me()), false);
            m_server->AddIdentity(MakeAddress("sip:alice@" + Me()));
            new CstaInvites(*m_server, *m_sessions);
        });
    }
    void TearDown() override {
        if (m_sessions) {
            OnLoop([&] {
                for (std::size_t i = 0; i < m_sessions->GetCount(); ++i) {
                    SessionPtr session;
                    m_sessions->GetItem(static_cast<unsigned>(i), session);
                    session->RemoveHandler(&m_answerer);
                }
                m_server.reset();
                m_sessions.reset();
                m_ep->Destroy();
                m_ep.reset();
                m_parts.reset();
            });
        }
        SipCorePeerFixture::TearDown();
    }

    std::unique_ptr<SippPeer> Start(const std::string& body, int seconds = 30) {
        zor::test::WriteWholeFile(m_dir.Path() + "/peer.xml", SippScenario(body, "csta"));
        return StartSippFile(m_dir.Path() + "/peer.xml", m_peerPort, m_dir.Path() + "/peer.log",
                             seconds, 1, Me());
    }
    std::string Log() { return zor::test::ReadWholeFile(m_dir.Path() + "/peer.log"); }
    SessionPtr Session() {
        return OnLoop([&]() -> SessionPtr {
            if (!m_sessions || m_sessions->GetCount() == 0) {
                return nullptr;
            }
            SessionPtr session;
            m_sessions->GetItem(0, session);
            return session;
        });
    }

    // An in-dialog request of the peer with the given To tag.
    static std::string WithToTag(std::string text, const std::string& tag) {
        const std::size_t at = text.find("[peer_tag_param]");
        return text.replace(at, std::string("[peer_tag_param]").size(), ";tag=" + tag);
    }

    static std::string Invite() {
        return std::string(R"(  <send retrans="500"><![CDATA[
INVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:bob@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/csta+xml
Content-Length: [len]

)") + kRequest +
               "\n]]></send>\n";
    }

    std::uint16_t m_peerPort = 0;
    FakeEndpointInfo m_info;
    std::shared_ptr<CstaParts> m_parts;
    std::shared_ptr<endpoint::test::TestEndpoint> m_ep;
    std::shared_ptr<EndpointCSTASessions> m_sessions;
    std::unique_ptr<SipStandaloneServer> m_server;
    Answerer m_answerer;
};

TEST_F(CstaSessionRealPeerTest, AnsweredSessionAndItsInfos) {
    const std::string csta = "Content-Type: application/csta+xml\n";
    auto peer = Start(
        Invite() + "  <recv response=\"100\"/>\n" +
        "  <recv response=\"200\" rrs=\"true\">\n"
        "    <action><ereg regexp=\"MakeCallResponse\" search_in=\"body\" check_it=\"true\" "
        "assign_to=\"ok\"/>\n"
        "      <ereg regexp=\";tag=([^;>]+)\" search_in=\"hdr\" header=\"To:\" check_it=\"true\" "
        "assign_to=\"to,totag\"/></action>\n  </recv>\n" +
        InDialog("ACK", 1) + InDialog("INFO", 2, csta, "<Event/>") +
        "  <recv response=\"100\" optional=\"true\"/>\n"
        "  <recv response=\"200\">\n"
        "    <action><ereg regexp=\"&lt;Answer&gt;8&lt;/Answer&gt;\" search_in=\"body\" "
        "check_it=\"true\" assign_to=\"answer\"/></action>\n  </recv>\n" +
        InDialog("INFO", 3, "Content-Type: text/plain\n", "hello") +
        "  <recv response=\"415\"/>\n" + InDialog("INFO", 4) + "  <recv response=\"200\"/>\n" +
        // Another To tag: no dialog of ours.
        WithToTag(InDialog("INFO", 5, csta, "<Stray/>"), "not-ours") +
        "  <recv response=\"481\"/>\n" + WithToTag(InDialog("BYE", 6), "[$totag]") +
        "  <recv response=\"200\"/>\n" + "  <Reference variables=\"ok,answer,to,totag\"/>\n");
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    ASSERT_TRUE(WaitFor([&] {
        SessionPtr session = Session();
        return session && session->GetState() == CSTASessionState_Receiving;
    })) << peer->Failure();
    OnLoop([&] {
        SessionPtr session = Session();
        EXPECT_EQ(session->GetNextIncomingRequest(), std::string(kRequest) + "\r\n");
        session->AddHandler(&m_answerer);
        EXPECT_TRUE(session->SendResponse(1, kResponse));
    });
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    ASSERT_TRUE(WaitFor([&] { return Session()->GetState() == CSTASessionState_Finished; }));
    OnLoop([&] { EXPECT_EQ(Session()->GetReasonCode(), KDCSTARC_Finished); });
}

TEST_F(CstaSessionRealPeerTest, UnansweredInviteIsRefused408After15Seconds) {
    auto peer = Start(Invite() + "  <recv response=\"100\"/>\n" +
                          "  <recv response=\"408\" timeout=\"25000\"/>\n" + InDialog("ACK", 1),
                      40);
    ASSERT_TRUE(peer->Started()) << peer->Failure();
    EXPECT_EQ(peer->Wait(35s), 0) << peer->Failure();
    // The 408 came 15 s after the INVITE, by the peer's own clock.
    const auto trace = ReadSippTrace(peer->TracePath());
    double invite = -1;
    double refused = -1;
    for (const auto& entry : trace) {
        if (!entry.received && entry.startLine.rfind("INVITE", 0) == 0 && invite < 0) {
            invite = entry.seconds;
        }
        if (entry.received && entry.startLine.find(" 408 ") != std::string::npos) {
            refused = entry.seconds;
        }
    }
    ASSERT_GE(invite, 0) << Log();
    ASSERT_GE(refused, 0) << Log();
    EXPECT_GE(refused - invite, 14.9);
    EXPECT_LE(refused - invite, 17.0);
    ASSERT_TRUE(WaitFor([&] {
        SessionPtr session = Session();
        return session && session->GetState() == CSTASessionState_Finished;
    }));
}

}  // namespace
}  // namespace zor::sip::test
