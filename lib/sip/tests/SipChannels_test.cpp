// UDP and TCP channels, the listener and keep-alive, against plain loopback
// sockets; timers on the simulated clock.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "DispatcherFixture.h"
#include "FakeChannelOwner.h"
#include "LogCapture.h"
#include "SipFramingHelpers.h"
#include "TcpPeer.h"
#include "UdpPeer.h"
#include "zor/net/SocketHelpers.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipMessageHandler.h"
#include "zor/sip/SipTCPChannel.h"
#include "zor/sip/SipUDPChannel.h"

using namespace std::chrono_literals;
using zor::net::inet_address;
using zor::net::ZBuffer;
using zor::net::test::ConnectTo;
using zor::net::test::Fd;
using zor::net::test::LocalPort;
using zor::net::test::Loopback;
using zor::net::test::ReadExactly;
using zor::net::test::SendAll;
using zor::net::test::TestListener;
using zor::sip::Hop;
using zor::sip::test::FakeChannelOwner;

namespace {

// Builds a complete request without a body. The Call-ID also goes into the branch, so requests
// with different ids belong to different transactions. Content-Length and the blank line let a
// stream channel find the end of the message. The Via names TCP even when a test sends the text
// over UDP.
std::string Options(const std::string& callId, const std::string& via = "127.0.0.1:5999") {
    return "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/TCP " +
           via + ";branch=z9hG4bK" + callId +
           "\r\n"
           "From: <sip:alice@127.0.0.1>;tag=1\r\n"
           "To: <sip:bob@127.0.0.1>\r\n"
           "Call-ID: " +
           callId +
           "\r\n"
           "CSeq: 1 OPTIONS\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Length: 0\r\n\r\n";
}

// Takes exactly size() bytes, since a buffer need not end in a zero byte.
std::string Text(const ZBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(buffer.size()));
}

// --- pure parts ---

struct PortCase {
    // The message as last sent, in which the previous port is to be replaced by the next one.
    const char* held;
    unsigned previous;
    unsigned next;
    const char* expected;
};

// A port with the same number of digits is written into the held bytes, so 5061 to 5062 returns
// the same storage. Going from 5061 to 49152 adds a character and needs a new buffer. When no port
// is found after "Via:", the held message comes back unchanged.
TEST(SipRetransmitData, ViaPortReplacedInPlaceOrInNewBuffer) {
    const PortCase cases[] = {
        {"REGISTER x\r\nVia: SIP/2.0/TLS 10.0.0.1:5061;branch=z\r\n", 5061, 49152,
         "REGISTER x\r\nVia: SIP/2.0/TLS 10.0.0.1:49152;branch=z\r\n"},
        {"REGISTER x\r\nVia: SIP/2.0/TLS 10.0.0.1:5061;branch=z\r\n", 5061, 5062,
         "REGISTER x\r\nVia: SIP/2.0/TLS 10.0.0.1:5062;branch=z\r\n"},
        // The pattern must follow "Via:"; the compact form is not looked for.
        {"X :5061; y\r\nVia: SIP/2.0/TLS h;branch=z\r\n", 5061, 6000,
         "X :5061; y\r\nVia: SIP/2.0/TLS h;branch=z\r\n"},
        {"REGISTER x\r\nv: SIP/2.0/TLS 10.0.0.1:5061;branch=z\r\n", 5061, 6000,
         "REGISTER x\r\nv: SIP/2.0/TLS 10.0.0.1:5061;branch=z\r\n"},
        {"\r\n\r\n", 5061, 49152, "\r\n\r\n"},
    };
    for (const PortCase& c : cases) {
        SipChannel::RetransmitDataHolder holder;
        holder.set_last_sent_message(ZBuffer(std::string(c.held)));
        holder.set_previous_port(c.previous);
        const ZBuffer result = holder.get_message_with_new_port(c.next);
        EXPECT_EQ(Text(result), c.expected) << c.held;
        // Equal lengths cover the in-place edit and the three cases without a match; all four must
        // hand back the held storage rather than a copy. The case with 49152 is one character
        // longer and is left out.
        if (std::strlen(c.held) == std::strlen(c.expected)) {
            EXPECT_EQ(result.data(), holder.get_last_sent_message().data()) << "shared";
        }
    }
}

// A search that ran on to the end of the storage would find the port 5061 there and, as 6000 has
// as many digits, overwrite it in place.
TEST(SipRetransmitData, SearchStaysWithinTheRecordedSize) {
    // The storage continues past the recorded size with a matching text.
    std::string storage = "\r\n\r\nVia: SIP/2.0/TCP h:5061;b";
    // The array deleter is needed because a shared_ptr to a single unsigned char would otherwise
    // release the array with plain delete.
    auto holder = std::shared_ptr<unsigned char>(new unsigned char[storage.size()],
                                                 std::default_delete<unsigned char[]>());
    std::memcpy(holder.get(), storage.data(), storage.size());
    SipChannel::RetransmitDataHolder data;
    // Shares the storage but records a size of 4, which covers just the two line ends in front of
    // "Via:".
    data.set_last_sent_message(ZBuffer(holder, holder.get(), 4));
    data.set_previous_port(5061);
    EXPECT_EQ(Text(data.get_message_with_new_port(6000)), "\r\n\r\n");
    // Compares the whole storage, not just the recorded part, to show that nothing was written
    // beyond the four bytes either.
    EXPECT_EQ(std::memcmp(holder.get(), storage.data(), storage.size()), 0);
}

// The check needs 11 bytes, since the last one it looks at is at index 10. The prefix of 10 bytes
// is refused even though each byte in it is right, and the SIP text is 11 bytes long so that it
// fails by content and not by length.
TEST(SipTlsDetection, ClientHelloOfTls10To12Only) {
    struct Case {
        std::vector<unsigned char> bytes;
        bool tls;
    };
    const std::vector<unsigned char> hello = {0x16, 0x03, 0x01, 0x00, 0x5f, 0x01,
                                              0x00, 0x00, 0x5b, 0x03, 0x01};
    // Returns a copy of the accepted hello with one byte changed, so each refused row made with it
    // differs from a good hello in a single place.
    auto with = [&](std::size_t at, unsigned char value) {
        auto b = hello;
        b[at] = value;
        return b;
    };
    const Case cases[] = {
        {hello, true},
        {with(10, 3), true},     // client version TLS 1.2 (also in a 1.3 hello)
        {with(2, 3), true},      // record version 3.3
        {with(10, 4), false},    // no such client version
        {with(10, 0), false},    // SSL 3.0
        {with(0, 0x17), false},  // application data
        {with(5, 2), false},     // ServerHello
        {with(1, 2), false},
        {std::vector<unsigned char>(hello.begin(), hello.begin() + 10), false},
        {{'O', 'P', 'T', 'I', 'O', 'N', 'S', ' ', 's', 'i', 'p'}, false},
    };
    for (const Case& c : cases) {
        // Prints byte 10 of the failing row, or 0 for the row that is too short to have one.
        EXPECT_EQ(SipTCPChannel::IsTlsClientHello(c.bytes.data(), c.bytes.size()), c.tls)
            << int(c.bytes.size() > 10 ? c.bytes[10] : 0);
    }
}

// Covers credentials in three headers and the media key in the SDP body. Masking has to cut out
// just the values: the request line, other headers, the blank line before the body and the crypto
// suite must survive, or the trace would be of no use.
TEST(SipTraceMasking, CredentialsAndKeysNeverInTheClear) {
    const std::string text =
        "INVITE sip:b@h SIP/2.0\r\n"
        "Authorization: Digest username=\"a\", response=\"0123abcd\"\r\n"
        "Proxy-Authorization: NTLM qop=\"auth\", gssapi-data=\"TlRMTVNTUAAB\"\r\n"
        "WWW-Authenticate: NTLM realm=\"r\", gssapi-data=\"c2VjcmV0\"\r\n"
        "Call-ID: keep-me\r\n"
        "\r\n"
        "v=0\r\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";
    const std::string masked = SipChannel::MaskTrace(text);
    // Each entry is a piece of one of the values above, so a mask that hides just part of a value
    // is noticed as long as the piece stays visible.
    for (const char* secret : {"0123abcd", "TlRMTVNTUAAB", "c2VjcmV0", "WVNfX19zZW1j"}) {
        EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
    }
    for (const char* kept : {"INVITE sip:b@h SIP/2.0\r\n", "Call-ID: keep-me\r\n",
                             "\r\n\r\nv=0\r\n", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "}) {
        EXPECT_NE(masked.find(kept), std::string::npos) << kept;
    }
}

// --- channels on a dispatcher ---

class SipChannelTest : public zor::net::test::DispatcherFixture {
protected:
    // Initialized after the base class, so the fixture's dispatcher already exists here, and
    // destroyed before it.
    FakeChannelOwner m_owner{*m_dispatcher};

    // A TCP listener on 127.0.0.1 with a system-chosen port.
    std::unique_ptr<SipTCPServer> Listen() {
        // Port 0 lets the system choose, so tests must ask the server's hop for the real port
        // before they can connect.
        return m_owner.Sync([] {
            Hop hop(SipTransportType::TCP, inet_address(), Loopback(0));
            return std::make_unique<SipTCPServer>(hop, zor::net::TLSvAny, false);
        });
    }
    void Stop(std::unique_ptr<SipTCPServer>& server) {
        // Destroyed inside Sync, just as it was created. Each test that calls Listen has to call
        // this before its unique_ptr goes out of scope.
        m_owner.Sync([&] { server.reset(); });
    }

    // An outgoing channel connected to `listener`, registered with the owner.
    SipTCPChannel* Dial(const TestListener& listener) {
        // The channel is handed to the owner and is not deleted by the tests. The returned pointer
        // is good just as long as the owner keeps the channel, so whatever is needed after a close
        // has to be copied before it.
        SipTCPChannel* channel = m_owner.Sync([&] {
            Hop hop(SipTransportType::TCP, listener.address(), Loopback(0));
            auto* c = new SipTCPChannel(hop);
            m_owner.addTCPChannel(c);
            return c;
        });
        // Waits for any entry in the list, so a test that dials more than once must clear
        // `connected` in between; otherwise the second call returns before its channel is up.
        EXPECT_TRUE(m_owner.WaitFor([&] { return !m_owner.connected.empty(); }));
        return channel;
    }
};

TEST_F(SipChannelTest, TwoMessagesInOneSegmentReachTheCoreInOrderAfterTheRead) {
    auto server = Listen();
    const std::uint16_t port =
        m_owner.Sync([&] { return server->GetHop().getLocalAddress().port(); });
    Fd peer = ConnectTo(port);
    // One write carries both requests, so a single read can deliver them together and the channel
    // must frame both from the same input.
    SendAll(peer.get(), Options("first", "10.9.9.9:5999") + Options("second", "10.9.9.9:5999"));
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.received.size() == 2; }));
    m_owner.Sync([&] {
        // Inside a lambda a failed ASSERT leaves just the lambda, not the test; here it keeps the
        // indexing below from running on an empty list.
        ASSERT_EQ(m_owner.tcp().size(), 1u);
        const Hop& hop = m_owner.tcp()[0]->GetHop();
        // The hop of an accepted channel has to name the peer's real port, not the 5999 written in
        // the Via.
        EXPECT_EQ(hop.getRemoteAddress(), Loopback(LocalPort(peer.get())));
        EXPECT_EQ(hop.getLocalAddress().port(), port);
        EXPECT_NE(m_owner.received[0].text.find("Call-ID: first"), std::string::npos);
        EXPECT_NE(m_owner.received[1].text.find("Call-ID: second"), std::string::npos);
        for (const auto& r : m_owner.received) {
            EXPECT_TRUE(r.isRequest);
            EXPECT_EQ(r.hop, hop);
            // RFC 3261 18.2.1: the sent-by host is not where it came from.
            EXPECT_NE(r.text.find("received=127.0.0.1"), std::string::npos) << r.text;
        }
    });
    Stop(server);
}

TEST_F(SipChannelTest, RawTraceIsMaskedPerFramedMessage) {
    // Captures from Debug upwards, the level needed to see the raw trace.
    zor::net::test::LogCapture in("sip.transport.in", zor::log::Priority::Debug);
    auto server = Listen();
    const std::uint16_t port =
        m_owner.Sync([&] { return server->GetHop().getLocalAddress().port(); });
    Fd peer = ConnectTo(port);
    std::string text = Options("masked");
    text.insert(text.find("Call-ID"),
                "Authorization: Digest username=\"a\", response=\"f00dcafe\"\r\n");
    // The socket serves just to get an accepted channel. The bytes are then passed to Receive
    // directly, because over TCP the two halves could arrive merged into one read.
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().size() == 1; }));
    // The secret is split across two reads, handed to the channel one by one.
    const std::size_t cut = text.find("f00d") + 2;
    // Ends after "f0", so the second part starts with "0dcafe". Neither part holds the full value
    // next to its header name, and masking each read by itself would miss the rest.
    const std::string first = text.substr(0, cut);
    const std::string second = text.substr(cut);
    m_owner.Sync([&] { m_owner.tcp()[0]->Receive(boost::asio::buffer(first)); });
    m_owner.Sync([&] {
        // The first part lacks the end of the headers, so it has to wait in the channel without
        // being delivered.
        EXPECT_TRUE(m_owner.received.empty()) << "framed before its end";
        m_owner.tcp()[0]->Receive(boost::asio::buffer(second));
    });
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.received.size() == 1; }));
    const auto lines = in.Messages();
    ASSERT_FALSE(lines.empty());
    bool sawMessage = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("f00d"), std::string::npos) << line;
        // Looked for separately because a trace of the second read alone would show "cafe" but not
        // "f00d".
        EXPECT_EQ(line.find("cafe"), std::string::npos) << line;
        sawMessage = sawMessage || line.find("Call-ID: masked") != std::string::npos;
    }
    // Guards against passing for the wrong reason: a log without the message would contain no
    // credentials either.
    EXPECT_TRUE(sawMessage);
    Stop(server);
}

TEST_F(SipChannelTest, PeerThatClosesWithoutDataIsRemoved) {
    auto server = Listen();
    const std::uint16_t port =
        m_owner.Sync([&] { return server->GetHop().getLocalAddress().port(); });
    {
        Fd peer = ConnectTo(port);
        // The channel must have been seen before the peer closes at the end of this block;
        // otherwise the wait for an empty list below could succeed before the accept.
        ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().size() == 1; }));
    }
    EXPECT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().empty(); }));
    Stop(server);
}

// The connection of an outgoing channel ends: the far end closes it or
// resets it, or sends a message whose length is refused (the framing
// cannot go on, so the channel closes). The channel leaves the owner and
// tells it that the connection of its hop ended, so that a request waiting
// for its answer there hears of it at once.
TEST_F(SipChannelTest, AnEndedConnectionIsReportedWithItsHop) {
    enum class End { Closed, Reset, Refused };
    for (const End end : {End::Closed, End::Reset, End::Refused}) {
        SCOPED_TRACE(static_cast<int>(end));
        // One owner serves all three rounds. Dial waits for `connected` to fill, and `ended` must
        // hold exactly one entry per round, so both have to start empty.
        m_owner.Sync([&] {
            m_owner.connected.clear();
            m_owner.ended.clear();
        });
        TestListener listener;
        SipTCPChannel* channel = Dial(listener);
        // Copied now, because the channel is gone by the time the hop is compared.
        const Hop hop = m_owner.Sync([&] { return channel->GetHop(); });
        Fd far = listener.Accept();
        if (end == End::Reset) {
            ResetAndClose(far);
        } else if (end == End::Closed) {
            far.reset();
        } else {
            // One byte over the limit. No body is sent, since the announced length alone must be
            // enough to refuse the message.
            SendAll(far.get(), "SIP/2.0 200 OK\r\nContent-Length: " +
                                   std::to_string(SipMessageHandler::kMaxBodySize + 1) +
                                   "\r\n\r\n");
        }
        ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().empty(); }));
        m_owner.Sync([&] {
            ASSERT_EQ(m_owner.ended.size(), 1u);
            EXPECT_EQ(m_owner.ended[0].toString(), hop.toString());
            // A connection that ends by itself goes into `ended`. The other list is filled when a
            // keep-alive ping stays unanswered, and one event must not be reported in both.
            EXPECT_TRUE(m_owner.disconnected.empty());
        });
    }
}

TEST_F(SipChannelTest, ClientHelloStaysOnTcpWithoutBestEffortOrWithAnUnknownVersion) {
    struct Case {
        bool bestEffort;
        char clientVersion;
    };
    // The first case sends an acceptable hello while detection is off; the second has detection on
    // but a client version that is not recognized. Either one alone must keep the connection on
    // plain TCP.
    for (const Case c : {Case{false, 1}, Case{true, 4}}) {
        auto server = Listen();
        // Set before the peer connects, because whether a channel looks for TLS is already visible
        // right after the accept.
        m_owner.Sync([&] {
            m_owner.secureTransport = 2;
            m_owner.bestEffortIncomingTls = c.bestEffort;
        });
        const std::uint16_t port =
            m_owner.Sync([&] { return server->GetHop().getLocalAddress().port(); });
        Fd peer = ConnectTo(port);
        ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().size() == 1; }));
        EXPECT_EQ(m_owner.Sync([&] { return m_owner.tcp()[0]->IsDetectingTls(); }), c.bestEffort);
        // The explicit length is needed because the literal contains zero bytes, at the first of
        // which a plain C string would end.
        std::string hello("\x16\x03\x01\x00\x5f\x01\x00\x00\x5b\x03", 10);
        hello += c.clientVersion;
        // The hello announces 0x5b, or 91, bytes and two of them, the version, are already in
        // place. The 89 fillers make it complete at 100 bytes, so it is refused for its version
        // and not for being cut short.
        hello += std::string(0x5b - 2, 'x');
        SendAll(peer.get(), hello);
        // Taken for SIP text: the detection ends with the first read.
        ASSERT_TRUE(m_owner.WaitFor(
            [&] { return m_owner.tcp().empty() || !m_owner.tcp()[0]->IsDetectingTls(); }));
        // That nothing happens cannot be waited for, so a wrong switch to TLS or a wrong delivery
        // gets some real time to show up.
        std::this_thread::sleep_for(100ms);
        m_owner.Sync([&] {
            EXPECT_TRUE(m_owner.tls().empty());
            EXPECT_TRUE(m_owner.received.empty());
            // Drops the channel, if it is still there, so that the next round can again wait for
            // exactly one.
            m_owner.tcp().clear();
        });
        Stop(server);
    }
}

TEST_F(SipChannelTest, AcceptedConnectionsAreCapped) {
    auto server = Listen();
    m_owner.Sync([&] { m_owner.m_nMaxAcceptedConnections = 1; });
    const std::uint16_t port =
        m_owner.Sync([&] { return server->GetHop().getLocalAddress().port(); });
    Fd first = ConnectTo(port);
    // The first connection must be counted before the second arrives, or it would not be certain
    // which of them meets the limit.
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().size() == 1; }));
    Fd second = ConnectTo(port);
    // The second is closed by the listener at once.
    EXPECT_EQ(zor::net::test::ReadToEnd(second.get(), 10s), "");
    m_owner.Sync([&] {
        EXPECT_EQ(m_owner.tcp().size(), 1u);
        EXPECT_EQ(server->AcceptedConnections(), 1u);
    });
    // Once the first is gone there is room again.
    first.reset();
    // The place is freed when the channel is removed, not when the peer closes its socket, so the
    // third connection has to wait for that.
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().empty(); }));
    Fd third = ConnectTo(port);
    EXPECT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().size() == 1; }));
    Stop(server);
}

// Traced on the simulated clock: at 121 s the channel survives because it is in use, and at 181 s
// a request arrives. At 300 s, 119 s after the traffic, it must still be open, and at 302 s it
// must be gone. A watch that ignored the traffic and had started at 120 s would have closed it at
// 240 s.
TEST_F(SipChannelTest, IdleUnusedAcceptedConnectionIsClosedAfter120Seconds) {
    auto server = Listen();
    const std::uint16_t port =
        m_owner.Sync([&] { return server->GetHop().getLocalAddress().port(); });
    Fd used = ConnectTo(port);
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().size() == 1; }));
    m_owner.Sync([&] { m_owner.inUse = true; });
    Advance(121s);
    m_owner.Sync([&] { EXPECT_EQ(m_owner.tcp().size(), 1u) << "a handler uses it"; });
    m_owner.Sync([&] { m_owner.inUse = false; });
    Advance(60s);
    SendAll(used.get(), Options("traffic"));
    // Socket data arrives in real time while the timers run on the simulated clock, so the request
    // must be in before the clock moves on.
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.received.size() == 1; }));
    Advance(119s);
    m_owner.Sync([&] { EXPECT_EQ(m_owner.tcp().size(), 1u) << "traffic restarted the watch"; });
    Advance(2s);
    EXPECT_TRUE(m_owner.WaitFor([&] { return m_owner.tcp().empty(); }));
    EXPECT_EQ(zor::net::test::ReadToEnd(used.get(), 10s), "");
    Stop(server);
}

// The failure must carry the hop the channel was created with, so that the owner can tell which
// attempt failed, and the channel must be gone from the owner by then.
TEST_F(SipChannelTest, RefusedConnectionReportsConnectFailedWithTheHop) {
    TestListener closed(-1);  // bound, not listening: refuses
    Hop hop(SipTransportType::TCP, closed.address(), Loopback(0));
    m_owner.Sync([&] { m_owner.addTCPChannel(new SipTCPChannel(hop)); });
    ASSERT_TRUE(m_owner.WaitFor([&] { return !m_owner.connectFailed.empty(); }));
    m_owner.Sync([&] {
        EXPECT_EQ(m_owner.connectFailed[0], hop);
        EXPECT_TRUE(m_owner.tcp().empty());
    });
}

TEST_F(SipChannelTest, LocalAddressThatCannotBeBoundIsReportedAfterTheCallerReturned) {
    TestListener listener;
    // TEST-NET-1 (RFC 5737): on no interface here.
    const Hop hop(SipTransportType::TCP, listener.address(),
                  inet_address::from_string("192.0.2.1:0"));
    m_owner.Sync([&] {
        m_owner.addTCPChannel(new SipTCPChannel(hop));
        // The failed bind must not remove the channel or call the owner while addTCPChannel is
        // still on the stack, since the caller may go on using the channel.
        EXPECT_EQ(m_owner.tcp().size(), 1u);
        EXPECT_TRUE(m_owner.connectFailed.empty() && m_owner.fatalErrors == 0);
    });
    // Either kind of report is accepted; the test fixes just that one comes and that the channel
    // is removed.
    ASSERT_TRUE(
        m_owner.WaitFor([&] { return !m_owner.connectFailed.empty() || m_owner.fatalErrors > 0; }));
    m_owner.Sync([&] { EXPECT_TRUE(m_owner.tcp().empty()); });
}

TEST_F(SipChannelTest, OutgoingChannelLearnsItsLocalPortAndRefusesToSendWhileConnecting) {
    TestListener listener;
    SipTCPChannel* channel = m_owner.Sync([&] {
        Hop hop(SipTransportType::TCP, listener.address(), Loopback(0));
        auto* c = new SipTCPChannel(hop);
        m_owner.addTCPChannel(c);
        EXPECT_TRUE(c->IsConnecting());
        // Nothing is queued while connecting.
        const std::string text = Options("early");
        // The handler serves as a parser here: it turns the text into a message object and passes
        // it to the listener, which keeps it. If the text did not parse, at(0) throws instead of
        // reading past the end.
        SipMessageHandler handler(true);
        zor::sip::test::RecordingListener heard;
        handler.m_listeners.insert(&heard);
        handler.OnInput(text.data(), text.size());
        EXPECT_FALSE(c->Transmit(*heard.delivered.at(0).message, true));
        return c;
    });
    Fd far = listener.Accept();
    ASSERT_TRUE(m_owner.WaitFor([&] { return !m_owner.connected.empty(); }));
    m_owner.Sync([&] {
        EXPECT_TRUE(channel->IsConnected());
        // The hop was created with local port 0, and the real port is known once the connection is
        // up. The owner must be told the updated hop, as the next line checks.
        EXPECT_NE(channel->GetHop().getLocalAddress().port(), 0);
        EXPECT_EQ(m_owner.connected[0], channel->GetHop());
    });
}

// Follows one ping that is answered and one that is not. The ping and pong timers take turns:
// sending a ping stops the first and starts the second, and the answer reverses this. The
// unanswered ping leaves the channel open for 9999 ms and closes it at 10000 ms.
TEST_F(SipChannelTest, KeepAlivePingAnsweredThenUnansweredClosesTheChannel) {
    TestListener listener;
    SipTCPChannel* channel = Dial(listener);
    Fd far = listener.Accept();
    m_owner.Sync([&] { channel->EnableKeepAlive(true, 20000); });
    Advance(19999ms);
    m_owner.Sync([&] { EXPECT_FALSE(channel->IsPongTimerStarted()); });
    Advance(1ms);
    EXPECT_EQ(ReadExactly(far.get(), 4), "\r\n\r\n");
    m_owner.Sync([&] {
        EXPECT_TRUE(channel->IsPongTimerStarted());
        EXPECT_FALSE(channel->IsPingTimerStarted());
    });
    // RFC 5626 4.4.1: the pong is one CRLF.
    SendAll(far.get(), "\r\n");
    // The pong travels over a real socket, so it is waited for. The simulated clock stands still
    // meanwhile, which is why the full 20000 ms are left on the ping timer afterwards.
    ASSERT_TRUE(m_owner.WaitFor([&] { return !channel->IsPongTimerStarted(); }));
    m_owner.Sync([&] {
        EXPECT_TRUE(channel->IsPingTimerStarted());
        EXPECT_EQ(channel->PingTimerRemaining(), 20000u);
    });
    // The stored interval survives switching off and on with 0.
    m_owner.Sync([&] {
        channel->EnableKeepAlive(false, 0);
        EXPECT_FALSE(channel->IsPingTimerStarted());
        // An interval of 0 means keeping the one set earlier, not pinging without a pause.
        channel->EnableKeepAlive(true, 0);
        EXPECT_EQ(channel->PingTimerRemaining(), 20000u);
    });
    Advance(20000ms);
    EXPECT_EQ(ReadExactly(far.get(), 4), "\r\n\r\n");
    Advance(9999ms);
    m_owner.Sync([&] { EXPECT_EQ(m_owner.tcp().size(), 1u); });
    // Has to be read before the last millisecond, which destroys the channel.
    const Hop hop = m_owner.Sync([&] { return channel->GetHop(); });
    Advance(1ms);
    m_owner.Sync([&] {
        EXPECT_TRUE(m_owner.tcp().empty());
        ASSERT_EQ(m_owner.disconnected.size(), 1u);
        EXPECT_EQ(m_owner.disconnected[0], hop);
    });
    EXPECT_EQ(zor::net::test::ReadToEnd(far.get(), 10s), "");
}

// Here no interval was ever set, so 0 makes the channel choose one itself. The lower bound allows
// one millisecond less than 30 s.
TEST_F(SipChannelTest, KeepAliveIntervalDrawnAnewBetween30And60Seconds) {
    TestListener listener;
    SipTCPChannel* channel = Dial(listener);
    Fd far = listener.Accept();
    m_owner.Sync([&] {
        std::set<unsigned> seen;
        for (int i = 0; i < 20; ++i) {
            channel->EnableKeepAlive(true, 0);
            const unsigned left = channel->PingTimerRemaining();
            EXPECT_GE(left, 29999u);
            EXPECT_LE(left, 60000u);
            seen.insert(left);
        }
        // Twenty equal values would mean that the interval is chosen once and reused rather than
        // drawn at each call.
        EXPECT_GT(seen.size(), 1u);
        // An answer while keep-alive is off changes nothing.
        channel->EnableKeepAlive(false, 0);
        channel->OnKeepAlive();
        EXPECT_FALSE(channel->IsPingTimerStarted());
    });
}

// Three pings go unanswered over 15 s. In the normal mode the one sent at 5 s would close the
// channel 10 s later, so the channel being there at the end shows that no answer is expected.
TEST_F(SipChannelTest, LyncServerModePingsWithoutWaitingForAnAnswer) {
    TestListener listener;
    SipTCPChannel* channel = Dial(listener);
    Fd far = listener.Accept();
    m_owner.Sync([&] {
        m_owner.lyncServerMode = 1;
        channel->EnableKeepAlive(true, 5000);
    });
    for (int i = 0; i < 3; ++i) {
        Advance(5000ms);
        EXPECT_EQ(ReadExactly(far.get(), 4), "\r\n\r\n");
        m_owner.Sync([&] {
            EXPECT_FALSE(channel->IsPongTimerStarted());
            EXPECT_TRUE(channel->IsPingTimerStarted());
        });
    }
    m_owner.Sync([&] {
        EXPECT_EQ(m_owner.tcp().size(), 1u);
        // A ping is recorded as the last sent message like any other data.
        EXPECT_EQ(Text(channel->GetRetransmitData().get_last_sent_message()), "\r\n\r\n");
    });
}

TEST_F(SipChannelTest, SentRequestCarriesTheChannelsViaAndBecomesTheLastMessage) {
    TestListener listener;
    SipTCPChannel* channel = Dial(listener);
    Fd far = listener.Accept();
    const std::string wire = m_owner.Sync([&] {
        const std::string text = Options("out");
        SipMessageHandler handler(true);
        zor::sip::test::RecordingListener heard;
        handler.m_listeners.insert(&heard);
        handler.OnInput(text.data(), text.size());
        // The cast is unchecked and relies on the text being an OPTIONS request; a response would
        // have another type.
        auto request = std::static_pointer_cast<SipRequest>(heard.delivered.at(0).message);
        EXPECT_TRUE(channel->Transmit(*request, true));
        return Text(channel->GetRetransmitData().get_last_sent_message());
    });
    const std::string via =
        "Via: SIP/2.0/TCP 127.0.0.1:" +
        std::to_string(m_owner.Sync([&] { return channel->GetHop().getLocalAddress().port(); }));
    // The text came in with port 5999 in its Via. Equal positions mean that the first Via on the
    // wire is the one with the channel's own address and port.
    EXPECT_EQ(wire.find(via), wire.find("Via:")) << wire;
    // What was kept for sending again must be the same bytes the peer received.
    EXPECT_EQ(ReadExactly(far.get(), wire.size()), wire);
}

// --- UDP ---

class SipUdpChannelTest : public SipChannelTest {
protected:
    void SetUp() override {
        m_channel = m_owner.Sync([&] {
            // The socket has to be bound before the hop is built, because its local endpoint has
            // no usable port until then.
            auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
            EXPECT_TRUE(zor::net::configure_socket(*socket, AF_INET));
            EXPECT_TRUE(zor::net::bind(*socket, Loopback(0), false));
            Hop hop(SipTransportType::UDP, inet_address(), inet_address(socket->local_endpoint()));
            return std::make_unique<SipUDPChannel>(socket, hop, true);
        });
    }
    void TearDown() override {
        // Also runs after the test that has already destroyed the channel; resetting an empty
        // pointer does nothing.
        m_owner.Sync([&] { m_channel.reset(); });
    }
    std::unique_ptr<SipUDPChannel> m_channel;
};

// The two reads take place in one turn and the messages are handed on later. If the channel
// remembered just the latest sender, both would be reported as coming from the second address.
TEST_F(SipUdpChannelTest, EachDatagramsMessageKeepsItsOwnSender) {
    const inet_address a = Loopback(40001);
    const inet_address b = Loopback(40002);
    m_owner.Sync([&] {
        // Both datagrams are parsed before either message is handed on.
        const std::string first = Options("from-a", "127.0.0.1:40001");
        const std::string second = Options("from-b", "127.0.0.1:40002");
        const inet_address local = m_channel->local_address();
        // Calls the read handler directly, so no socket needs to exist at either sender address.
        // The const_cast is there because a mutable buffer takes a non-const pointer.
        m_channel->read_completed(
            boost::asio::mutable_buffer(const_cast<char*>(first.data()), first.size()), a, local);
        m_channel->read_completed(
            boost::asio::mutable_buffer(const_cast<char*>(second.data()), second.size()), b, local);
        EXPECT_TRUE(m_owner.received.empty()) << "handed on inside the read";
    });
    // Lets the deliveries left over from the two reads run before they are checked.
    Settle();
    m_owner.Sync([&] {
        ASSERT_EQ(m_owner.received.size(), 2u);
        EXPECT_EQ(m_owner.received[0].hop.getRemoteAddress(), a);
        EXPECT_EQ(m_owner.received[1].hop.getRemoteAddress(), b);
        EXPECT_EQ(m_owner.received[0].hop.getLocalAddress(), m_channel->local_address());
    });
}

TEST_F(SipUdpChannelTest, DatagramsRoundTripWithThePeer) {
    zor::net::test::UdpPeer peer(Loopback(0));
    const std::string text =
        Options("udp-in", "127.0.0.1:" + std::to_string(peer.Address().port()));
    peer.SendTo(m_owner.Sync([&] { return m_channel->local_address(); }), text);
    ASSERT_TRUE(m_owner.WaitFor([&] { return m_owner.received.size() == 1; }));
    const Hop hop = m_owner.Sync([&] { return m_owner.received[0].hop; });
    EXPECT_EQ(hop.getRemoteAddress(), peer.Address());
    // Answer on the request's hop.
    const std::string response =
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.Address().port()) +
        ";branch=z9hG4bKudp-in\r\nFrom: <sip:alice@127.0.0.1>;tag=1\r\nTo: "
        "<sip:bob@127.0.0.1>;tag=2\r\n"
        "Call-ID: udp-in\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    m_owner.Sync([&] {
        SipMessageHandler handler(true);
        zor::sip::test::RecordingListener heard;
        handler.m_listeners.insert(&heard);
        handler.OnInput(response.data(), response.size());
        // One UDP channel serves many peers, so the destination comes with each call, unlike a TCP
        // channel, which has a single hop.
        EXPECT_TRUE(m_channel->Transmit(hop, *heard.delivered.at(0).message, false));
    });
    auto datagram = peer.Receive(5000);
    ASSERT_TRUE(datagram);
    // Later sends on the drained queue go out as well.
    for (int i = 0; i < 3; ++i) {
        // Gives the previous send time to finish, so that each round starts with an empty queue
        // and has to get the sending going again.
        std::this_thread::sleep_for(20ms);
        m_owner.Sync([&] {
            SipMessageHandler handler(true);
            zor::sip::test::RecordingListener heard;
            handler.m_listeners.insert(&heard);
            handler.OnInput(response.data(), response.size());
            EXPECT_TRUE(m_channel->Transmit(hop, *heard.delivered.at(0).message, false));
        });
        EXPECT_TRUE(peer.Receive(5000)) << i;
    }
    // The answer must leave from the address the request was sent to, or the peer could not match
    // it to its request.
    EXPECT_EQ(datagram->from, m_owner.Sync([&] { return m_channel->local_address(); }));
    EXPECT_EQ(datagram->bytes.rfind("SIP/2.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(datagram->bytes.find("Call-ID: udp-in"), std::string::npos);
}

// The SIP core's shut-down sends a last request (an un-REGISTER) and then
// destroys its channels in the same turn of the dispatcher: the datagram
// leaves all the same.
TEST_F(SipUdpChannelTest, AMessageSentInTheTurnThatEndsTheChannelStillLeaves) {
    zor::net::test::UdpPeer peer(Loopback(0));
    const std::string text =
        Options("last-words", "127.0.0.1:" + std::to_string(peer.Address().port()));
    m_owner.Sync([&] {
        SipMessageHandler handler(true);
        zor::sip::test::RecordingListener heard;
        handler.m_listeners.insert(&heard);
        handler.OnInput(text.data(), text.size());
        const Hop hop(SipTransportType::UDP, peer.Address(), m_channel->local_address());
        EXPECT_TRUE(m_channel->Transmit(hop, *heard.delivered.at(0).message, true));
        // Destroyed in the same callable as the send, so nothing else on the dispatcher can run in
        // between. A datagram merely queued inside the channel would be lost with it.
        m_channel.reset();
    });
    const auto datagram = peer.Receive(5000);
    ASSERT_TRUE(datagram);
    EXPECT_NE(datagram->bytes.find("Call-ID: last-words"), std::string::npos) << datagram->bytes;
}

}  // namespace
