// CRLF keep-alive (RFC 5626 §4.4.1) of the core's TCP and TLS channels
// against kamailio, which answers each CRLFCRLF ping with a CRLF pong. The
// keep-alive timers run on the simulated clock; only the round trip to
// kamailio takes real (bounded) time.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "DispatcherFixture.h"
#include "KamailioPeer.h"
#include "LogCapture.h"
#include "SipCorePeer.h"
#include "TlsPeers.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipTCPChannel.h"
#include "zor/sip/SipTLSChannel.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using zor::net::inet_address;
using zor::net::test::TestPki;

// The parameter chooses TCP or TLS, and with it the list Channel() reads and the config kamailio
// gets. A test calls StartKamailio, then Connect, then switches keep-alive on for the returned
// hop. The core is reached through m_dispatcher->SyncCall, while waiting for kamailio is done
// outside it, so that the dispatcher can handle the answer meanwhile.
class SipKeepAliveKamailio : public zor::net::test::DispatcherFixture,
                             public ::testing::WithParamInterface<SipTransportType::Type> {
protected:
    // Without kamailio or its tls module s_pki stays null. SetUp skips the TLS tests in that case
    // and the TCP tests do not touch it, so the places that dereference it need no check.
    static void SetUpTestSuite() {
        if (HaveKamailio() && HaveKamailioTls()) {
            s_pki = new TestPki();
        }
    }
    // Deleting null does nothing, so this also fits a set-up that made no PKI. The derived Tls
    // suite shares the static pointer and runs this pair again for itself, hence the reset.
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }

    bool Tls() const { return GetParam() == SipTransportType::TLS; }

    void SetUp() override {
        if (!HaveKamailio() || (Tls() && !HaveKamailioTls())) {
            GTEST_SKIP() << "kamailio or its tls module (kamailio-tls-modules) is not installed";
        }
        if (Tls()) {
            // Set before a connection is dialled, and from the PKI that also supplies the
            // certificate StartKamailio hands to kamailio. The setting is static, not part of the
            // core, so TearDown has to replace it.
            SipTLSChannel::SetTrustedCAFile(s_pki->RootCert());
        }
        SipCoreOptions options;
        options.channels = false;
        m_dispatcher->SyncCall([&] {
            InitSipCore(m_dispatcher.get(), options,
                        [](SipCore& core) { core.m_nSecureTransport = 2; });
        });
    }
    // GoogleTest calls this even when SetUp has skipped, so DeleteSipCore also runs without an
    // InitSipCore before it.
    void TearDown() override {
        m_dispatcher->SyncCall([] { DeleteSipCore(); });
        SipTLSChannel::SetTrustedCAFile(std::string());
    }

    // kamailio on a TCP or TLS port; with `answerPings` off it takes a
    // CRLFCRLF ping in silence (tcp_crlf_ping=no).
    void StartKamailio(bool answerPings) {
        std::string head;
        if (Tls()) {
            head =
                "enable_tls=yes\nloadmodule \"tls.so\"\n"
                "modparam(\"tls\", \"certificate\", \"" +
                s_pki->ServerCert() + "\")\nmodparam(\"tls\", \"private_key\", \"" +
                s_pki->ServerKey() + "\")\nmodparam(\"tls\", \"tls_method\", \"TLSv1.2+\")\n";
        }
        head += answerPings ? "tcp_crlf_ping=yes\n" : "tcp_crlf_ping=no\n";
        // The qualified name is needed: inside the class, plain StartKamailio finds this member,
        // which hides the free function. The config is built in a callback because the port is not
        // known until the helper passes it in.
        m_peerPort = zor::sip::test::StartKamailio(
            m_kamailio, m_dir,
            [&](std::uint16_t port) {
                return KamailioConfig(
                    {std::string(Tls() ? "tls" : "tcp") + ":127.0.0.1:" + std::to_string(port)},
                    head, DigestRoute());
            },
            {SOCK_STREAM});
        // A fatal assertion leaves just this method, which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE. m_kamailio can still be empty at this point, so its log is read
        // conditionally.
        ASSERT_NE(m_peerPort, 0) << (m_kamailio ? m_kamailio->Log() : std::string());
    }

    // Returns the first channel of the list that fits the transport, or null when the list is
    // empty, which is how the tests see that the channel was closed. The core owns the channel, so
    // fetch the pointer anew in each SyncCall instead of keeping it.
    SipConnectionChannel* Channel() const {
        auto* core = SipCore::g_pCore;
        if (Tls()) {
            return core->m_tlsChannels.empty() ? nullptr : core->m_tlsChannels.front().get();
        }
        return core->m_tcpChannels.empty() ? nullptr : core->m_tcpChannels.front().get();
    }

    // Dials kamailio; the hop of the connected channel.
    std::optional<Hop> Connect() {
        const auto remote = inet_address::from_string("127.0.0.1:" + std::to_string(m_peerPort));
        // Local port 0 leaves the choice to the system. The hop returned at the end is read from
        // the channel itself, and the tests pass that one to enableKeepAlive.
        Hop hop(GetParam(), remote, inet_address::from_string("127.0.0.1:0"));
        hop.setRemote(SipHost(SipHost::HOSTNAME, "localhost"), SipPort(m_peerPort), remote);
        bool created = false;
        // This first call passes true as the last argument; the polls below pass false and treat a
        // channel that is not found as a failed connection.
        if (!m_dispatcher->SyncCall(
                [&] { return SipCore::g_pCore->GetChannel(nullptr, hop, created, true); })) {
            return std::nullopt;
        }
        // At most 750 polls 20 ms apart, about 15 seconds. The sleep is in real time because the
        // connection depends on another process, not on the simulated clock.
        for (int i = 0; i < 750; ++i) {
            bool again = false;
            const bool found = m_dispatcher->SyncCall(
                [&] { return SipCore::g_pCore->GetChannel(nullptr, hop, again, false); });
            if (!found) {
                return std::nullopt;
            }
            if (!again) {
                return m_dispatcher->SyncCall([&] { return Channel()->GetHop(); });
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    // Waits (real time, bounded) until the pong timer is no longer armed.
    bool WaitForPong() {
        // 500 polls 10 ms apart give about 5 seconds. A pong timer that has not been started yet
        // also counts as success, so call this after the clock has reached the ping, and while the
        // channel exists.
        for (int i = 0; i < 500; ++i) {
            if (!m_dispatcher->SyncCall([&] { return Channel()->IsPongTimerStarted(); })) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static TestPki* s_pki;
    zor::test::TempDir m_dir;
    // Declared after m_dir, so it is destroyed first: the process object goes before the directory
    // it was started with.
    std::optional<KamailioProcess> m_kamailio;
    std::uint16_t m_peerPort = 0;
};

TestPki* SipKeepAliveKamailio::s_pki = nullptr;

TEST_P(SipKeepAliveKamailio, PingsAreAnsweredAndTheChannelStaysUp) {
    ASSERT_NO_FATAL_FAILURE(StartKamailio(true));
    const auto hop = Connect();
    ASSERT_TRUE(hop) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] {
        SipCore::g_pCore->enableKeepAlive(*hop, true, 20000);
        ASSERT_TRUE(SipCore::g_pCore->IsEnabledKeepAlive(*hop));
        EXPECT_EQ(Channel()->PingTimerRemaining(), 20000u);
        EXPECT_FALSE(Channel()->IsPongTimerStarted());
    });
    // In a round the clock first stops 1 ms short of the interval, at 19999 of 20000 ms, to show
    // that no ping goes out early; the next millisecond sends it. Three rounds show that an answer
    // starts the cycle again.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Advance(19999ms);
        m_dispatcher->SyncCall([&] { EXPECT_FALSE(Channel()->IsPongTimerStarted()); });
        Advance(1ms);
        m_dispatcher->SyncCall([&] {
            ASSERT_NE(Channel(), nullptr);
            const auto& last = Channel()->GetRetransmitData().get_last_sent_message();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.data()), last.size()),
                      "\r\n\r\n");
        });
        // kamailio's CRLF stops the pong wait and arms the next ping.
        ASSERT_TRUE(WaitForPong()) << m_kamailio->Log();
        m_dispatcher->SyncCall([&] {
            EXPECT_TRUE(Channel()->IsPingTimerStarted());
            // Exactly 20000 again, because the simulated clock stands still during the real-time
            // wait for the pong.
            EXPECT_EQ(Channel()->PingTimerRemaining(), 20000u);
        });
    }
    // Answered pings never let the pong wait run out: after a further
    // interval and the whole pong wait the channel is still there and pinging.
    Advance(20000ms);
    ASSERT_TRUE(WaitForPong()) << m_kamailio->Log();
    Advance(std::chrono::milliseconds(SipChannel::kKeepAlivePongWait));
    m_dispatcher->SyncCall([&] {
        ASSERT_NE(Channel(), nullptr);
        EXPECT_EQ(Channel()->GetHop(), *hop);
        EXPECT_TRUE(Channel()->IsKeepAliveEnabled());
    });
}

// Switched off, the channel sends nothing more however long it waits.
TEST_P(SipKeepAliveKamailio, SwitchedOffItStopsPinging) {
    ASSERT_NO_FATAL_FAILURE(StartKamailio(true));
    const auto hop = Connect();
    ASSERT_TRUE(hop) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->enableKeepAlive(*hop, true, 20000); });
    Advance(20000ms);
    ASSERT_TRUE(WaitForPong()) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] {
        SipCore::g_pCore->enableKeepAlive(*hop, false, 0);
        EXPECT_FALSE(Channel()->IsPingTimerStarted());
        EXPECT_FALSE(SipCore::g_pCore->IsEnabledKeepAlive(*hop));
    });
    // Six times the old interval: 120000 / 20000.
    Advance(120000ms);
    m_dispatcher->SyncCall([&] {
        ASSERT_NE(Channel(), nullptr);
        EXPECT_FALSE(Channel()->IsPingTimerStarted());
        EXPECT_FALSE(Channel()->IsPongTimerStarted());
    });
}

// A peer that takes the ping in silence: once the pong wait has run out the
// channel is closed and its loss reported, though keep-alive is on.
TEST_P(SipKeepAliveKamailio, UnansweredPingClosesTheChannel) {
    ASSERT_NO_FATAL_FAILURE(StartKamailio(false));
    const auto hop = Connect();
    ASSERT_TRUE(hop) << m_kamailio->Log();
    zor::net::test::LogCapture log("sip.transport", zor::log::Priority::Debug);
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->enableKeepAlive(*hop, true, 20000); });
    Advance(20000ms);
    m_dispatcher->SyncCall([&] { ASSERT_TRUE(Channel()->IsPongTimerStarted()); });
    // Real time for an answer that does not come.
    std::this_thread::sleep_for(300ms);
    // The sleep left the simulated clock alone, so the full pong wait is still ahead. One
    // millisecond short of it the channel must stand; the following millisecond closes it.
    Advance(std::chrono::milliseconds(SipChannel::kKeepAlivePongWait - 1));
    m_dispatcher->SyncCall([&] {
        ASSERT_NE(Channel(), nullptr);
        EXPECT_TRUE(Channel()->IsPongTimerStarted());
    });
    Advance(1ms);
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(Channel(), nullptr);
        // hop is a copy taken in Connect, so it can still be used for the lookup after its channel
        // is gone.
        EXPECT_FALSE(SipCore::g_pCore->IsEnabledKeepAlive(*hop));
    });
    EXPECT_EQ(log.Count("OnKeepAliveTimeout: no keep-alive answer from 127.0.0.1:" +
                        std::to_string(m_peerPort) + ", closing"),
              1u);
}

// A TLS channel re-created right after a ping resends the ping as it was
// (there is no Via to correct in four bytes) once the new connection is up.
class SipKeepAliveKamailioTls : public SipKeepAliveKamailio {};

TEST_P(SipKeepAliveKamailioTls, RecreatedAfterAPingTheChannelResendsThePing) {
    ASSERT_NO_FATAL_FAILURE(StartKamailio(true));
    const auto hop = Connect();
    ASSERT_TRUE(hop) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->enableKeepAlive(*hop, true, 20000); });
    Advance(20000ms);
    ASSERT_TRUE(WaitForPong()) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] {
        auto& channels = SipCore::g_pCore->m_tlsChannels;
        ASSERT_EQ(channels.size(), 1u);
        // The list still holds one entry afterwards, but it need not be the channel passed in, so
        // front() is read again rather than a kept pointer.
        EXPECT_TRUE(SipCore::g_pCore->recreate_sip_tls_channel(channels.front().get()));
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_TRUE(channels.front()->IsRetransmitPending());
    });
    bool resent = false;
    for (int i = 0; i < 750 && !resent; ++i) {
        std::this_thread::sleep_for(20ms);
        resent = m_dispatcher->SyncCall([&] {
            auto& channels = SipCore::g_pCore->m_tlsChannels;
            // An empty list counts as not resent, so a lost channel ends in the assertion below
            // instead of a null access.
            return !channels.empty() && !channels.front()->IsRetransmitPending();
        });
    }
    ASSERT_TRUE(resent) << m_kamailio->Log();
    m_dispatcher->SyncCall([&] {
        auto* channel = SipCore::g_pCore->m_tlsChannels.front().get();
        // A different local port shows that this is a new connection, as hop still holds the
        // address of the first one.
        EXPECT_NE(channel->GetHop().getLocalAddress().port(), hop->getLocalAddress().port());
        const auto& last = channel->GetRetransmitData().get_last_sent_message();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.data()), last.size()), "\r\n\r\n");
    });
}

INSTANTIATE_TEST_SUITE_P(RealPeer, SipKeepAliveKamailio,
                         ::testing::Values(SipTransportType::TCP, SipTransportType::TLS),
                         [](const ::testing::TestParamInfo<SipTransportType::Type>& info) {
                             return info.param == SipTransportType::TLS ? std::string("Tls")
                                                                        : std::string("Tcp");
                         });

// TLS alone, since the test works on m_tlsChannels and recreate_sip_tls_channel. The tests of the
// base class are not repeated here: TEST_P ties a test to the suite it names.
INSTANTIATE_TEST_SUITE_P(RealPeer, SipKeepAliveKamailioTls,
                         ::testing::Values(SipTransportType::TLS),
                         [](const ::testing::TestParamInfo<SipTransportType::Type>&) {
                             return std::string("Tls");
                         });

}  // namespace
}  // namespace zor::sip::test
