// TLS channels against openssl s_server and s_client with a test CA.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "FakeChannelOwner.h"
#include "SimulatedClock.h"
#include "TcpPeer.h"
#include "TlsPeers.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipTCPChannel.h"
#include "zor/sip/SipTLSChannel.h"

using namespace std::chrono_literals;
using zor::net::inet_address;
using zor::net::test::Loopback;
using zor::net::test::OpenSslProcess;
using zor::net::test::TestPki;
using zor::sip::Hop;
using zor::sip::test::FakeChannelOwner;

namespace {

// Runs outgoing and incoming channels against real openssl processes or bare sockets on the
// loopback address. A test usually starts a peer, dials it, waits for the owner to record an
// outcome, then inspects the owner's lists inside Sync. Those lists outlive a loop iteration, so
// tests with several cases empty them before the next one.
class SipTlsChannelTest : public ::testing::Test {
protected:
    // The test CA is made once for the suite and shared by its tests through s_pki.
    static void SetUpTestSuite() { s_pki = new TestPki(); }
    static void TearDownTestSuite() {
        delete s_pki;
        s_pki = nullptr;
    }
    // The trusted CA file is a static setting of the channel class, not of one channel. Setting it
    // before each test and resetting it afterwards lets a test change it without affecting the
    // next.
    void SetUp() override { SipTLSChannel::SetTrustedCAFile(s_pki->RootCert()); }
    void TearDown() override { SipTLSChannel::SetTrustedCAFile(std::string()); }

    // s_server for one connection with `cert`, answering nothing.
    static std::unique_ptr<OpenSslProcess> Server(const std::string& cert, const std::string& key) {
        // Accept port 0 lets the system pick a free port, so callers read AcceptPort before they
        // dial. The server takes a single connection, which is why the loops below start a new one
        // for each case.
        return std::make_unique<OpenSslProcess>(
            std::vector<std::string>{"s_server", "-cert", cert, "-key", key, "-accept", "0",
                                     "-naccept", "1", "-tls1_2"},
            60);
    }

    // An outgoing channel to 127.0.0.1:port checking `name`.
    SipTLSChannel* Dial(std::uint16_t port, const std::string& name) {
        // Creates the channel and hands it to the owner in one Sync. Callers get a plain pointer
        // that they must not delete, and may use only while the channel is still in the owner's
        // list.
        return m_owner.Sync([&] {
            Hop hop(SipTransportType::TLS, Loopback(port), Loopback(0));
            auto* channel = new SipTLSChannel(hop, m_owner.GetCertificateAcceptor(),
                                              SipTLSChannel::ProtocolForMode(2), name);
            m_owner.addTLSChannel(channel);
            return channel;
        });
    }

    static TestPki* s_pki;
    // Must stay declared before m_owner, whose initializer dereferences it. Members are destroyed
    // in reverse order, so the owner goes first and the dispatcher is still there while it does.
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("sip-tls", zor::base::Thread::Normal);
    FakeChannelOwner m_owner{*m_dispatcher};
};

TestPki* SipTlsChannelTest::s_pki = nullptr;

// The connection goes to the loopback address in all cases; what varies is the name the
// certificate is checked against. The address literal is refused even though it is the address
// dialled, because this certificate has no entry for it.
TEST_F(SipTlsChannelTest, ServerCertificateMustMatchThePeerName) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // ServerCert stands for "localhost" only.
    for (const Case c : {Case{"localhost", true}, Case{"other.test", false}, Case{"", false},
                         Case{"127.0.0.1", false}}) {
        auto server = Server(s_pki->ServerCert(), s_pki->ServerKey());
        const std::uint16_t port = server->AcceptPort();
        SipTLSChannel* channel = Dial(port, c.name);
        // Waiting for either outcome lets a wrong one fail at once on the counts below instead of
        // running into the 15 s limit.
        ASSERT_TRUE(m_owner.WaitFor(
            [&] { return !m_owner.connected.empty() || !m_owner.connectFailed.empty(); }, 15s))
            << c.name;
        m_owner.Sync([&] {
            EXPECT_EQ(m_owner.connected.size(), c.accepted ? 1u : 0u) << c.name;
            EXPECT_EQ(m_owner.connectFailed.size(), c.accepted ? 0u : 1u) << c.name;
            if (c.accepted) {
                std::shared_ptr<zor::net::Certificate> local;
                std::shared_ptr<zor::net::Certificate> remote;
                // True here does not mean that a certificate exists: the client presented none, so
                // the call succeeds and leaves the pointer null.
                EXPECT_TRUE(channel->GetLocalCertificate(local));
                EXPECT_FALSE(local);
                EXPECT_TRUE(channel->GetRemoteCertificate(remote));
                ASSERT_TRUE(remote);
                EXPECT_NE(remote->GetSubject().find("localhost"), std::string::npos);
                // The hop was built with local port 0; once connected it carries the port the
                // system assigned.
                EXPECT_NE(channel->GetHop().getLocalAddress().port(), 0);
            } else {
                // A channel that failed to connect has already left the owner's list, so the
                // pointer from Dial must not be used in this branch.
                EXPECT_TRUE(m_owner.tls().empty());
            }
            // Without this, the next case's WaitFor would be satisfied at once by the outcome of
            // this one.
            m_owner.connected.clear();
            m_owner.connectFailed.clear();
            m_owner.tls().clear();
        });
    }
}

// Counterpart of the name test: the address literal refused there is accepted here, since this
// certificate lists the loopback address as an IP entry.
TEST_F(SipTlsChannelTest, AddressLiteralIsCheckedAgainstTheCertificatesIpEntries) {
    const std::string cert =
        s_pki->Issue("byip", "/CN=byip", "subjectAltName=IP:127.0.0.1,DNS:byip.test");
    // Swaps the last four characters of the certificate path for ".key". This relies on Issue
    // returning a path with a dot and a three-letter extension, with the key stored beside it.
    const std::string key = cert.substr(0, cert.size() - 4) + ".key";
    for (const char* name : {"127.0.0.1", ""}) {
        auto server = Server(cert, key);
        Dial(server->AcceptPort(), name);
        ASSERT_TRUE(m_owner.WaitFor(
            [&] { return !m_owner.connected.empty() || !m_owner.connectFailed.empty(); }, 15s));
        m_owner.Sync([&] {
            EXPECT_EQ(m_owner.connected.size(), 1u) << '"' << name << '"';
            m_owner.connected.clear();
            m_owner.connectFailed.clear();
            m_owner.tls().clear();
        });
    }
}

TEST_F(SipTlsChannelTest, HeldMessageIsResentWithTheNewLocalPortInItsVia) {
    struct Case {
        std::string held;
        // False for the bare line breaks, which have no Via to rewrite. The port move must still
        // be reported for them, so the checks on portMoves run in both cases.
        bool portReplaced;
    };
    // The port in the Via is the same 50123 that is passed to retransmit_message as the old local
    // port.
    const std::string registerText =
        "REGISTER sip:localhost SIP/2.0\r\nVia: SIP/2.0/TLS 127.0.0.1:50123;branch=z9hG4bKr\r\n"
        "Call-ID: resend\r\nContent-Length: 0\r\n\r\n";
    for (const Case& c : {Case{registerText, true}, Case{"\r\n\r\n", false}}) {
        auto server = Server(s_pki->ServerCert(), s_pki->ServerKey());
        const std::uint16_t port = server->AcceptPort();
        m_owner.Sync([&] {
            Hop hop(SipTransportType::TLS, Loopback(port), Loopback(0));
            auto* channel = new SipTLSChannel(hop, m_owner.GetCertificateAcceptor(),
                                              SipTLSChannel::ProtocolForMode(1), "localhost");
            // The message is loaded before the channel is handed over, so it is already waiting
            // when the connection comes up. The text is copied because c.held is still needed for
            // the size check at the end.
            channel->retransmit_message(zor::net::ZBuffer(std::string(c.held)), 50123);
            m_owner.addTLSChannel(channel);
        });
        ASSERT_TRUE(m_owner.WaitFor([&] { return !m_owner.connected.empty(); }, 15s));
        const unsigned newPort =
            m_owner.Sync([&] { return m_owner.connected[0].getLocalAddress().port(); });
        if (c.portReplaced) {
            const std::string via =
                "Via: SIP/2.0/TLS 127.0.0.1:" + std::to_string(newPort) + ";branch=z9hG4bKr";
            // The server echoes what it receives, so its output shows the text as it went over the
            // wire. With a new port of 40321 the line looked for ends in ":40321;branch=z9hG4bKr".
            EXPECT_TRUE(server->WaitFor(via, 15s)) << server->Output();
        }
        m_owner.Sync([&] {
            ASSERT_EQ(m_owner.portMoves.size(), 1u);
            EXPECT_EQ(m_owner.portMoves[0], std::make_pair(50123u, newPort));
            // Once sent, the message is no longer pending, yet it stays readable as the last sent
            // one, which the following checks use.
            EXPECT_FALSE(m_owner.tls()[0]->IsRetransmitPending());
            const auto& last = m_owner.tls()[0]->GetRetransmitData().get_last_sent_message();
            const std::string sent(reinterpret_cast<const char*>(last.data()), last.size());
            // Ephemeral ports have five digits, like 50123: patched in place.
            EXPECT_EQ(sent.size(), c.held.size()) << sent;
            EXPECT_EQ(sent.find("50123"), std::string::npos);
            m_owner.connected.clear();
            m_owner.portMoves.clear();
            m_owner.tls().clear();
        });
    }
}

// A message whose length is refused ends the framing, and the channel
// closes: the owner hears that the connection of its hop ended.
TEST_F(SipTlsChannelTest, AConnectionClosedForARefusedMessageIsReportedEnded) {
    auto server = Server(s_pki->ServerCert(), s_pki->ServerKey());
    SipTLSChannel* channel = Dial(server->AcceptPort(), "localhost");
    ASSERT_TRUE(m_owner.WaitFor([&] { return !m_owner.connected.empty(); }, 15s));
    // Copied by value, because the channel is gone from the owner's list by the time the hop is
    // compared.
    const Hop hop = m_owner.Sync([&] { return channel->GetHop(); });
    // One byte above the limit is enough, and no body follows: the refusal must come from the
    // announced length alone.
    server->Send("SIP/2.0 200 OK\r\nContent-Length: " +
                 std::to_string(SipMessageHandler::kMaxBodySize + 1) + "\r\n\r\n");
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.tls().empty(); }, 15s));
    m_owner.Sync([&] {
        ASSERT_EQ(m_owner.ended.size(), 1u);
        EXPECT_EQ(m_owner.ended[0].toString(), hop.toString());
    });
}

TEST_F(SipTlsChannelTest, UntrustedChainFails) {
    // Has to happen before Dial. The name matches the certificate, so the unknown root is what
    // makes this connection fail.
    SipTLSChannel::SetTrustedCAFile(std::string());  // system store only
    auto server = Server(s_pki->ServerCert(), s_pki->ServerKey());
    Dial(server->AcceptPort(), "localhost");
    ASSERT_TRUE(m_owner.WaitFor(
        [&] { return !m_owner.connected.empty() || !m_owner.connectFailed.empty(); }, 15s));
    m_owner.Sync([&] { EXPECT_EQ(m_owner.connectFailed.size(), 1u); });
}

TEST_F(SipTlsChannelTest, NothingListeningReportsConnectFailedAndRemoves) {
    // A backlog of -1 gives a port on which nothing listens; the object keeps its address for the
    // comparison below.
    zor::net::test::TestListener closed(-1);
    Dial(closed.port(), "localhost");
    ASSERT_TRUE(m_owner.WaitFor([&] { return !m_owner.connectFailed.empty(); }, 15s));
    m_owner.Sync([&] {
        EXPECT_EQ(m_owner.connectFailed[0].getRemoteAddress(), closed.address());
        EXPECT_TRUE(m_owner.tls().empty());
    });
}

// Only a peer whose first bytes were TLS is reported as refusing TLS; one
// that answers in plain text, hangs up or is not there failed to connect.
TEST_F(SipTlsChannelTest, OnlyAServerThatSpokeTlsIsReportedAsRefused) {
    // The first peer is a real TLS server whose certificate is for "localhost" while the channel
    // asks for "other.test". The other three are bare sockets that never send a TLS byte.
    enum class Peer { RefusedCertificate, PlainText, HangsUp, Absent };
    const struct {
        const char* what;
        Peer peer;
    } cases[] = {
        {"certificate for another name", Peer::RefusedCertificate},
        {"answers in plain text", Peer::PlainText},
        {"hangs up", Peer::HangsUp},
        {"nothing listens", Peer::Absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<OpenSslProcess> tlsServer;
        // Declared before the thread that captures it by reference; the join further down ends
        // that use before the listener is destroyed.
        std::optional<zor::net::test::TestListener> listener;
        std::thread plain;
        std::uint16_t port = 0;
        if (c.peer == Peer::RefusedCertificate) {
            tlsServer = Server(s_pki->ServerCert(), s_pki->ServerKey());
            port = tlsServer->AcceptPort();
        } else {
            listener.emplace(c.peer == Peer::Absent ? -1 : SOMAXCONN);
            port = listener->port();
        }
        if (c.peer == Peer::PlainText || c.peer == Peer::HangsUp) {
            plain = std::thread([&listener, answer = c.peer == Peer::PlainText] {
                zor::net::test::Fd connection = listener->Accept();
                // Waits for the client's first bytes, so the plain answer or the hang-up comes
                // after the channel has begun to talk. For HangsUp, letting the connection go out
                // of scope is the whole reaction.
                zor::net::test::WaitReadable(connection.get());
                if (answer) {
                    zor::net::test::SendAll(connection.get(),
                                            "SIP/2.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                }
            });
        }
        Dial(port, "other.test");
        ASSERT_TRUE(m_owner.WaitFor([&] { return !m_owner.connectFailed.empty(); }, 15s));
        // Joined before the checks, since destroying a std::thread that is still joinable ends the
        // process.
        if (plain.joinable()) {
            plain.join();
        }
        m_owner.Sync([&] {
            // A refusal is recorded in addition to the failed connect, not in place of it: the
            // first case expects one entry in both lists.
            EXPECT_EQ(m_owner.secureRefused.size(), c.peer == Peer::RefusedCertificate ? 1u : 0u);
            EXPECT_EQ(m_owner.connectFailed.size(), 1u);
            EXPECT_TRUE(m_owner.connected.empty());
            m_owner.secureRefused.clear();
            m_owner.connectFailed.clear();
        });
    }
}

TEST_F(SipTlsChannelTest, LocalAddressThatCannotBeBoundIsReportedAfterTheCallerReturned) {
    zor::net::test::TestListener listener;
    // The local address comes from a range reserved for documentation, so a host is not expected
    // to own it and binding to it fails.
    const Hop hop(SipTransportType::TLS, listener.address(),
                  inet_address::from_string("192.0.2.1:0"));
    m_owner.Sync([&] {
        m_owner.addTLSChannel(new SipTLSChannel(hop, m_owner.GetCertificateAcceptor(),
                                                SipTLSChannel::ProtocolForMode(2), "localhost"));
        EXPECT_EQ(m_owner.tls().size(), 1u);
        // Checked in the same Sync that adds the channel: a failure reported from within the
        // constructor or addTLSChannel would already show here, while the caller is still busy
        // with the channel.
        EXPECT_TRUE(m_owner.connectFailed.empty() && m_owner.fatalErrors == 0);
    });
    // Either kind of report is accepted; what matters is that one arrives later and that the
    // channel is then removed.
    ASSERT_TRUE(
        m_owner.WaitFor([&] { return !m_owner.connectFailed.empty() || m_owner.fatalErrors > 0; }));
    m_owner.Sync([&] { EXPECT_TRUE(m_owner.tls().empty()); });
}

// A TLS client connects to a server opened for plain TCP. The connection must end up as a TLS
// channel, deliver its request, and carry an answer back.
TEST_F(SipTlsChannelTest, BestEffortTlsOnThePlainTcpPort) {
    m_owner.Sync([&] {
        m_owner.secureTransport = 2;
        m_owner.bestEffortIncomingTls = true;
        // Takes the contents of the certificate and key files, not their paths.
        m_owner.certificate = std::make_shared<zor::net::Certificate>(
            zor::net::test::Slurp(s_pki->ServerCert()), zor::net::test::Slurp(s_pki->ServerKey()));
    });
    auto server = m_owner.Sync([] {
        Hop hop(SipTransportType::TCP, inet_address(), Loopback(0));
        return std::make_unique<SipTCPServer>(hop, zor::net::TLSvAny, false);
    });
    const std::uint16_t port =
        m_owner.Sync([&] { return server->GetHop().getLocalAddress().port(); });
    // With -verify_return_error the client gives up on a bad chain, so the return code awaited
    // below also proves that the handshake used the test certificate. -ign_eof keeps the client
    // connected when its input ends.
    OpenSslProcess client({"s_client", "-tls1_2", "-connect", "127.0.0.1:" + std::to_string(port),
                           "-CAfile", s_pki->RootCert(), "-verify_return_error", "-ign_eof"},
                          60);
    ASSERT_TRUE(client.WaitFor("Verify return code: 0", 15s)) << client.Output();
    client.Send(
        "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/TLS 10.1.1.1:5061;branch=z9hG4bKbe\r\n"
        "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>\r\n"
        "Call-ID: best-effort\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.received.size() == 1; }, 15s))
        << client.Output();
    m_owner.Sync([&] {
        // The connection must be listed as TLS alone, with no TCP channel left beside it, while
        // its hop keeps the port of the TCP server.
        EXPECT_TRUE(m_owner.tcp().empty());
        ASSERT_EQ(m_owner.tls().size(), 1u);
        const Hop& hop = m_owner.tls()[0]->GetHop();
        EXPECT_EQ(hop.getTransport().GetType(), SipTransportType::TLS);
        EXPECT_EQ(hop.getLocalAddress().port(), port);
        // The request carries the hop of the channel it came in on, which ties an answer to the
        // same connection.
        EXPECT_EQ(m_owner.received[0].hop, hop);
        EXPECT_NE(m_owner.received[0].text.find("Call-ID: best-effort"), std::string::npos);
    });
    // And the answer goes back through TLS.
    m_owner.Sync([&] {
        zor::net::ZBuffer pong(std::string("SIP/2.0 999 probe\r\n"));
        EXPECT_TRUE(m_owner.tls()[0]->Transmit(std::move(pong)));
    });
    EXPECT_TRUE(client.WaitFor("SIP/2.0 999 probe", 15s)) << client.Output();
    // Destroyed inside Sync, as it was created, and while the owner and dispatcher still exist.
    m_owner.Sync([&] { server.reset(); });
}

// On the test clock: a peer that takes the connection and never answers the
// hello is left after the first-answer wait when outgoing TLS is best effort
// (a plain transport may follow), after the usual 3 s otherwise.
TEST(SipTlsChannelClockTest, ASilentPeerIsLeftSoonerOnlyWhenTlsIsBestEffort) {
    // Created before the dispatcher and the owner, so it is in place when they start and outlasts
    // them.
    zor::base::test::SimulatedClock clock;
    auto dispatcher = zor::net::IOChannelDispatcher::Create("sip-tls", zor::base::Thread::Normal);
    FakeChannelOwner owner{*dispatcher};
    const struct {
        bool bestEffort;
        std::chrono::milliseconds wait;
    } cases[] = {{true, zor::net::TlsChannel::kFirstAnswerFloor}, {false, 3000ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bestEffort ? "best effort" : "TLS required");
        zor::net::test::TestListener listener;
        owner.Sync([&] {
            owner.bestEffortOutgoingTls = c.bestEffort;
            Hop hop(SipTransportType::TLS, Loopback(listener.port()), Loopback(0));
            owner.addTLSChannel(new SipTLSChannel(hop, owner.GetCertificateAcceptor(),
                                                  SipTLSChannel::ProtocolForMode(2), "localhost"));
        });
        // Kept open until the end of the case, so that the timeout and not a closed connection
        // ends the attempt.
        zor::net::test::Fd accepted = listener.Accept();
        // Time is moved only after the hello has arrived; the handshake is then under way and the
        // wait for an answer is what gets measured.
        ASSERT_TRUE(zor::net::test::WaitReadable(accepted.get()));  // the hello, left unanswered
        // Brackets the limit from both sides: for 3000 ms the clock stands at 2990 ms, where
        // nothing may have failed, and then at 3010 ms, where the failure must be reported.
        clock.Advance(c.wait - 10ms);
        owner.Sync([&] { EXPECT_TRUE(owner.connectFailed.empty()); });
        clock.Advance(20ms);
        owner.Sync([&] {
            EXPECT_EQ(owner.connectFailed.size(), 1u);
            EXPECT_TRUE(owner.tls().empty());
            owner.connectFailed.clear();
        });
    }
}

}  // namespace
