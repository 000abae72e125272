// The endpoint registration with best-effort outgoing TLS (TLS first for a
// registrar without transport, then TCP and UDP) against real peers on
// loopback at the registrar's port: openssl s_server presenting a
// certificate our trust refuses, and kamailio speaking SIP over plain TCP
// (and over TLS, at the default ports of a network of the test's own); and
// a TCP registrar (python3) that hangs up on a REGISTER.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IsolatedNetwork.h"
#include "KamailioPeer.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "RegistrationTestSupport.h"
#include "SipCorePeer.h"
#include "TestFiles.h"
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

    // kamailio listening on plain TCP alone, at a free port.
    std::uint16_t StartTcpOnlyKamailio(std::optional<KamailioProcess>& kamailio);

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
        Register("sip:127.0.0.1:" + std::to_string(port),
                 m_dir.Path("settings-" + std::to_string(port) + ".conf"));
    }
    // The same at `registrar`, on the settings file `file`; with `cache`
    // the registration keeps its proxy cache in that file (as a restarted
    // engine reads the one it wrote before).
    void Register(const std::string& registrar, const std::string& file,
                  const std::string& cache = std::string()) {
        m_dispatcher->SyncCall([&] {
            SecureSettingsIO store(
                SettingsIO::CreateFileSettingsIO(file).CreateSubkeySettingsIO("SIPRegistration"),
                std::make_shared<ReversingCipher>());
            SIPRegistrationSettings settings(store, true);
            settings.SetAOR("sip:alice@example.com");
            settings.SetRegistrar(registrar);
            settings.SetRegistrarUser(kUser);
            settings.SetRegistrarPassword(kPassword, true);
            settings.SetRegistrationTimeout(3600);
            settings.SetRegistrationRetryTimeout(3600);
            registration = std::make_unique<SIPRegistration>(&endpoint, store);
            if (!cache.empty()) {
                registration->GetContext().InitProxyCache(SettingsIO::CreateFileSettingsIO(cache));
            }
            // Enabled before: started as the endpoint starts it.
            if (registration->IsEnabled()) {
                registration->Start();
            } else {
                ASSERT_TRUE(registration->Enable());
            }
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

// kamailio as alice's registrar (www digest, bindings in memory) on
// `listens`; with `tls` ({certificate, key}) it also speaks TLS. Each
// REGISTER it takes is logged with the transport it came over.
std::string RegistrarConfig(const std::vector<std::string>& listens,
                            const std::optional<std::pair<std::string, std::string>>& tls = {}) {
    std::string head =
        "loadmodule \"tm.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n"
        "loadmodule \"xlog.so\"\n";
    if (tls) {
        head = "enable_tls=yes\nloadmodule \"tls.so\"\nmodparam(\"tls\", \"certificate\", \"" +
               tls->first + "\")\nmodparam(\"tls\", \"private_key\", \"" + tls->second +
               "\")\nmodparam(\"tls\", \"tls_method\", \"TLSv1.2+\")\n" + head;
    }
    return KamailioConfig(
        listens, head,
        "    xlog(\"L_NOTICE\", \"REGISTER over $pr from $si:$sp\\n\");\n" + RegistrarRoute(),
        "modparam(\"usrloc\", \"db_mode\", 0)\n");
}

std::uint16_t BestEffortTlsRegistrationPeer::StartTcpOnlyKamailio(
    std::optional<KamailioProcess>& kamailio) {
    return StartKamailio(
        kamailio, m_dir,
        [](std::uint16_t p) { return RegistrarConfig({"tcp:127.0.0.1:" + std::to_string(p)}); },
        {SOCK_STREAM});
}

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
        std::cout << c.what << ": s_server printed:\n" << server.Output() << "\n";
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
    const std::uint16_t port = StartTcpOnlyKamailio(kamailio);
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

// kamailio on plain TCP alone at a port of its own takes the connection of
// the TLS attempt, reads our hello and says nothing. The attempt waits for
// the first answer only about as long as the connection took to make, so
// each start registers over TCP well before the 3 s a silent peer used to
// cost. Timed from the REGISTER's start (the registration already enabled,
// as at a program start) to the 200, over ten starts.
TEST_F(BestEffortTlsRegistrationPeer, ASilentTcpRegistrarIsLeftForTcpWithinTheConnectBound) {
    if (!HaveKamailio()) {
        GTEST_SKIP() << "kamailio is not installed";
    }
    std::optional<KamailioProcess> kamailio;
    const std::uint16_t port = StartTcpOnlyKamailio(kamailio);
    ASSERT_NE(port, 0) << (kamailio ? kamailio->Log() : std::string());
    ASSERT_NE(port, 5060);
    const std::string registrar = "sip:127.0.0.1:" + std::to_string(port);
    const std::string settings = m_dir.Path("silent-settings.conf");
    // The first start enables the registration (with its 2 s delay).
    Register(registrar, settings);
    const auto first = Outcome(20s);
    ASSERT_TRUE(first && first->state == KD_Registered) << endpoint.Describe() << kamailio->Log();
    OnLoop([&] {
        registration.reset();
        endpoint.events.clear();
    });

    std::vector<std::chrono::milliseconds> took;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        zor::net::test::LogCapture log("sip.fullClient", zor::log::Priority::Warn);
        const auto start = std::chrono::steady_clock::now();
        Register(registrar, settings);
        const auto outcome = Outcome(20s);
        took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start));
        ASSERT_TRUE(outcome) << endpoint.Describe() << kamailio->Log();
        EXPECT_EQ(outcome->state, KD_Registered) << endpoint.Describe() << kamailio->Log();
        EXPECT_EQ(OnLoop([&] { return registration->GetRegisteredTransport(); }), "TCP");
        EXPECT_EQ(OnLoop([&] {
                      return log.Count("No TLS connection could be made; falling back to TCP to " +
                                       registrar.substr(4) + ", not encrypted");
                  }),
                  1u);
        OnLoop([&] {
            registration.reset();
            endpoint.events.clear();
        });
    }
    std::vector<std::chrono::milliseconds> sorted = took;
    std::sort(sorted.begin(), sorted.end());
    std::cout << "REGISTER start to 200 over TCP after a silent TLS attempt, 10 starts: p50 "
              << sorted[sorted.size() / 2].count() << " ms, max " << sorted.back().count()
              << " ms (each:";
    for (const auto& t : took) {
        std::cout << " " << t.count();
    }
    std::cout << ")\n";
    EXPECT_LT(sorted[sorted.size() / 2], 1500ms);
    EXPECT_LT(sorted.back(), 3000ms);
}

// kamailio on the default ports of a network of the test's own, at a
// configured proxy without port or transport, in Lync server mode (where
// the registration caches its proxy): TLS at 5061 refused (nothing listens),
// so alice registers over TCP at 5060 with the warning; once kamailio also
// speaks TLS at 5061, the next start of the registration (its proxy cache
// read back from the file) goes over TLS again.
TEST_F(BestEffortTlsRegistrationPeer, AFallbackToTcpIsLeftOnceTlsAnswersAgain) {
    if (!HaveKamailio() || !HaveKamailioTls()) {
        GTEST_SKIP() << "kamailio or its tls module (kamailio-tls-modules) is not installed";
    }
    VELMORA_NET_ISOLATED(.localResolver = true);
    networking.core().compatibilityMode = 1;
    networking.core().proxyMode = INetworkingCore::CONFIGURED_PROXY;
    networking.core().proxy = "sip:127.0.0.1";
    endpoint.mode = 1;
    const std::string settings = m_dir.Path("settings.conf");
    const std::string cache = m_dir.Path("ProxyCache.db");
    const std::string leaf =
        s_pki->Issue("registrar", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1\n");
    const std::string leafKey = leaf.substr(0, leaf.size() - 4) + ".key";
    struct Phase {
        const char* what;
        std::vector<std::string> listens;
        bool tls;
        const char* transport;  // of the registration, as the engine and kamailio tell it
    };
    const Phase phases[] = {
        {"TLS refused", {"tcp:127.0.0.1:5060"}, false, "TCP"},
        {"TLS answers again", {"tcp:127.0.0.1:5060", "tls:127.0.0.1:5061"}, true, "TLS"},
    };
    int started = 0;
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        const std::string run = m_dir.MakeDirectory("kamailio" + std::to_string(++started));
        KamailioProcess kamailio(
            m_dir.Write(
                "kamailio" + std::to_string(started) + ".cfg",
                RegistrarConfig(
                    phase.listens,
                    phase.tls ? std::make_optional(std::make_pair(leaf, leafKey)) : std::nullopt)),
            run, 60);
        ASSERT_TRUE(kamailio.WaitListening(SOCK_STREAM, 5060)) << kamailio.Log();
        if (phase.tls) {
            ASSERT_TRUE(kamailio.WaitListening(SOCK_STREAM, 5061)) << kamailio.Log();
        }
        zor::net::test::LogCapture log("sip.fullClient", zor::log::Priority::Warn);
        Register("sip:127.0.0.1", settings, cache);

        const auto outcome = Outcome(20s);
        ASSERT_TRUE(outcome) << endpoint.Describe() << kamailio.Log();
        EXPECT_EQ(outcome->state, KD_Registered) << endpoint.Describe() << kamailio.Log();
        EXPECT_EQ(OnLoop([&] { return registration->GetRegisteredTransport(); }), phase.transport);
        const std::string seen = kamailio.Log();
        EXPECT_NE(seen.find(std::string("REGISTER over ") + (phase.tls ? "tls" : "tcp") +
                            " from 127.0.0.1"),
                  std::string::npos)
            << seen;
        if (!phase.tls) {
            EXPECT_EQ(OnLoop([&] {
                          return log.Count(
                              "No TLS connection could be made; falling back to TCP to "
                              "127.0.0.1:5060, not encrypted");
                      }),
                      1u);
        } else {
            EXPECT_EQ(seen.find("REGISTER over tcp"), std::string::npos) << seen;
            EXPECT_TRUE(OnLoop([&] { return log.Messages(); }).empty());
        }
        // The engine stops (its binding taken away) and starts again later.
        OnLoop([&] {
            registration.reset();
            endpoint.events.clear();
        });
    }
}

// A registrar typed with the plain port 5060 and no transport: the TLS
// attempt goes to TLS's own port 5061, not to the plain port (where a TCP
// registrar stays silent to a TLS hello until the handshake timer). With
// nothing there the refused connect falls back to TCP at once; with
// kamailio speaking TLS there the registration is encrypted.
TEST_F(BestEffortTlsRegistrationPeer, ARegistrarAtThePlainPortIsTriedOverTlsAtItsOwnPort) {
    if (!HaveKamailio() || !HaveKamailioTls()) {
        GTEST_SKIP() << "kamailio or its tls module (kamailio-tls-modules) is not installed";
    }
    VELMORA_NET_ISOLATED();
    const std::string leaf =
        s_pki->Issue("registrar", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1\n");
    const std::string leafKey = leaf.substr(0, leaf.size() - 4) + ".key";
    struct Case {
        const char* what;
        bool tls;
        const char* transport;
    };
    const Case cases[] = {{"TCP alone", false, "TCP"}, {"TCP and TLS", true, "TLS"}};
    int started = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++started;
        const std::string run = m_dir.MakeDirectory("plain-port" + std::to_string(started));
        std::vector<std::string> listens{"tcp:127.0.0.1:5060"};
        if (c.tls) {
            listens.push_back("tls:127.0.0.1:5061");
        }
        KamailioProcess kamailio(
            m_dir.Write(
                "plain-port" + std::to_string(started) + ".cfg",
                RegistrarConfig(listens, c.tls ? std::make_optional(std::make_pair(leaf, leafKey))
                                               : std::nullopt)),
            run, 60);
        ASSERT_TRUE(kamailio.WaitListening(SOCK_STREAM, 5060)) << kamailio.Log();
        if (c.tls) {
            ASSERT_TRUE(kamailio.WaitListening(SOCK_STREAM, 5061)) << kamailio.Log();
        }
        const auto start = std::chrono::steady_clock::now();
        Register("sip:127.0.0.1:5060",
                 m_dir.Path("plain-port-settings" + std::to_string(started) + ".conf"));
        const auto outcome = Outcome(20s);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(outcome) << endpoint.Describe() << kamailio.Log();
        EXPECT_EQ(outcome->state, KD_Registered) << endpoint.Describe() << kamailio.Log();
        EXPECT_EQ(OnLoop([&] { return registration->GetRegisteredTransport(); }), c.transport);
        // The 2 s start delay and a refused or made connection: well short
        // of the 3 s a silent peer costs on top.
        EXPECT_LT(took, 4s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        OnLoop([&] {
            registration.reset();
            endpoint.events.clear();
        });
    }
}

// A TCP registrar that answers `answered` REGISTERs with 200 (the binding
// as asked) and then hangs up on the next one without answering. Prints a
// line per REGISTER it reads.
constexpr char kHangingUpRegistrar[] = R"(import socket, sys
port, answered = int(sys.argv[1]), int(sys.argv[2])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', port))
listener.listen(4)
seen = 0
while True:
    connection, _ = listener.accept()
    data = b''
    while True:
        while b'\r\n\r\n' not in data:
            more = connection.recv(65536)
            if not more:
                break
            data += more
        if b'\r\n\r\n' not in data:
            break
        head, _, data = data.partition(b'\r\n\r\n')
        seen += 1
        print('REGISTER', seen, flush=True)
        if seen > answered:
            break
        answer = ['SIP/2.0 200 OK']
        for line in head.decode().split('\r\n')[1:]:
            name = line.split(':', 1)[0].strip().lower()
            if name == 'to' and ';tag=' not in line:
                line += ';tag=registrar'
            if name == 'contact':
                line += ';expires=3600'
            if name in ('via', 'from', 'to', 'call-id', 'cseq', 'contact'):
                answer.append(line)
        answer += ['Content-Length: 0', '', '']
        connection.sendall('\r\n'.join(answer).encode())
    connection.close()
)";

// The registrar hangs up on the REGISTER, before any answer: on the first
// one, and on a refresh over the connection that carried the registration.
// The transaction hears of the lost connection and the attempt fails at
// once (reason 1, as for a transaction that timed out) instead of when its
// timer runs out (32 s).
TEST_F(BestEffortTlsRegistrationPeer, AHangUpBeforeTheAnswerFailsTheRegisterAtOnce) {
    if (!HaveProgram("python3")) {
        GTEST_SKIP() << "python3 is not installed";
    }
    struct Case {
        const char* what;
        int answered;
    };
    const Case cases[] = {{"first REGISTER", 0}, {"refresh", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint16_t port = FreeSipPort();
        ASSERT_NE(port, 0);
        const std::string heard = m_dir.Path(std::string("heard-") + std::to_string(c.answered));
        PeerProcess registrar({"python3", "-c", kHangingUpRegistrar, std::to_string(port),
                               std::to_string(c.answered)},
                              60, heard, m_dir.Path("registrar.err"));
        ASSERT_TRUE(registrar.WaitListening(SOCK_STREAM, port));
        Register("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp",
                 m_dir.Path("settings-" + std::to_string(port) + ".conf"));
        if (c.answered > 0) {
            const auto registered = Outcome(10s);
            ASSERT_TRUE(registered && registered->state == KD_Registered) << endpoint.Describe();
            OnLoop([&] {
                endpoint.events.clear();
                registration->RegisterNow();
            });
        }
        // Well within the transaction's 32 s.
        const auto outcome = Outcome(10s);
        EXPECT_TRUE(outcome) << endpoint.Describe() << zor::test::ReadWholeFile(heard);
        if (outcome) {
            EXPECT_EQ(outcome->state, KD_NotRegistered) << endpoint.Describe();
            EXPECT_EQ(outcome->reason, KDSR_Timeout) << endpoint.Describe();
        }
        // Nor sent again at once.
        EXPECT_EQ(
            zor::test::ReadWholeFile(heard).find("REGISTER " + std::to_string(c.answered + 2)),
            std::string::npos)
            << zor::test::ReadWholeFile(heard);
        OnLoop([&] {
            registration.reset();
            endpoint.events.clear();
        });
    }
}

}  // namespace
}  // namespace zor::sip::test
