/*
 * Drives the DTLS receive and transmit filters of a stream, either with hand-made datagrams fed
 * straight into one receive filter or with a whole handshake between two sides in one process.
 * Connect joins the transmit filter of one side through a Wire to the receive filter of the other.
 * Run then starts the client, waits until its first hello shows up as a probe at the server,
 * starts the server and waits for both outcomes. The handlers are made, started and, while a
 * handshake runs, read on the dispatcher thread, so test code reaches them through SyncCall. Sides
 * have to be connected before they run, or the first hello has nowhere to go.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "DtlsTestSupport.h"
#include "LogCapture.h"
#include "zor/base/Base64.h"
#include "zor/dtls/DTLSFilter.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/Stream.h"

namespace zor::dtls {
namespace {

using zor::medialib::Error;
using namespace zor::dtls::test;

// Records what a receive filter passes on.
class ReceivedSink : public zor::medialib::Filter, public zor::medialib::IReceivedDataPinOwner {
public:
    const char* GetFilterName() const override { return "ReceivedSink"; }
    Error OnData(zor::medialib::IReceivedDataPin*, void* data, std::size_t size,
                 const zor::medialib::packet_ext_info&, const zor::net::ConnectionDesc&) override {
        // The bytes are copied because the buffer belongs to the caller and the tests look at them
        // after the call.
        const auto* b = static_cast<const std::uint8_t*>(data);
        passed.emplace_back(b, b + size);
        return Error::Success;
    }
    zor::medialib::ReceivedDataPin in{this};
    std::vector<std::vector<std::uint8_t>> passed;
};

// The wire between two transmit filters and their peers' receive filters.
class Wire : public zor::medialib::Filter, public zor::medialib::IDataPinOwner {
public:
    using Forward =
        std::function<void(std::vector<std::uint8_t>&, const zor::net::ConnectionDesc&)>;
    explicit Wire(Forward forward) : forward(std::move(forward)) {}
    const char* GetFilterName() const override { return "Wire"; }
    Error OnData(zor::medialib::IDataPin*, void* data, std::size_t size,
                 const zor::net::ConnectionDesc& desc) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        // A copy of its own lets the forward function change or empty the datagram without
        // touching the sender's buffer.
        std::vector<std::uint8_t> datagram(b, b + size);
        // Counted before forwarding, so a datagram that the forward function drops still counts as
        // sent.
        ++sent;
        forward(datagram, desc);
        return Error::Success;
    }
    zor::medialib::DataPin in{this};
    Forward forward;
    int sent = 0;
};

// A datagram of `size` bytes that starts with `first`.
std::vector<std::uint8_t> Datagram(std::uint8_t first, std::size_t size) {
    std::vector<std::uint8_t> d(size, 0x11);
    // Size 0 gives an empty vector, which has no first byte to set.
    if (size > 0) {
        d[0] = first;
    }
    return d;
}

// A first ClientHello as a DTLS 1.2 client sends it: empty session id and
// cookie (byte 60).
std::vector<std::uint8_t> FirstClientHello() {
    // The offsets follow the DTLS layout: 13 bytes of record header and 12 of handshake header, so
    // the hello body starts at 25. Its two version bytes are followed by 32 random bytes, 27 to
    // 58, which puts the session id length at 59. Because that length is 0, the cookie length
    // comes right after it, at 60. The fields not set here, such as the record and message
    // lengths, stay zero.
    std::vector<std::uint8_t> d(120, 0);
    d[0] = 22;
    d[1] = 0xFE;
    d[2] = 0xFF;
    d[13] = 1;
    d[25] = 0xFE;
    d[26] = 0xFD;
    d[59] = 0;  // session id length
    d[60] = 0;  // cookie length
    return d;
}

// One side of a stream: its stream, handlers and graph, made on the dispatcher.
struct Side {
    std::shared_ptr<endpoint::Stream> stream;
    // The wires made by Connect refer to the filters inside this graph, so a side has to stay
    // alive while datagrams flow to it.
    std::shared_ptr<FakeGraph> graph;
    // Held here because the handlers keep the channel weakly; without this reference it would be
    // gone once MakeSide returns.
    std::shared_ptr<FakeMediaChannel> channel;
    std::shared_ptr<RecordingHandlers> handlers;
    std::shared_ptr<zor::sip::TLSProfile> credentials;
};

// Makes sides on loopback ports, joins them and runs their handshakes on the fixture's dispatcher.
// The sink, the wires and the dispatcher belong to the fixture, while each test owns its sides.
class DtlsFilterTest : public zor::net::test::DispatcherFixture {
protected:
    static std::shared_ptr<zor::sip::TLSProfile> Credentials() {
        // Made once and shared by the tests, so a test that needs a changed profile has to copy it
        // first.
        static const auto credentials = MakeCredentials();
        return credentials;
    }
    static std::shared_ptr<zor::sip::TLSProfile> OtherCredentials() {
        // A static of its own, so this is a second identity with another key than Credentials().
        // The fingerprint tests depend on the two being different.
        static const auto credentials = MakeCredentials();
        return credentials;
    }

    // A side whose RTP path runs from `local` to `remote`.
    Side MakeSide(bool client, std::uint16_t local, std::uint16_t remote,
                  std::shared_ptr<zor::sip::TLSProfile> ours,
                  std::shared_ptr<zor::sip::TLSProfile> peer) {
        Side side;
        side.credentials = ours;
        StreamSetup setup;
        setup.localRtp = Loopback(local);
        setup.remoteRtp = Loopback(remote);
        setup.local = ours;
        setup.peer = peer;
        side.stream = MakeStream(setup);
        DtlsManager::PrepareStream(side.stream);
        side.graph = std::make_shared<FakeGraph>(true);
        side.graph->rtpRx.SetDispatcher(Shared());
        side.graph->rtcpRx.SetDispatcher(Shared());
        side.channel = std::make_shared<FakeMediaChannel>(side.graph);
        // The handlers are made on the dispatcher thread, where they later run and record.
        m_dispatcher->SyncCall([&] {
            side.handlers = std::make_shared<RecordingHandlers>(side.channel, side.stream, client);
            side.handlers->SetPeerCredentials(peer);
            // Expected to succeed even for a profile without a private key: the missing key comes
            // to light later, when DoHandshaking delivers a failure.
            EXPECT_TRUE(side.handlers->SetOurCredentials(ours));
        });
        // Both sides of a test share this sink, so it tells that something was passed on but not
        // by which side. Only the RTP receive filter is connected to it.
        side.graph->rtpRx.out_pin.connect(&m_sink.in);
        return side;
    }

    std::shared_ptr<zor::net::IOChannelDispatcher> Shared() {
        // The deleter does nothing because the fixture keeps ownership. The returned pointer must
        // therefore not be used after the fixture's dispatcher is gone.
        return std::shared_ptr<zor::net::IOChannelDispatcher>(
            m_dispatcher.get(), [](zor::net::IOChannelDispatcher*) {});
    }

    static std::shared_ptr<DtlsPacketIOState> RtpPath(std::uint16_t local, std::uint16_t remote) {
        return std::make_shared<DtlsPacketIOState>(
            DTLS_COMPONENT_RTP,
            zor::net::make_connection_desc(zor::net::ITT_UDP, Loopback(local), Loopback(remote)));
    }

    // Wires the two sides' RTP filters to each other and lets the server
    // answer the client's probe as the manager would.
    void Connect(Side& client, Side& server, Wire::Forward tamper = {}) {
        // Builds the forward function for one direction. It holds the receive filter by reference
        // and its own copy of the tamper function, so tamper sees the datagrams of both directions
        // and has to tell them apart by the connection.
        const auto forwardTo = [this, tamper](DTLSFilterRx& rx) {
            return [this, &rx, tamper](std::vector<std::uint8_t>& d,
                                       const zor::net::ConnectionDesc& desc) {
                if (tamper) {
                    tamper(d, desc);
                }
                // A tamper function can lose a datagram by emptying it.
                if (d.empty()) {
                    return;
                }
                zor::medialib::packet_ext_info info;
                // The sender's remote address is the receiver's local one, so the ends are
                // swapped: a datagram sent from 40000 to 50000 arrives with local 50000 and remote
                // 40000. Unswapped, the receive filter would take it for one from a stranger and
                // drop it.
                auto back =
                    zor::net::make_connection_desc(zor::net::ITT_UDP, desc.remote, desc.local);
                rx.OnData(d.data(), d.size(), info, back);
            };
        };
        m_toServer = std::make_unique<Wire>(forwardTo(server.graph->rtpRx));
        m_toClient = std::make_unique<Wire>(forwardTo(client.graph->rtpRx));
        client.graph->rtpTx.out_pin.connect(&m_toServer->in);
        server.graph->rtpTx.out_pin.connect(&m_toClient->in);
    }

    // Runs the handshake on the dispatcher until both sides have an outcome.
    void Run(Side& client, Side& server, std::uint16_t clientPort, std::uint16_t serverPort) {
        auto serverHandlers = server.handlers;
        m_dispatcher->SyncCall([&] {
            // Cleared so that the wait below ends on a probe of this run and not on an older one.
            serverHandlers->probes.clear();
            // The client has to go first: its hello is what makes the probe at the server.
            client.handlers->DoHandshaking(RtpPath(clientPort, serverPort));
        });
        // The handlers record on the dispatcher thread; read them there too.
        const auto onLoop = [this](const std::function<bool()>& test) {
            bool result = false;
            m_dispatcher->SyncCall([&] { result = test(); });
            return result;
        };
        const auto probed = [&] { return !serverHandlers->probes.empty(); };
        // Bounded, so that a lost hello ends in a failed assertion instead of a test that hangs.
        for (int i = 0; i < 200 && !onLoop(probed); ++i) {
            Settle();
        }
        // A failed assertion leaves only this helper; the calling test goes on and fails on its
        // own checks.
        ASSERT_TRUE(onLoop(probed));
        // The same pair of ports as the client's path, seen from the other end.
        m_dispatcher->SyncCall(
            [&] { server.handlers->DoHandshaking(RtpPath(serverPort, clientPort)); });
        const auto done = [&](const RecordingHandlers& h) {
            return !h.successes.empty() || !h.failures.empty();
        };
        const auto bothDone = [&] { return done(*client.handlers) && done(*server.handlers); };
        // Running out of rounds is no failure here. A side may be left without an outcome, as can
        // happen when a cookie is refused, and the test then judges what was recorded.
        for (int i = 0; i < 500 && !onLoop(bothDone); ++i) {
            Settle();
        }
    }

    // Gives work still waiting on the dispatcher its turn while the sink and the wires exist.
    void TearDown() override { Settle(); }

    ReceivedSink m_sink;
    std::unique_ptr<Wire> m_toServer;
    std::unique_ptr<Wire> m_toClient;
};

// A datagram counts as DTLS when its first byte is 20 to 63 and it has at least 13 bytes, the
// length of a record header. The cases stand on both sides of each limit: 19 and 64 against 20 and
// 63, and 12 bytes against 13. All others go on to the next filter untouched.
TEST_F(DtlsFilterTest, DemultiplexesByFirstByteAndSize) {
    Side side = MakeSide(true, 40000, 50000, Credentials(), PeerView(*OtherCredentials()));
    auto& rx = side.graph->rtpRx;
    const auto from =
        zor::net::make_connection_desc(zor::net::ITT_UDP, Loopback(40000), Loopback(50000));
    const struct {
        std::uint8_t first;
        std::size_t size;
        bool queued;
    } cases[] = {
        {22, 12, false}, {19, 100, false}, {64, 100, false}, {128, 100, false},
        {0, 100, false}, {20, 13, true},   {63, 100, true},  {22, 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.first) << "/" << c.size);
        m_sink.passed.clear();
        // Nothing empties the queue between the cases, so each one is measured against the length
        // before it.
        const auto before = rx.queued();
        auto d = Datagram(c.first, c.size);
        EXPECT_EQ(rx.OnData(d.data(), d.size(), {}, from), Error::Success);
        // A datagram takes one of two ways, into the queue or on to the sink, and not both.
        EXPECT_EQ(m_sink.passed.size(), c.queued ? 0u : 1u);
        EXPECT_EQ(rx.queued(), before + (c.queued ? 1 : 0));
    }
    // Disabled: DTLS goes on to the next filter too.
    m_dispatcher->SyncCall([&] { rx.disable(); });
    m_sink.passed.clear();
    auto d = Datagram(22, 100);
    rx.OnData(d.data(), d.size(), {}, from);
    EXPECT_EQ(m_sink.passed.size(), 1u);
}

// Without a session every datagram goes on: the receive side lets it go
// past; the transmit side always does.
TEST_F(DtlsFilterTest, DatagramsGoPastTheReceiveSideOnlyWithoutASession) {
    DTLSFilterTx tx("fresh");
    DTLSFilterRx fresh("fresh", &tx, DTLS_COMPONENT_RTP);
    // A pin that passes to another lets data go there without a look at it. A filter that was not
    // enabled has nothing to pick out, so it allows this; an enabled one answers null, since each
    // datagram has to be examined for DTLS.
    EXPECT_EQ(fresh.in_pin.passes_to(), &fresh.out_pin);
    EXPECT_EQ(tx.in_pin.passes_to(), &tx.out_pin);
    Side side = MakeSide(true, 40000, 50000, Credentials(), PeerView(*OtherCredentials()));
    auto& rx = side.graph->rtpRx;
    ASSERT_TRUE(rx.enabled());
    EXPECT_EQ(rx.in_pin.passes_to(), nullptr);
    m_dispatcher->SyncCall([&] { rx.disable(); });
    EXPECT_EQ(rx.in_pin.passes_to(), &rx.out_pin);
}

TEST_F(DtlsFilterTest, QueuesOnlyTheComponentsPeerAndAtMost64) {
    Side side = MakeSide(true, 40000, 50000, Credentials(), PeerView(*OtherCredentials()));
    auto& rx = side.graph->rtpRx;
    const auto peer =
        zor::net::make_connection_desc(zor::net::ITT_UDP, Loopback(40000), Loopback(50000));
    // Differs from the peer in the remote port alone, 50002 instead of 50000, which is enough to
    // be refused.
    const auto stranger =
        zor::net::make_connection_desc(zor::net::ITT_UDP, Loopback(40000), Loopback(50002));
    auto d = Datagram(22, 100);
    rx.OnData(d.data(), d.size(), {}, stranger);
    EXPECT_EQ(rx.foreign_drops(), 1u);
    EXPECT_EQ(rx.queued(), 0u);
    // A stranger's DTLS is dropped outright, not handed to the next filter as other traffic would
    // be.
    EXPECT_TRUE(m_sink.passed.empty());
    for (int i = 0; i < 70; ++i) {
        rx.OnData(d.data(), d.size(), {}, peer);
    }
    EXPECT_EQ(rx.queued(), DTLSFilterRx::kMaxQueuedDatagrams);
    // Of the 70 datagrams offered, 64 fill the queue and the last 6 are counted as dropped.
    EXPECT_EQ(rx.overflow_drops(), 6u);
    // A new enable starts with an empty queue.
    m_dispatcher->SyncCall([&] { rx.enable(side.handlers); });
    EXPECT_EQ(rx.queued(), 0u);
}

// Sends a first hello and then one with a cookie to each kind of side. The server must report one
// probe, for the first hello alone, and the client none, since it starts by itself and has nobody
// to wait for.
TEST_F(DtlsFilterTest, FirstClientHelloIsAProbeOnlyAtTheWaitingSide) {
    for (const bool client : {false, true}) {
        SCOPED_TRACE(client ? "client" : "server");
        Side side = MakeSide(client, 40000, 50000, Credentials(), PeerView(*OtherCredentials()));
        const auto from =
            zor::net::make_connection_desc(zor::net::ITT_UDP, Loopback(40000), Loopback(50000));
        auto hello = FirstClientHello();
        EXPECT_TRUE(DTLSFilterRx::IsFirstClientHello(hello.data(), hello.size()));
        side.graph->rtpRx.OnData(hello.data(), hello.size(), {}, from);
        auto withCookie = hello;
        // A cookie length other than 0 marks the answer to a cookie request, so the peer is no
        // longer at its first hello.
        withCookie[60] = 32;
        EXPECT_FALSE(DTLSFilterRx::IsFirstClientHello(withCookie.data(), withCookie.size()));
        side.graph->rtpRx.OnData(withCookie.data(), withCookie.size(), {}, from);
        Settle();
        // Stops the test on a wrong count, which also guards the front() below against an empty
        // list.
        ASSERT_EQ(side.handlers->probes.size(), client ? 0u : 1u);
        if (!client) {
            const auto& probe = side.handlers->probes.front();
            EXPECT_EQ(probe.component, DTLS_COMPONENT_RTP);
            EXPECT_EQ(probe.state, DTLS_STATE_WAITING);
            EXPECT_TRUE(probe.SamePath(*RtpPath(40000, 50000)));
        }
        // Without a connection object nothing else happens.
        EXPECT_TRUE(side.handlers->successes.empty());
        EXPECT_TRUE(side.handlers->failures.empty());
    }
}

// An attempt that cannot start must still end in exactly one failure with its reason; otherwise
// the manager would wait for an outcome until its timer runs out.
TEST_F(DtlsFilterTest, AttemptsThatCannotStartAreDeliveredWithTheirReason) {
    const auto ours = Credentials();
    // A copy, because clearing the key of the shared profile would break the other tests.
    auto noKey = std::make_shared<zor::sip::TLSProfile>(*ours);
    noKey->privateKey.clear();
    auto noPeerHash = PeerView(*OtherCredentials());
    noPeerHash->hashFunction = zor::encryption::HASH_FUNC_NONE;
    // A missing private key and a missing peer hash are reported with the same error, so the code
    // alone does not tell which of the two was absent.
    const struct {
        const char* name;
        bool dispatcher;
        bool enabled;
        std::shared_ptr<zor::sip::TLSProfile> local;
        std::shared_ptr<zor::sip::TLSProfile> peer;
        DtlsError expected;
    } cases[] = {
        {"no dispatcher", false, true, ours, PeerView(*OtherCredentials()),
         DTLS_IOCHAN_NOT_ATTACHED},
        {"no private key", true, true, noKey, PeerView(*OtherCredentials()),
         DTLS_NO_REMOTE_FINGERPRINT},
        {"no peer hash", true, true, ours, noPeerHash, DTLS_NO_REMOTE_FINGERPRINT},
        {"disabled", true, false, ours, PeerView(*OtherCredentials()), DTLS_HANDSHAKING_DISABLED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Side side = MakeSide(true, 40000, 50000, c.local, c.peer);
        if (!c.dispatcher) {
            // Taken away only after MakeSide, which needs a working setup; the attempt itself then
            // finds no dispatcher.
            side.graph->rtpRx.SetDispatcher(nullptr);
        }
        if (!c.enabled) {
            m_dispatcher->SyncCall([&] { side.graph->rtpRx.disable(); });
        }
        m_dispatcher->SyncCall([&] { side.handlers->DoHandshaking(RtpPath(40000, 50000)); });
        Settle();
        ASSERT_EQ(side.handlers->failures.size(), 1u);
        EXPECT_EQ(side.handlers->failures[0].second, c.expected);
    }
}

TEST_F(DtlsFilterTest, HandshakeExportsCrosswiseKeys) {
    // The client checks the server's certificate with SHA-256, the server
    // the client's with SHA-1 written in lower case: both pass.
    auto clientView = PeerView(*Credentials());
    // Hash function and fingerprint have to change together, since the digest is compared with one
    // made by the named function.
    clientView->hashFunction = zor::encryption::HASH_FUNC_SHA1;
    clientView->fingerprint = FingerprintOf(Credentials()->certificate, "SHA1");
    for (auto& c : clientView->fingerprint) {
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    Side client = MakeSide(true, 40000, 50000, Credentials(), PeerView(*OtherCredentials()));
    Side server = MakeSide(false, 50000, 40000, OtherCredentials(), clientView);
    zor::net::test::LogCapture log("medialib.dtls");
    Connect(client, server);
    Run(client, server, 40000, 50000);
    ASSERT_EQ(client.handlers->successes.size(), 1u);
    ASSERT_EQ(server.handlers->successes.size(), 1u);
    const auto& c = client.handlers->successes[0];
    const auto& s = server.handlers->successes[0];
    EXPECT_EQ(c.profile, "SRTP_AES128_CM_SHA1_32");
    EXPECT_EQ(s.profile, c.profile);
    // What one side sends with, the other must receive with, so the keys match crosswise.
    EXPECT_EQ(c.our, s.peer);
    EXPECT_EQ(c.peer, s.our);
    // Without this check the two comparisons above would also pass if both directions shared one
    // key.
    EXPECT_NE(c.our, c.peer);
    EXPECT_EQ(c.our.size(), 40u);
    EXPECT_TRUE(client.handlers->failures.empty());
    EXPECT_TRUE(server.handlers->failures.empty());
    // Trace-level logging of the whole handshake shows no key.
    const auto messages = log.Messages();
    // An empty log would let the search below pass without having looked at anything.
    EXPECT_FALSE(messages.empty());
    for (const auto& m : messages) {
        EXPECT_EQ(m.find(c.our), std::string::npos) << m;
        EXPECT_EQ(m.find(c.peer), std::string::npos) << m;
    }
}

TEST_F(DtlsFilterTest, WrongSignalledFingerprintFailsTheHandshake) {
    auto wrong = PeerView(*OtherCredentials());
    // The certificate of another key: same form, other bytes.
    wrong->fingerprint = Credentials()->fingerprint;
    Side client = MakeSide(true, 40000, 50000, Credentials(), wrong);
    Side server = MakeSide(false, 50000, 40000, OtherCredentials(), PeerView(*Credentials()));
    Connect(client, server);
    Run(client, server, 40000, 50000);
    // Only the client was given a wrong fingerprint, so the error is demanded of the client; the
    // server just must not report success.
    ASSERT_EQ(client.handlers->failures.size(), 1u);
    EXPECT_EQ(client.handlers->failures[0].second, DTLS_HANDSHAKING_ERROR);
    EXPECT_TRUE(client.handlers->successes.empty());
    EXPECT_TRUE(server.handlers->successes.empty());
}

TEST_F(DtlsFilterTest, TamperedCookieIsRefused) {
    Side client = MakeSide(true, 40000, 50000, Credentials(), PeerView(*OtherCredentials()));
    Side server = MakeSide(false, 50000, 40000, OtherCredentials(), PeerView(*Credentials()));
    int hellos = 0;
    // Flip one byte of the cookie the client echoes in its second ClientHello.
    Connect(client, server,
            [&](std::vector<std::uint8_t>& d, const zor::net::ConnectionDesc& desc) {
                // Picks hellos on their way to the server: the address is still the sender's view,
                // before the ends are swapped. The size is tested before the bytes are read. The
                // counter stands last, so it moves only for a hello that carries a cookie, and
                // only the first of these is changed.
                if (desc.remote == Loopback(50000) && d.size() > 93 && d[0] == 22 && d[13] == 1 &&
                    d[60] == DTLSFilterRx::SSL3_COOKIE_LENGTH && ++hellos == 1) {
                    d[61] ^= 0x01;
                }
            });
    Run(client, server, 40000, 50000);
    // Exactly 1 shows both that the changed hello was really sent and that the client sent no
    // further one with a cookie.
    EXPECT_EQ(hellos, 1);
    EXPECT_TRUE(client.handlers->successes.empty());
    EXPECT_TRUE(server.handlers->successes.empty());
}

// The client's first flight goes unanswered: OpenSSL's retransmission
// timeout (1 s) arms the staging timer, which runs a staged step when it
// expires on the engine clock.
TEST_F(DtlsFilterTest, StagingTimerFollowsOpenSslsTimeout) {
    zor::net::test::LogCapture log("medialib.dtls", zor::log::Priority::Trace);
    Side client = MakeSide(true, 40000, 50000, Credentials(), PeerView(*OtherCredentials()));
    // Takes every datagram and passes none on, so the client waits for an answer that does not
    // come.
    Wire nowhere([](std::vector<std::uint8_t>&, const zor::net::ConnectionDesc&) {});
    client.graph->rtpTx.out_pin.connect(&nowhere.in);
    m_dispatcher->SyncCall([&] { client.handlers->DoHandshaking(RtpPath(40000, 50000)); });
    Settle();
    EXPECT_EQ(nowhere.sent, 1);
    // The number of these log lines stands for the number of staged steps that ran.
    const std::string staged = "operator(): SSL_connect returned -1";
    // The expiry posts the staged step: settle once more after each move.
    Advance(std::chrono::milliseconds(900));
    Settle();
    EXPECT_EQ(log.Count(staged), 0u);
    Advance(std::chrono::milliseconds(200));
    Settle();
    EXPECT_EQ(log.Count(staged), 1u);
    // Nothing was delivered: the attempt still waits.
    EXPECT_TRUE(client.handlers->failures.empty());
    EXPECT_TRUE(client.handlers->successes.empty());
}

}  // namespace
}  // namespace zor::dtls
