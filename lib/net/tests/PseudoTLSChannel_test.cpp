/*
 * Runs the client side of a TLS 1.0 handshake through PseudoTLSChannel, which has no socket of its
 * own, and compares the key it derives with what a real OpenSSL server exports. The tests act as
 * the transport: they take the bytes of GetRequest, send them over TCP, hand the answer to
 * SetResponse and then call UpdateNextState, until the state leaves TCS_HANDSHAKING. Other tests
 * look at the first flight and the inner channel's buffers directly, or check that bad servers and
 * bad credentials are refused. The certificates are shared by the whole suite, while each test has
 * its own dispatcher.
 */
#include "zor/net/PseudoTLSChannel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RsaPki.h"
#include "TcpPeer.h"
#include "TlsPeers.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::net {
namespace {

using test::Fd;
using test::OpenSslProcess;
using test::RsaPki;
using test::TrustOnly;

// The length is passed on explicitly because TLS records contain zero bytes, at which a plain C
// string would end.
std::string RequestOf(PseudoTLSChannel& channel) {
    std::size_t length = 0;
    const char* bytes = channel.GetRequest(length);
    return std::string(bytes, length);
}

// What the socket holds now, waiting up to 10 s for the first byte; empty at
// the end of the stream or on time-out.
std::string ReadSome(int fd) {
    if (!test::WaitReadable(fd, std::chrono::seconds(10))) {
        return {};
    }
    // One read may return less than a whole flight; Relay picks up the rest in its next round.
    char buffer[16384];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// `openssl s_server` speaking TLS 1.0 with a certificate of the test CA and
// requiring a client certificate of that CA, as a TLS-DSK server does; it
// prints the keying material exported with the TLS-DSK label once the
// handshake is done.
class TlsDskServer {
public:
    TlsDskServer(const RsaPki& pki, const RsaPki::Leaf& certificate,
                 std::vector<std::string> protocol = {"-tls1"})
        : m_process(Arguments(pki, certificate, std::move(protocol)), 60),
          m_port(m_process.AcceptPort()) {}

    std::uint16_t Port() const { return m_port; }
    OpenSslProcess& Process() { return m_process; }

    // The 128 bytes of keying material the server exported, as hex text.
    std::string KeyingMaterialHex() {
        const std::string label = "Keying material: ";
        for (int i = 0; i < 1000; ++i) {
            const std::string output = m_process.Output();
            const std::size_t at = output.find(label);
            // The newline is required as well as the label, so a line that is only half written is
            // not returned. A missing label carries npos through to the check below.
            const std::size_t end = at == std::string::npos ? at : output.find('\n', at);
            if (end != std::string::npos) {
                return output.substr(at + label.size(), end - at - label.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    static std::vector<std::string> Arguments(const RsaPki& pki, const RsaPki::Leaf& certificate,
                                              std::vector<std::string> protocol) {
        // Port 0 lets the system choose, and AcceptPort then supplies the number. Security level 0
        // is needed because current OpenSSL releases refuse TLS 1.0 at their default level. A
        // single connection is accepted, so each handshake needs a new server. The 128 exported
        // bytes are printed as 256 hex digits.
        std::vector<std::string> args = {"s_server"};
        args.insert(args.end(), protocol.begin(), protocol.end());
        args.insert(args.end(),
                    {"-cipher", "DEFAULT:@SECLEVEL=0", "-cert", certificate.certificateFile, "-key",
                     certificate.keyFile, "-accept", "0", "-naccept", "1", "-keymatexport",
                     "client EAP encryption", "-keymatexportlen", "128", "-Verify", "1", "-CAfile",
                     pki.CaFile()});
        return args;
    }

    // The process must be declared before the port: members are initialised in this order, and the
    // port is read from the running process.
    OpenSslProcess m_process;
    std::uint16_t m_port = 0;
};

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    // The unsigned type keeps bytes from 0x80 up from turning into negative indexes; 0xAF gives
    // "AF". Capital digits match the server's output, with which the text is compared.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// One set of certificates for every test of the suite (key generation is
// slow under the sanitizers).
class PseudoTLSChannelTest : public ::testing::Test {
protected:
    // The CA comes first because both leaf certificates are issued by it. The server's certificate
    // carries registrar.test, the default host of MakeChannel, so a channel made without arguments
    // expects the right name.
    static void SetUpTestSuite() {
        s_pki = new RsaPki();
        s_server = new RsaPki::Leaf(s_pki->Issue("registrar", "Registrar", "registrar.test"));
        s_client = new RsaPki::Leaf(s_pki->Issue("client", "sip:alice@example.test"));
    }
    static void TearDownTestSuite() {
        delete s_client;
        delete s_server;
        delete s_pki;
    }

    std::unique_ptr<PseudoTLSChannel> MakeChannel(const std::string& host = "registrar.test") {
        return std::make_unique<PseudoTLSChannel>(m_dispatcher.get(), s_client->certificatePem,
                                                  s_client->keyPem, host);
    }

    // Relays flights between the channel and a server on `port` until the
    // channel has left the handshake (or nothing more comes). The first
    // answer of the server is handed in `firstPieces` steps.
    void Relay(PseudoTLSChannel& channel, std::uint16_t port, std::size_t firstPieces = 1) {
        Fd socket = test::ConnectTo(port);
        std::string sent;
        bool first = true;
        // The round limit keeps a handshake that makes no progress from looping for ever. The
        // caller has to check the state, as this method returns in the same way on success,
        // failure and silence.
        for (int round = 0; round < 50 && channel.GetState() == PseudoTLSChannel::TCS_HANDSHAKING;
             ++round) {
            const std::string request = RequestOf(channel);
            // The channel keeps its last request after it was read, so unchanged bytes mean that
            // there is nothing new to send. Sending them again would give the server a repeated
            // flight in the middle of its handshake.
            if (request != sent) {
                test::SendAll(socket.get(), request);
                sent = request;
            }
            const std::string answer = ReadSome(socket.get());
            if (answer.empty()) {
                return;
            }
            std::size_t pieces = first ? firstPieces : 1;
            first = false;
            // Rounding up keeps the number of steps within the number of pieces: 1000 bytes in 3
            // pieces give a step of 334 and parts of 334, 334 and 332.
            const std::size_t step = (answer.size() + pieces - 1) / pieces;
            for (std::size_t at = 0; at < answer.size(); at += step) {
                // SetResponse replaces whatever was not yet taken, so each part must be consumed
                // by UpdateNextState before the next one is set.
                channel.SetResponse(answer.data() + at, std::min(step, answer.size() - at));
                channel.UpdateNextState();
                if (at + step < answer.size()) {
                    // Part of a flight: the step waits and writes nothing.
                    EXPECT_EQ(channel.GetState(), PseudoTLSChannel::TCS_HANDSHAKING);
                    EXPECT_EQ(RequestOf(channel), sent);
                }
            }
        }
    }

    static RsaPki* s_pki;
    static RsaPki::Leaf* s_server;
    static RsaPki::Leaf* s_client;

    // Channels get this as a raw pointer. As a member of the fixture it outlives the channels that
    // are local to a test body.
    std::unique_ptr<IOChannelDispatcher> m_dispatcher = IOChannelDispatcher::CreateSameThread();
};

RsaPki* PseudoTLSChannelTest::s_pki = nullptr;
RsaPki::Leaf* PseudoTLSChannelTest::s_server = nullptr;
RsaPki::Leaf* PseudoTLSChannelTest::s_client = nullptr;

// The client hello offers TLS 1.0 with RSA or ECDHE-RSA key exchange and AES
// only (and the renegotiation SCSV).
TEST_F(PseudoTLSChannelTest, FirstFlightIsATls10HelloWithAesSuitesOnly) {
    TrustOnly trust(*s_pki);
    auto channel = MakeChannel();
    const std::string hello = RequestOf(*channel);
    ASSERT_GT(hello.size(), 50u);
    EXPECT_EQ(RequestOf(*channel), hello) << "taking the request does not clear it";
    EXPECT_EQ(channel->GetState(), PseudoTLSChannel::TCS_HANDSHAKING);

    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(hello.at(i)); };
    EXPECT_EQ(byte(0), 0x16);  // handshake record
    EXPECT_EQ(byte(5), 0x01);  // client hello
    EXPECT_EQ(byte(9), 0x03);
    EXPECT_EQ(byte(10), 0x01);  // client_version TLS 1.0
    // The hello's version starts at 9, after 5 bytes of record header and 4 of handshake header.
    // Two bytes of version and 32 of random put the session id's length at 43; with an empty
    // session id the suite list's length is then at 44.
    std::size_t at = 9 + 2 + 32;
    at += 1 + byte(at);  // session id
    // The length is in bytes, high byte first, and each suite takes two, so a value of 10 means
    // five suites.
    const std::size_t suitesLength = byte(at) << 8 | byte(at + 1);
    std::set<unsigned> suites;
    for (std::size_t i = 0; i < suitesLength; i += 2) {
        suites.insert(byte(at + 2 + i) << 8 | byte(at + 3 + i));
    }
    // In this order: ECDHE-RSA with AES-256 and AES-128, RSA with AES-256 and AES-128, and the
    // renegotiation SCSV. Comparing whole sets also catches a suite that the TLS library might
    // add.
    const std::set<unsigned> expected = {0xC014, 0xC013, 0x0035, 0x002F, 0x00FF};
    EXPECT_EQ(suites, expected);
}

TEST_F(PseudoTLSChannelTest, InnerChannelKeepsTheLastBlockAndHandsTheResponseOverOnce) {
    TrustOnly trust(*s_pki);
    auto channel = MakeChannel();
    PseudoTLSChannel::PseudoTCPChannel& inner = channel->GetPseudoChannel();
    // The second write replaces the first and is not appended, so only the newest block remains as
    // the request.
    inner.Write(ZBuffer(std::string("first flight")));
    inner.Write(ZBuffer(std::string("second")));
    EXPECT_EQ(RequestOf(*channel), "second");

    channel->SetResponse("stale", 5);
    channel->SetResponse("answer", 6);
    // A size of 6 and not 11 shows that the later response took the place of the unread one.
    EXPECT_EQ(inner.GetReadyToReadSize(), 6u);
    const ZBuffer taken = inner.read_data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken.data()), taken.size()), "answer");
    EXPECT_EQ(inner.GetReadyToReadSize(), 0u);
    EXPECT_TRUE(inner.read_data().empty());
}

TEST_F(PseudoTLSChannelTest, ClientKeyIsBytes64To95OfTheExportedKeyingMaterial) {
    TrustOnly trust(*s_pki);
    TlsDskServer server(*s_pki, *s_server);
    auto channel = MakeChannel();
    // A response replaced before the step is never read.
    channel->SetResponse("garbage", 7);
    Relay(*channel, server.Port());
    ASSERT_EQ(channel->GetState(), PseudoTLSChannel::TCS_CONNECTED) << server.Process().Output();

    const std::string material = server.KeyingMaterialHex();
    ASSERT_EQ(material.size(), 256u) << server.Process().Output();
    const std::string key = channel->GetClientKeyFromPRF();
    ASSERT_EQ(key.size(), 32u);
    // Two hex digits stand for one byte, so byte 64 starts at digit 128 and the 32 bytes of the
    // key cover 64 digits.
    EXPECT_EQ(Hex(key), material.substr(128, 64));
    EXPECT_EQ(channel->GetClientKeyFromPRF(), key);
    // Equal addresses show that the channel hands out a reference to one stored string and not a
    // new one for each call.
    EXPECT_EQ(&channel->GetClientKeyFromPRF(), &channel->GetClientKeyFromPRF());
}

TEST_F(PseudoTLSChannelTest, AFlightHandedInPiecesCompletesTheHandshake) {
    TrustOnly trust(*s_pki);
    TlsDskServer server(*s_pki, *s_server);
    auto channel = MakeChannel();
    // Three pieces make the checks inside Relay run: after each part but the last, the channel
    // must still be handshaking and its request unchanged.
    Relay(*channel, server.Port(), 3);
    ASSERT_EQ(channel->GetState(), PseudoTLSChannel::TCS_CONNECTED) << server.Process().Output();
    EXPECT_EQ(Hex(channel->GetClientKeyFromPRF()), server.KeyingMaterialHex().substr(128, 64));
}

TEST_F(PseudoTLSChannelTest, RefusedServersLeaveTheChannelDisconnectedWithoutKey) {
    struct Case {
        const char* name;
        const char* host;
        bool trustTestCa;
        std::vector<std::string> protocol;
    };
    // Each row breaks one condition and keeps the others good, so a refusal can be traced to that
    // condition. An empty host must be refused as well and must not switch the name check off.
    const Case cases[] = {
        {"another host's certificate", "other.test", true, {"-tls1"}},
        {"no host given", "", true, {"-tls1"}},
        {"chain from an unknown CA", "registrar.test", false, {"-tls1"}},
        {"server without TLS 1.0", "registrar.test", true, {"-tls1_2"}},
    };
    RsaPki otherCa;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the unknown CA row, trust is limited to a different CA, so the server's otherwise
        // good chain leads to no trusted root.
        TrustOnly trust(c.trustTestCa ? s_pki->CaFile() : otherCa.CaFile(),
                        s_pki->EmptyDirectory());
        TlsDskServer server(*s_pki, *s_server, c.protocol);
        auto channel = MakeChannel(c.host);
        Relay(*channel, server.Port());
        EXPECT_EQ(channel->GetState(), PseudoTLSChannel::TCS_DISCONNECTED);
        EXPECT_TRUE(channel->GetClientKeyFromPRF().empty());
        // A failed channel stays failed: further steps change nothing.
        const std::string request = RequestOf(*channel);
        // These bytes are the start of a TLS 1.0 handshake record, plausible input that a live
        // channel would have to take in.
        channel->SetResponse("\x16\x03\x01", 3);
        channel->UpdateNextState();
        EXPECT_EQ(channel->GetState(), PseudoTLSChannel::TCS_DISCONNECTED);
        EXPECT_EQ(RequestOf(*channel), request);
    }
}

TEST_F(PseudoTLSChannelTest, UnusableCredentialsFailConstruction) {
    const RsaPki::Leaf other = s_pki->Issue("other", "other");
    struct Case {
        const char* name;
        std::string certificate;
        std::string key;
    };
    // The first row pairs two parts that are each valid but do not belong together, so checking
    // that both can be parsed is not enough.
    const Case cases[] = {
        {"key of another certificate", s_client->certificatePem, other.keyPem},
        {"no certificate", "", s_client->keyPem},
        {"not PEM", "certificate", "key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PseudoTLSChannel channel(m_dispatcher.get(), c.certificate, c.key, "registrar.test");
            ADD_FAILURE() << "constructed";
        } catch (const TLSE_SSLCreationFailure& e) {
            // Catching just this type is part of the test: another exception would escape the loop
            // and be reported by GoogleTest as a failure.
            EXPECT_STREQ(e.GetDescription(), "creation of SSL structure failed");
        }
    }
}

}  // namespace
}  // namespace zor::net
