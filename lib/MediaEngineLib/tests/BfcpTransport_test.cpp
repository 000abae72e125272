/*
 * Checks the BFCP transports over real loopback sockets, and the factory that picks one from a
 * negotiated stream. The fixture builds a UDP or TCP packet I/O on the dispatcher, a test hands it
 * to a transport with m_received as listener, and a test peer sends raw octets that must come out
 * of m_received unchanged. Delivery is asynchronous, so a test first waits for a number of
 * messages and then compares the whole list. The socket tests that keep a transport on the heap
 * destroy it inside a SyncCall, while the packet I/O and the listener still exist.
 */
#include "bfcp/BfcpTransport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "TcpPeer.h"
#include "UdpPeer.h"
#include "bfcp/BfcpMessage.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"

namespace presentation {
namespace {

using namespace std::chrono_literals;
using zor::net::inet_address;
using zor::net::test::Fd;
using zor::net::test::LogCapture;
using zor::net::test::Loopback;
using zor::net::test::UdpPeer;

// A message of `primitive` with the given IDs and one FLOOR-ID, as octets.
std::string Message(int primitive, std::uint32_t conferenceId = 1, int userId = 2,
                    int transactionId = 1, std::size_t extraWords = 0) {
    // Without extra words the result is 16 octets, a 12-octet header and a 4-octet FLOOR-ID. The
    // drop log and the stream offsets in the tests below rely on that size.
    bfcp::BfcpMessage message;
    message.SetPrimitive(primitive);
    message.SetConferenceId(conferenceId);
    message.SetUserId(userId);
    message.SetTransactionId(transactionId);
    auto floor = std::make_shared<bfcp::FloorIdAttribute>();
    floor->SetFloorId(1);
    message.AddAttribute(floor);
    if (extraWords > 0) {
        auto info = std::make_shared<bfcp::StatusInfoAttribute>();
        // The attribute starts with two octets of type and length, so a text of extraWords * 4 - 2
        // fills whole 32-bit words without padding: 20 words give 78 characters and 80 octets. For
        // zero words the unsigned subtraction would wrap, which the guard above prevents.
        info->SetValue(std::string(extraWords * 4 - 2, 's'));
        message.AddAttribute(info);
    }
    auto composed = message.Compose();
    return std::string(reinterpret_cast<const char*>(composed->data()), composed->size());
}

std::shared_ptr<bfcp::NetMessage> Net(const std::string& bytes) {
    return std::make_shared<bfcp::NetMessage>(bytes.data(), bytes.size());
}

// Collects messages for the test thread. The vector is touched only under m_mutex and is never
// cleared, so the counts given to WaitFor are totals since the start of the test.
class Received : public BfcpTransport::ITrasnsportListener {
public:
    void OnReceived(const bfcp::NetMessage& message) override {
        {
            std::lock_guard lock(m_mutex);
            // Copies the octets, so the record does not depend on the message once the callback
            // returns.
            m_messages.emplace_back(reinterpret_cast<const char*>(message.data()), message.size());
        }
        m_changed.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before sleeping, so messages that came before the call count
        // too. More than `count` also gives true, which is why the tests compare the full list
        // afterwards. After 20 seconds without enough messages the result is false.
        return m_changed.wait_for(lock, 20s, [&] { return m_messages.size() >= count; });
    }
    std::vector<std::string> Get() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_messages;
};

class BfcpTransportTest : public zor::net::test::DispatcherFixture {
protected:
    void TearDown() override {
        // Runs on the dispatcher, where MakeUdp and MakeTcp created the packet I/Os, and releases
        // users before what they use: the packet I/Os go before the sockets.
        m_dispatcher->SyncCall([&] {
            m_transport.reset();
            m_udp.reset();
            m_tcp.reset();
            m_sockets.clear();
        });
    }

    void MakeUdp() {
        // Port 0 lets the system choose a free port, so the tests have to ask UdpLocal() for the
        // real address.
        const inet_address local = inet_address::from_string("127.0.0.1:0");
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
        ASSERT_TRUE(
            zor::net::configure_socket(*socket, static_cast<std::uint16_t>(local.family())));
        ASSERT_TRUE(zor::net::bind(*socket, local, false));
        m_sockets.push_back(socket);
        m_dispatcher->SyncCall([&] {
            auto channel = std::make_unique<zor::net::UdpIOChannel>(
                "bfcp", socket, static_cast<std::uint16_t>(local.family()), 65535);
            m_udp = std::make_shared<zor::net::UdpPacketIO>(std::move(channel), nullptr,
                                                            m_dispatcher.get());
        });
    }
    void MakeTcp() {
        m_dispatcher->SyncCall([&] {
            m_tcp = std::make_shared<zor::net::TcpPacketIO>("bfcp-tcp", m_dispatcher.get());
            m_tcp->listen_v4(Loopback(0));
        });
    }
    // Asks the I/O on its dispatcher. MakeUdp must have run first, as m_udp is dereferenced
    // without a check; TcpLocal() needs MakeTcp in the same way.
    inet_address UdpLocal() const {
        return m_dispatcher->SyncCall([&] { return m_udp->getLocalIPv4Address(); });
    }
    inet_address TcpLocal() const {
        return m_dispatcher->SyncCall([&] { return m_tcp->getLocalIPv4Address(); });
    }
    std::shared_ptr<zor::net::IOChannelDispatcher> SharedDispatcher() {
        // The no-op deleter leaves ownership with the fixture. The pointer does not extend the
        // dispatcher's life, so a transport holding it must be gone before the fixture is.
        return std::shared_ptr<zor::net::IOChannelDispatcher>(m_dispatcher.get(), [](auto*) {});
    }

    Received m_received;
    std::vector<std::shared_ptr<boost::asio::ip::udp::socket>> m_sockets;
    std::shared_ptr<zor::net::UdpPacketIO> m_udp;
    std::shared_ptr<zor::net::TcpPacketIO> m_tcp;
    std::unique_ptr<BfcpTransport> m_transport;
};

// A TCP client bound to `from` (any loopback address) connected to `port`.
Fd ConnectFrom(const char* from, std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    // `local` starts zeroed, so its port is 0 and the system picks one; binding before connecting
    // fixes the source address the listener sees. Failures throw because gtest's ASSERT macros
    // need a function that returns void.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error("bind");
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        throw std::runtime_error("connect");
    }
    return fd;
}

TEST_F(BfcpTransportTest, UdpTakesOnlyThePeerAndItsIds) {
    MakeUdp();
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    UdpPeer stranger(inet_address::from_string("127.0.0.1:0"));
    LogCapture log("presentation.UDP.BFCPTransport");
    auto transport = std::make_unique<UdpBfcpTransport>(m_udp, UdpLocal(), peer.Address());
    transport->SetListener(&m_received);
    // Client role: our conference and user ID.
    transport->SetExpectedIds(1, 2);
    EXPECT_TRUE(transport->Connect());
    // A repeated Connect succeeds too, but must not subscribe twice, or the one accepted message
    // would appear twice in the list compared below.
    EXPECT_TRUE(transport->Connect());

    struct Case {
        const UdpPeer* from;
        std::string bytes;
        bool taken;
    };
    // The first three datagrams each break one condition: the sender, the conference ID, the user
    // ID. The fourth meets them all. Transaction IDs 10 to 13 make the octets differ, so a message
    // let through by mistake can be told apart.
    const std::vector<Case> cases = {
        {&stranger, Message(bfcp::BFCP_HELLO, 1, 2, 10), false},
        {&peer, Message(bfcp::BFCP_HELLO, 7, 2, 11), false},
        {&peer, Message(bfcp::BFCP_HELLO, 1, 3, 12), false},
        {&peer, Message(bfcp::BFCP_HELLO, 1, 2, 13), true},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        c.from->SendTo(UdpLocal(), c.bytes);
        if (c.taken) {
            expected.push_back(c.bytes);
        }
    }
    ASSERT_TRUE(m_received.WaitFor(1));
    Settle();
    EXPECT_EQ(m_received.Get(), expected);
    EXPECT_EQ(log.Count("OnReceived: dropped 16 octets from " + stranger.Address().to_string() +
                        " (not the remote " + peer.Address().to_string() + ")"),
              1u);
    EXPECT_EQ(log.Count("OnReceived: dropped a message from " + peer.Address().to_string() +
                        " with conference ID 7 and user ID 2"),
              1u);
    EXPECT_EQ(log.Count("OnReceived: dropped a message from " + peer.Address().to_string() +
                        " with conference ID 1 and user ID 3"),
              1u);

    // Sending: the octets as they are, one datagram.
    const std::string hello = Message(bfcp::BFCP_HELLO, 1, 2, 20);
    transport->Send(Net(hello));
    const auto got = peer.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, hello);
    EXPECT_EQ(got->from, UdpLocal());

    transport->Disconnect();
    // Disconnect gives up the I/O for good: a later Connect returns false and Send logs a refusal.
    // The counts of 1 also show that the two successful Connect calls did not log this line.
    EXPECT_FALSE(transport->Connect());
    EXPECT_EQ(log.Count("Connect: IO is not defined!"), 1u);
    transport->Send(Net(hello));
    EXPECT_EQ(log.Count("OnSend: UDP IO is not defined!"), 1u);
    m_dispatcher->SyncCall([&] { transport.reset(); });
}

TEST_F(BfcpTransportTest, ServerRoleChecksTheConferenceOnly) {
    MakeUdp();
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    auto transport = std::make_unique<UdpBfcpTransport>(m_udp, UdpLocal(), peer.Address());
    transport->SetListener(&m_received);
    // With no user ID expected, only the conference is compared: user 9 passes in conference 5 and
    // is dropped in conference 6.
    transport->SetExpectedIds(5, std::nullopt);
    ASSERT_TRUE(transport->Connect());
    const std::string other = Message(bfcp::BFCP_FLOOR_REQUEST, 6, 9, 1);
    const std::string mine = Message(bfcp::BFCP_FLOOR_REQUEST, 5, 9, 2);
    peer.SendTo(UdpLocal(), other);
    peer.SendTo(UdpLocal(), mine);
    ASSERT_TRUE(m_received.WaitFor(1));
    Settle();
    EXPECT_EQ(m_received.Get(), std::vector<std::string>{mine});
    m_dispatcher->SyncCall([&] { transport.reset(); });
}

TEST_F(BfcpTransportTest, RefusalsWithoutRemoteOrRightIO) {
    MakeUdp();
    LogCapture udpLog("presentation.UDP.BFCPTransport");
    LogCapture tcpLog("presentation.TCP.BFCPTransport");
    LogCapture baseLog("presentation.BFCPTransport");
    {
        // An address without a port does not count as a defined remote, so Send takes the logged
        // refusal path.
        UdpBfcpTransport noPort(m_udp, UdpLocal(), inet_address::from_string("127.0.0.1"));
        EXPECT_FALSE(noPort.IsRemoteAddressDefined());
        noPort.Send(Net(Message(bfcp::BFCP_HELLO)));
        // Never connected: nothing to undo.
        noPort.Disconnect();
    }
    EXPECT_EQ(udpLog.Count("OnSend: remote address is not defined!"), 1u);
    {
        // A TCP transport given a UDP packet I/O can be constructed, but GetTcpPacketIO is null
        // and each Send logs its refusal, hence the count of 2 below.
        TcpBfcpTransport wrong(zor::net::ITT_TCP_ACTIVE, m_udp, UdpLocal(), Loopback(9),
                               SharedDispatcher());
        EXPECT_FALSE(wrong.GetTcpPacketIO());
        wrong.Send(Net(Message(bfcp::BFCP_HELLO)));
        wrong.Send(Net(Message(bfcp::BFCP_HELLO)));
    }
    EXPECT_EQ(tcpLog.Count("OnSend: TCP IO is not defined!"), 2u);
    {
        UdpBfcpTransport none(nullptr, Loopback(1), Loopback(2));
        EXPECT_FALSE(none.Connect());
        // No listener: a delivered chunk is dropped silently.
        UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
        UdpBfcpTransport quiet(m_udp, UdpLocal(), peer.Address());
        ASSERT_TRUE(quiet.Connect());
        peer.SendTo(UdpLocal(), Message(bfcp::BFCP_HELLO));
        Settle();
        quiet.Disconnect();
    }
    // The transport with the null I/O accounts for this one line; `quiet` did connect and adds
    // nothing.
    EXPECT_EQ(udpLog.Count("Connect: IO is not defined!"), 1u);
}

// The passive side: messages split and coalesced over the stream come out
// whole, in order; a connection from another address is ignored.
TEST_F(BfcpTransportTest, TcpPassiveReassemblesAndIgnoresOthers) {
    MakeTcp();
    const std::uint16_t port = TcpLocal().port();
    // The expected remote has port 9, yet the client below connects from a port the system picks.
    // The passive side must therefore match the remote by address and not by port.
    auto transport = std::make_unique<TcpBfcpTransport>(
        zor::net::ITT_TCP_PASSIVE, m_tcp, TcpLocal(), Loopback(9), SharedDispatcher());
    transport->SetListener(&m_received);
    ASSERT_TRUE(transport->Connect());

    // The stranger connects and writes first, so a transport that took whichever connection came
    // first would deliver transaction 99 and fail the comparison.
    Fd stranger = ConnectFrom("127.0.0.2", port);
    zor::net::test::SendAll(stranger.get(), Message(bfcp::BFCP_HELLO, 1, 2, 99));

    Fd client = zor::net::test::ConnectTo(port);
    // The sizes are 16, 16, 96 and 16 octets, 144 in all; the third message carries the 20 extra
    // words.
    const std::vector<std::string> messages = {
        Message(bfcp::BFCP_HELLO, 1, 2, 1), Message(bfcp::BFCP_FLOOR_REQUEST, 1, 2, 2),
        Message(bfcp::BFCP_FLOOR_RELEASE, 1, 2, 3, 20), Message(bfcp::BFCP_HELLO_ACK, 1, 2, 4)};
    std::string stream;
    for (const auto& m : messages) {
        stream += m;
    }
    // One and a half, then the rest in one write, then a lone octet split.
    zor::net::test::SendAll(client.get(), stream.substr(0, 24));
    ASSERT_TRUE(m_received.WaitFor(1));
    // Sends octets 24 to 142: the rest of the second message, the whole third and 15 octets of the
    // fourth. Three messages must be out after this, and the fourth only once its last octet
    // follows.
    zor::net::test::SendAll(client.get(), stream.substr(24, stream.size() - 25));
    ASSERT_TRUE(m_received.WaitFor(3));
    zor::net::test::SendAll(client.get(), stream.substr(stream.size() - 1));
    ASSERT_TRUE(m_received.WaitFor(4));
    Settle();
    EXPECT_EQ(m_received.Get(), messages);

    // Our sends go on the connection accepted from the remote end.
    const std::string ack = Message(bfcp::BFCP_HELLO_ACK, 1, 2, 7);
    transport->Send(Net(ack));
    EXPECT_EQ(zor::net::test::ReadExactly(client.get(), ack.size()), ack);
    m_dispatcher->SyncCall([&] { transport.reset(); });
}

TEST_F(BfcpTransportTest, TcpActiveConnectsAndSendsInOrder) {
    MakeTcp();
    zor::net::test::TestListener peer;
    auto transport = std::make_unique<TcpBfcpTransport>(zor::net::ITT_TCP_ACTIVE, m_tcp, TcpLocal(),
                                                        peer.address(), SharedDispatcher());
    transport->SetListener(&m_received);
    ASSERT_TRUE(transport->Connect());
    std::string sent;
    // The sends are issued before the test accepts the connection, so early messages have to be
    // kept and written in order. Each has its own transaction ID, so comparing the joined 80
    // octets checks the order too.
    for (int id = 1; id <= 5; ++id) {
        const std::string m = Message(bfcp::BFCP_FLOOR_REQUEST, 1, 2, id);
        transport->Send(Net(m));
        sent += m;
    }
    Fd server = peer.Accept();
    EXPECT_EQ(zor::net::test::ReadExactly(server.get(), sent.size()), sent);

    // Two messages in one write come out as two.
    const std::string a = Message(bfcp::BFCP_HELLO_ACK, 1, 2, 1);
    const std::string b = Message(bfcp::BFCP_FLOOR_REQUEST_STATUS, 1, 2, 2);
    zor::net::test::SendAll(server.get(), a + b);
    ASSERT_TRUE(m_received.WaitFor(2));
    EXPECT_EQ(m_received.Get(), (std::vector<std::string>{a, b}));
    m_dispatcher->SyncCall([&] { transport.reset(); });
}

// The largest message the header can announce arrives whole; no more than
// one such message is ever held.
TEST_F(BfcpTransportTest, TcpBufferIsBounded) {
    MakeTcp();
    const std::uint16_t port = TcpLocal().port();
    auto transport = std::make_unique<TcpBfcpTransport>(
        zor::net::ITT_TCP_PASSIVE, m_tcp, TcpLocal(), Loopback(9), SharedDispatcher());
    transport->SetListener(&m_received);
    ASSERT_TRUE(transport->Connect());
    Fd client = zor::net::test::ConnectTo(port);
    std::string big = Message(bfcp::BFCP_HELLO);
    // Octets 2 and 3 hold the payload length in 32-bit words: 0xFFFF announces 65535 * 4 = 262140
    // octets, or 262152 with the 12-octet header. The filling is zeros, as only the framing is
    // tested here.
    big[2] = '\xFF';
    big[3] = '\xFF';
    big.resize(bfcp::BfcpStreamReassembler::kMaxBuffered, '\0');
    zor::net::test::SendAll(client.get(), big.substr(0, big.size() - 1));
    // The last octet completes the big message, and the same write brings a 16-octet one, which
    // must not be lost although the buffer was one octet short of the big message's full size.
    zor::net::test::SendAll(client.get(), big.substr(big.size() - 1) + Message(bfcp::BFCP_HELLO));
    ASSERT_TRUE(m_received.WaitFor(2));
    const auto got = m_received.Get();
    EXPECT_EQ(got[0].size(), 12u + 262140u);
    EXPECT_EQ(got[1], Message(bfcp::BFCP_HELLO));
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return transport->BufferedOctets(); }), 0u);
    m_dispatcher->SyncCall([&] { transport.reset(); });
}

// A packet I/O that only answers its address; no dispatcher.
class AddressOnlyIO : public zor::net::RTPacketIO {
public:
    AddressOnlyIO() : RTPacketIO("address", nullptr) {}
    // Says UDP in the TCP cases as well, so the factory has to choose the transport by the stream
    // and not by its packet I/O.
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    inet_address getLocalIPv4Address() const override { return Loopback(40000); }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_none; }
    inet_address getLocalIPv6Address() const override { return inet_address::v6_none; }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_none; }
};

TEST(BfcpTransportFactory, FollowsTheNegotiatedStream) {
    struct Case {
        zor::net::InetTransportType type;
        const char* protocol;
        bool tcp;
    };
    for (const Case& c : {Case{zor::net::ITT_UDP, "UDP/BFCP", false},
                          Case{zor::net::ITT_TCP_ACTIVE, "TCP/BFCP", true},
                          Case{zor::net::ITT_TCP_PASSIVE, "TCP/BFCP", true}}) {
        auto io = std::make_shared<AddressOnlyIO>();
        auto channels =
            std::make_shared<endpoint::StreamTransportChannels>(c.type, nullptr, io, nullptr);
        endpoint::BfcpApplicationStream stream(channels, c.protocol);
        // AddressOnlyIO answers v4_none for its remote, so the port 5070 expected below can only
        // come from the stream.
        stream.SetRemoteRtpAddress(Loopback(5070));
        auto transport = CreateBfcpTransport(stream);
        ASSERT_TRUE(transport);
        EXPECT_EQ(transport->GetLocalAddress(), Loopback(40000));
        EXPECT_EQ(transport->GetRemoteAddress(), Loopback(5070));
        auto* tcp = dynamic_cast<TcpBfcpTransport*>(transport.get());
        EXPECT_EQ(tcp != nullptr, c.tcp);
        if (tcp) {
            EXPECT_EQ(tcp->GetTransportType(), c.type);
        }
        EXPECT_EQ(transport->IsDatagram(), !c.tcp);
    }
    // With no channels there is nothing to carry the messages, and the factory returns null.
    endpoint::BfcpApplicationStream none(endpoint::StreamTransportChannels::nothing(), "UDP/BFCP");
    EXPECT_FALSE(CreateBfcpTransport(none));
}

}  // namespace
}  // namespace presentation
