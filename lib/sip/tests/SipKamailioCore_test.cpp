// Digest authentication through the whole stack against kamailio on
// loopback (pv_www_authenticate / pv_proxy_authenticate, no database): the
// request goes out through a client transaction and the core's UDP or TCP
// channel, the challenge comes back through the core to the owner, and the
// owner answers it with SipAuthentication's credentials in a new transaction.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "KamailioPeer.h"
#include "SipAuthTestUtil.h"
#include "SipCorePeer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipTCPChannel.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using zor::net::inet_address;

struct Case {
    const char* name;
    SipTransportType::Type transport;
    const char* method;
    const char* uriUser;
    int challenge;           // 401 or 407
    const char* offeredQop;  // as kamailio sent it
    const char* password = kPassword;
};

class KamailioCoreFixture : public SipCorePeerFixture {
protected:
    // Module parameters of kamailio beyond the usual ones.
    virtual std::string ModuleParams() const { return std::string(); }

    void SetUp() override {
        if (!HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
        m_peerPort = StartKamailio(m_kamailio, m_dir,
                                   [&](std::uint16_t port) {
                                       const std::string peer = "127.0.0.1:" + std::to_string(port);
                                       return KamailioConfig({"udp:" + peer, "tcp:" + peer}, "",
                                                             DigestRoute(), ModuleParams());
                                   },
                                   {SOCK_DGRAM, SOCK_STREAM});
        ASSERT_NE(m_peerPort, 0) << (m_kamailio ? m_kamailio->Log() : std::string());
        SipCoreOptions options;
        options.transports = 3;  // UDP and TCP
        ASSERT_TRUE(StartCore(options));
    }
    void TearDown() override {
        OnLoop([&] { m_client.reset(); });
        SipCorePeerFixture::TearDown();
    }

    // The hop towards kamailio; over TCP a connection is made first and the
    // hop takes its local end.
    std::optional<Hop> PeerHop(SipTransportType::Type transport) {
        Hop hop(transport, inet_address::from_string("127.0.0.1:" + std::to_string(m_peerPort)),
                inet_address::from_string(transport == SipTransportType::UDP
                                              ? "127.0.0.1:" + std::to_string(m_port)
                                              : "127.0.0.1:0"));
        if (transport == SipTransportType::UDP) {
            return hop;
        }
        bool created = false;
        if (!m_dispatcher->SyncCall(
                [&] { return SipCore::g_pCore->GetChannel(nullptr, hop, created, true); })) {
            return std::nullopt;
        }
        for (int i = 0; i < 500; ++i) {
            const bool connected = m_dispatcher->SyncCall([&] {
                bool again = false;
                return SipCore::g_pCore->GetChannel(nullptr, hop, again, false) && !again;
            });
            if (connected) {
                return hop;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    bool WaitDone(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!m_dispatcher->SyncCall([&] { return m_client->Done(); })) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::optional<KamailioProcess> m_kamailio;
    std::unique_ptr<ChallengedClient> m_client;
    std::uint16_t m_peerPort = 0;
};

class SipKamailioCore : public KamailioCoreFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(SipKamailioCore, ChallengeIsAnsweredInANewTransactionAndAccepted) {
    const Case& c = GetParam();
    const auto hop = PeerHop(c.transport);
    ASSERT_TRUE(hop) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] {
        m_client =
            std::make_unique<ChallengedClient>(c.method, c.uriUser, *hop, m_port, c.password);
        m_client->Send();
    });
    ASSERT_TRUE(WaitDone(15s)) << m_kamailio->Log();

    m_dispatcher->SyncCall([&] {
        ASSERT_FALSE(m_client->failed);
        const bool accepted = std::string(c.password) == kPassword;
        // A wrong password earns a fresh challenge, which the association
        // does not answer again: the owner gives up after it.
        ASSERT_EQ(m_client->Codes(), (std::vector<int>{c.challenge, accepted ? 200 : c.challenge}))
            << m_kamailio->Log();
        const auto* challenge = FirstChallenge(*m_client->finals[0]);
        ASSERT_NE(challenge, nullptr);
        EXPECT_EQ(challenge->m_sQop, c.offeredQop);

        // The first request went out bare; the second carries the answer to
        // the challenge's kind, qop=auth, and a new CSeq and branch.
        ASSERT_EQ(m_client->sent.size(), 2u);
        EXPECT_EQ(FirstCredentials(*m_client->sent[0]), nullptr);
        const auto* credentials = FirstCredentials(*m_client->sent[1]);
        ASSERT_NE(credentials, nullptr);
        EXPECT_EQ(credentials->m_sQop, "auth");
        EXPECT_EQ(credentials->m_sUsername, kUser);
        const auto second = m_client->sent[1]->ToString();
        EXPECT_NE(second.find(c.challenge == 401 ? "\r\nAuthorization: Digest"
                                                 : "\r\nProxy-Authorization: Digest"),
                  std::string::npos)
            << second;
        EXPECT_NE(second.find(std::string("CSeq: 2 ") + c.method), std::string::npos);
        EXPECT_NE(m_client->sent[0]->ToString().find(";branch="), std::string::npos);

        if (!accepted) {
            return;
        }
        // kamailio saw the request on the transport and port of the hop.
        const std::string answer = m_client->finals[1]->ToString();
        const std::string seen =
            std::string("X-Seen: ") + (c.transport == SipTransportType::UDP ? "udp " : "tcp ") +
            std::to_string(c.transport == SipTransportType::UDP ? m_port
                                                                : hop->getLocalAddress().port());
        EXPECT_NE(answer.find(seen), std::string::npos) << answer;
    });
}

INSTANTIATE_TEST_SUITE_P(
    RealPeer, SipKamailioCore,
    ::testing::Values(
        Case{"RegisterOverUdp", SipTransportType::UDP, "REGISTER", "alice", 401, "auth"},
        Case{"InviteOverUdp", SipTransportType::UDP, "INVITE", "alice", 407, "auth"},
        Case{"RegisterOverTcp", SipTransportType::TCP, "REGISTER", "alice", 401, "auth"},
        Case{"InviteOverTcp", SipTransportType::TCP, "INVITE", "alice", 407, "auth"},
        // "auth" is chosen when both are offered. (auth-int is never chosen
        // against kamailio: for a bodiless request kamailio 5.6 hashes
        // something other than RFC 2617's H(entity-body) of an empty body.)
        Case{"AuthAndAuthIntOfferedOverUdp", SipTransportType::UDP, "REGISTER", "both", 401,
             "auth,auth-int"},
        Case{"AuthAndAuthIntOfferedOverTcp", SipTransportType::TCP, "OPTIONS", "both", 401,
             "auth,auth-int"},
        Case{"WrongPasswordOverTcp", SipTransportType::TCP, "INVITE", "alice", 407, "auth",
             "circle of life"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// kamailio checking the nonce count (RFC 2617 3.2.2: each request with one
// nonce carries a higher nc, and the same cnonce here): requests after the
// first answer reuse the association without a new challenge.
class SipKamailioCoreNonceCount : public KamailioCoreFixture,
                                  public ::testing::WithParamInterface<SipTransportType::Type> {
protected:
    std::string ModuleParams() const override { return "modparam(\"auth\", \"nonce_count\", 1)\n"; }
};

TEST_P(SipKamailioCoreNonceCount, LaterRequestsCountUpOnTheSameNonce) {
    const auto hop = PeerHop(GetParam());
    ASSERT_TRUE(hop) << m_kamailio->Log();
    // As a registration keeps its flow: a TCP connection nobody uses once a
    // transaction ends is closed, unless keep-alive holds it.
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->enableKeepAlive(*hop, true, 0); });
    auto sendAndWait = [&](std::size_t finals) {
        m_dispatcher->SyncCall([&] { m_client->Send(); });
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (m_dispatcher->SyncCall([&] { return m_client->finals.size() < finals; })) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    };
    m_dispatcher->SyncCall(
        [&] { m_client = std::make_unique<ChallengedClient>("REGISTER", "alice", *hop, m_port); });
    ASSERT_TRUE(sendAndWait(2)) << m_kamailio->Log();  // the challenge, then the answer to it
    for (std::size_t finals = 3; finals <= 5; ++finals) {
        ASSERT_TRUE(sendAndWait(finals)) << m_kamailio->Log();
    }
    m_dispatcher->SyncCall([&] {
        ASSERT_FALSE(m_client->failed);
        EXPECT_EQ(m_client->Codes(), (std::vector<int>{401, 200, 200, 200, 200}))
            << m_kamailio->Log();
        ASSERT_EQ(m_client->sent.size(), 5u);
        std::string cnonce;
        for (std::size_t i = 1; i < m_client->sent.size(); ++i) {
            const auto* credentials = FirstCredentials(*m_client->sent[i]);
            ASSERT_NE(credentials, nullptr) << i;
            EXPECT_EQ(credentials->m_nNc, i);
            char nc[32];
            std::snprintf(nc, sizeof nc, "nc=%08zx", i);
            EXPECT_NE(m_client->sent[i]->ToString().find(nc), std::string::npos) << i;
            if (i == 1) {
                cnonce = credentials->m_sCnonce;
            }
            EXPECT_EQ(credentials->m_sCnonce, cnonce) << i;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(RealPeer, SipKamailioCoreNonceCount,
                         ::testing::Values(SipTransportType::UDP, SipTransportType::TCP),
                         [](const ::testing::TestParamInfo<SipTransportType::Type>& info) {
                             return info.param == SipTransportType::UDP ? std::string("Udp")
                                                                        : std::string("Tcp");
                         });

// What the wrong-password case above meets only when kamailio's second
// challenge falls into a new second (its nonce changes every second): the
// ACK the INVITE transaction puts the credentials on is no second use of the
// association, so a fresh challenge after a rejected INVITE is not answered.
TEST(SipKamailioCoreDigest, AckOfARejectedInviteIsNoSecondUse) {
    const std::string challenge =
        "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"%s\", qop=\"auth\"\r\n";
    auto withNonce = [&](const char* nonce) {
        std::string text = challenge;
        text.replace(text.find("%s"), 2, nonce);
        return Response(407, text);
    };
    SipAuthentication auth;
    auth.AddUserIdentity("sip:alice@example.com", kUser, "circle of life");
    ASSERT_TRUE(auth.OnAuthFailedResponse(withNonce("first")));
    auto invite = ClientRequest("INVITE", "alice", "ack-use@127.0.0.1", 2, 5070);
    auto ack = ClientRequest("ACK", "alice", "ack-use@127.0.0.1", 2, 5070);
    auth.AddRequestAuthentication(invite);
    auth.AddRequestAuthentication(ack);
    EXPECT_NE(FirstCredentials(*ack), nullptr);
    EXPECT_FALSE(auth.OnAuthFailedResponse(withNonce("second")));

    // A REGISTER that once worked is answered again on a fresh challenge.
    SipAuthentication worked;
    worked.AddUserIdentity("sip:alice@example.com", kUser, kPassword);
    ASSERT_TRUE(worked.OnAuthFailedResponse(withNonce("first")));
    for (unsigned cseq : {2u, 3u}) {
        auto request = ClientRequest("REGISTER", "alice", "ack-use@127.0.0.1", cseq, 5070);
        worked.AddRequestAuthentication(request);
    }
    EXPECT_TRUE(worked.OnAuthFailedResponse(withNonce("second")));
}

}  // namespace
}  // namespace zor::sip::test
