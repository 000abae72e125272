#pragma once

// Helpers that set up and drive plain sockets: TCP listeners, and UDP
// sockets that learn the local destination address of every datagram
// (IP_PKTINFO, IPV6_PKTINFO) and choose the source address of what they send.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "zor/net/inet_address.h"

namespace zor::log {
class Category;
}

namespace zor::net {

// One datagram to receive or to send.
struct data_description {
    // Receive: where the datagram goes and the room there. Send: the bytes.
    void* buffer = nullptr;
    std::size_t length = 0;
    int socket = -1;
    // Receive: the sender. Send: the destination.
    inet_address remote;
    // Receive: the address the datagram was sent to, with this field's port
    // kept. Send: the source address to use, or an any address.
    inet_address local;
    // AF_INET or AF_INET6: the socket's family.
    std::uint16_t family = AF_INET;
    // The system error of the last read_buffer or write_buffer; 0 after
    // success.
    int error = 0;
    // Send: log a failure on "net.udp". Off for callers that report failures
    // themselves.
    bool log_send_errors = true;
    // Receive: how long the datagram waited in the socket before this read,
    // from the kernel's receive time (enable_receive_timestamps); negative
    // when the kernel gave none, or one that is no wait (a wall-clock step).
    std::chrono::nanoseconds waited{-1};
    // read_buffers: the datagram's byte count (cut to the buffer).
    std::int64_t received = 0;
};

enum class write_result : std::uint8_t {
    // Handed to the system.
    sent,
    // ENETUNREACH, EHOSTUNREACH, EHOSTDOWN: no way to the destination right
    // now. Not sent, but no fault of the socket.
    unreachable,
    // Any other error; data_description::error tells which.
    failed,
};

// True for the errors after which a socket can send nothing more (EBADF,
// ENOTSOCK). Every other send error concerns one datagram only: the caller
// drops that datagram, counts it and goes on.
bool is_socket_unusable(int error) noexcept;

// Opens `socket` for `protocol` with close-on-exec set by the socket call
// itself, so that no program started meanwhile by another thread inherits
// it (Asio's own open leaves the flag off). Sets `error` when the socket is
// open already or the system refuses one.
void open_close_on_exec(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp& protocol,
                        boost::system::error_code& error);
void open_close_on_exec(boost::asio::ip::tcp::acceptor& acceptor,
                        const boost::asio::ip::tcp& protocol, boost::system::error_code& error);
void open_close_on_exec(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp& protocol,
                        boost::system::error_code& error);

// Takes one waiting connection off the non-blocking `acceptor` into the
// closed `socket`, close-on-exec from the start (accept4). Would-block when
// none is waiting; the system's error otherwise.
boost::system::error_code accept_close_on_exec(boost::asio::ip::tcp::acceptor& acceptor,
                                               boost::asio::ip::tcp::socket& socket);

// Opens `acceptor` for the address's family (IPv6 sockets IPv6-only), sets
// address reuse, binds, listens (backlog SOMAXCONN) and switches to
// non-blocking mode; logs failures to `category`. Returns the error of the
// bind, listen or mode switch; throws boost::system::system_error when the
// acceptor cannot be opened. Close-on-exec, as open_close_on_exec.
boost::system::error_code acceptor_init(boost::asio::ip::tcp::acceptor& acceptor,
                                        const inet_address& address, log::Category& category);

// Opens `socket` for `family` (AF_INET6, else IPv4) and asks for the
// destination address of every datagram; IPv6 sockets are IPv6-only.
// False (logged) when that cannot be set; throws boost::system::system_error
// when the socket cannot be opened. The socket stays open either way, and is
// close-on-exec (open_close_on_exec).
bool configure_socket(boost::asio::ip::udp::socket& socket, std::uint16_t family);

// Asks the kernel for the receive time of every datagram (SO_TIMESTAMPNS),
// which read_buffer turns into data_description::waited. False (logged)
// when that cannot be set.
bool enable_receive_timestamps(boost::asio::ip::udp::socket& socket);

// The wall clock (CLOCK_REALTIME, the clock of the kernel's receive times)
// read_buffer measures a datagram's wait against. A test installs its own
// reader; nullptr restores the system's, which a simulated process clock
// (zor/base/Clock.h) has no relation to: with one, no wait is known.
using wall_clock_reader = std::chrono::nanoseconds (*)() noexcept;
void set_wall_clock_for_test(wall_clock_reader reader) noexcept;

// Binds `socket`, with address reuse when `reuse`. False (logged at debug)
// when the bind fails.
bool bind(boost::asio::ip::udp::socket& socket, const inet_address& address, bool reuse);

// Receives one datagram (recvmsg) into the description's buffer and fills
// in remote, local and waited. Returns the byte count (cut to the buffer when the
// datagram was larger), 0 for an empty datagram, -1 on failure (logged,
// except EAGAIN: nothing to read).
std::int64_t read_buffer(data_description& description);

// Receives up to `count` datagrams (at most 8) in one system call
// (recvmmsg), the i-th into descriptions[i], whose remote, local, waited and
// received it fills in as read_buffer does. All descriptions name the same
// socket. Returns how many were received: fewer than `count` when the
// socket held no more at that moment. -1 on failure, with the error in
// descriptions[0] (logged, except EAGAIN: nothing to read).
int read_buffers(data_description* descriptions, std::size_t count);

// Sends one datagram (sendmsg) to remote; with a specified local address of
// the socket's family, from that address. A full send buffer (EAGAIN) fails
// without a log line.
write_result write_buffer(data_description& description);

// IP_TOS (IPv4) or IPV6_TCLASS (AF_INET6) on an open socket; a closed
// socket is left alone. Failures are logged.
void set_tos(boost::asio::ip::udp::socket& socket, std::uint8_t value, std::uint16_t family);

// SO_RCVBUF; failures are logged.
void set_receive_buffer_size(boost::asio::ip::udp::socket& socket, std::uint32_t size);

}  // namespace zor::net
