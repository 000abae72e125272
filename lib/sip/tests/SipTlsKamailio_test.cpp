// The core's TLS channels against kamailio's tls module on loopback, with a
// test CA given through SipTLSChannel::SetTrustedCAFile: the peer check,
// digest challenges answered over TLS, and a failed channel re-created with
// its last request resent from the new local port.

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
#include "TlsPeers.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipTLSChannel.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using zor::net::inet_address;
using zor::net::test::TestPki;

// Runs the core against a kamailio process started by each test. The core belongs to the
// dispatcher's thread, so whatever touches it or its channels goes through OnLoop or SyncCall,
// while the test thread only starts processes, sleeps and polls.
class SipTlsKamailio : public SipCorePeerFixture {
protected:
    // The keys and certificates are made once for a suite and shared by its tests. Without
    // kamailio the pointer stays null, and SetUp skips before using it. The digest suite inherits
    // this function, so it runs again there, after the teardown of the earlier suite has reset the
    // pointer.
    static void SetUpTestSuite() {
        if (HaveKamailio() && HaveKamailioTls()) {
            s_pki = new TestPki();
        }
    }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }

    void SetUp() override {
        if (!HaveKamailio() || !HaveKamailioTls()) {
            GTEST_SKIP() << "kamailio or its tls module (kamailio-tls-modules) is not installed";
        }
        // This setting is static and outlives the fixture, which is why TearDown replaces it
        // again.
        SipTLSChannel::SetTrustedCAFile(s_pki->RootCert());
        SipCoreOptions options;
        options.transports = 3;
        ASSERT_TRUE(StartCore(options));
        // Outgoing TLS only: no TLS listener of our own.
        OnLoop([] { SipCore::g_pCore->m_nSecureTransport = 2; });
    }
    void TearDown() override {
        // The client was made on the loop and is destroyed there, ahead of the base fixture's
        // teardown. gtest calls TearDown after a skipped SetUp as well; m_client is then still
        // empty.
        OnLoop([&] { m_client.reset(); });
        SipCorePeerFixture::TearDown();
        SipTLSChannel::SetTrustedCAFile(std::string());
    }

    // kamailio with a TLS listener presenting `cert`.
    void StartKamailio(const std::string& cert, const std::string& key) {
        const std::string head =
            "enable_tls=yes\n"
            "loadmodule \"tls.so\"\n"
            "modparam(\"tls\", \"certificate\", \"" +
            cert + "\")\nmodparam(\"tls\", \"private_key\", \"" + key +
            "\")\n"
            "modparam(\"tls\", \"tls_method\", \"TLSv1.2+\")\n";
        // The qualified name is needed because this member hides the free function. The
        // configuration comes from a callback since the port is known only when the helper has
        // picked one, and a result of 0 means that kamailio did not start.
        m_peerPort = zor::sip::test::StartKamailio(
            m_kamailio, m_dir,
            [&](std::uint16_t port) {
                return KamailioConfig({"tls:127.0.0.1:" + std::to_string(port)}, head,
                                      DigestRoute());
            },
            {SOCK_STREAM});
        // The process object may be missing after a failed start, so it is tested before its log
        // is read.
        ASSERT_NE(m_peerPort, 0) << (m_kamailio ? m_kamailio->Log() : std::string());
    }

    // A TLS hop to kamailio under the given peer name.
    Hop TlsHop(const std::string& name) const {
        // The local port is 0 because it is not known before the connection exists; Connect fills
        // it in.
        const auto remote = inet_address::from_string("127.0.0.1:" + std::to_string(m_peerPort));
        Hop hop(SipTransportType::TLS, remote, inet_address::from_string("127.0.0.1:0"));
        hop.setRemote(SipHost(SipHost::HOSTNAME, name), SipPort(m_peerPort), remote);
        return hop;
    }

    // Dials and waits until the channel is up (true, the hop takes its local
    // end) or gone (false).
    bool Connect(Hop& hop) {
        bool created = false;
        // Only this first call may open a channel. No channel at all here means that dialling
        // failed at once.
        if (!m_dispatcher->SyncCall(
                [&] { return SipCore::g_pCore->GetChannel(nullptr, hop, created, true); })) {
            return false;
        }
        // 750 polls at 20 ms give the handshake about 15 seconds, and running out of them is
        // reported as a test failure, not as a refused connection.
        for (int i = 0; i < 750; ++i) {
            const int state = m_dispatcher->SyncCall([&] {
                bool again = false;
                // Passing false keeps the poll from dialling again; a new attempt would hide that
                // the first one failed. A channel with the flag set is still connecting (0), one
                // with the flag clear is up (1), and none at all means it has gone (-1).
                if (SipCore::g_pCore->GetChannel(nullptr, hop, again, false)) {
                    return again ? 0 : 1;
                }
                return -1;
            });
            if (state != 0) {
                return state == 1;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "the TLS channel neither connected nor failed";
        return false;
    }

    // Done is asked on the loop's thread and the sleep happens on this one, so the loop is free to
    // handle the traffic being waited for. The condition is tested before the clock, so even a
    // timeout of zero looks once.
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

    static TestPki* s_pki;
    std::optional<KamailioProcess> m_kamailio;
    std::unique_ptr<ChallengedClient> m_client;
    std::uint16_t m_peerPort = 0;
};

TestPki* SipTlsKamailio::s_pki = nullptr;

TEST_F(SipTlsKamailio, PeerNameAndChainAreChecked) {
    struct Case {
        const char* what;
        std::string cert;
        std::string key;
        const char* name;
        bool accepted;
    };
    // Signed by the trusted CA but issued for another host, so that only the name check can refuse
    // it.
    const std::string other =
        s_pki->Issue("other", "/CN=other.test", "subjectAltName=DNS:other.test\n");
    // Each refused case breaks just one condition, the name or the chain. The key path for "other"
    // is its certificate path with the last four characters replaced by ".key".
    const Case cases[] = {
        {"trusted, name matches", s_pki->ServerCert(), s_pki->ServerKey(), "localhost", true},
        {"trusted, another name", other, other.substr(0, other.size() - 4) + ".key", "localhost",
         false},
        {"name matches, untrusted", s_pki->UntrustedCert(), s_pki->UntrustedKey(), "localhost",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartKamailio(c.cert, c.key);
        Hop hop = TlsHop(c.name);
        EXPECT_EQ(Connect(hop), c.accepted) << m_kamailio->Log();
        m_dispatcher->SyncCall([&] {
            auto& channels = SipCore::g_pCore->m_tlsChannels;
            // A refused peer must leave no entry behind, and an accepted one exactly one.
            ASSERT_EQ(channels.size(), c.accepted ? 1u : 0u);
            if (c.accepted) {
                std::shared_ptr<zor::net::Certificate> remote;
                EXPECT_TRUE(SipCore::g_pCore->GetRemoteCertificateForSecuredChannel(
                    channels.front()->GetHop(), remote));
            }
            // The next case counts channels from zero, so this one's is removed, on the loop,
            // before its kamailio is stopped.
            channels.clear();
        });
        m_kamailio.reset();
    }
}

class SipTlsKamailioDigest : public SipTlsKamailio,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(SipTlsKamailioDigest, ChallengeIsAnsweredOverTls) {
    StartKamailio(s_pki->ServerCert(), s_pki->ServerKey());
    Hop hop = TlsHop("localhost");
    ASSERT_TRUE(Connect(hop)) << m_kamailio->Log();
    const std::string method = GetParam();
    m_dispatcher->SyncCall([&] {
        // Connect has already put the local port into the hop, so the client can name the port of
        // the open connection in its Via.
        m_client = std::make_unique<ChallengedClient>(method, "alice", hop, m_port);
        m_client->Send();
    });
    ASSERT_TRUE(WaitDone(15s)) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] {
        ASSERT_FALSE(m_client->failed);
        // REGISTER is challenged with 401 and INVITE with the proxy's 407; both succeed at the
        // second attempt.
        EXPECT_EQ(m_client->Codes(), (std::vector<int>{method == "INVITE" ? 407 : 401, 200}));
        ASSERT_EQ(m_client->finals.size(), 2u);
        const std::string answer = m_client->finals[1]->ToString();
        EXPECT_NE(answer.find("X-Seen: tls " + std::to_string(hop.getLocalAddress().port()) +
                              " SIP/2.0/TLS 127.0.0.1:" +
                              std::to_string(hop.getLocalAddress().port()) + ";"),
                  std::string::npos)
            << answer;
        // The challenge came back on the same connection (the channel is
        // closed only once no transaction uses it).
        const std::string challenge = m_client->finals[0]->ToString();
        EXPECT_NE(challenge.find("Via: SIP/2.0/TLS 127.0.0.1:" +
                                 std::to_string(hop.getLocalAddress().port()) + ";"),
                  std::string::npos)
            << challenge;
    });
}

INSTANTIATE_TEST_SUITE_P(RealPeer, SipTlsKamailioDigest, ::testing::Values("REGISTER", "INVITE"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The parameter becomes part of the test's name, where gtest allows
                             // letters, digits and underscores.
                             return std::string(info.param);
                         });

// A channel that failed is replaced by a new connection from another local
// port; the request it wrote last goes out again with that port in its Via,
// and the answer reaches the transaction that sent it.
TEST_F(SipTlsKamailio, RecreatedChannelResendsTheLastRequestFromItsNewPort) {
    StartKamailio(s_pki->ServerCert(), s_pki->ServerKey());
    Hop hop = TlsHop("localhost");
    ASSERT_TRUE(Connect(hop)) << m_kamailio->Log();
    const unsigned oldPort = hop.getLocalAddress().port();
    // Sending and re-creating share one call, so the loop cannot handle the answer to the first
    // REGISTER in between and finish the transaction over the old channel.
    m_dispatcher->SyncCall([&] {
        m_client = std::make_unique<ChallengedClient>("REGISTER", "open", hop, m_port);
        m_client->Send();
        auto& channels = SipCore::g_pCore->m_tlsChannels;
        ASSERT_EQ(channels.size(), 1u);
        SipTLSChannel* failed = channels.front().get();
        const auto& held = failed->GetRetransmitData().get_last_sent_message();
        // Copied out while the failed channel still exists, because recreation takes that channel
        // out of the list that holds it.
        const std::string last(reinterpret_cast<const char*>(held.data()), held.size());
        EXPECT_EQ(last.rfind("REGISTER ", 0), 0u) << last;
        EXPECT_TRUE(SipCore::g_pCore->recreate_sip_tls_channel(failed));
        // Still one entry: the new channel has taken the place of the failed one.
        ASSERT_EQ(channels.size(), 1u);
        // The new connection is not up yet, so the request waits in the channel. The peer name has
        // to move over for the certificate check, and the old port is remembered along with the
        // request.
        EXPECT_TRUE(channels.front()->IsRetransmitPending());
        EXPECT_EQ(channels.front()->GetPeerName(), "localhost");
        EXPECT_EQ(channels.front()->GetRetransmitData().get_previous_port(), oldPort);
    });
    ASSERT_TRUE(WaitDone(15s)) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] {
        // A single 200 means that the transaction saw neither a failure nor a second answer.
        EXPECT_EQ(m_client->Codes(), std::vector<int>{200});
        ASSERT_EQ(m_client->finals.size(), 1u);
        // kamailio tells the source port of the connection and the Via.
        const std::string answer = m_client->finals[0]->ToString();
        const auto at = answer.find("X-Seen: ");
        ASSERT_NE(at, std::string::npos) << answer;
        unsigned sourcePort = 0;
        unsigned viaPort = 0;
        // Both numbers must be read, or the comparisons below would run on the initial zeros.
        ASSERT_EQ(std::sscanf(answer.c_str() + at, "X-Seen: tls %u SIP/2.0/TLS 127.0.0.1:%u;",
                              &sourcePort, &viaPort),
                  2)
            << answer;
        EXPECT_NE(sourcePort, oldPort);
        // Had the request been resent unchanged, its Via would still name the old port while the
        // connection came from the new one.
        EXPECT_EQ(viaPort, sourcePort);
    });
}

// Without secure transport no channel is made again; the failed one goes.
TEST_F(SipTlsKamailio, RecreationOutsideTheSecureModesOnlyRemoves) {
    StartKamailio(s_pki->ServerCert(), s_pki->ServerKey());
    Hop hop = TlsHop("localhost");
    ASSERT_TRUE(Connect(hop)) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] {
        auto& channels = SipCore::g_pCore->m_tlsChannels;
        SipCore::g_pCore->m_nSecureTransport = 0;
        // The result tells whether a replacement was made, not whether the channel was removed: it
        // is false here although the list ends up empty. A null channel gives false as well.
        EXPECT_FALSE(SipCore::g_pCore->recreate_sip_tls_channel(channels.front().get()));
        EXPECT_TRUE(channels.empty());
        EXPECT_FALSE(SipCore::g_pCore->recreate_sip_tls_channel(nullptr));
    });
}

}  // namespace
}  // namespace zor::sip::test
