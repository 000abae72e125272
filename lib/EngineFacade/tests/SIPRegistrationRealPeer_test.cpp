// The SIP registration facade of a whole engine on a profile of its own,
// inside the test's network namespace with the veth pair: against kamailio
// with digest (registered, wrong password, a shorter expiry granted), and
// against SIPp as a registrar that refuses with each final status. The
// namespace's resolver is 127.0.0.1, where nothing answers: kamailio's
// start-up lookups fail at once instead of waiting out a resolver the
// namespace cannot reach (12 s).
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "MediaEngine/MediaEngine.h"
#include "PeerProcess.h"
#include "RootCapture.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "TlsPeers.h"
#include "UdpListeners.h"
#include "ZVME/ZVME.h"
#include "zor/sip/SipTLSChannel.h"

namespace {

using namespace std::chrono_literals;
using endpoint::test::kAlicePassword;
using endpoint::test::kProxyAddress;
using facade::test::Describe;
using facade::test::Listening;
using facade::test::ListeningUdp;

constexpr std::chrono::seconds kLimit{40};
constexpr const char* kSippAddress = "127.0.0.1";
// Where the SIP listener is while no port is stored.
constexpr std::int64_t kSipDefault = 5060;

// Each registration report with the thread it came on.
class RegistrationEvents : public ZVMEEndpointEvents {
public:
    struct Report {
        std::int32_t state;
        std::int32_t reason;
        std::int64_t status;
        std::thread::id thread;
        std::shared_ptr<ZVMECertificate> certificate;
    };
    void OnSIPRegistrationState(std::int32_t state, std::int32_t reason, std::int64_t status,
                                const std::shared_ptr<ZVMECertificate>& certificate,
                                const std::string&) override {
        std::lock_guard lock(m_mutex);
        m_reports.push_back({state, reason, status, std::this_thread::get_id(), certificate});
    }
    std::vector<Report> Reports() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Lets the reports' certificate objects go (before the root).
    void DropCertificates() {
        std::lock_guard lock(m_mutex);
        for (auto& report : m_reports) {
            report.certificate.reset();
        }
    }
    // "state/reason/status" of each report from `from` on.
    std::string Described(std::size_t from = 0) const {
        std::string text;
        const auto reports = Reports();
        for (std::size_t i = from; i < reports.size(); ++i) {
            text += std::to_string(reports[i].state) + "/" + std::to_string(reports[i].reason) +
                    "/" + std::to_string(reports[i].status) + " ";
        }
        return text;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

// The whole engine with its endpoint, the registration facade and the
// recorder on the endpoint's events.
struct RegistrationPeerTest : ::testing::Test {
    void TearDown() override { EXPECT_TRUE(LetTheEngineGo()); }

    // Detaches the recorder and drops the facade objects; whether the
    // engine's threads then ended.
    bool LetTheEngineGo() {
        if (endpoint && events) {
            endpoint->removeEventHandler(events);
        }
        events->DropCertificates();
        registration.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        return facade::test::WaitForNoEngineThread(kLimit);
    }

    void StartEngine() {
        root = newZVMEMediaEngine(queue);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(Describe(root->initialize("RegistrationPeer")), "ok");
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        endpoint->addEventHandler(events);
        registration = endpoint->SIPRegistration();
        ASSERT_NE(registration, nullptr);
    }

    // alice at `registrar` (a host and port) with `password`, enabled;
    // runs the main queue until a report after `from` ends the attempt
    // (registered, or not registered after a response, for a reason other
    // than 0).
    // Over `transport`, with the client certificate and key when given.
    std::string Register(const std::string& registrar, const std::string& password,
                         std::size_t from, const std::string& transport = "udp",
                         const std::optional<std::string>& privateKey = std::nullopt,
                         const std::optional<std::string>& clientCertificate = std::nullopt) {
        const std::string aor = std::string("sip:alice@") + kProxyAddress;
        EXPECT_EQ(Describe(registration->setSIPRegistration(
                      aor, "sip:" + registrar + ";transport=" + transport, "alice", password, 3600,
                      30, 60, false, true, privateKey, clientCertificate)),
                  "ok");
        EXPECT_EQ(Describe(registration->enable()), "ok");
        const bool ended = queue->RunUntil(
            [&] {
                const auto reports = events->Reports();
                for (std::size_t i = from; i < reports.size(); ++i) {
                    if (reports[i].state == 3 || (reports[i].state == 1 && reports[i].reason != 0 &&
                                                  reports[i].status != 0)) {
                        return true;
                    }
                }
                return false;
            },
            kLimit);
        EXPECT_TRUE(ended) << events->Described(from);
        return events->Described(from);
    }

    // Every report came on the thread that runs the main queue.
    void ExpectOnMainQueue() {
        for (const auto& report : events->Reports()) {
            EXPECT_EQ(report.thread, std::this_thread::get_id());
        }
    }

    zor::test::TempDir dir;
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<RegistrationEvents> events = std::make_shared<RegistrationEvents>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMESIPRegistration> registration;
};

struct SIPRegistrationKamailioRealPeer : RegistrationPeerTest {
    void SetUp() override {
        if (!zor::sip::test::HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }
    void TearDown() override {
        RegistrationPeerTest::TearDown();
        kamailio.reset();
    }

    // kamailio on 127.0.0.2 for `seconds` at most, once its control socket
    // answers; with `tls` it also listens on TLS at the port after `port`,
    // presenting `tls`'s files.
    void StartKamailio(std::optional<int> maxExpires = std::nullopt,
                       std::optional<endpoint::test::KamailioTls> tls = std::nullopt,
                       int seconds = 120) {
        const std::string name = "kamailio" + std::to_string(++starts);
        const std::string run = dir.MakeDirectory(name);
        control = run + "/ctl";
        port = zor::sip::test::FreeSipPort(1);
        ASSERT_NE(port, 0);
        if (tls) {
            tls->port = static_cast<std::uint16_t>(port + 1);
        }
        kamailio.emplace(dir.Write(name + "/kamailio.cfg", endpoint::test::KamailioCallConfig(
                                                               port, control, maxExpires, tls)),
                         run, seconds);
        ASSERT_TRUE(kamailio->Started());
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (zor::sip::test::KamailioControl(control, "core.uptime").find("uptime") ==
               std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << kamailio->Log();
            std::this_thread::sleep_for(50ms);
        }
    }
    std::string Registrar() const {
        return std::string(kProxyAddress) + ":" + std::to_string(port);
    }
    std::string Location() {
        return zor::sip::test::KamailioControl(control, "ul.lookup location alice");
    }
    // Whether kamailio comes to hold a contact of alice's as `bound` says
    // (within the limit).
    bool Bound(bool bound) {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while ((Location().find("Address: sip:alice@") != std::string::npos) != bound) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    int starts = 0;
    std::string control;
    std::uint16_t port = 0;
    std::optional<zor::sip::test::KamailioProcess> kamailio;
};

TEST_F(SIPRegistrationKamailioRealPeer, TheFacadeAloneRegistersAndReportsOnTheMainQueue) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    const std::string reports = Register(Registrar(), kAlicePassword, 0);
    ASSERT_NE(reports.find("3/0/200 "), std::string::npos) << reports << kamailio->Log();
    ExpectOnMainQueue();
    EXPECT_EQ(registration->state(), 3);
    EXPECT_EQ(registration->reasonCode(), 0);
    EXPECT_EQ(registration->SIPResponseCode(), 200);
    EXPECT_TRUE(registration->isEnabled());
    EXPECT_EQ(registration->SIPRegistrarUser(), "alice");
    EXPECT_EQ(registration->SIPRegistrarPassword(), "******");
    EXPECT_EQ(registration->registrationTimeout(), 3600);
    // Not over TLS: no server certificate.
    EXPECT_EQ(registration->serverCertificate(), nullptr);
    EXPECT_EQ(registration->registeredTransport(), "UDP");
    EXPECT_TRUE(Bound(true)) << Location();
    EXPECT_NE(Location().find("Expires: 3600"), std::string::npos) << Location();
    // A digest round came first.
    EXPECT_NE(kamailio->Log().find("seen REGISTER from alice cseq 2 credentials www"),
              std::string::npos)
        << kamailio->Log();

    const std::size_t before = events->Reports().size();
    EXPECT_EQ(Describe(registration->disable()), "ok");
    EXPECT_TRUE(queue->RunUntil([&] { return events->Reports().size() > before; }, kLimit));
    EXPECT_EQ(registration->state(), 0);
    EXPECT_EQ(registration->registeredTransport(), "");
    // The un-REGISTER took the binding away.
    EXPECT_TRUE(Bound(false)) << Location();
}

TEST_F(SIPRegistrationKamailioRealPeer, AWrongPasswordIsAnAuthenticationFailure) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    const std::string reports = Register(Registrar(), "Wrong Password", 0);
    EXPECT_EQ(registration->state(), 1) << reports;
    EXPECT_EQ(registration->reasonCode(), 3) << reports;
    EXPECT_NE(reports.find("1/3/"), std::string::npos) << reports;
    ExpectOnMainQueue();
}

// kamailio grants less than the 3600 s asked: 600 s is taken (the engine
// refreshes within it); 5 s is too short to refresh before it runs out,
// and the engine takes it as a failure.
TEST_F(SIPRegistrationKamailioRealPeer, AShorterExpiryThanAskedIsReported) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    struct Row {
        int maxExpires;
        const char* ended;  // the report that ended the attempt
        std::int32_t state;
        std::int32_t reason;
    };
    const Row rows[] = {{600, "3/0/200 ", 3, 0}, {5, "1/8/200 ", 1, 8}};
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxExpires);
        kamailio.reset();
        ASSERT_NO_FATAL_FAILURE(StartKamailio(row.maxExpires));
        const std::string reports = Register(Registrar(), kAlicePassword, events->Reports().size());
        EXPECT_NE(reports.find(row.ended), std::string::npos) << reports << kamailio->Log();
        EXPECT_EQ(registration->state(), row.state) << reports;
        EXPECT_EQ(registration->reasonCode(), row.reason) << reports;
        EXPECT_EQ(registration->SIPResponseCode(), 200) << reports;
        EXPECT_EQ(Describe(registration->disable()), "ok");
    }
    ExpectOnMainQueue();
}

// What openssl prints of a certificate (`openssl x509 -noout -subject
// -issuer -nameopt compat -serial -dates -fingerprint -sha1`), written the
// way the engine writes its texts: the serial's hexadecimal without leading
// zeros, the dates with "%d %B %Y %X", each fingerprint byte in lower-case
// hexadecimal without a leading zero and followed by a space.
struct OpensslTexts {
    std::string subject, issuer, serial, validFrom, validUntil, thumbprint;
};

std::string OpensslDate(const std::string& text) {
    std::tm time{};
    const char* end = ::strptime(text.c_str(), "%b %d %H:%M:%S %Y", &time);
    EXPECT_NE(end, nullptr) << text;
    char out[64] = {};
    std::strftime(out, sizeof out, "%d %B %Y %X", &time);
    return out;
}

OpensslTexts ReadWithOpenssl(const std::string& pemPath) {
    const auto printed = zor::test::RunTool(
        "openssl x509 -noout -subject -issuer -nameopt compat -serial -dates "
        "-fingerprint -sha1 -in " +
        zor::test::ShellQuote(pemPath));
    EXPECT_EQ(printed.status, 0) << printed.output;
    OpensslTexts texts;
    std::istringstream lines(printed.output);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        // "sha1 Fingerprint" (OpenSSL 3) or "SHA1 Fingerprint".
        for (char& c : key) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const std::string value = line.substr(eq + 1);
        if (key == "subject") {
            texts.subject = value;
        } else if (key == "issuer") {
            texts.issuer = value;
        } else if (key == "serial") {
            const auto first = value.find_first_not_of('0');
            texts.serial = first == std::string::npos ? "0" : value.substr(first);
        } else if (key == "notbefore") {
            texts.validFrom = OpensslDate(value);
        } else if (key == "notafter") {
            texts.validUntil = OpensslDate(value);
        } else if (key == "sha1 fingerprint") {
            for (std::size_t at = 0; at + 2 <= value.size(); at += 3) {
                std::string byte = value.substr(at, 2);
                for (char& c : byte) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                texts.thumbprint += (byte[0] == '0' ? byte.substr(1) : byte) + " ";
            }
        }
    }
    return texts;
}

// The facade object's texts against openssl's of the certificate at
// `pemPath`.
void ExpectTextsOf(const std::shared_ptr<ZVMECertificate>& certificate,
                   const std::string& pemPath) {
    ASSERT_NE(certificate, nullptr) << pemPath;
    const OpensslTexts expected = ReadWithOpenssl(pemPath);
    ASSERT_FALSE(expected.subject.empty());
    ASSERT_GE(expected.thumbprint.size(), 40u) << expected.thumbprint;
    EXPECT_EQ(certificate->subject(), expected.subject);
    EXPECT_EQ(certificate->issuer(), expected.issuer);
    EXPECT_EQ(certificate->serial(), expected.serial);
    EXPECT_EQ(certificate->validFrom(), expected.validFrom);
    EXPECT_EQ(certificate->validUntil(), expected.validUntil);
    EXPECT_EQ(certificate->thumbprint(), expected.thumbprint);
    EXPECT_EQ(certificate->X509(), zor::net::test::Slurp(pemPath));
}

// The Base64 lines of a PEM private key.
std::vector<std::string> KeyLines(const std::string& key) {
    std::vector<std::string> lines;
    std::istringstream in(key);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 16 && line.find("-----") == std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Over TLS to kamailio, all certificates made by openssl: a leaf sent with
// the intermediate that issued it (root, intermediate, leaf), and a leaf of
// the root's sent alone. The registration's server certificate, the
// registered event's and the chain they walk read as openssl reads the
// files, the walk ending after the certificates kamailio sent; the client
// certificate given with its key reads back too; no key reaches a log.
TEST_F(SIPRegistrationKamailioRealPeer, OverTlsTheRegistrarsChainReadsAsOpensslReadsIt) {
    if (!zor::sip::test::HaveKamailioTls()) {
        GTEST_SKIP() << "kamailio's tls module (kamailio-tls-modules) is not installed";
    }
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    const zor::net::test::TestPki pki;
    const std::string client = pki.Issue("alice", std::string("/CN=alice@") + kProxyAddress, "");
    const std::string clientPem = zor::net::test::Slurp(client);
    const std::string clientKey =
        zor::net::test::Slurp(client.substr(0, client.size() - 4) + ".key");
    SipTLSChannel::SetTrustedCAFile(pki.RootCert());
    struct Untrust {
        ~Untrust() { SipTLSChannel::SetTrustedCAFile(std::string()); }
    } untrust;
    struct Row {
        const char* name;
        bool byIntermediate;  // the leaf's issuer; kamailio sends it after the leaf
    };
    const Row rows[] = {{"registrar-by-intermediate", true}, {"registrar-by-root", false}};

    std::vector<std::string> messages;
    std::vector<std::string> keys = {clientKey};
    {
        zor::log::test::RootCapture capture("facade-certificate-tls");
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        const auto networking = endpoint->networking();
        ASSERT_NE(networking, nullptr);
        ASSERT_EQ(Describe(networking->setSecureSIPSettings(std::nullopt, 2, std::nullopt,
                                                            std::nullopt)),
                  "ok");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string leaf =
                pki.Issue(row.name, std::string("/C=UA/O=Velmora Test/CN=") + kProxyAddress,
                          std::string("subjectAltName=IP:") + kProxyAddress + "\n",
                          row.byIntermediate);
            const std::string leafKey = leaf.substr(0, leaf.size() - 4) + ".key";
            keys.push_back(zor::net::test::Slurp(leafKey));
            std::vector<std::string> sent = {leaf};
            if (row.byIntermediate) {
                sent.push_back(pki.IntermediateCert());
            }
            std::string chain;
            for (const std::string& path : sent) {
                chain += zor::net::test::Slurp(path);
            }
            kamailio.reset();
            ASSERT_NO_FATAL_FAILURE(StartKamailio(
                std::nullopt, endpoint::test::KamailioTls{
                                  0, dir.Write(std::string(row.name) + "-chain.pem", chain),
                                  leafKey}));
            const std::size_t from = events->Reports().size();
            const std::string registrar =
                std::string(kProxyAddress) + ":" + std::to_string(port + 1);
            const std::string reports =
                Register(registrar, kAlicePassword, from, "tls", clientKey, clientPem);
            ASSERT_NE(reports.find("3/0/200 "), std::string::npos) << reports << kamailio->Log();
            EXPECT_NE(kamailio->Log().find("seen REGISTER from alice cseq 2 credentials www"),
                      std::string::npos)
                << kamailio->Log();

            // The certificates kamailio sent, in order, then nothing.
            EXPECT_EQ(registration->registeredTransport(), "TLS");
            const auto server = registration->serverCertificate();
            ASSERT_NE(server, nullptr);
            EXPECT_EQ(server->subject(), std::string("/C=UA/O=Velmora Test/CN=") + kProxyAddress);
            EXPECT_EQ(server->issuer(), row.byIntermediate ? "/CN=Velmora Test Intermediate"
                                                           : "/CN=Velmora Test Root");
            std::shared_ptr<ZVMECertificate> step = server;
            for (const std::string& path : sent) {
                ASSERT_NO_FATAL_FAILURE(ExpectTextsOf(step, path));
                step = step->rootCertificate();
            }
            EXPECT_EQ(step, nullptr);
            // Each getter makes a new object over the same description.
            EXPECT_NE(registration->serverCertificate(), server);
            EXPECT_EQ(registration->serverCertificate()->thumbprint(), server->thumbprint());

            // The registered report carries the same certificate and chain.
            std::shared_ptr<ZVMECertificate> reported;
            const auto all = events->Reports();
            for (std::size_t i = from; i < all.size(); ++i) {
                if (all[i].state == 3) {
                    reported = all[i].certificate;
                }
            }
            ASSERT_NE(reported, nullptr) << reports;
            EXPECT_EQ(reported->thumbprint(), server->thumbprint());
            const auto reportedSigner = reported->rootCertificate();
            EXPECT_EQ(reportedSigner != nullptr, row.byIntermediate);
            if (reportedSigner) {
                EXPECT_EQ(reportedSigner->thumbprint(), server->rootCertificate()->thumbprint());
            }

            // Ours, from the stored certificate and key: issued by the
            // root, no chain behind it.
            const auto own = registration->clientCertificate();
            ASSERT_NO_FATAL_FAILURE(ExpectTextsOf(own, client));
            EXPECT_EQ(own->rootCertificate(), nullptr);

            // Not registered any more: no server certificate.
            const std::size_t before = events->Reports().size();
            EXPECT_EQ(Describe(registration->disable()), "ok");
            EXPECT_TRUE(
                queue->RunUntil([&] { return events->Reports().size() > before; }, kLimit));
            EXPECT_EQ(registration->state(), 0);
            EXPECT_EQ(registration->serverCertificate(), nullptr);
        }
        messages = capture.Messages();
    }
    ExpectOnMainQueue();

    // No private key, neither ours nor a registrar's, in any log line.
    ASSERT_FALSE(messages.empty());
    for (const std::string& key : keys) {
        const auto lines = KeyLines(key);
        ASSERT_FALSE(lines.empty());
        for (const std::string& message : messages) {
            EXPECT_EQ(message.find("PRIVATE KEY"), std::string::npos) << message;
            for (const std::string& line : lines) {
                EXPECT_EQ(message.find(line), std::string::npos) << message;
            }
        }
    }
}

// A new SIP port while registered: the setting reads back at once; the
// engine takes its binding away from the old port, registers again from the
// new one, and listens there.
TEST_F(SIPRegistrationKamailioRealPeer, ANewSipPortWhileRegisteredMovesTheRegistration) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    const std::string first = Register(Registrar(), kAlicePassword, 0);
    ASSERT_NE(first.find("3/0/200 "), std::string::npos) << first << kamailio->Log();
    const std::shared_ptr<ZVMENetworking> networking = endpoint->networking();
    ASSERT_NE(networking, nullptr);
    ASSERT_TRUE(Listening(ListeningUdp(), kSipDefault)) << ListeningUdp();
    // kamailio's REGISTER lines so far.
    const auto registers = [&] {
        std::vector<std::string> lines;
        std::istringstream log(kamailio->Log());
        for (std::string line; std::getline(log, line);) {
            if (line.find("register from alice port ") != std::string::npos) {
                lines.push_back(line.substr(line.find("register from alice port ")));
            }
        }
        return lines;
    };
    const std::size_t seen = registers().size();
    ASSERT_GT(seen, 0u);
    EXPECT_EQ(registers().back().rfind(
                  "register from alice port " + std::to_string(kSipDefault) + " ", 0),
              0u)
        << kamailio->Log();

    constexpr std::int64_t kNewPort = 5077;
    const std::size_t from = events->Reports().size();
    ASSERT_EQ(
        Describe(networking->setSIPSettings(std::nullopt, kNewPort, std::nullopt, std::nullopt)),
        "ok");
    EXPECT_EQ(networking->preferredSIPPort(), kNewPort);

    // Registered again, from the new port.
    const std::string newLine = "register from alice port " + std::to_string(kNewPort) + " ";
    const auto moved = [&] {
        const auto lines = registers();
        for (std::size_t i = seen; i < lines.size(); ++i) {
            if (lines[i].rfind(newLine, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(queue->RunUntil(
        [&] { return moved() && registration->state() == 3 && Bound(true); }, kLimit))
        << events->Described(from) << kamailio->Log();
    const auto lines = registers();
    std::string after;
    for (std::size_t i = seen; i < lines.size(); ++i) {
        after += lines[i] + "\n";
    }
    // The un-REGISTER (expiry 0) went from the old port before any REGISTER
    // from the new one.
    std::size_t unregister = lines.size();
    std::size_t again = lines.size();
    for (std::size_t i = seen; i < lines.size(); ++i) {
        const bool zero = lines[i].find(" expires 0 ") != std::string::npos ||
                          lines[i].find("expires=0") != std::string::npos;
        if (unregister == lines.size() && zero &&
            lines[i].rfind("register from alice port " + std::to_string(kSipDefault) + " ", 0) ==
                0) {
            unregister = i;
        }
        if (again == lines.size() && lines[i].rfind(newLine, 0) == 0) {
            again = i;
        }
    }
    EXPECT_LT(unregister, lines.size()) << after;
    EXPECT_LT(unregister, again) << after;
    // The binding kamailio holds names the new port.
    EXPECT_NE(Location().find(":" + std::to_string(kNewPort)), std::string::npos) << Location();
    const std::string listing = ListeningUdp();
    EXPECT_TRUE(Listening(listing, kNewPort)) << listing;
    EXPECT_FALSE(Listening(listing, kSipDefault)) << listing;
    EXPECT_NE(networking->contactURL().find(":" + std::to_string(kNewPort)), std::string::npos)
        << networking->contactURL();
    ExpectOnMainQueue();
}

// A quit right after the registration: over each transport, twenty times in
// a row, the engine terminated at once has taken its binding away when
// terminate returns (the un-REGISTER went out and was answered first).
struct SIPRegistrationTerminateRealPeer : SIPRegistrationKamailioRealPeer,
                                          ::testing::WithParamInterface<const char*> {
    // Whether kamailio holds no binding at all now (its table read once,
    // not waited for).
    ::testing::AssertionResult NoBindingNow() {
        const std::string table = zor::sip::test::KamailioControl(control, "ul.dump");
        if (table.find("Domains") == std::string::npos) {
            return ::testing::AssertionFailure() << "kamcmd did not answer: " << table;
        }
        // "AoR: <user>" heads each record ("AoRs:" the list of them).
        if (table.find("AoR:") != std::string::npos) {
            return ::testing::AssertionFailure() << "still bound: " << table;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_P(SIPRegistrationTerminateRealPeer, TheBindingIsGoneWhenTerminateReturns) {
    const std::string transport = GetParam();
    const bool tls = transport == "tls";
    if (tls && !zor::sip::test::HaveKamailioTls()) {
        GTEST_SKIP() << "kamailio's tls module (kamailio-tls-modules) is not installed";
    }
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true, .childSeconds = 300);
    const zor::net::test::TestPki pki;
    std::optional<endpoint::test::KamailioTls> served;
    if (tls) {
        const std::string leaf =
            pki.Issue("registrar", std::string("/CN=") + kProxyAddress,
                      std::string("subjectAltName=IP:") + kProxyAddress + "\n");
        served = endpoint::test::KamailioTls{0, leaf, leaf.substr(0, leaf.size() - 4) + ".key"};
        SipTLSChannel::SetTrustedCAFile(pki.RootCert());
    }
    struct Untrust {
        ~Untrust() { SipTLSChannel::SetTrustedCAFile(std::string()); }
    } untrust;
    ASSERT_NO_FATAL_FAILURE(StartKamailio(std::nullopt, served, 300));
    const std::string registrar =
        std::string(kProxyAddress) + ":" + std::to_string(tls ? port + 1 : port);

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        const std::size_t from = events->Reports().size();
        if (round == 0) {
            if (tls) {
                ASSERT_EQ(Describe(endpoint->networking()->setSecureSIPSettings(
                              std::nullopt, 2, std::nullopt, std::nullopt)),
                          "ok");
            }
            const std::string reports = Register(registrar, kAlicePassword, from, transport);
            ASSERT_NE(reports.find("3/0/200 "), std::string::npos) << reports << kamailio->Log();
        } else {
            // The stored account registers on its own.
            ASSERT_TRUE(queue->RunUntil([&] { return registration->state() == 3; }, kLimit))
                << events->Described(from) << kamailio->Log();
        }
        ASSERT_TRUE(Bound(true)) << Location();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(Describe(root->terminate()), "ok");
        const auto took = std::chrono::steady_clock::now() - started;
        const ::testing::AssertionResult gone = NoBindingNow();
        EXPECT_TRUE(gone) << kamailio->Log();
        EXPECT_LT(took, MediaEngine::kUnregistrationWait + 1s);
        ASSERT_TRUE(LetTheEngineGo());
        if (!gone) {
            // The next round starts unbound.
            zor::sip::test::KamailioControl(control, "ul.rm location alice");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, SIPRegistrationTerminateRealPeer,
                         ::testing::Values("udp", "tcp", "tls"),
                         [](const auto& info) { return std::string(info.param); });

// SIPp as the registrar: the first REGISTER gets `status`; after a 423
// (with Min-Expires 7200) it waits for the REGISTER asked again.
std::string RefusingRegistrar(int status) {
    const bool brief = status == 423;
    return zor::sip::test::SippScenario(
        "  <recv request=\"REGISTER\"/>\n"
        "  <send><![CDATA[\nSIP/2.0 " +
            std::to_string(status) +
            " Refused\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]SIPpTag01\n"
            "[last_Call-ID:]\n[last_CSeq:]\n" +
            (brief ? "Min-Expires: 7200\n" : "") + "Content-Length: 0\n\n]]></send>\n" +
            (brief ? "  <recv request=\"REGISTER\" timeout=\"20000\"/>\n" : ""),
        "registrar");
}

struct SIPRegistrationSippRealPeer : RegistrationPeerTest {
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
};

TEST_F(SIPRegistrationSippRealPeer, EachRefusalHasItsReason) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    struct Row {
        int status;
        int reason;
    };
    const Row rows[] = {{408, 1},  {400, 6}, {500, 7}, {503, 21},
                        {416, 16}, {423, 2}, {403, 4}, {404, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        zor::sip::test::SippOptions options;
        options.directory = dir.Path();
        options.name = "registrar" + std::to_string(row.status);
        options.scenario = RefusingRegistrar(row.status);
        options.seconds = 60;
        options.extra = {"-i", kSippAddress};
        zor::sip::test::SippPeer sipp(std::move(options));
        ASSERT_TRUE(sipp.Started());
        const std::size_t from = events->Reports().size();
        const std::string reports =
            Register(std::string(kSippAddress) + ":" + std::to_string(sipp.Port()), "pw", from);
        const std::string ended =
            "1/" + std::to_string(row.reason) + "/" + std::to_string(row.status) + " ";
        EXPECT_NE(reports.find(ended), std::string::npos) << reports;
        EXPECT_EQ(sipp.Wait(kLimit), 0) << sipp.Failure();
        if (row.status == 423) {
            // Asked again at once, for the registrar's least expiry.
            std::vector<std::string> registers;
            for (const auto& entry : zor::sip::test::ReadSippTrace(sipp.TracePath())) {
                if (entry.received && entry.startLine.rfind("REGISTER ", 0) == 0) {
                    registers.push_back(entry.text);
                }
            }
            ASSERT_EQ(registers.size(), 2u) << sipp.Failure();
            EXPECT_NE(registers[1].find("7200"), std::string::npos) << registers[1];
        } else {
            EXPECT_EQ(registration->state(), 1) << reports;
            EXPECT_EQ(registration->reasonCode(), row.reason) << reports;
            EXPECT_EQ(registration->SIPResponseCode(), row.status) << reports;
        }
        EXPECT_EQ(Describe(registration->disable()), "ok");
    }
    ExpectOnMainQueue();
}

}  // namespace
