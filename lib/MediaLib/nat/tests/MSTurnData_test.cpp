// The MS-TURN allocation's media side against a scripted relay: Send
// requests, raw datagrams once a destination is active, Data indications,
// the sorting of received datagrams and the MS-TURN framing over TCP (plain
// and after the pseudo-TLS opening).

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "MSTurnTestSupport.h"
#include "zor/medialib/turn/MS_TCP_Depacketization.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"

namespace zor::medialib::turn::test {
namespace {

using zor::fwt::STUN_Message;
using zor::net::ConnectionDesc;
using zor::net::inet_address;

const inet_address kRelayed = inet_address::from_string("127.0.0.1:50000");
const inet_address kPeer = inet_address::from_string("127.0.0.1:7000");

class MsTurnDataTest : public MsTurnFixture {
protected:
    Error Send(const std::string& payload, const inet_address& local, const inet_address& remote) {
        std::string copy = payload;
        return m_dispatcher->SyncCall([&] {
            return alloc().sendTURNData(
                copy.data(), copy.size(),
                ConnectionDesc{zor::net::ITT_UDP, local, remote, false, owner.local(), 0});
        });
    }
    std::vector<FakeTurnOwner::Delivered> Delivered() {
        return owner.Locked([](auto& o) { return o.delivered; });
    }
};

TEST_F(MsTurnDataTest, AllocatedSendsAuthenticatedSendRequests) {
    Allocate();
    EXPECT_EQ(Send("media", kRelayed, kPeer), Error::Success);
    const MsRequest send = Expect(zor::fwt::STUN_METHOD_MS_SEND);
    EXPECT_EQ(send.message.msgClass, zor::fwt::STUN_REQUEST);
    EXPECT_EQ(send.message.attr.destAddress, kPeer);
    EXPECT_EQ(send.data(), "media");
    EXPECT_EQ(send.message.attr.userName, "user");
    EXPECT_TRUE(send.message.authenticate(key));

    // Not from the relayed address: passed on unchanged.
    EXPECT_EQ(Send("direct", owner.local(), kPeer), Error::Success);
    const auto sent = owner.Locked([](auto& o) { return o.sent; });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, "direct");
    EXPECT_EQ(sent[0].desc.remote, kPeer);
}

TEST_F(MsTurnDataTest, DestinationGetsRawDatagramsAndDropsAreReported) {
    Allocate();
    m_dispatcher->SyncCall([&] { alloc().setDestination(kPeer, false); });
    Settle();
    const MsRequest setDst = Expect(zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
    EXPECT_NE(Send("early", kRelayed, kPeer), Error::Success) << "dropped while setting";
    Reply(MsAnswers::Success(setDst, key));
    ASSERT_EQ(Phase(), MS_Allocation::DST_SET);

    EXPECT_EQ(Send("rtp", kRelayed, kPeer), Error::Success);
    Settle();  // the datagram goes out from the dispatcher's queue
    const auto relayed = owner.Locked([](auto& o) { return o.sent; });
    ASSERT_FALSE(relayed.empty());
    EXPECT_EQ(relayed.back().bytes, "rtp");
    EXPECT_EQ(relayed.back().desc.remote, server.address());
    // Another peer is not relayed.
    const inet_address other = inet_address::from_string("127.0.0.1:7001");
    EXPECT_EQ(Send("other", kRelayed, other), Error::Success);
    const auto sent = owner.Locked([](auto& o) { return o.sent; });
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().bytes, "other");
    EXPECT_EQ(sent.back().desc.local, kRelayed);

    m_dispatcher->SyncCall([&] { alloc().terminate(); });
    EXPECT_EQ(Send("late", kRelayed, kPeer), Error::RelayInoperative);
}

TEST_F(MsTurnDataTest, DataIndicationOverUdpIsDeliveredWhole) {
    Allocate();
    Reply(MsAnswers::DataIndication(kPeer, "payload"));
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].bytes, "payload");
    EXPECT_EQ(delivered[0].desc.transport, zor::net::ITT_UDP);
    EXPECT_EQ(delivered[0].desc.local, kRelayed);
    EXPECT_EQ(delivered[0].desc.remote, kPeer);
    EXPECT_EQ(delivered[0].desc.base, owner.local());
}

// Relayed media in a Data indication over UDP is timed from when its
// datagram reached the socket, as the socket filter hands it.
TEST_F(MsTurnDataTest, DataIndicationOverUdpKeepsTheReceiveTimeOfItsDatagram) {
    Allocate();
    const auto stamp = zor::net::SteadyNow() - std::chrono::milliseconds(250);
    m_dispatcher->SyncCall([&] { owner.stamp = stamp; });
    Reply(MsAnswers::DataIndication(kPeer, "payload"));
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].receive_time == stamp);
}

TEST_F(MsTurnDataTest, ReceivedDatagramsAreSortedBySource) {
    Allocate();
    MsTurnUdpServer stranger;
    // Without an expected source anything not from the relay passes.
    stranger.SendRaw("host media", owner.local());
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.delivered.size() == 1; }));
    m_dispatcher->SyncCall([&] { owner.expected = kPeer; });
    stranger.SendRaw("spoofed", owner.local());
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.discards == 1; }));
    answers += 2;  // both were received

    SetDestination(kPeer);
    // From the relay and not STUN: media of the destination.
    ReplyRaw("\x80\x60relayed");
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].bytes, "\x80\x60relayed");
    EXPECT_EQ(delivered[1].desc.remote, kPeer);
    EXPECT_EQ(delivered[1].desc.local, kRelayed);
    stranger.SendRaw("elsewhere", owner.local());
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.discards == 2; }));
    EXPECT_EQ(Delivered().size(), 2u);
}

// --- TCP ---

struct TcpCase {
    const char* name;
    bool pseudoTls;
};

class MsTurnTcpTest : public MsTurnFixture, public ::testing::WithParamInterface<TcpCase> {
protected:
    zor::net::test::TestListener listener;
    std::unique_ptr<MsTurnTcpConnection> relay;

    std::uint8_t Transports() const {
        return static_cast<std::uint8_t>(
            Allocation::TRANSPORT_TCP |
            (GetParam().pseudoTls ? Allocation::TRANSPORT_PSEUDO_TLS : 0));
    }

    // Connects, answers the opening and allocates over the connection.
    void AllocateOverTcp() {
        Create({MsRelay(server.address(), listener.port())}, Transports());
        Settle();
        relay = std::make_unique<MsTurnTcpConnection>(listener.Accept(5s));
        if (GetParam().pseudoTls) {
            const std::string hello = relay->AnswerPseudoTls();
            EXPECT_EQ(hello.substr(0, 5), std::string("\x16\x03\x01\x00\x2D", 5));
        }
        const MsRequest initial = relay->ReadMessage();
        EXPECT_EQ(initial.parsed, zor::fwt::STUN_ERR_SUCCESS);
        EXPECT_EQ(initial.message.method, zor::fwt::STUN_METHOD_ALLOCATE);
        EXPECT_FALSE(initial.message.has(zor::fwt::STUN_ATTR_MESSAGE_INTEGRITY));
        relay->SendMessage(MsAnswers::Challenge(initial, "tcp-nonce"));
        const MsRequest allocate = relay->ReadMessage();
        EXPECT_TRUE(allocate.message.authenticate(key));
        relay->SendMessage(MsAnswers::Allocated(allocate, key, 600));
        ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone == 1; }));
        ASSERT_EQ(Phase(), MS_Allocation::ALLOCATED);
    }
    std::vector<FakeTurnOwner::Delivered> WaitDelivered(std::size_t count) {
        EXPECT_TRUE(owner.WaitFor([&](auto& o) { return o.delivered.size() >= count; }));
        return owner.Locked([](auto& o) { return o.delivered; });
    }
    Error Send(const std::string& payload, const inet_address& remote, bool unthrottled = false) {
        std::string copy = payload;
        return m_dispatcher->SyncCall([&] {
            return alloc().sendTURNData(copy.data(), copy.size(),
                                        ConnectionDesc{zor::net::ITT_TCP_ACTIVE, kRelayed, remote,
                                                       unthrottled, kRelayed, 0});
        });
    }
};

TEST_P(MsTurnTcpTest, AllocatesOverTheFramedConnection) {
    AllocateOverTcp();
    const zor::fwt::FWT_Addresses result = alloc().secondResult();
    EXPECT_EQ(result.transport, 3u);
    EXPECT_EQ(result.relayed, kRelayed);
    EXPECT_TRUE(result.related.is_address_specified());
    EXPECT_NE(result.related.port(), 0) << "the connection's local address";
    EXPECT_FALSE(result.reflexive.is_address_specified()) << "no reflexive address over TCP";
    EXPECT_FALSE(alloc().firstResult().filled());

    // Send requests carry the packet length first.
    EXPECT_EQ(Send("abc", kPeer), Error::Success);
    const MsRequest send = relay->ReadMessage();
    EXPECT_EQ(send.message.method, zor::fwt::STUN_METHOD_MS_SEND);
    EXPECT_EQ(send.data(), std::string("\x00\x03"
                                       "abc",
                                       5));
    EXPECT_TRUE(send.message.authenticate(key));

    m_dispatcher->SyncCall([&] { alloc().terminate(); });
    const MsRequest release = relay->ReadMessage();
    EXPECT_EQ(release.message.attr.lifetime, 0u);
    EXPECT_TRUE(relay->Closed());
}

TEST_P(MsTurnTcpTest, DataIndicationLengthsOverTcp) {
    AllocateOverTcp();
    struct {
        std::size_t extra;  // bytes after the 100 announced
        bool delivered;
    } const cases[] = {{0, true}, {3, true}, {4, false}, {1, true}};
    std::size_t expected = 0;
    for (const auto& c : cases) {
        std::string value(2, '\0');
        value[0] = 0;
        value[1] = 100;
        value += std::string(100 + c.extra, 'x');
        relay->SendMessage(MsAnswers::DataIndication(kPeer, value));
        // A marker after each: the case is settled when it arrives.
        relay->SendMessage(MsAnswers::DataIndication(kPeer, std::string("\x00\x01m", 3)));
        expected += c.delivered ? 2 : 1;
        const auto delivered = WaitDelivered(expected);
        ASSERT_EQ(delivered.size(), expected) << c.extra;
        if (c.delivered) {
            EXPECT_EQ(delivered[expected - 2].bytes, std::string(100, 'x'));
            EXPECT_EQ(delivered[expected - 2].desc.remote, kPeer);
            EXPECT_EQ(delivered[expected - 2].desc.transport, zor::net::ITT_TCP_ACTIVE);
        }
    }
}

TEST_P(MsTurnTcpTest, DataFramesBothWaysOnceTheDestinationIsSet) {
    owner.partner = true;
    AllocateOverTcp();
    m_dispatcher->SyncCall([&] { alloc().setDestination(kPeer, false); });
    const MsRequest setDst = relay->ReadMessage();
    EXPECT_EQ(setDst.message.method, zor::fwt::STUN_METHOD_MS_SET_ACTIVE_DESTINATION);
    relay->SendMessage(MsAnswers::Success(setDst, key));

    // RTP, an RTCP receiver report (to the RTCP partner), an RTCP SDES
    // (stays here), and one frame split over two data frames.
    relay->SendData("\x80\x60rtp");
    relay->SendData("\x81\xC9rr");
    relay->SendData("\x81\xCAsdes");
    relay->SendRaw(MsTurnTcpConnection::Frame(0x03, std::string("\x00\x06\x80\x60", 4)) +
                   MsTurnTcpConnection::Frame(0x03, "spl!"));
    const auto delivered = WaitDelivered(4);
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(Phase(), MS_Allocation::DST_SET);
    EXPECT_EQ(delivered[0].bytes, "\x80\x60rtp");
    EXPECT_FALSE(delivered[0].partner);
    EXPECT_EQ(delivered[0].desc.remote, kPeer);
    EXPECT_EQ(delivered[1].bytes, "\x81\xC9rr");
    EXPECT_TRUE(delivered[1].partner);
    EXPECT_EQ(delivered[2].bytes, "\x81\xCAsdes");
    EXPECT_FALSE(delivered[2].partner);
    EXPECT_EQ(delivered[3].bytes, "\x80\x60spl!");

    EXPECT_EQ(Send("media", kPeer), Error::Success);
    const auto [type, body] = relay->ReadFrame();
    EXPECT_EQ(type, 0x03);
    EXPECT_EQ(body, std::string("\x00\x05media", 7));
}

TEST_P(MsTurnTcpTest, BadFrameHeaderEndsTheConnectionAsARelayFailure) {
    AllocateOverTcp();
    relay->SendRaw(std::string("\x03\x00\x00\x00", 4));
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.failures.size() == 1; }));
    EXPECT_EQ(Failures()[0], "lost TCP connection");
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_TRUE(relay->Closed());
    EXPECT_EQ(Send("late", kPeer), Error::RelayInoperative);
}

TEST_P(MsTurnTcpTest, RefusedConnectionFailsTheAllocation) {
    zor::net::test::TestListener closed(-1);  // bound, not listening: refuses
    Create({MsRelay(server.address(), closed.port())}, Transports());
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone == 1; }));
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_FALSE(callbacks[0].first);
}

TEST_P(MsTurnTcpTest, ConnectAndChallengeMustFitTheConnectTime) {
    Create({MsRelay(server.address(), listener.port())}, Transports());
    Settle();
    relay = std::make_unique<MsTurnTcpConnection>(listener.Accept(5s));
    if (GetParam().pseudoTls) {
        relay->AnswerPseudoTls();
    }
    relay->ReadMessage();
    Advance(4999ms);
    EXPECT_EQ(Phase(), MS_Allocation::INITIAL_REQ);
    Advance(1ms);
    EXPECT_EQ(Phase(), MS_Allocation::INOP);
    EXPECT_EQ(AllocDone(), 1);
    EXPECT_TRUE(relay->Closed());
}

INSTANTIATE_TEST_SUITE_P(Openings, MsTurnTcpTest,
                         ::testing::Values(TcpCase{"Plain", false}, TcpCase{"PseudoTls", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class MsTurnProxyTest : public MsTurnFixture {};

TEST_F(MsTurnProxyTest, FallsBackToTheHttpProxyWhenDirectTcpFails) {
    zor::net::test::TestListener refusing(-1);
    zor::net::test::TestListener proxy;
    ProxyEnvironment env("http://127.0.0.1:" + std::to_string(proxy.port()));
    Create({MsRelay(server.address(), refusing.port())},
           Allocation::TRANSPORT_TCP | Allocation::TRANSPORT_HTTP_PROXY);
    zor::net::test::Fd fd = proxy.Accept(5s);
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 4096) {
        request += zor::net::test::ReadExactly(fd.get(), 1, 5s);
    }
    EXPECT_EQ(request.rfind("CONNECT edge.test:" + std::to_string(refusing.port()) + " HTTP/1.", 0),
              0u)
        << request;
    EXPECT_EQ(Phase(), MS_Allocation::HTTP_CONNECT);
    zor::net::test::SendAll(fd.get(), "HTTP/1.1 200 Connection established\r\n\r\n");
    MsTurnTcpConnection tunnel(std::move(fd));
    const MsRequest initial = tunnel.ReadMessage();
    EXPECT_EQ(initial.message.method, zor::fwt::STUN_METHOD_ALLOCATE);
    tunnel.SendMessage(MsAnswers::Challenge(initial, "proxy-nonce"));
    const MsRequest allocate = tunnel.ReadMessage();
    EXPECT_TRUE(allocate.message.authenticate(key));
    tunnel.SendMessage(MsAnswers::Allocated(allocate, key, 600));
    ASSERT_TRUE(owner.WaitFor([](auto& o) { return o.allocDone == 1; }));
    EXPECT_EQ(Phase(), MS_Allocation::ALLOCATED);
    EXPECT_EQ(alloc().secondResult().transport, 3u);
}

// The de-framer alone: headers and bodies as the connection hands them over.
TEST(MsTurnTcpDeframer, HeadersAreCheckedAndBodiesFollow) {
    MS_TCP_Depacketization deframer(nullptr, nullptr);
    EXPECT_EQ(deframer.OnStart(), 4u);
    struct {
        const char* header;
        bool accepted;
        unsigned next;
    } const cases[] = {
        {"\x02\x00\x00\x14", true, 20}, {"\x03\x00\x01\x00", true, 256},
        {"\x03\x00\x00\x00", false, 0}, {"\x02\x00\x00\x00", false, 0},
        {"\x01\x00\x00\x10", false, 0}, {"\x03\x01\x00\x10", false, 0},
        {"\x04\x00\x00\x10", false, 0}, {"\x02\x00\xFF\xFF", true, 65535},
    };
    for (const auto& c : cases) {
        deframer.OnStart();
        std::string header(c.header, 4);
        unsigned next = 0;
        EXPECT_EQ(deframer.OnData(header.data(), 4, next), c.accepted) << c.next;
        if (c.accepted) {
            EXPECT_EQ(next, c.next);
            EXPECT_EQ(deframer.state(), MS_TCP_Depacketization::BODY);
        }
    }
    // A control frame that is not STUN ends the stream.
    deframer.OnStart();
    std::string header("\x02\x00\x00\x04", 4);
    unsigned next = 0;
    ASSERT_TRUE(deframer.OnData(header.data(), 4, next));
    std::string junk("abcd");
    EXPECT_FALSE(deframer.OnData(junk.data(), junk.size(), next));
}

}  // namespace
}  // namespace zor::medialib::turn::test
