// The endpoint registration with best-effort outgoing TLS (TLS first for a
// registrar without transport, then TCP and UDP) against real peers on
// loopback at the registrar's port: openssl s_server presenting a
// certificate our trust refuses, and kamailio speaking SIP over plain TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "KamailioPeer.h"
#include "LogCapture.h"
#include "RegistrationTestSupport.h"
#include "SipCorePeer.h"
#include "TlsPeers.h"
#include "UdpPeer.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipTLSChannel.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using zor::base::SettingsIO;
using zor::net::inet_address;
using zor::net::test::OpenSslProcess;
using zor::net::test::TestPki;
using zor::net::test::UdpPeer;

class BestEffortTlsRegistrationPeer : public SipCorePeerFixture {
protected:
    static void SetUpTestSuite() { s_pki = new TestPki(); }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }

    void SetUp() override {
        SipTLSChannel::SetTrustedCAFile(s_pki->RootCert());
        SipCoreOptions options;
        options.transports = 3;  // TCP and UDP, as the application's default
        options.address = "0.0.0.0";
        options.announcePort = true;
        ASSERT_TRUE(StartCore(options));
        // Outgoing TLS, and TLS first where the registrar names no transport.
        OnLoop([] {
            SipCore::g_pCore->m_nSecureTransport = 2;
            SipCore::g_pCore->m_bBestEffortOutgoingTLS = true;
        });
        networking.core().bestEffortTLS = true;
    }
    void TearDown() override {
        OnLoop([&] { registration.reset(); });
        SipCorePeerFixture::TearDown();
        SipTLSChannel::SetTrustedCAFile(std::string());
    }

    // A new registration of alice at sip:127.0.0.1:<port>, enabled; no retry
    // within the test.
    void Register(std::uint16_t port) {
        const std::string file = m_dir.Path("settings-" + std::to_string(port) + ".conf");
        m_dispatcher->SyncCall([&] {
            SecureSettingsIO store(
                SettingsIO::CreateFileSettingsIO(file).CreateSubkeySettingsIO("SIPRegistration"),
                std::make_shared<ReversingCipher>());
            SIPRegistrationSettings settings(store, true);
            settings.SetAOR("sip:alice@example.com");
            settings.SetRegistrar("sip:127.0.0.1:" + std::to_string(port));
            settings.SetRegistrarUser(kUser);
            settings.SetRegistrarPassword(kPassword, true);
            settings.SetRegistrationTimeout(3600);
            settings.SetRegistrationRetryTimeout(3600);
            registration = std::make_unique<SIPRegistration>(&endpoint, store);
            ASSERT_TRUE(registration->Enable());
        });
    }

    // The first event that ends the attempt: registered, or not registered
    // for a reason.
    std::optional<FakeRegistrationEndpoint::Event> Outcome(std::chrono::milliseconds limit) {
        std::optional<FakeRegistrationEndpoint::Event> outcome;
        WaitFor(
            [&] {
                for (const auto& e : endpoint.events) {
                    if (e.state == KD_Registered ||
                        (e.state == KD_NotRegistered && e.reason != KDSR_Success)) {
                        outcome = e;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return outcome;
    }

    static TestPki* s_pki;
    ScopedNetworking networking;
    FakeRegistrationEndpoint endpoint;
    std::unique_ptr<SIPRegistration> registration;
};

TestPki* BestEffortTlsRegistrationPeer::s_pki = nullptr;

// A TLS peer whose certificate is refused ends the attempt with the secure
// connection's reason: nothing follows in the clear, neither over TCP to the
// same port (s_server would see plaintext: "wrong version number") nor over
// UDP.
TEST_F(BestEffortTlsRegistrationPeer, ARefusedCertificateEndsTheAttemptWithoutPlainText) {
    struct Case {
        const char* what;
        std::string cert;
        std::string key;
    };
    // ServerCert is trusted but names "localhost" only, not 127.0.0.1.
    const Case cases[] = {
        {"trusted, another name", s_pki->ServerCert(), s_pki->ServerKey()},
        {"self-signed", s_pki->UntrustedCert(), s_pki->UntrustedKey()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSslProcess server({"s_server", "-cert", c.cert, "-key", c.key, "-accept", "0"}, 60);
        const std::uint16_t port = server.AcceptPort();
        const UdpPeer udp(inet_address::from_string("127.0.0.1:" + std::to_string(port)));
        Register(port);

        const auto outcome = Outcome(20s);
        EXPECT_TRUE(outcome) << endpoint.Describe();
        if (outcome) {
            EXPECT_EQ(outcome->state, KD_NotRegistered) << endpoint.Describe();
            EXPECT_EQ(outcome->reason, KDSR_NoSecureConnection) << endpoint.Describe();
        }
        EXPECT_FALSE(server.WaitFor("wrong version number", 1s)) << server.Output();
        EXPECT_EQ(server.Output().find("REGISTER"), std::string::npos) << server.Output();
        const auto datagram = udp.Receive(200);
        EXPECT_FALSE(datagram) << datagram->bytes;
        OnLoop([&] {
            registration.reset();
            endpoint.events.clear();
        });
    }
}

// A registrar without TLS on the port (kamailio on plain TCP): the TLS
// attempt gets no TLS back, so the registration falls back to TCP, warns of
// it, and says it is registered over TCP.
TEST_F(BestEffortTlsRegistrationPeer, APeerWithoutTlsIsRegisteredOverTcpWithAWarning) {
    if (!HaveKamailio()) {
        GTEST_SKIP() << "kamailio is not installed";
    }
    std::optional<KamailioProcess> kamailio;
    const std::uint16_t port = StartKamailio(
        kamailio, m_dir,
        [](std::uint16_t p) {
            return KamailioConfig(
                {"tcp:127.0.0.1:" + std::to_string(p)},
                "loadmodule \"tm.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n",
                "    if (!pv_www_authenticate(\"$fd\", \"" + std::string(kPassword) +
                    "\", \"0\")) {\n"
                    "        www_challenge(\"$fd\", \"1\");\n"
                    "        exit;\n"
                    "    }\n"
                    "    if (!save(\"location\")) { sl_reply_error(); }\n",
                "modparam(\"usrloc\", \"db_mode\", 0)\n");
        },
        {SOCK_STREAM});
    ASSERT_NE(port, 0) << (kamailio ? kamailio->Log() : std::string());
    zor::net::test::LogCapture log("sip.fullClient", zor::log::Priority::Warn);
    Register(port);

    const auto outcome = Outcome(20s);
    ASSERT_TRUE(outcome) << endpoint.Describe() << kamailio->Log();
    EXPECT_EQ(outcome->state, KD_Registered) << endpoint.Describe() << kamailio->Log();
    EXPECT_EQ(OnLoop([&] {
                  return log.Count(
                      "No TLS connection could be made; falling back to TCP to "
                      "127.0.0.1:" +
                      std::to_string(port) + ", not encrypted");
              }),
              1u);
    EXPECT_EQ(OnLoop([&] { return registration->GetRegisteredTransport(); }), "TCP");
}

}  // namespace
}  // namespace zor::sip::test
