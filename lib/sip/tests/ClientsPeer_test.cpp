// The clients against SIPp on loopback, through the real core and its UDP
// channel, in real time: a call set up, re-INVITEd, sent an INFO and hung
// up, and a 2xx that arrives after its owner gave up on the call. The
// verdict is SIPp's: its scenario fails on any message it did not expect.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "FakeEndpointInfo.h"
#include "KamailioPeer.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipByeClient.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipInfoClient.h"
#include "zor/sip/SipInviteClient.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipMessageClient.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipPublishClient.h"
#include "zor/sip/SipReinviteClient.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipSubscribeClient.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kHead = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="clients">
)";

// A response of the UAS to the last request, with its dialog tag and
// contact; `sdp` adds a session.
std::string Reply(const std::string& status, bool sdp, const std::string& tag = "uas1") {
    std::string out = R"(
  <send><![CDATA[
SIP/2.0 )" + status + R"(
[last_Via:]
[last_Record-Route:]
[last_From:]
[last_To:];tag=)" + tag +
                      R"(
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:uas@[local_ip]:[local_port]>
)";
    if (sdp) {
        out += R"(Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 2 2 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio 6000 RTP/AVP 0
]]></send>
)";
    } else {
        out += "Content-Length: 0\n\n]]></send>\n";
    }
    return out;
}

struct Flags {
    std::vector<std::string> events;
    bool Has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
};

class PeerFork : public SipInviteResponseAcceptor {
public:
    PeerFork(const CallElement& dialog, SipInviteClient& client, Flags& flags)
        : SipInviteResponseAcceptor(dialog, client), m_flags(flags) {}

protected:
    void OnCliContextInitialized() override {}
    void OnCliInviteProvisional(const SipStatusCode& s) override {
        m_flags.events.push_back("provisional " + std::to_string(s.GetCode()));
    }
    void OnCliInviteSucceeded(bool) override { m_flags.events.push_back("succeeded"); }
    void OnCliInviteFinished() override {}
    void OnCliInviteTimeout() override { m_flags.events.push_back("timeout"); }
    void OnCliInviteFailed(const std::shared_ptr<SipResponse>&) override {
        m_flags.events.push_back("failed");
    }
    void OnActivate() override {}

private:
    Flags& m_flags;
};

class PeerInviteClient : public SipInviteClient {
public:
    PeerInviteClient(const IEndpointInfo* info, unsigned short peerPort, Flags& flags)
        : SipInviteClient(
              info, "", SipAddressParser("<sip:alice@127.0.0.1>").GetAddress(), LocalContact(),
              SipAddressParser("<sip:uas@127.0.0.1:" + std::to_string(peerPort) + ">").GetAddress(),
              SipAddress(), true, SipAddress(), nullptr, nullptr, "", false, ""),
          m_flags(flags) {}
    static SipContact LocalContact() {
        SipContact c;
        c = SipAddressParser("<sip:alice@127.0.0.1>").GetAddress();
        return c;
    }
    std::vector<std::unique_ptr<PeerFork>> forks;
    PeerFork& Fork(size_t i = 0) { return *forks.at(i); }

protected:
    std::shared_ptr<SipPayload> OnInvitePayloadRequested() override {
        return std::shared_ptr<SipPayload>(MakeSdpPayload(
            "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 4000 RTP/AVP 0\r\n",
            SipMediaType::SUBTYPE_SDP));
    }
    SipInviteResponseAcceptor* CreateInviteResponseAcceptor() override {
        CallElement dialog(std::make_shared<SipCallContext>(*GetContext(), true));
        forks.push_back(std::make_unique<PeerFork>(dialog, *this, m_flags));
        return forks.back().get();
    }
    void OnFinished() override { m_flags.events.push_back("client finished"); }
    void onConnectionError(ConnectionError e) override {
        m_flags.events.push_back(std::string("connection error ") + GetConnectionErrorName(e));
    }
    void OnSipTransportSelected(const Hop&, const std::shared_ptr<SipRequest>&) override {}
    void OnSipLocalAddressSelected(const Hop&) override {}
    void OnGenericFailure(const std::shared_ptr<SipResponse>& r) override {
        m_flags.events.push_back("generic failure " + std::to_string(r->GetStatus().GetCode()));
    }

private:
    Flags& m_flags;
};

class PeerReinvite : public SipReinviteClient {
public:
    PeerReinvite(const CallElement& dialog, Flags& flags)
        : SipReinviteClient(dialog), m_flags(flags) {}

protected:
    void OnProvisionalStatus(const SipStatusCode&) override {}
    void OnReinviteSucceeded(bool) override { m_flags.events.push_back("reinvite succeeded"); }
    void OnReinviteFinished() override {}
    void OnReinviteTimeout() override { m_flags.events.push_back("reinvite timeout"); }
    void OnReinviteFailed(const SipStatusCode& s) override {
        m_flags.events.push_back("reinvite failed " + std::to_string(s.GetCode()));
    }

private:
    Flags& m_flags;
};

class PeerInfo : public SipInfoClient {
public:
    PeerInfo(const CallElement& dialog, Flags& flags) : SipInfoClient(dialog), m_flags(flags) {}

protected:
    void OnInfoResponse(const std::shared_ptr<SipResponse>& r) override {
        m_flags.events.push_back("info " + std::to_string(r->GetStatus().GetCode()));
    }
    void OnInfoFailed() override { m_flags.events.push_back("info failed"); }

private:
    Flags& m_flags;
};

class PeerBye : public SipByeClient {
public:
    PeerBye(const CallElement& dialog, Flags& flags) : SipByeClient(dialog), m_flags(flags) {}

protected:
    void OnByeResponse(const std::shared_ptr<SipResponse>& r) override {
        m_flags.events.push_back("bye " + std::to_string(r->GetStatus().GetCode()));
    }
    void OnByeFailed() override { m_flags.events.push_back("bye failed"); }

private:
    Flags& m_flags;
};

// The standalone clients, each reporting into the flags with its name.
template <class Base>
class PeerStandalone : public Base {
public:
    template <class... Args>
    PeerStandalone(Flags& flags, std::string name, Args&&... args)
        : Base(std::forward<Args>(args)...), m_flags(flags), m_name(std::move(name)) {}

    void onConnectionError(SipFullClient::ConnectionError e) override {
        m_flags.events.push_back(m_name + " " + SipFullClient::GetConnectionErrorName(e));
    }
    void OnGenericFailure(const std::shared_ptr<SipResponse>&) override {}
    void OnSipLocalAddressSelected(const Hop&) override {}
    void Report(const std::shared_ptr<SipResponse>& r) {
        m_flags.events.push_back(m_name + " " + std::to_string(r->GetStatus().GetCode()));
    }
    void Failed() { m_flags.events.push_back(m_name + " failed"); }

protected:
    Flags& m_flags;
    std::string m_name;
};

class PeerMessage : public PeerStandalone<SipMessageClient> {
public:
    using PeerStandalone::PeerStandalone;
    void OnMessageResponse(const std::shared_ptr<SipResponse>& r) override { Report(r); }
    void OnMessageFailed() override { Failed(); }
};

class PeerPublish : public PeerStandalone<SipPublishClient> {
public:
    using PeerStandalone::PeerStandalone;
    void OnPublishResponse(const std::shared_ptr<SipResponse>& r) override { Report(r); }
    void OnPublishFailed() override { Failed(); }
};

class PeerSubscribe : public PeerStandalone<SipSubscribeClient> {
public:
    using PeerStandalone::PeerStandalone;
    void OnSubscribeResponse(const std::shared_ptr<SipResponse>& r) override { Report(r); }
    void OnSubscribeFailed() override { Failed(); }
};

class ClientsPeerTest : public SipCorePeerFixture {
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
        // Wildcard: the locator may pick the address of another interface as
        // the local end of a hop to loopback.
        options.address = "0.0.0.0";
        ASSERT_TRUE(StartCore(options));
    }
    void TearDown() override {
        OnLoop([&] {
            bye.reset();
            info.reset();
            reinvite.reset();
            client.reset();
        });
        SipCorePeerFixture::TearDown();
    }
    // Waits in real time until the event was recorded.
    bool WaitFor(const std::string& event, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (OnLoop([&] { return flags.Has(event); })) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "no \"" << event << "\" in "
                      << ::testing::PrintToString(OnLoop([&] { return flags.events; }))
                      << "\nthe peer's trace:\n"
                      << zor::test::ReadWholeFile(Log());
        return false;
    }
    bool WaitForCount(const std::string& event, long count, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (OnLoop([&] {
                    return std::count(flags.events.begin(), flags.events.end(), event);
                }) >= count) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << count << " x \"" << event << "\" not in "
                      << ::testing::PrintToString(OnLoop([&] { return flags.events; }));
        return false;
    }
    std::string Scenario(const std::string& body, const std::string& name = "uas") {
        const std::string path = m_dir.Path() + "/" + name + ".xml";
        zor::test::WriteWholeFile(path, kHead + body + "</scenario>\n");
        return path;
    }
    std::string Log(const std::string& name = "uas") const {
        return m_dir.Path() + "/" + name + ".log";
    }
    void StartCall() {
        OnLoop([&] {
            client = std::make_shared<PeerInviteClient>(&m_endpoint, m_peerPort, flags);
            client->GetContext()->remote.setHop(
                Hop(SipTransportType::UDP,
                    zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_peerPort)),
                    zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_port))));
            client->Start();
        });
    }

    FakeEndpointInfo m_endpoint;
    unsigned short m_peerPort = 0;
    Flags flags;
    std::shared_ptr<PeerInviteClient> client;
    std::shared_ptr<PeerReinvite> reinvite;
    std::shared_ptr<PeerInfo> info;
    std::shared_ptr<PeerBye> bye;
};

TEST_F(ClientsPeerTest, ACallIsSetUpReinvitedInformedAndHungUp) {
    auto peer = StartSippFile(Scenario(R"(  <recv request="INVITE"/>
)" + Reply("180 Ringing", false) + Reply("200 OK", true) +
                                       R"(  <recv request="ACK"/>
  <recv request="INVITE"/>
)" + Reply("200 OK", true) + R"(  <recv request="ACK"/>
  <recv request="INFO"/>
)" + Reply("200 OK", false) + R"(  <recv request="BYE"/>
)" + Reply("200 OK", false)),
                              m_peerPort, Log(), 30);
    StartCall();
    ASSERT_TRUE(WaitFor("succeeded"));
    EXPECT_TRUE(OnLoop([&] { return flags.Has("provisional 180"); }));
    OnLoop([&] {
        // The dialog's requests now go to the peer's contact.
        EXPECT_EQ(client->Fork().GetContext()->dialogState, CallDialogState::ESTABLISHED);
        client->Fork().TransmitAck(nullptr);
        reinvite = std::make_shared<PeerReinvite>(client->Fork(), flags);
        reinvite->Reinvite(std::shared_ptr<SipPayload>(MakeSdpPayload(
            "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 4000 RTP/AVP 0\r\na=sendonly\r\n",
            SipMediaType::SUBTYPE_SDP)));
    });
    ASSERT_TRUE(WaitFor("reinvite succeeded"));
    OnLoop([&] {
        reinvite->TransmitAck(nullptr);
        info = std::make_shared<PeerInfo>(client->Fork(), flags);
        info->Info(std::make_shared<SipMediaControlPayload>("<media_control/>"), false);
    });
    ASSERT_TRUE(WaitFor("info 200"));
    OnLoop([&] {
        bye = std::make_shared<PeerBye>(client->Fork(), flags);
        bye->Bye(0, "");
    });
    ASSERT_TRUE(WaitFor("bye 200"));
    EXPECT_EQ(peer->Wait(10s), 0) << zor::test::ReadWholeFile(Log());
}

TEST_F(ClientsPeerTest, A2xxAfterTheOwnerGaveUpIsAckedAndHungUp) {
    // The answer waits long enough for the owner to give up first on a
    // loaded machine.
    auto peer = StartSippFile(Scenario(R"(  <recv request="INVITE"/>
)" + Reply("180 Ringing", false) +
                                       R"(  <pause milliseconds="2000"/>
)" + Reply("200 OK", true) + R"(  <recv request="ACK"/>
  <recv request="BYE"/>
)" + Reply("200 OK", false)),
                              m_peerPort, Log(), 30);
    StartCall();
    ASSERT_TRUE(WaitFor("provisional 180"));
    // The owner gives up on the call before the answer.
    OnLoop([&] { client.reset(); });
    EXPECT_EQ(peer->Wait(10s), 0) << zor::test::ReadWholeFile(Log());
}

// The standalone clients find their first hop with the real locator and
// channel: through the outbound proxy, or the target's own address.
TEST_F(ClientsPeerTest, StandaloneRequestsFindTheirHopAndReachThePeer) {
    auto peer =
        StartSippFile(Scenario(R"(  <recv request="MESSAGE|PUBLISH|SUBSCRIBE" regexp_match="true"/>
)" + Reply("200 OK", false)),
                      m_peerPort, Log(), 30, 3);
    const SipURL* proxy = nullptr;
    // The MESSAGE goes to a target without address through its outbound
    // proxy (the peer).
    SipURL outbound;
    ASSERT_TRUE(outbound.FromString("sip:127.0.0.1:" + std::to_string(m_peerPort)));
    const SipAddress nowhere = SipAddressParser("<sip:bob@example.com>").GetAddress();
    const SipAddress alice = SipAddressParser("<sip:alice@example.com>").GetAddress();
    const SipAddress bob =
        SipAddressParser("<sip:bob@127.0.0.1:" + std::to_string(m_peerPort) + ">").GetAddress();
    std::shared_ptr<PeerMessage> message;
    std::shared_ptr<PeerPublish> publish;
    std::shared_ptr<PeerSubscribe> subscribe;
    OnLoop([&] {
        message = std::make_shared<PeerMessage>(flags, "message", &m_endpoint, alice, nowhere,
                                                &outbound, nullptr);
        message->SendMessage("hello");
    });
    ASSERT_TRUE(WaitFor("message 200"));
    OnLoop([&] {
        publish = std::make_shared<PeerPublish>(flags, "publish", &m_endpoint, bob, proxy, nullptr);
        EXPECT_TRUE(publish->SendPublish(true, "meeting", "in a meeting"));
    });
    ASSERT_TRUE(WaitFor("publish 200"));
    OnLoop([&] {
        subscribe =
            std::make_shared<PeerSubscribe>(flags, "subscribe", &m_endpoint, alice,
                                            PeerInviteClient::LocalContact(), bob, proxy, nullptr);
        subscribe->SendSubscribe(EventPackage("presence"), nullptr);
    });
    ASSERT_TRUE(WaitFor("subscribe 200"));
    OnLoop([&] {
        EXPECT_EQ(subscribe->GetClientState(), SipFullClient::ACCEPTED);
        EXPECT_EQ(subscribe->GetContext()->remote.tag, "uas1");
        EXPECT_EQ(subscribe->GetContext()->remote.contact.GetURL()->ToString(),
                  "sip:uas@127.0.0.1:" + std::to_string(m_peerPort));
        message.reset();
        publish.reset();
        subscribe.reset();
    });
    EXPECT_EQ(peer->Wait(10s), 0) << zor::test::ReadWholeFile(Log());
}

// kamailio as a record-routing proxy forks the INVITE to two UAS; both
// ring, one answers, and the proxy cancels the other (RFC 3261 §16.7 step
// 10): two early dialogs, one of them confirmed, ACKed and hung up through
// the proxy.
TEST_F(ClientsPeerTest, TwoRingingForksThroughARecordRoutingProxyAndOneAnswers) {
    if (!HaveKamailio()) {
        GTEST_SKIP() << "kamailio is not installed";
    }
    const unsigned short uasA = FreeSipPort();
    const unsigned short uasB = FreeSipPort();
    ASSERT_TRUE(uasA != 0 && uasB != 0 && uasA != uasB && uasA != m_port && uasB != m_port &&
                uasA != m_peerPort && uasB != m_peerPort);
    // forkA answers late enough for forkB's ring to come first on a loaded
    // machine.
    const std::string answering = R"(  <recv request="INVITE"/>
)" + Reply("180 Ringing", false, "forkA") +
                                  R"(  <pause milliseconds="1000"/>
)" + Reply("200 OK", true, "forkA") +
                                  R"(  <recv request="ACK"/>
  <recv request="BYE"/>
)" + Reply("200 OK", false, "forkA");
    const std::string cancelled = R"(  <recv request="INVITE"/>
)" + Reply("180 Ringing", false, "forkB") +
                                  R"(  <recv request="CANCEL"/>
)" + Reply("200 OK", false, "forkB") +
                                  R"(
  <send><![CDATA[
SIP/2.0 487 Request Terminated
[last_Via:]
[last_From:]
[last_To:];tag=forkB
[last_Call-ID:]
CSeq: 1 INVITE
Content-Length: 0

]]></send>
  <recv request="ACK"/>
)";
    auto peerA = StartSippFile(Scenario(answering, "uasA"), uasA, Log("uasA"), 30);
    auto peerB = StartSippFile(Scenario(cancelled, "uasB"), uasB, Log("uasB"), 30);
    const auto config = [&](std::uint16_t port) { return ForkingProxyConfig(port, uasA, uasB); };
    // The proxy takes the place of the peer.
    std::optional<KamailioProcess> proxy;
    m_peerPort = StartKamailio(proxy, m_dir, config, {SOCK_DGRAM}, 30);
    ASSERT_NE(m_peerPort, 0) << (proxy ? proxy->Log() : std::string());

    StartCall();  // to the proxy
    ASSERT_TRUE(WaitForCount("provisional 180", 2));
    ASSERT_TRUE(WaitFor("succeeded"))
        << zor::test::ReadWholeFile(Log("uasA")) << zor::test::ReadWholeFile(Log("uasB"));
    OnLoop([&] {
        ASSERT_EQ(client->forks.size(), 2u);
        // The forks in the order their first answers came.
        const size_t ia = client->Fork(0).GetContext()->remote.tag == "forkA" ? 0 : 1;
        auto& answering = client->Fork(ia);
        auto& a = *answering.GetContext();
        auto& b = *client->Fork(1 - ia).GetContext();
        EXPECT_EQ(a.remote.tag, "forkA");
        EXPECT_EQ(a.dialogState, CallDialogState::ESTABLISHED);
        EXPECT_EQ(b.remote.tag, "forkB");
        EXPECT_EQ(b.dialogState, CallDialogState::EARLY);
        // The proxy stays on the path of the dialog's requests.
        ASSERT_EQ(a.remote.routeSet.size(), 1u);
        EXPECT_EQ(a.remote.routeSet[0]->m_Port.m_nPort, m_peerPort);
        answering.TransmitAck(nullptr);
        bye = std::make_shared<PeerBye>(answering, flags);
        bye->Bye(0, "");
    });
    EXPECT_TRUE(WaitFor("bye 200"));
    EXPECT_EQ(peerA->Wait(10s), 0) << zor::test::ReadWholeFile(Log("uasA"));
    EXPECT_EQ(peerB->Wait(10s), 0) << zor::test::ReadWholeFile(Log("uasB"));
    EXPECT_EQ(OnLoop([&] {
                  return std::count(flags.events.begin(), flags.events.end(),
                                    std::string("succeeded"));
              }),
              1);
}

}  // namespace
}  // namespace zor::sip::test
