// A call against SIPp on loopback, through the real core, locator and
// channels in real time: INVITE answered by 180 and 200, our ACK, a queued
// CSTA INFO, and our BYE, each as the peer's scenario expects them.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "CallFixture.h"
#include "KamailioPeer.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipCore.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;

const char* const kAnsweringPeer = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="answering peer">
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=[pid]peer[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:uas@[local_ip]:[local_port]>
Content-Length: 0

]]></send>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]peer[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:uas@[local_ip]:[local_port]>
Content-Length: 0

]]></send>
  <recv request="ACK"/>
  <recv request="INFO">
    <action>
      <ereg regexp="application/csta\+xml" search_in="hdr" header="Content-Type:" check_it="true" assign_to="ct"/>
      <ereg regexp="&lt;MakeCall/&gt;" search_in="body" check_it="true" assign_to="body"/>
    </action>
  </recv>
  <Reference variables="ct,body"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <recv request="BYE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
</scenario>
)";

// The peer calls us, we answer, it hangs up.
const char* const kCallingPeer = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="calling peer">
  <send retrans="500"><![CDATA[
INVITE sip:alice@127.0.0.1:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "Bob" <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:bob@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="100" optional="true"/>
  <recv response="200" rrs="true"/>
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "Bob" <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <pause milliseconds="200"/>
  <send retrans="500"><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "Bob" <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]
To: <sip:alice@127.0.0.1:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 2 BYE
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
</scenario>
)";

// One UAS behind the forking proxy: rings with its own tag, then either
// answers (and takes ACK and BYE) or is cancelled by the proxy.
std::string ForkScenario(const std::string& tag, bool answers) {
    auto reply = [&](const std::string& status) {
        return "  <send><![CDATA[\nSIP/2.0 " + status +
               "\n[last_Via:]\n[last_Record-Route:]\n[last_From:]\n[last_To:];tag=" + tag +
               "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:uas@[local_ip]:[local_port]>\n"
               "Content-Length: 0\n\n]]></send>\n";
    };
    std::string body = "  <recv request=\"INVITE\"/>\n" + reply("180 Ringing");
    if (answers) {
        // Long enough for the other fork's ring to come first on a loaded
        // machine.
        body += "  <pause milliseconds=\"1000\"/>\n" + reply("200 OK") +
                "  <recv request=\"ACK\"/>\n  <recv request=\"BYE\"/>\n" + reply("200 OK");
    } else {
        body += "  <recv request=\"CANCEL\"/>\n" + reply("200 OK") +
                "  <send><![CDATA[\nSIP/2.0 487 Request Terminated\n[last_Via:]\n[last_From:]\n"
                "[last_To:];tag=" +
                tag +
                "\n[last_Call-ID:]\nCSeq: 1 INVITE\nContent-Length: 0\n\n]]></send>\n"
                "  <recv request=\"ACK\"/>\n";
    }
    return SippScenario(body, "fork");
}

class CallPeerTest : public SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!HaveSipp()) {
            GTEST_SKIP() << kSippMissing;
        }
        m_port = FreeSipPort();
        m_peerPort = FreeSipPort();
        ASSERT_NE(m_port, 0);
        ASSERT_NE(m_peerPort, 0);
        ASSERT_NE(m_port, m_peerPort);
        SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options, [](SipCore& core) {
            // The INVITE client ends when its transaction stops absorbing 2xx
            // retransmissions; a second instead of 32 keeps the test short.
            core.m_defaultTimeout.InviteCompletedTimeout = 1000;
        }));
    }
    void TearDown() override {
        OnLoop([&] { m_call.reset(); });
        SipCorePeerFixture::TearDown();
    }

    // An outgoing call to `target` on a given first hop.
    void StartCall(const std::string& target, unsigned short hopPort) {
        const std::string me = "127.0.0.1:" + std::to_string(m_port);
        m_dispatcher->SyncCall([&] {
            m_call = std::make_unique<RecordingCall>("", &m_endpoint, SIP_STANDARD);
            m_call->setLocalAddress(MakeAddress("sip:alice@" + me));
            m_call->localContact = MakeContact("sip:alice@" + me);
            m_call->setRemoteAddress(target, "");
            auto invite = std::make_shared<Call::InviteClient>(m_call.get());
            // The hop is given, as the endpoint's networking would have found it.
            invite->GetContext()->remote.setHop(
                Hop(SipTransportType::UDP,
                    zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(hopPort)),
                    zor::net::inet_address::from_string(me)));
            m_call->currentClient = invite;
            invite->Start();
        });
    }
    bool Saw(const std::string& event) {
        return WaitFor(
            [&] {
                for (const auto& e : m_call->events) {
                    if (e == event) {
                        return true;
                    }
                }
                return false;
            },
            15s);
    }

    unsigned short m_peerPort = 0;
    FakeEndpointInfo m_endpoint;
    std::unique_ptr<RecordingCall> m_call;
};

TEST_F(CallPeerTest, InviteAckInfoAndByeAgainstSipp) {
    const std::string scenario = m_dir.Path() + "/uas.xml";
    zor::test::WriteWholeFile(scenario, kAnsweringPeer);
    auto peer = StartSippFile(scenario, m_peerPort, m_dir.Path() + "/uas.log");
    const std::string me = "127.0.0.1:" + std::to_string(m_port);
    m_dispatcher->SyncCall([&] {
        m_call = std::make_unique<RecordingCall>("", &m_endpoint, SIP_STANDARD);
        m_call->setLocalAddress(MakeAddress("sip:alice@" + me));
        m_call->localContact = MakeContact("sip:alice@" + me);
        m_call->setRemoteAddress("sip:uas@127.0.0.1:" + std::to_string(m_peerPort), "");
        auto invite = std::make_shared<Call::InviteClient>(m_call.get());
        // The hop is given, as the endpoint's networking would have found it.
        invite->GetContext()->remote.setHop(
            Hop(SipTransportType::UDP,
                zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_peerPort)),
                zor::net::inet_address::from_string(me)));
        m_call->currentClient = invite;
        invite->Start();
        // Queued behind the INVITE client.
        m_call->send_csta_request("<MakeCall/>");
    });
    ASSERT_TRUE(Saw("onCliInviteSucceeded A 1"))
        << ::testing::PrintToString(m_call->events)
        << zor::test::ReadWholeFile(m_dir.Path() + "/uas.log");
    m_dispatcher->SyncCall([&] {
        ASSERT_TRUE(m_call->activeDialog);
        m_call->activeDialog->GetInviteResponseAcceptor()->TransmitAck(nullptr);
    });
    // The INFO leaves once the INVITE client has finished (after the 2xx
    // lingering of its transaction), and is answered.
    ASSERT_TRUE(Saw("onInfoResponse 200")) << ::testing::PrintToString(m_call->events);
    m_dispatcher->SyncCall([&] { m_call->sendBye(m_call->activeDialog.get(), 0, ""); });
    ASSERT_TRUE(WaitFor([&] { return m_call->retiredClients.empty(); }));
    EXPECT_EQ(peer->Wait(10s), 0);
}

TEST_F(CallPeerTest, IncomingCallFromSippIsAnsweredAndHungUpByThePeer) {
    const std::string me = "127.0.0.1:" + std::to_string(m_port);
    std::unique_ptr<SipStandaloneServer> server;
    CallMakingInviteService* service = nullptr;
    m_dispatcher->SyncCall([&] {
        server = std::make_unique<SipStandaloneServer>(&m_endpoint, MakeContact("sip:alice@" + me),
                                                       false);
        server->AddIdentity(MakeAddress("sip:alice@" + me));
        service = new CallMakingInviteService(*server, &m_endpoint);
    });
    const std::string scenario = m_dir.Path() + "/uac.xml";
    zor::test::WriteWholeFile(scenario, kCallingPeer);
    auto peer = StartSippFile(scenario, m_peerPort, m_dir.Path() + "/uac.log", 30, 1, me);
    auto incoming = [&] { return service->call.get(); };
    ASSERT_TRUE(WaitFor([&] {
        return incoming() != nullptr && !incoming()->events.empty() &&
               incoming()->events.back() == "onSrvInvite A";
    }));
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(incoming()->remoteAddress.GetDisplayName(), "Bob");
        incoming()->activeDialog->AcceptInvite(nullptr);
    });
    ASSERT_TRUE(WaitFor([&] {
        return incoming()->events.size() >= 2 && incoming()->events.back() == "onBye A";
    })) << ::testing::PrintToString(m_dispatcher->SyncCall([&] { return incoming()->events; }));
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(incoming()->events, (std::vector<std::string>{"onUpdatedContext", "onSrvInvite A",
                                                                "onSrvAck A", "onBye A"}));
        incoming()->activeDialog->GetByeService()->ReplyResponse(SipStatusCode(200));
    });
    EXPECT_EQ(peer->Wait(10s), 0) << zor::test::ReadWholeFile(m_dir.Path() + "/uac.log");
    m_dispatcher->SyncCall([&] {
        service->call.reset();
        server.reset();
    });
}

// kamailio forks the INVITE to two UAS (append_branch); both ring, one
// answers: the call holds one dialog per fork, the answering one active.
TEST_F(CallPeerTest, ForksThroughAProxyBecomeDialogsAndTheAnsweringOneIsActive) {
    if (!HaveKamailio()) {
        GTEST_SKIP() << "kamailio is not installed";
    }
    const unsigned short uasA = FreeSipPort();
    const unsigned short uasB = FreeSipPort();
    ASSERT_TRUE(uasA != 0 && uasB != 0 && uasA != uasB && uasA != m_port && uasB != m_port &&
                uasA != m_peerPort && uasB != m_peerPort);
    zor::test::WriteWholeFile(m_dir.Path() + "/a.xml", ForkScenario("forkA", true));
    zor::test::WriteWholeFile(m_dir.Path() + "/b.xml", ForkScenario("forkB", false));
    auto peerA = StartSippFile(m_dir.Path() + "/a.xml", uasA, m_dir.Path() + "/a.log");
    auto peerB = StartSippFile(m_dir.Path() + "/b.xml", uasB, m_dir.Path() + "/b.log");
    const auto config = [&](std::uint16_t port) { return ForkingProxyConfig(port, uasA, uasB); };
    // The proxy takes the place of the peer.
    std::optional<KamailioProcess> proxy;
    m_peerPort = StartKamailio(proxy, m_dir, config, {SOCK_DGRAM}, 30);
    ASSERT_NE(m_peerPort, 0) << (proxy ? proxy->Log() : std::string());

    StartCall("sip:uas@127.0.0.1:" + std::to_string(m_peerPort), m_peerPort);
    // Whichever fork rang first is "A".
    ASSERT_TRUE(WaitFor([&] {
        return std::any_of(m_call->events.begin(), m_call->events.end(), [](const std::string& e) {
            return e.rfind("onCliInviteSucceeded", 0) == 0;
        });
    })) << ::testing::PrintToString(m_dispatcher->SyncCall([&] { return m_call->events; }))
        << zor::test::ReadWholeFile(m_dir.Path() + "/kamailio.log");
    m_dispatcher->SyncCall([&] {
        ASSERT_TRUE(m_call->activeDialog);
        ASSERT_EQ(m_call->inactiveDialogs.size(), 1u);
        Call::Dialog& answered = *m_call->activeDialog;
        EXPECT_EQ(answered.GetContext()->remote.tag, "forkA");
        EXPECT_EQ(answered.GetDialogState(), CallDialogState::ESTABLISHED);
        EXPECT_EQ(m_call->inactiveDialogs[0]->GetContext()->remote.tag, "forkB");
        // Both forks rang, each in its own dialog.
        EXPECT_EQ(std::count_if(m_call->events.begin(), m_call->events.end(),
                                [](const std::string& e) {
                                    return e.rfind("onCliInviteProvisional", 0) == 0;
                                }),
                  2);
        answered.GetInviteResponseAcceptor()->TransmitAck(nullptr);
        m_call->sendBye(&answered, 0, "");
    });
    ASSERT_TRUE(WaitFor([&] { return m_call->retiredClients.empty(); }));
    EXPECT_EQ(peerA->Wait(10s), 0) << zor::test::ReadWholeFile(m_dir.Path() + "/a.log");
    EXPECT_EQ(peerB->Wait(10s), 0) << zor::test::ReadWholeFile(m_dir.Path() + "/b.log");
}

}  // namespace
}  // namespace zor::sip::test
