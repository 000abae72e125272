/*
 * Runs the UDP and TCP socket helpers on real sockets, mostly over loopback, and checks addresses,
 * results, error codes and log lines. A UDP test usually gets a configured and bound socket from
 * BoundSocket, describes one transfer in a data_description, and lets read_buffer or write_buffer
 * fill in the outcome, with a UdpPeer as the far end. A LogCapture is set up after the
 * preparation, so it holds only the lines of the step under test. IPv6 cases are left out where
 * the machine has no IPv6 loopback.
 */
#include "zor/net/SocketHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <cerrno>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "UdpPeer.h"
#include "zor/log/Category.h"
#include "zor/net/inet_address_asio.h"

namespace zor::net {
namespace {

namespace ip = boost::asio::ip;
using test::UdpPeer;

bool HasIPv6Loopback() {
    return UdpPeer::HasIPv6Loopback();
}

inet_address LocalAddress(ip::udp::socket& socket) {
    return inet_address(socket.local_endpoint());
}

// A failed getsockopt marks the test as failed but does not stop it; the caller then gets the
// value as it stands, initially 0.
int IntOption(int fd, int level, int name) {
    int value = 0;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

class SocketHelpersTest : public ::testing::Test {
protected:
    // A socket configured for `family` and bound to the any address.
    ip::udp::socket& BoundSocket(std::uint16_t family) {
        // emplace destroys the socket of an earlier call and so closes it. The fixture holds one
        // socket at a time, and anything wanted from the old one must be read before the next
        // call.
        m_socket.emplace(m_io);
        EXPECT_TRUE(configure_socket(*m_socket, family));
        // Port 0 lets the system choose; tests read the real port back through LocalAddress.
        EXPECT_TRUE(zor::net::bind(*m_socket, inet_address::any_from(family, 0), false));
        return *m_socket;
    }

    // Describes one read. The description only points into the buffer, so the buffer must outlive
    // it and must not be resized. The address in local is a placeholder for the read to fill in,
    // while the port is the caller's to choose.
    data_description ReadInto(std::vector<char>& buffer, std::uint16_t port) {
        data_description d;
        d.buffer = buffer.data();
        d.length = buffer.size();
        d.socket = m_socket->native_handle();
        d.family = m_socket->local_endpoint().protocol().family();
        d.local = inet_address::any_from(d.family, port);
        return d;
    }

    // Declared before the socket so that it is destroyed after it; a socket must not outlive its
    // io_context.
    boost::asio::io_context m_io;
    std::optional<ip::udp::socket> m_socket;
};

TEST_F(SocketHelpersTest, ConfiguredSocketAsksForPacketInformation) {
    ip::udp::socket& v4 = BoundSocket(AF_INET);
    EXPECT_EQ(IntOption(v4.native_handle(), IPPROTO_IP, IP_PKTINFO), 1);
    EXPECT_TRUE(LocalAddress(v4).is_v4());
    if (!HasIPv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    ip::udp::socket& v6 = BoundSocket(AF_INET6);
    EXPECT_EQ(IntOption(v6.native_handle(), IPPROTO_IPV6, IPV6_RECVPKTINFO), 1);
    // With this option the IPv6 socket takes no IPv4 traffic, so an IPv4 socket can use the same
    // port number beside it.
    EXPECT_EQ(IntOption(v6.native_handle(), IPPROTO_IPV6, IPV6_V6ONLY), 1);
    EXPECT_TRUE(LocalAddress(v6).is_v6());
}

TEST_F(SocketHelpersTest, ConfiguredSocketIsClosedOnExec) {
    for (const std::uint16_t family : {AF_INET, AF_INET6}) {
        if (family == AF_INET6 && !HasIPv6Loopback()) {
            continue;
        }
        ip::udp::socket& socket = BoundSocket(family);
        EXPECT_NE(::fcntl(socket.native_handle(), F_GETFD) & FD_CLOEXEC, 0) << family;
    }
}

// The socket is bound to the any address, so its own endpoint cannot tell which address a datagram
// was sent to. That has to come from the packet information asked for in configure_socket.
TEST_F(SocketHelpersTest, ReadLearnsTheDestinationAddressAndKeepsTheLocalPort) {
    struct {
        std::uint16_t family;
        const char* destination;  // where the peer sends to
        const char* peer;
    } cases[] = {
        {AF_INET, "127.0.0.1", "127.0.0.1:0"},
        // every 127/8 address is local: the socket tells them apart
        {AF_INET, "127.0.0.5", "127.0.0.1:0"},
        {AF_INET, "127.1.2.3", "127.0.0.1:0"},
        {AF_INET6, "::1", "[::1]:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        if (c.family == AF_INET6 && !HasIPv6Loopback()) {
            continue;
        }
        ip::udp::socket& socket = BoundSocket(c.family);
        inet_address to = inet_address::from_string(c.destination);
        to.port(LocalAddress(socket).port());
        UdpPeer peer(inet_address::from_string(c.peer));
        peer.SendTo(to, "hello");

        std::vector<char> buffer(100);
        // 4242 is not the socket's port. Finding it again in d.local shows that the read replaces
        // the address and keeps the caller's port.
        data_description d = ReadInto(buffer, 4242);
        ASSERT_EQ(read_buffer(d), 5);
        EXPECT_EQ(std::string(buffer.data(), 5), "hello");
        EXPECT_EQ(d.remote, peer.Address());
        inet_address expectedLocal = inet_address::from_string(c.destination);
        expectedLocal.port(4242);
        EXPECT_EQ(d.local, expectedLocal);
        EXPECT_EQ(d.error, 0);
    }
}

// A datagram is read whole or cut: of the 100 bytes 10 arrive and the rest are lost, so the next
// read begins with the next datagram.
TEST_F(SocketHelpersTest, LongDatagramIsCutAndLogged) {
    ip::udp::socket& socket = BoundSocket(AF_INET);
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    inet_address to = inet_address::from_string("127.0.0.1:0");
    to.port(LocalAddress(socket).port());
    test::LogCapture log("net.udp");

    peer.SendTo(to, std::string(100, 'x'));
    std::vector<char> buffer(10);
    data_description d = ReadInto(buffer, 0);
    EXPECT_EQ(read_buffer(d), 10);
    EXPECT_EQ(log.Messages(log::Priority::Notice),
              std::vector<std::string>{"Got huge UDP datagram (> 10 bytes) from " +
                                       peer.Address().to_string()});

    // Exactly the buffer's size is no truncation.
    log.Clear();
    peer.SendTo(to, std::string(10, 'y'));
    EXPECT_EQ(read_buffer(d), 10);
    EXPECT_TRUE(log.Messages().empty());
}

// On a UDP socket zero is a valid length and not the end of a stream. The sender is still filled
// in, and failure stays apart as -1.
TEST_F(SocketHelpersTest, EmptyDatagramReadsAsZero) {
    ip::udp::socket& socket = BoundSocket(AF_INET);
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    inet_address to = inet_address::from_string("127.0.0.1:0");
    to.port(LocalAddress(socket).port());
    test::LogCapture log("net.udp");
    peer.SendTo(to, "");
    std::vector<char> buffer(10);
    data_description d = ReadInto(buffer, 0);
    EXPECT_EQ(read_buffer(d), 0);
    EXPECT_EQ(d.remote, peer.Address());
    EXPECT_EQ(log.Messages(log::Priority::Notice),
              std::vector<std::string>{"Zero-length input on UDP socket from " +
                                       peer.Address().to_string()});
}

// One call reads what the socket holds, up to the number asked for, each
// datagram into its own buffer with its own sender, destination and length;
// fewer than asked tells the socket held no more.
TEST_F(SocketHelpersTest, BatchedReadTakesWhatTheSocketHoldsUpToTheNumberAsked) {
    ip::udp::socket& socket = BoundSocket(AF_INET);
    // With nothing queued, as in the last case, a blocking socket would wait forever instead of
    // reporting EAGAIN.
    socket.non_blocking(true);
    inet_address to = inet_address::from_string("127.0.0.1:0");
    to.port(LocalAddress(socket).port());
    // A second destination with the same port. The socket is bound to the any address and receives
    // both, so each description has to get its own local address.
    inet_address other = inet_address::from_string("127.0.0.7:0");
    other.port(to.port());
    UdpPeer first(inet_address::from_string("127.0.0.1:0"));
    UdpPeer second(inet_address::from_string("127.0.0.1:0"));
    // In {3, 2, 2} one datagram more is queued than asked for and stays behind; in {2, 4, 2} two
    // of the four descriptions stay unused; in {0, 2, -1} there is nothing to read.
    const struct {
        int queued;
        std::size_t asked;
        int read;
    } cases[] = {{1, 2, 1}, {2, 2, 2}, {3, 2, 2}, {2, 4, 2}, {0, 2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.queued << " queued, " << c.asked << " asked");
        for (int i = 0; i < c.queued; ++i) {
            (i % 2 == 0 ? first : second)
                .SendTo(i % 2 == 0 ? to : other, std::string(std::size_t(3 + i), char('a' + i)));
        }
        std::vector<std::vector<char>> buffers(c.asked, std::vector<char>(100));
        std::vector<data_description> d;
        // Taken by reference, since the descriptions must point into the buffers kept in the
        // vector and not into copies that end with each turn.
        for (auto& buffer : buffers) {
            d.push_back(ReadInto(buffer, 4242));
        }
        ASSERT_EQ(read_buffers(d.data(), d.size()), c.read);
        if (c.read < 0) {
            // When nothing at all was read, the error stands in the first description.
            EXPECT_EQ(d[0].error, EAGAIN);
            continue;
        }
        for (int i = 0; i < c.read; ++i) {
            EXPECT_EQ(d[i].received, 3 + i);
            EXPECT_EQ(std::string(buffers[i].data(), std::size_t(3 + i)),
                      std::string(std::size_t(3 + i), char('a' + i)));
            EXPECT_EQ(d[i].remote, (i % 2 == 0 ? first : second).Address());
            inet_address local = inet_address::from_string(i % 2 == 0 ? "127.0.0.1" : "127.0.0.7");
            local.port(4242);
            EXPECT_EQ(d[i].local, local);
            EXPECT_EQ(d[i].error, 0);
        }
        // What was left stays for the next read.
        for (int i = c.read; i < c.queued; ++i) {
            // Also empties the socket for the next case. For three queued and two read, i is 2 and
            // the datagram left has 5 bytes.
            std::vector<char> rest(100);
            data_description r = ReadInto(rest, 0);
            EXPECT_EQ(read_buffer(r), 3 + i);
        }
    }
}

TEST_F(SocketHelpersTest, WriteChoosesTheSourceAddress) {
    struct {
        std::uint16_t family;
        const char* local;  // the description's local address
        const char* seenFrom;
    } cases[] = {
        {AF_INET, "127.0.0.7", "127.0.0.7"},
        {AF_INET, "127.0.0.1", "127.0.0.1"},
        {AF_INET, "0.0.0.0", "127.0.0.1"},
        {AF_INET6, "::1", "::1"},
        {AF_INET6, "::", "::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        if (c.family == AF_INET6 && !HasIPv6Loopback()) {
            continue;
        }
        ip::udp::socket& socket = BoundSocket(c.family);
        UdpPeer peer(inet_address::from_string(c.family == AF_INET ? "127.0.0.1:0" : "[::1]:0"));
        std::string bytes = "datagram";
        data_description d;
        d.buffer = bytes.data();
        d.length = bytes.size();
        d.socket = socket.native_handle();
        d.family = c.family;
        d.remote = peer.Address();
        d.local = inet_address::from_string(c.local);
        ASSERT_EQ(write_buffer(d), write_result::sent);
        const auto got = peer.Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->bytes, "datagram");
        inet_address expected = inet_address::from_string(c.seenFrom);
        // Only the address is chosen per datagram; the source port remains the one the socket is
        // bound to.
        expected.port(LocalAddress(socket).port());
        EXPECT_EQ(got->from, expected);
    }
}

TEST_F(SocketHelpersTest, SendErrorsTellTheSocketFromTheDatagram) {
    ip::udp::socket& socket = BoundSocket(AF_INET);
    UdpPeer peer(inet_address::from_string("127.0.0.1:0"));
    test::LogCapture log("net.udp");

    // Too large for one datagram: this datagram fails, the socket is fine.
    std::string huge(70000, 'z');
    data_description d;
    d.buffer = huge.data();
    d.length = huge.size();
    d.socket = socket.native_handle();
    d.remote = peer.Address();
    EXPECT_EQ(write_buffer(d), write_result::failed);
    EXPECT_EQ(d.error, EMSGSIZE);
    // The error belongs to this datagram alone, so the caller may keep the socket, as the small
    // send below confirms.
    EXPECT_FALSE(is_socket_unusable(d.error));
    EXPECT_EQ(log.Messages(log::Priority::Error),
              std::vector<std::string>{"Cannot send, error " + std::to_string(EMSGSIZE)});

    std::string small = "ok";
    d.buffer = small.data();
    d.length = small.size();
    EXPECT_EQ(write_buffer(d), write_result::sent);
    // The same description is used again, so a successful send must clear the EMSGSIZE left by the
    // one before.
    EXPECT_EQ(d.error, 0);

    // A closed descriptor can send nothing more.
    log.Clear();
    // d.socket is a plain number and still names the descriptor after it is closed, so the next
    // calls get EBADF from the system.
    socket.close();
    EXPECT_EQ(write_buffer(d), write_result::failed);
    EXPECT_EQ(d.error, EBADF);
    EXPECT_TRUE(is_socket_unusable(d.error));
    EXPECT_EQ(log.Messages(log::Priority::Error),
              std::vector<std::string>{"Cannot send, error " + std::to_string(EBADF)});

    std::vector<char> buffer(10);
    data_description r;
    r.buffer = buffer.data();
    r.length = buffer.size();
    // Reads through the same closed descriptor. A failed read returns -1 with the code in error,
    // and is logged as a warning where a failed send is logged as an error.
    r.socket = d.socket;
    EXPECT_EQ(read_buffer(r), -1);
    EXPECT_EQ(r.error, EBADF);
    EXPECT_EQ(log.Messages(log::Priority::Warn),
              std::vector<std::string>{"Cannot receive, socket result = " + std::to_string(EBADF)});
}

// Only loopback is up in the isolated network: every other destination is
// unreachable, which is neither a send nor a failure of the socket.
TEST_F(SocketHelpersTest, UnroutableDestinationIsUnreachable) {
    VELMORA_NET_ISOLATED();
    struct {
        std::uint16_t family;
        const char* destination;
    } cases[] = {
        {AF_INET, "198.51.100.1:5060"},
        {AF_INET6, "[2001:db8::1]:5060"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        if (c.family == AF_INET6 && !HasIPv6Loopback()) {
            continue;
        }
        ip::udp::socket& socket = BoundSocket(c.family);
        test::LogCapture log("net.udp");
        std::string bytes = "lost";
        data_description d;
        d.buffer = bytes.data();
        d.length = bytes.size();
        d.socket = socket.native_handle();
        d.family = c.family;
        d.remote = inet_address::from_string(c.destination);
        // A result of its own, so a caller can tell a missing route, which may come back, from a
        // send that failed. It is logged as a warning only.
        EXPECT_EQ(write_buffer(d), write_result::unreachable);
        EXPECT_EQ(d.error, ENETUNREACH);
        EXPECT_FALSE(is_socket_unusable(d.error));
        EXPECT_EQ(
            log.Messages(log::Priority::Warn),
            std::vector<std::string>{"Ignoring network error " + std::to_string(ENETUNREACH)});
        EXPECT_TRUE(log.Messages(log::Priority::Error).empty());
    }
}

TEST_F(SocketHelpersTest, TypeOfServiceIsSetOnTheWire) {
    struct {
        std::uint16_t family;
        const char* peer;
    } cases[] = {{AF_INET, "127.0.0.1:0"}, {AF_INET6, "[::1]:0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        if (c.family == AF_INET6 && !HasIPv6Loopback()) {
            continue;
        }
        ip::udp::socket& socket = BoundSocket(c.family);
        // 0xB8 is 184, the code point 46 shifted left by the two low bits of the byte, which are
        // not part of it.
        set_tos(socket, 0xB8, c.family);  // DSCP EF (RFC 3246)
        UdpPeer peer(inet_address::from_string(c.peer));
        // Sent directly through asio and not with write_buffer, so the mark the peer sees can come
        // only from the option set on the socket.
        socket.send_to(boost::asio::buffer("x", 1), to_udp_endpoint(peer.Address()));
        const auto got = peer.Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->tos, 0xB8);
    }
}

TEST_F(SocketHelpersTest, TypeOfServiceFailuresAreLoggedAndClosedSocketsLeftAlone) {
    ip::udp::socket& socket = BoundSocket(AF_INET);
    test::LogCapture log("net.udp");
    // The IPv6 option on an IPv4 socket.
    set_tos(socket, 0xB8, AF_INET6);
    const auto errors = log.Messages(log::Priority::Error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests for the beginning of the text; the error number after it is left
    // open. The value is logged in decimal, 0xB8 as 184.
    EXPECT_EQ(errors[0].rfind("Cannot set TOS = 184, error ", 0), 0u) << errors[0];

    log.Clear();
    socket.close();
    // On a closed socket set_tos returns without a word, unlike set_receive_buffer_size, which
    // logs a warning with EBADF.
    set_tos(socket, 0xB8, AF_INET);
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(SocketHelpersTest, ReceiveBufferSize) {
    ip::udp::socket& socket = BoundSocket(AF_INET);
    const int before = IntOption(socket.native_handle(), SOL_SOCKET, SO_RCVBUF);
    // More than the socket has already, so a call without effect would fail the check below.
    const std::uint32_t wanted = static_cast<std::uint32_t>(before) + 64 * 1024;
    test::LogCapture log("net.udp");
    set_receive_buffer_size(socket, wanted);
    // At least and not equal: Linux doubles the size it is given to make room for its own
    // bookkeeping, and reports the doubled value.
    EXPECT_GE(IntOption(socket.native_handle(), SOL_SOCKET, SO_RCVBUF), static_cast<int>(wanted));
    EXPECT_TRUE(log.Messages().empty());

    socket.close();
    set_receive_buffer_size(socket, 65536);
    EXPECT_EQ(log.Messages(log::Priority::Warn),
              std::vector<std::string>{
                  "SetReceiveChannelBufferSize failed for size 65536, with error code: " +
                  std::to_string(EBADF)});
}

TEST_F(SocketHelpersTest, BindReportsAPortInUse) {
    ip::udp::socket& first = BoundSocket(AF_INET);
    const inet_address taken =
        inet_address::host_addr_to_ipv4(INADDR_LOOPBACK, LocalAddress(first).port());
    ip::udp::socket second(m_io);
    ASSERT_TRUE(configure_socket(second, AF_INET));
    test::LogCapture log("net.udp");
    EXPECT_FALSE(zor::net::bind(second, taken, false));
    EXPECT_EQ(log.Messages(log::Priority::Debug),
              std::vector<std::string>{"Cannot bind to " + taken.to_string() + ", error " +
                                       std::to_string(EADDRINUSE)});

    // Closed: EBADF.
    ip::udp::socket closed(m_io);
    log.Clear();
    EXPECT_FALSE(zor::net::bind(closed, inet_address::from_string("127.0.0.1:0"), true));
    EXPECT_EQ(
        log.Messages(log::Priority::Debug),
        std::vector<std::string>{"Cannot bind to 127.0.0.1:0, error " + std::to_string(EBADF)});
}

TEST_F(SocketHelpersTest, BindWithReuseSharesAPort) {
    ip::udp::socket first(m_io);
    ASSERT_TRUE(configure_socket(first, AF_INET));
    // Linux shares a port only if both sockets ask for it, so the first one is bound with reuse as
    // well.
    ASSERT_TRUE(zor::net::bind(first, inet_address::from_string("127.0.0.1:0"), true));
    ip::udp::socket second(m_io);
    ASSERT_TRUE(configure_socket(second, AF_INET));
    EXPECT_TRUE(zor::net::bind(second, LocalAddress(first), true));
}

TEST(AcceptorInitTest, ListensOnLoopback) {
    boost::asio::io_context io;
    log::Category& category = log::Category::GetInstance("net.tcp");
    std::vector<const char*> addresses = {"127.0.0.1:0"};
    if (HasIPv6Loopback()) {
        addresses.push_back("[::1]:0");
    }
    for (const char* text : addresses) {
        SCOPED_TRACE(text);
        ip::tcp::acceptor acceptor(io);
        test::LogCapture log("net.tcp");
        // The function returns an error code, which converts to false when there is no error.
        EXPECT_FALSE(acceptor_init(acceptor, inet_address::from_string(text), category));
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_TRUE(acceptor.non_blocking());
        if (acceptor.local_endpoint().address().is_v6()) {
            ip::v6_only only;
            acceptor.get_option(only);
            EXPECT_TRUE(only.value());
        }
        ip::tcp::socket client(io);
        // The kernel completes the handshake for a listening socket by itself, so this blocking
        // connect returns although nobody has called accept yet.
        client.connect(acceptor.local_endpoint());
        // Non-blocking: accept returns at once, with the waiting connection.
        boost::system::error_code ec;
        ip::tcp::socket accepted = acceptor.accept(ec);
        // If the connection is not ready to be taken yet, the acceptor is made blocking and waits
        // for it, so the test does not depend on timing.
        if (ec == boost::asio::error::would_block) {
            acceptor.non_blocking(false);
            accepted = acceptor.accept();
        }
        EXPECT_TRUE(accepted.is_open());
    }
}

TEST(AcceptorInitTest, PortInUseReturnsTheErrorAndStaysOpen) {
    boost::asio::io_context io;
    log::Category& category = log::Category::GetInstance("net.tcp");
    ip::tcp::acceptor first(io);
    ASSERT_FALSE(acceptor_init(first, inet_address::from_string("127.0.0.1:0"), category));
    const inet_address taken(first.local_endpoint());

    test::LogCapture log("net.tcp");
    ip::tcp::acceptor second(io);
    const auto ec = acceptor_init(second, taken, category);
    EXPECT_EQ(ec, boost::asio::error::address_in_use);
    // Failure does not close the acceptor: it was opened before the bind failed, and closing it is
    // left to the caller.
    EXPECT_TRUE(second.is_open());
    EXPECT_EQ(log.Messages(log::Priority::Error),
              std::vector<std::string>{"Cannot bind to " + taken.to_string() +
                                       ", error = " + std::to_string(EADDRINUSE)});
}

// Turning an address into an endpoint and back must give an equal address, for IPv4, for IPv6 with
// a scope number, and for the unspecified address with port 0.
TEST(EndpointConversionTest, RoundTripsAndRefusesOtherFamilies) {
    for (const char* text : {"192.0.2.1:5060", "[2001:db8::1%3]:5061", "[::]:0"}) {
        const inet_address a = inet_address::from_string(text);
        EXPECT_EQ(inet_address(to_udp_endpoint(a)), a) << text;
        EXPECT_EQ(inet_address(to_tcp_endpoint(a)), a) << text;
    }
    // AF_UNIX has no form as an IP endpoint, so the conversion throws and returns no endpoint at
    // all.
    EXPECT_THROW(to_udp_endpoint(inet_address(AF_UNIX, 1)), boost::system::system_error);
}

}  // namespace
}  // namespace zor::net
