/*
 * Tests the log appender that listens on a loopback port and sends log lines over TLS to one
 * client at a time, admitted by the SHA-256 fingerprint of its certificate. The tests build the
 * appender from JSON through AppenderFactory, connect with openssl processes, plain sockets or an
 * in-process TLS client, and then append lines. SyncLogger follows the appends before their effect
 * is checked, while connects and disconnects are awaited by polling HasClient. The certificates
 * are made once and shared by the fixture's tests.
 */
#include "zor/net/log/NetworkPolicy.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IsolatedNetwork.h"
#include "JsonText.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "TcpPeer.h"
#include "TestFiles.h"
#include "TlsPeers.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"
#include "zor/log/Event.h"

namespace zor::log {
namespace {

using namespace std::chrono_literals;
using net::test::OpenSslProcess;
using net::test::TestListener;
using net::test::TestPki;
using zor::test::ParseJson;

// Builds through the factory, so reading the configuration is tested along with the appender.
// Ownership moves only after the cast has succeeded: for a null or another type of appender the
// first unique_ptr still owns the object, and the caller gets nullptr.
std::unique_ptr<network_appender> MakeNetwork(const std::string& config) {
    std::unique_ptr<Appender> appender = AppenderFactory::create(ParseJson(config));
    auto* network = dynamic_cast<network_appender*>(appender.get());
    if (network == nullptr) {
        return nullptr;
    }
    appender.release();
    return std::unique_ptr<network_appender>(network);
}

// The extra text goes in unchanged before the closing brace, so it must bring its own leading
// comma. Port 20000, fingerprint AB:CD and extra ,"range":3 give
// {"type":"network","port":20000,"clientFingerprint":"AB:CD","range":3}.
std::string Config(unsigned port, const std::string& fingerprint, const std::string& extra = "") {
    return R"({"type":"network","port":)" + std::to_string(port) + R"(,"clientFingerprint":")" +
           fingerprint + "\"" + extra + "}";
}

// True once `condition` holds, polling for up to 20 s.
template <class Condition>
bool Eventually(Condition condition) {
    // 2000 rounds of 10 ms make the 20 s; the time the condition itself takes comes on top.
    for (int i = 0; i < 2000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    // One more look, for a change that came during the last sleep.
    return condition();
}

// Callers put the newline into the text themselves.
EventPtr Line(std::string text) {
    return std::make_shared<PreformattedEvent>(std::move(text));
}

// Whether `port` listens, and on nothing but 127.0.0.1 (from /proc/net/tcp
// and tcp6 of this network namespace).
bool ListensOnLoopbackOnly(std::uint16_t port) {
    bool loopback = false;
    bool other = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(zor::test::ReadWholeFile(table));
        std::string line;
        std::getline(lines, line);  // header
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            // A row starts like "0: 0100007F:4E20 00000000:0000 0A": slot, local address and port,
            // remote address and port, state. Ports are in hex, 4E20 being 20000.
            fields >> slot >> local >> remote >> state;
            const std::size_t colon = local.find(':');
            // The colon is checked first because the port is cut out behind it, and stoul would
            // throw on text that is no number.
            if (colon == std::string::npos || state != "0A" ||  // LISTEN
                std::stoul(local.substr(colon + 1), nullptr, 16) != port) {
                continue;
            }
            (local.substr(0, colon) == "0100007F" ? loopback : other) = true;
        }
    }
    return loopback && !other;
}

struct Leaf {
    std::string certificateFile;
    std::string keyFile;
};

// A TLS 1.2 client with a certificate that completes its handshake and then
// reads nothing more; its small receive buffer fills at once.
class SilentTlsClient {
public:
    // The handshake runs to its end in here, so Connected() no longer changes once the object
    // exists.
    SilentTlsClient(std::uint16_t port, const Leaf& leaf)
        : m_context(SSL_CTX_new(TLS_client_method())) {
        // Equal minimum and maximum pin the version. In TLS 1.2 the client finishes only after the
        // server's last handshake message, which follows the server's check of the client
        // certificate. In TLS 1.3 the client could finish before that check.
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_file(m_context, leaf.certificateFile.c_str(),
                                         SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_context, leaf.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("cannot load the client certificate");
        }
        m_socket = net::test::ConnectTo(port);
        net::test::SetReceiveBuffer(m_socket.get(), 4096);
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_socket.get());
        m_connected = SSL_connect(m_ssl) == 1;
    }
    ~SilentTlsClient() {
        // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open. It stays with
        // m_socket, which is destroyed after this body.
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
    }
    bool Connected() const { return m_connected; }

private:
    SSL_CTX* m_context;
    SSL* m_ssl = nullptr;
    net::test::Fd m_socket;
    bool m_connected = false;
};

// Holds the key material: the client certificate the appender is configured with, its fingerprint,
// and a certificate from elsewhere that must be refused. The tests only read these, so their order
// does not matter.
class NetworkAppenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pki = new TestPki();
        const std::string client = s_pki->Issue("logclient", "/CN=log client", "");
        // Replaces the last four characters, so the path must end in a dot and three letters:
        // a.pem becomes a.key.
        s_client = new Leaf{client, client.substr(0, client.size() - 4) + ".key"};
        s_stranger = new Leaf{s_pki->UntrustedCert(), s_pki->UntrustedKey()};
        const zor::test::ToolResult fingerprint = zor::test::RunTool(
            "openssl x509 -noout -fingerprint -sha256 -in " + zor::test::ShellQuote(client));
        const std::string prefix = "sha256 Fingerprint=";
        // rfind from position 0 can match only at the very start, so this is a test for the
        // prefix, on which the cut below relies.
        ASSERT_EQ(fingerprint.output.rfind(prefix, 0), 0u) << fingerprint.output;
        // Keeps what lies between the prefix and the line end. For "sha256 Fingerprint=AB:CD" the
        // prefix has 19 characters and the newline is at 24, which leaves the 5 characters AB:CD.
        s_fingerprint = new std::string(fingerprint.output.substr(
            prefix.size(), fingerprint.output.find('\n') - prefix.size()));
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also works when the setup stopped at its
        // assertion.
        delete s_fingerprint;
        delete s_stranger;
        delete s_client;
        delete s_pki;
    }

    // `openssl s_client`; `quiet` leaves out the session details (the
    // server's certificate among them).
    static std::unique_ptr<OpenSslProcess> Client(std::uint16_t port, const Leaf* leaf,
                                                  bool quiet = true) {
        std::vector<std::string> args = {"s_client", "-tls1_2", "-connect",
                                         "127.0.0.1:" + std::to_string(port)};
        if (quiet) {
            args.push_back("-quiet");
        }
        // Without a leaf the client presents no certificate at all, which is one of the refused
        // cases.
        if (leaf != nullptr) {
            args.insert(args.end(), {"-cert", leaf->certificateFile, "-key", leaf->keyFile});
        }
        return std::make_unique<OpenSslProcess>(args, 60);
    }

    static TestPki* s_pki;
    static Leaf* s_client;
    static Leaf* s_stranger;
    static std::string* s_fingerprint;
};

TestPki* NetworkAppenderTest::s_pki = nullptr;
Leaf* NetworkAppenderTest::s_client = nullptr;
Leaf* NetworkAppenderTest::s_stranger = nullptr;
std::string* NetworkAppenderTest::s_fingerprint = nullptr;

TEST(NetworkPolicyTest, FingerprintTextIsRfc4572Sha256) {
    std::array<unsigned char, 32> digest{};
    std::string upper;
    for (int i = 0; i < 32; ++i) {
        char pair[4];
        // Byte i has the value i * 7 + 3, from 3 to 220, so it fits two hex digits and no two
        // bytes are equal. The text begins 03:0A:11, and the buffer holds a colon, two digits and
        // the terminator.
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", i * 7 + 3);
        upper += pair;
    }
    ASSERT_TRUE(NetworkPolicy::ParseFingerprint(upper, digest));
    EXPECT_EQ(digest[0], 3);
    EXPECT_EQ(digest[31], 31 * 7 + 3);

    struct Case {
        std::string text;
        bool valid;
    };
    std::string lower = upper;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The texts with the G and with the hyphen keep the valid length of 95 characters, so a parser
    // that looked only at the length would accept them. The replace turns the start into 03-0A:11.
    const Case cases[] = {
        {upper, true},
        {lower, true},
        {"sha-256 " + upper, true},
        {"SHA-256 " + upper, true},
        {"sha-1 " + upper, false},
        {upper.substr(3), false},  // 31 bytes
        {upper + ":00", false},    // 33 bytes
        {upper.substr(0, upper.size() - 1) + "G", false},
        {std::string(upper).replace(2, 1, "-"), false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkPolicy::ParseFingerprint(c.text, digest), c.valid) << c.text;
    }
}

TEST_F(NetworkAppenderTest, PortAndClientFingerprintAreRequired) {
    VELMORA_NET_ISOLATED();
    const std::string& fp = *s_fingerprint;
    // No port, port 0, no fingerprint and a fingerprint of two bytes: each makes the creation fail
    // as a whole, with no half-configured appender.
    EXPECT_FALSE(MakeNetwork(R"({"type":"network","clientFingerprint":")" + fp + "\"}"));
    EXPECT_FALSE(MakeNetwork(Config(0, fp)));
    EXPECT_FALSE(MakeNetwork(R"({"type":"network","port":20000})"));
    EXPECT_FALSE(MakeNetwork(Config(20000, "AB:CD")));

    // The keys are deliberately in odd case, since they must be matched without regard to it.
    auto appender = MakeNetwork(
        R"({"TYPE":"network","Port":20000,"range":3,"clientfingerprint":")" + fp + "\"}");
    ASSERT_TRUE(appender);
    EXPECT_STREQ(appender->getType(), "network");
    const base::json::Object config = appender->getConfiguration();
    EXPECT_EQ(config.get("port").asUnsigned().get(), 20000u);
    EXPECT_EQ(config.get("clientFingerprint").asString().get(), fp);
    // The range is accepted as input but is not part of the reported configuration.
    EXPECT_FALSE(config.get("range").isDefined());
}

TEST_F(NetworkAppenderTest, ListenerTakesTheFirstFreePortOfTheRangeOnLoopbackOnly) {
    VELMORA_NET_ISOLATED();
    std::vector<std::unique_ptr<TestListener>> taken;
    // All eleven ports are occupied first, so that each case below opens exactly one.
    for (std::uint16_t port = 20000; port <= 20010; ++port) {
        taken.push_back(std::make_unique<TestListener>(SOMAXCONN, port));
    }
    struct Case {
        const char* extra;
        std::uint16_t freePort;  // 0: none freed
        std::uint16_t expected;
    };
    // Range 3 from port 20000 covers 20000 to 20002: a free 20001 is found, a free 20003 is not.
    const Case cases[] = {
        {R"(,"range":3)", 20001, 20001},
        {R"(,"range":3)", 20003, 0},
        {"", 20001, 0},                    // no range: one port
        {R"(,"range":0)", 20001, 0},       // 0 reads as 1
        {R"(,"range":50)", 20009, 20009},  // clamped to 10 ports ...
        {R"(,"range":50)", 20010, 0},      // ... so 20010 is out of reach
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        SCOPED_TRACE(c.freePort);
        // The index is the distance from the first port, so 20009 is element 9. Resetting it
        // closes that listener.
        taken.at(c.freePort - 20000).reset();
        auto appender = MakeNetwork(Config(20000, *s_fingerprint, c.extra));
        // Finding no free port does not fail the creation: the appender exists and reports port 0.
        ASSERT_TRUE(appender);
        // The dispatcher is named after the configured port, the listener after the port really
        // taken: NetLog20000 beside "NetLog20001 listener" in the first case.
        EXPECT_EQ(appender->GetDispatcherName(), "NetLog20000");
        EXPECT_EQ(appender->GetListeningPort(), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(appender->GetListenerName(),
                      "NetLog" + std::to_string(c.expected) + " listener");
            EXPECT_TRUE(ListensOnLoopbackOnly(c.expected));
        }
        // The appender has to go first, or the test listener could not take the port back for the
        // next case.
        appender.reset();
        taken.at(c.freePort - 20000) = std::make_unique<TestListener>(SOMAXCONN, c.freePort);
    }
}

TEST_F(NetworkAppenderTest, OnlyTheConfiguredClientCertificateGetsTheLines) {
    auto appender = MakeNetwork(Config(0, *s_fingerprint));
    ASSERT_FALSE(appender) << "port 0";
    // A port of the system's choice that is free now.
    std::uint16_t port = 0;
    {
        // The end of this scope closes the probe and so frees the port that the appender binds
        // next.
        TestListener probe;
        port = probe.port();
    }
    appender = MakeNetwork(Config(port, *s_fingerprint));
    ASSERT_TRUE(appender);
    ASSERT_EQ(appender->GetListeningPort(), port);

    // A line without a client is dropped, not kept for whoever connects later; the output of the
    // accepted client is checked for it below.
    appender->Append(Line("before any client\n"));
    appender->SyncLogger();

    struct Refused {
        const char* name;
        const Leaf* leaf;
    };
    const Refused refused[] = {{"no client certificate", nullptr},
                               {"another certificate", s_stranger}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        auto stranger = Client(port, r.leaf);
        EXPECT_NE(stranger->Wait(20s), 0);
        appender->Append(Line("not for strangers\n"));
        appender->SyncLogger();
        EXPECT_EQ(stranger->Output().find("strangers"), std::string::npos) << stranger->Output();
        // The slot must be free before the next attempt. Otherwise that client would be turned
        // away for coming second, not for its certificate.
        EXPECT_TRUE(Eventually([&] { return !appender->HasClient(); }));
    }

    auto client = Client(port, s_client);
    ASSERT_TRUE(Eventually([&] { return appender->HasClient(); }));
    // HasClient is true from the accepted connection on, even before the handshake, as the silent
    // connection test shows. These lines must arrive even if the handshake is still under way.
    appender->Append(Line("first line\n"));
    appender->Append(Line("second line\n"));
    appender->SyncLogger();
    ASSERT_TRUE(client->WaitFor("second line\n")) << client->Output();
    // Searching for both lines as one text proves their order and that nothing came between them.
    EXPECT_NE(client->Output().find("first line\nsecond line\n"), std::string::npos);
    EXPECT_EQ(client->Output().find("before any client"), std::string::npos);
    EXPECT_EQ(client->Output().find("strangers"), std::string::npos);

    // What the client sends is ignored.
    client->Send("hello server\n");
    appender->Append(Line("third line\n"));
    appender->SyncLogger();
    EXPECT_TRUE(client->WaitFor("third line\n")) << client->Output();
}

TEST_F(NetworkAppenderTest, ASecondClientIsClosedAtOnceAndServedAfterTheFirstLeaves) {
    std::uint16_t port = 0;
    {
        TestListener probe;
        port = probe.port();
    }
    auto appender = MakeNetwork(Config(port, *s_fingerprint));
    ASSERT_TRUE(appender);
    // Not quiet, because the server certificate is read from this output further down.
    auto first = Client(port, s_client, false);
    ASSERT_TRUE(Eventually([&] { return appender->HasClient(); }));

    // A plain TCP connection is enough, as the appender turns it away before any TLS byte.
    net::test::Fd second = net::test::ConnectTo(port);
    EXPECT_EQ(net::test::ReadToEnd(second.get(), 10s), "") << "closed without a byte";

    appender->Append(Line("to the first\n"));
    appender->SyncLogger();
    ASSERT_TRUE(first->WaitFor("to the first\n")) << first->Output();
    // Copied now, because the process object is gone when the certificates are compared.
    const std::string firstOutput = first->Output();

    // The first leaves (its process ends); the next one is served.
    first.reset();
    // Without this wait the third client could meet a taken slot and be closed like the second.
    ASSERT_TRUE(Eventually([&] { return !appender->HasClient(); }));
    auto third = Client(port, s_client, false);
    ASSERT_TRUE(Eventually([&] { return appender->HasClient(); }));
    appender->Append(Line("to the third\n"));
    appender->SyncLogger();
    ASSERT_TRUE(third->WaitFor("to the third\n")) << third->Output();

    // One server certificate for the appender's life, not one per client.
    const auto serverCertificate = [](const std::string& output) {
        const std::size_t begin = output.find("-----BEGIN CERTIFICATE-----");
        const std::size_t end = output.find("-----END CERTIFICATE-----");
        return begin == std::string::npos || end == std::string::npos
                   ? std::string()
                   : output.substr(begin, end - begin);
    };
    // Without this check, two outputs that both lack a certificate would compare as equal.
    ASSERT_NE(serverCertificate(firstOutput), "");
    EXPECT_EQ(serverCertificate(third->Output()), serverCertificate(firstOutput));
}

TEST_F(NetworkAppenderTest, AClientThatStopsReadingIsDisconnectedAtTheCap) {
    std::uint16_t port = 0;
    {
        TestListener probe;
        port = probe.port();
    }
    net::test::LogCapture notices("net_log", Priority::Notice);
    auto appender = MakeNetwork(Config(port, *s_fingerprint));
    ASSERT_TRUE(appender);
    // A client that completes its handshake and then never reads.
    SilentTlsClient client(port, *s_client);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(appender->HasClient());

    const std::string line = std::string(16 * 1024 - 1, 'x') + "\n";
    // Kernel buffers take a few MiB before lines wait in the appender.
    int appended = 0;
    // The bound of 2000 lines of 16 KiB is 31.25 MiB, so the loop also ends if the client is never
    // cut off.
    for (; appended < 2000 && appender->HasClient(); ++appended) {
        appender->Append(Line(line));
        // Lets the appender catch up after every 100 lines, so that HasClient reflects what was
        // appended so far.
        if (appended % 100 == 99) {
            appender->SyncLogger();
        }
    }
    appender->SyncLogger();
    EXPECT_TRUE(Eventually([&] { return !appender->HasClient(); }))
        << appended << " lines of 16 KiB";
    // 256 lines of 16 KiB are 4 MiB; a client must not be dropped for less.
    EXPECT_GT(appended, 256) << "disconnected before 4 MiB were appended";
    // Exactly one notice for one disconnect. The assertion also guards the index below.
    ASSERT_EQ(notices.Messages(Priority::Notice).size(), 1u);
    EXPECT_NE(notices.Messages(Priority::Notice)[0].find("too slow"), std::string::npos);

    // The slot is free again.
    auto next = Client(port, s_client);
    EXPECT_TRUE(Eventually([&] { return appender->HasClient(); }));
}

// A connection that never starts its handshake does not hold the slot.
TEST_F(NetworkAppenderTest, ASilentConnectionIsDroppedAfterTheHandshakeTimeout) {
    base::test::SimulatedClock clock;  // before the appender's dispatcher
    std::uint16_t port = 0;
    {
        TestListener probe;
        port = probe.port();
    }
    auto appender = MakeNetwork(Config(port, *s_fingerprint));
    ASSERT_TRUE(appender);
    net::test::Fd silent = net::test::ConnectTo(port);
    ASSERT_TRUE(Eventually([&] { return appender->HasClient(); }));

    // Stops 1 ms short of the limit, so the two steps together show the exact moment of the drop.
    clock.Advance(NetworkPolicy::kHandshakeTimeout - 1ms);
    appender->SyncLogger();
    // This is real time, not simulated: it gives a close that came too early the chance to show.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(appender->HasClient());
    clock.Advance(1ms);
    EXPECT_TRUE(Eventually([&] { return !appender->HasClient(); }));
    // The dropped peer sees the end of the stream without having received a byte.
    EXPECT_EQ(net::test::ReadToEnd(silent.get(), 10s), "");

    auto client = Client(port, s_client);
    ASSERT_TRUE(Eventually([&] { return appender->HasClient(); }));
    appender->Append(Line("served\n"));
    appender->SyncLogger();
    EXPECT_TRUE(client->WaitFor("served\n")) << client->Output();
}

}  // namespace
}  // namespace zor::log
