#include "zor/net/UdpPacketIO.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeFlowController.h"
#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "UdpPeer.h"
#include "zor/base/Exception.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"

namespace zor::net {
namespace {

using namespace std::chrono_literals;
using test::UdpPeer;
using udp_socket = boost::asio::ip::udp::socket;

// Records what a packet socket delivers and reports, for tests on other
// threads to wait on.
class Recorder : public InListener, public UDPIOExceptionHandler {
public:
    struct Packet {
        std::string bytes;
        ConnectionDesc desc;
        const RTPacketIO* source;
    };

    void OnReceived(const RTPacketIO* source, const boost::asio::mutable_buffer& data,
                    const ConnectionDesc& desc) override {
        bool refuse;
        {
            std::lock_guard lock(m_mutex);
            m_packets.push_back(
                {std::string(static_cast<const char*>(data.data()), data.size()), desc, source});
            refuse = m_refuseNext;
            m_refuseNext = false;
        }
        m_changed.notify_all();
        if (refuse) {
            throw base::InvalidOperationException("receiver refused");
        }
    }
    void OnHangup(RTPacketIO*, UdpIOChannel* channel) override {
        {
            std::lock_guard lock(m_mutex);
            m_hangups.push_back(channel);
        }
        m_changed.notify_all();
    }

    void RefuseNext() {
        std::lock_guard lock(m_mutex);
        m_refuseNext = true;
    }
    bool WaitForPackets(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_packets.size() >= count; });
    }
    bool WaitForHangups(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_hangups.size() >= count; });
    }
    std::vector<Packet> Packets() const {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }
    std::vector<UdpIOChannel*> Hangups() const {
        std::lock_guard lock(m_mutex);
        return m_hangups;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Packet> m_packets;
    std::vector<UdpIOChannel*> m_hangups;
    bool m_refuseNext = false;
};

// The smallest packet socket, for the base's receiver and handler sets.
class BarePacketIO : public RTPacketIO {
public:
    BarePacketIO() : RTPacketIO("bare", nullptr) {}
    RTTransportType GetTransportType() const override { return RTT_UDP; }
    inet_address getLocalIPv4Address() const override { return inet_address::v4_none; }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_none; }
    inet_address getLocalIPv6Address() const override { return inet_address::v6_none; }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_none; }
};

TEST(RTPacketIO, SetsHoldEachOnceAndCallInAscendingAddressOrder) {
    struct Order : InListener, UDPIOExceptionHandler {
        std::vector<const void*>* calls = nullptr;
        void OnReceived(const RTPacketIO*, const boost::asio::mutable_buffer&,
                        const ConnectionDesc&) override {
            calls->push_back(static_cast<const void*>(this));
        }
        void OnHangup(RTPacketIO*, UdpIOChannel*) override {
            calls->push_back(static_cast<const void*>(this));
        }
    };
    std::vector<const void*> calls;
    Order order[3];
    for (Order& o : order) {
        o.calls = &calls;
    }
    BarePacketIO io;
    EXPECT_EQ(io.GetName(), "bare");
    // Attached out of order, one twice; a detach of an absent one is harmless.
    for (int i : {2, 0, 1, 2}) {
        io.Attach(static_cast<InListener*>(&order[i]));
        io.Attach(static_cast<UDPIOExceptionHandler*>(&order[i]));
    }
    Order absent;
    io.Detach(static_cast<InListener*>(&absent));
    io.Detach(static_cast<UDPIOExceptionHandler*>(&order[1]));
    char byte = 0;
    io.raiseOnReceived(boost::asio::mutable_buffer(&byte, 1), ConnectionDesc{});
    io.raiseOnHangup(nullptr);
    // Receivers 0, 1, 2, then the handlers left: 0 and 2.
    const std::vector<const void*> expected = {&order[0], &order[1], &order[2], &order[0],
                                               &order[2]};
    EXPECT_EQ(calls, expected);
}

class UdpPacketIOTest : public test::DispatcherFixture {
protected:
    void TearDown() override {
        // Sockets go on their dispatcher's thread, before the dispatcher.
        m_dispatcher->SyncCall([&] {
            m_io.reset();
            m_sockets.clear();
        });
    }

    // A channel named `name` on a socket configured and bound to `address`.
    std::unique_ptr<UdpIOChannel> Channel(const std::string& name, const char* address,
                                          std::size_t bufferSize = 65535) {
        const inet_address local = inet_address::from_string(address);
        const auto family = static_cast<std::uint16_t>(local.family());
        auto socket = std::make_shared<udp_socket>(*m_dispatcher);
        EXPECT_TRUE(configure_socket(*socket, family));
        EXPECT_TRUE(zor::net::bind(*socket, local, false));
        m_sockets.push_back(socket);
        return m_dispatcher->SyncCall(
            [&] { return std::make_unique<UdpIOChannel>(name, socket, family, bufferSize); });
    }

    void Make(std::unique_ptr<UdpIOChannel> v4, std::unique_ptr<UdpIOChannel> v6) {
        m_dispatcher->SyncCall([&] {
            m_io = std::make_unique<UdpPacketIO>(std::move(v4), std::move(v6), m_dispatcher.get());
            m_io->Attach(static_cast<InListener*>(&m_recorder));
            m_io->Attach(static_cast<UDPIOExceptionHandler*>(&m_recorder));
        });
    }

    static inet_address WithPort(const char* address, std::uint16_t port) {
        inet_address a = inet_address::from_string(address);
        a.port(port);
        return a;
    }

    static ZBuffer Bytes(const std::string& text) { return ZBuffer(std::string(text)); }

    std::vector<std::string> ReceiveTexts(const UdpPeer& peer, std::size_t count) {
        std::vector<std::string> texts;
        while (texts.size() < count) {
            const auto got = peer.Receive();
            if (!got) {
                break;
            }
            texts.push_back(got->bytes);
        }
        return texts;
    }

    Recorder m_recorder;
    std::vector<std::shared_ptr<udp_socket>> m_sockets;
    std::unique_ptr<UdpPacketIO> m_io;
};

TEST_F(UdpPacketIOTest, BothFamiliesDeliverToTheSameReceiversWithTheirOwnAddresses) {
    if (!UdpPeer::HasIPv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    Make(Channel("rtp4", "0.0.0.0:0"), Channel("rtp6", "[::]:0"));
    EXPECT_EQ(m_io->GetName(), "rtp4/rtp6");
    EXPECT_EQ(m_io->GetTransportType(), RTT_UDP);
    const std::uint16_t port4 = m_io->getLocalIPv4Address().port();
    const std::uint16_t port6 = m_io->getLocalIPv6Address().port();
    EXPECT_EQ(m_io->getLocalIPv4Address(), WithPort("0.0.0.0", port4));
    EXPECT_EQ(m_io->getLocalIPv6Address(), WithPort("::", port6));
    EXPECT_EQ(m_io->getRemoteIPv4Address(), inet_address::v4_none);
    EXPECT_EQ(m_io->getRemoteIPv6Address(), inet_address::v6_none);

    UdpPeer peer4(inet_address::from_string("127.0.0.1:0"));
    UdpPeer peer6(inet_address::from_string("[::1]:0"));
    peer4.SendTo(WithPort("127.0.0.7", port4), "over v4");
    ASSERT_TRUE(m_recorder.WaitForPackets(1));
    peer6.SendTo(WithPort("::1", port6), "over v6");
    ASSERT_TRUE(m_recorder.WaitForPackets(2));

    const auto packets = m_recorder.Packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].bytes, "over v4");
    EXPECT_EQ(packets[0].source, m_io.get());
    const ConnectionDesc expected4 =
        make_connection_desc(ITT_UDP, WithPort("127.0.0.7", port4), peer4.Address());
    EXPECT_TRUE(same_connection(packets[0].desc, expected4));
    EXPECT_EQ(packets[0].desc.base, expected4.local);
    EXPECT_FALSE(packets[0].desc.unthrottled);
    EXPECT_EQ(packets[0].desc.send_hint, 0);
    EXPECT_EQ(packets[1].bytes, "over v6");
    const ConnectionDesc expected6 =
        make_connection_desc(ITT_UDP, WithPort("::1", port6), peer6.Address());
    EXPECT_TRUE(same_connection(packets[1].desc, expected6));
    EXPECT_EQ(packets[1].desc.base, expected6.local);

    // Answering with the received description goes back from the address
    // the datagram came to.
    m_io->send(Bytes("back4"), packets[0].desc);
    m_io->send(Bytes("back6"), packets[1].desc);
    const auto back4 = peer4.Receive();
    const auto back6 = peer6.Receive();
    ASSERT_TRUE(back4 && back6);
    EXPECT_EQ(back4->bytes, "back4");
    EXPECT_EQ(back4->from, WithPort("127.0.0.7", port4));
    EXPECT_EQ(back6->bytes, "back6");
    EXPECT_EQ(back6->from, WithPort("::1", port6));
}

// The source of an IPv6 datagram is the one the description names, among
// several addresses of the host (packet information on a socket bound to ::).
TEST_F(UdpPacketIOTest, IPv6SourceAddressFromTheDescription) {
    VELMORA_NET_ISOLATED();
    for (const char* address : {"fd00::5/128", "fd00::6/128"}) {
        const std::string command =
            std::string("ip -6 addr add ") + address + " dev lo nodad 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            GTEST_SKIP() << "cannot add IPv6 addresses here";
        }
    }
    Make(nullptr, Channel("rtp6", "[::]:0"));
    const std::uint16_t port = m_io->getLocalIPv6Address().port();
    UdpPeer peer(inet_address::from_string("[::1]:0"));
    for (const char* source : {"fd00::5", "fd00::6", "::1"}) {
        m_io->send(Bytes(source),
                   make_connection_desc(ITT_UDP, WithPort(source, port), peer.Address()));
        const auto got = peer.Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->bytes, source);
        EXPECT_EQ(got->from, WithPort(source, port));
    }
}

TEST_F(UdpPacketIOTest, MissingFamilyIsLoggedAndDeleteChannelRemovesOnlyItsFamily) {
    test::LogCapture log("net.UdpPacketIO");
    Make(nullptr, Channel("only6", "[::1]:0"));
    EXPECT_EQ(m_io->GetName(), "only6");
    EXPECT_EQ(m_io->getLocalIPv4Address(), inet_address::v4_none);
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    const ConnectionDesc v4 =
        make_connection_desc(ITT_UDP, inet_address::from_string("127.0.0.1:0"), peer.Address());
    m_io->send(Bytes("dropped"), v4);
    EXPECT_EQ(log.Messages(log::Priority::Error),
              std::vector<std::string>{"send: no _udp_channel_v4"});

    // A local address of neither family: dropped without a word.
    ConnectionDesc neither = v4;
    neither.local = inet_address(AF_UNIX, 0);
    m_io->send(Bytes("dropped"), neither);
    EXPECT_EQ(log.Messages().size(), 1u);

    m_dispatcher->SyncCall([&] {
        m_io->deleteChannel(ip_address_family::ipv4);  // absent: no change
        EXPECT_NE(m_io->GetIPv6Channel(), nullptr);
        m_io->deleteChannel(ip_address_family::any);
        EXPECT_NE(m_io->GetIPv6Channel(), nullptr);
        m_io->deleteChannel(ip_address_family::ipv6);
        EXPECT_EQ(m_io->GetIPv6Channel(), nullptr);
    });
    EXPECT_EQ(m_io->getLocalIPv6Address(), inet_address::v6_none);
    m_io->send(Bytes("dropped"), make_connection_desc(ITT_UDP, inet_address::from_string("[::1]:0"),
                                                      inet_address::from_string("[::1]:9")));
    EXPECT_EQ(log.Count("send: no _udp_channel_v6"), 1u);
    EXPECT_FALSE(peer.Receive(50));
}

TEST_F(UdpPacketIOTest, EmptyDatagramsAndThrowingReceiversDoNotStopReception) {
    constexpr std::size_t kBuffer = 1000;
    Make(Channel("rtp", "127.0.0.1:0", kBuffer), nullptr);
    const inet_address address = m_io->getLocalIPv4Address();
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    peer.SendTo(address, "");
    peer.SendTo(address, "");
    m_recorder.RefuseNext();
    peer.SendTo(address, "refused");
    peer.SendTo(address, "");
    peer.SendTo(address, std::string(kBuffer, 'a'));
    peer.SendTo(address, std::string(kBuffer + 1, 'b'));
    ASSERT_TRUE(m_recorder.WaitForPackets(3));
    m_dispatcher->SyncCall([] {});
    const auto packets = m_recorder.Packets();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].bytes, "refused");
    EXPECT_EQ(packets[1].bytes, std::string(kBuffer, 'a'));
    EXPECT_EQ(packets[2].bytes, std::string(kBuffer, 'b'));  // cut to the buffer
    EXPECT_TRUE(m_recorder.Hangups().empty());
}

// A send from another thread while nothing is queued goes out on that
// thread: the datagram leaves while the dispatcher is busy elsewhere.
TEST_F(UdpPacketIOTest, ASendOffTheDispatcherLeavesWithoutWaitingForIt) {
    auto channel = Channel("rtp", "127.0.0.1:0");
    auto flow = std::make_shared<test::FakeFlowController>();
    channel->set_flow_controller(flow);
    Make(std::move(channel), nullptr);
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    const ConnectionDesc desc =
        make_connection_desc(ITT_UDP, m_io->getLocalIPv4Address(), peer.Address());

    test::Blocker busy(*m_dispatcher);
    m_io->send(Bytes("now"), desc);
    const auto got = peer.Receive(2000);
    busy.Release();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, "now");
    m_dispatcher->SyncCall([] {});
    EXPECT_EQ(flow->pending(), 0);
    EXPECT_EQ(flow->sent_calls(), 1u);
}

// A datagram the system refuses is dropped and counted, the flow controller
// hears of it as gone, the drops are logged at most once per interval, and
// what follows still goes out.
TEST_F(UdpPacketIOTest, SendFailuresAreDroppedCountedAndLoggedRateLimited) {
    test::LogCapture log("net.UdpPacketIO");
    test::LogCapture helperLog("net.udp");
    auto channel = Channel("rtp", "127.0.0.1:0");
    auto flow = std::make_shared<test::FakeFlowController>();
    channel->set_flow_controller(flow);
    UdpIOChannel* const raw = channel.get();
    Make(std::move(channel), nullptr);
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    const ConnectionDesc desc =
        make_connection_desc(ITT_UDP, m_io->getLocalIPv4Address(), peer.Address());
    const std::string tooBig(70000, 'x');  // EMSGSIZE

    m_io->send(Bytes("first"), desc);
    for (int i = 0; i < 3; ++i) {
        m_io->send(Bytes(tooBig), desc);
    }
    m_io->send(Bytes("second"), desc);
    EXPECT_EQ(ReceiveTexts(peer, 2), (std::vector<std::string>{"first", "second"}));
    m_dispatcher->SyncCall([] {});

    const std::string message = "rtp: cannot send, error " + std::to_string(EMSGSIZE);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{message + "; 1 datagram(s) dropped"});
    EXPECT_EQ(helperLog.Messages(log::Priority::Error), std::vector<std::string>{});

    Advance(UdpIOChannel::kDropLogInterval);
    m_io->send(Bytes(tooBig), desc);
    m_io->send(Bytes("third"), desc);
    EXPECT_EQ(ReceiveTexts(peer, 1), std::vector<std::string>{"third"});
    m_dispatcher->SyncCall([] {});
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{message + "; 1 datagram(s) dropped",
                                                        message + "; 3 datagram(s) dropped"}));

    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(raw->dropped_datagrams(), 4u);
        EXPECT_EQ(raw->pending_sends(), 0u);
        EXPECT_FALSE(raw->sending_stopped());
    });
    EXPECT_EQ(flow->pending(), 0);
    EXPECT_EQ(flow->sent_calls(), 7u);
    EXPECT_EQ(flow->underflows(), 0u);
    EXPECT_EQ(flow->bytes(), 3 * tooBig.size() + tooBig.size() + 16);
    EXPECT_TRUE(m_recorder.Hangups().empty());
}

// A socket that can send no more raises a hang-up naming its channel; what is
// sent afterwards is dropped at once and leaves the flow controller balanced.
TEST_F(UdpPacketIOTest, ClosedSocketRaisesHangupForItsChannel) {
    if (!UdpPeer::HasIPv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    auto v4 = Channel("rtp4", "127.0.0.1:0");
    auto flow = std::make_shared<test::FakeFlowController>();
    v4->set_flow_controller(flow);
    Make(std::move(v4), Channel("rtp6", "[::1]:0"));
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    const ConnectionDesc desc =
        make_connection_desc(ITT_UDP, m_io->getLocalIPv4Address(), peer.Address());
    m_dispatcher->SyncCall([&] { m_sockets[0]->close(); });
    m_io->send(Bytes("x"), desc);
    ASSERT_TRUE(m_recorder.WaitForHangups(1));
    m_io->send(Bytes("y"), desc);
    m_dispatcher->SyncCall([] {});
    EXPECT_EQ(m_recorder.Hangups(), std::vector<UdpIOChannel*>{m_io->GetIPv4Channel()});
    EXPECT_EQ(flow->pending(), 1);  // "x" stays at the head of the stopped queue
    EXPECT_EQ(flow->underflows(), 0u);

    // The other family is untouched.
    UdpPeer peer6(inet_address::from_string("[::1]:0"));
    m_io->send(Bytes("v6"),
               make_connection_desc(ITT_UDP, m_io->getLocalIPv6Address(), peer6.Address()));
    const auto got = peer6.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, "v6");
}

}  // namespace
}  // namespace zor::net
