/*
 * Creates TCP and UDP sockets that are close-on-exec from birth, hands them to Asio, and moves
 * datagrams with recvmsg, recvmmsg and sendmsg so that addresses and receive times can travel as
 * control messages. A UDP socket goes through configure_socket, optionally
 * enable_receive_timestamps, and bind before its datagrams are read or written. Both read paths
 * share PrepareRead and ReadDone, so remote, local and waited come out alike in either. Failed
 * datagram calls leave their errno in the description, while a failed open in acceptor_init or
 * configure_socket throws.
 */
#include "zor/net/SocketHelpers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/net/inet_address_asio.h"

namespace zor::net {

namespace {

log::Category& UdpCategory() {
    static log::Category& category = log::Category::GetInstance("net.udp");
    return category;
}

// Longer than any datagram stays queued in a socket: a wait beyond it is a
// step of the wall clock.
constexpr std::chrono::seconds kMaxSocketWait{10};

// Receive timestamps are taken from CLOCK_REALTIME, so ages must be measured against the same
// clock; a monotonic one has another origin.
std::chrono::nanoseconds SystemWallClock() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A test's reader, or null for the system's.
std::atomic<wall_clock_reader> g_wallClock{nullptr};

// The wall clock to age receive times by; null when there is none to relate
// them to the process clock: a simulated one moves without the wall clock.
wall_clock_reader WallClock() noexcept {
    // Loaded once, so a concurrent reset cannot turn the tested pointer into null before it is
    // returned. A test's reader wins over a simulated process clock too.
    if (const wall_clock_reader reader = g_wallClock.load()) {
        return reader;
    }
    return base::GetClock().IsSimulated() ? nullptr : &SystemWallClock;
}

// On false, errno is still the one from setsockopt, and the callers log it.
bool SetIntOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Control data of one packet-information message either way.
union ControlBuffer {
    // Gives the byte array the alignment that the CMSG macros expect of a control buffer.
    cmsghdr header;
    // Ample for what a receive can bring: on 64-bit Linux an in6_pktinfo takes 40 bytes and a
    // timespec 32, padding included.
    unsigned char bytes[256];
};

// Makes `value` the one control message of an outgoing message.
template <class T>
void PutControl(msghdr& message, ControlBuffer& control, int level, int type, const T& value) {
    static_assert(CMSG_SPACE(sizeof(T)) <= sizeof(ControlBuffer::bytes));
    message.msg_control = control.bytes;
    // Must be set before CMSG_FIRSTHDR, which yields null when the length cannot hold a header. It
    // counts the trailing padding, cmsg_len does not: for the 12 bytes of an in_pktinfo on 64-bit
    // Linux they are 32 and 28.
    message.msg_controllen = CMSG_SPACE(sizeof value);
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = level;
    c->cmsg_type = type;
    c->cmsg_len = CMSG_LEN(sizeof value);
    std::memcpy(CMSG_DATA(c), &value, sizeof value);
}

template <class Socket, class Protocol>
void OpenCloseOnExec(Socket& socket, const Protocol& protocol, boost::system::error_code& error) {
    // Without this check a new descriptor would be made only for assign to refuse it.
    if (socket.is_open()) {
        error = boost::asio::error::already_open;
        return;
    }
    // The flag goes into the socket call itself: with a later fcntl, another thread could fork and
    // exec in between and leak the descriptor to the child.
    const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        error.assign(errno, boost::system::system_category());
        return;
    }
    // Ownership of the descriptor passes to the Asio object only if assign succeeds; otherwise it
    // is still ours and has to be closed here.
    socket.assign(protocol, fd, error);
    if (error) {
        ::close(fd);
    }
}

}  // namespace

void open_close_on_exec(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp& protocol,
                        boost::system::error_code& error) {
    OpenCloseOnExec(socket, protocol, error);
}

void open_close_on_exec(boost::asio::ip::tcp::acceptor& acceptor,
                        const boost::asio::ip::tcp& protocol, boost::system::error_code& error) {
    OpenCloseOnExec(acceptor, protocol, error);
}

void open_close_on_exec(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp& protocol,
                        boost::system::error_code& error) {
    OpenCloseOnExec(socket, protocol, error);
}

// Takes one connection from the backlog. On a listener set up by acceptor_init an empty backlog
// returns EAGAIN instead of blocking. `socket` must be closed on entry, or assign fails and the
// new connection is dropped.
boost::system::error_code accept_close_on_exec(boost::asio::ip::tcp::acceptor& acceptor,
                                               boost::asio::ip::tcp::socket& socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd;
    do {
        fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return {errno, boost::system::system_category()};
    }
    boost::system::error_code error;
    // Asio has to be told the protocol of a foreign descriptor; the family of the peer's address
    // supplies it.
    socket.assign(
        peer.ss_family == AF_INET6 ? boost::asio::ip::tcp::v6() : boost::asio::ip::tcp::v4(), fd,
        error);
    if (error) {
        ::close(fd);
    }
    return error;
}

// These two say that the descriptor itself is no socket any more, so repeating the call on it
// cannot succeed.
bool is_socket_unusable(int error) noexcept {
    return error == EBADF || error == ENOTSOCK;
}

// Open failures throw, refused socket options are just logged, and bind, listen or non-blocking
// failures are returned with the acceptor left open.
boost::system::error_code acceptor_init(boost::asio::ip::tcp::acceptor& acceptor,
                                        const inet_address& address, log::Category& category) {
    namespace ip = boost::asio::ip;
    boost::system::error_code ec;
    open_close_on_exec(acceptor, address.is_v6() ? ip::tcp::v6() : ip::tcp::v4(), ec);
    if (ec) {
        throw boost::system::system_error(ec, "open");
    }
    if (address.is_v6()) {
        // Has to precede bind, since Linux refuses the change on a bound socket. With it, a
        // listener on :: leaves the same IPv4 port free for a listener of its own.
        acceptor.set_option(ip::v6_only(true), ec);
        if (ec) {
            category.Error("Failed to set IPv6 only mode %s, error = %d", ec.message().c_str(),
                           ec.value());
        }
    }
    // Also needed before bind: it lets a restarted listener take its port while old connections
    // linger in TIME_WAIT.
    acceptor.set_option(ip::tcp::acceptor::reuse_address(true), ec);
    if (ec) {
        category.Error("Failed to set reuse address mode %s, error = %d", ec.message().c_str(),
                       ec.value());
    }
    const ip::tcp::endpoint endpoint = to_tcp_endpoint(address);
    acceptor.bind(endpoint, ec);
    if (ec) {
        category.Error("Cannot bind to %s, error = %d", address.to_string().c_str(), ec.value());
        return ec;
    }
    acceptor.listen(SOMAXCONN, ec);
    if (ec) {
        category.Error("Cannot listen on a socket, error = %d", ec.value());
        return ec;
    }
    // A connection can vanish between the readiness event and the accept; a blocking accept4 would
    // then hang the thread.
    acceptor.non_blocking(true, ec);
    if (ec) {
        const std::string text = ec.message();
        category.Error("Cannot set non-blocking mode, error = %s",
                       text.empty() ? "Unknown error" : text.c_str());
        return ec;
    }
    return {};
}

// Opens the socket and asks for packet information, from which ReadDone learns the address a
// datagram was sent to. False means that a required option was refused; the socket stays open.
bool configure_socket(boost::asio::ip::udp::socket& socket, std::uint16_t family) {
    namespace ip = boost::asio::ip;
    bool ok;
    boost::system::error_code ec;
    open_close_on_exec(socket, family == AF_INET6 ? ip::udp::v6() : ip::udp::v4(), ec);
    if (ec) {
        throw boost::system::system_error(ec, "open");
    }
    if (family == AF_INET6) {
        socket.set_option(ip::v6_only(true), ec);
        if (ec) {
            UdpCategory().Error("Failed to set IPv6 only mode %s, error = %d", ec.message().c_str(),
                                ec.value());
        }
        const int fd = socket.native_handle();
        // Here a refused V6ONLY counts towards the result, whereas the Asio call above merely logs
        // it. The && stops at the first refusal, so errno belongs to that option.
        ok = SetIntOption(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1) &&
             SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    } else {
        ok = SetIntOption(socket.native_handle(), IPPROTO_IP, IP_PKTINFO, 1);
    }
    if (!ok) {
        UdpCategory().Error("Cannot set IP_PKTINFO option on the UDP socket, error %d", errno);
    }
    return ok;
}

// Makes the kernel attach a receive time to datagrams. Without it ReadDone finds no stamp and
// reports a wait of -1 ns.
bool enable_receive_timestamps(boost::asio::ip::udp::socket& socket) {
    if (!SetIntOption(socket.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, 1)) {
        UdpCategory().Error("Cannot set SO_TIMESTAMPNS on the UDP socket, error %d", errno);
        return false;
    }
    return true;
}

// Null restores the default choice. The reader is global and affects reads on every socket of the
// process.
void set_wall_clock_for_test(wall_clock_reader reader) noexcept {
    g_wallClock.store(reader);
}

bool bind(boost::asio::ip::udp::socket& socket, const inet_address& address, bool reuse) {
    boost::system::error_code ec;
    if (reuse) {
        // The outcome is not checked: `ec` is overwritten by the bind below, whose result decides.
        socket.set_option(boost::asio::socket_base::reuse_address(true), ec);
    }
    socket.bind(to_udp_endpoint(address), ec);
    if (ec) {
        if (UdpCategory().IsEnabledFor(log::Priority::Debug)) {
            UdpCategory().Debug("Cannot bind to %s, error %d", address.to_string().c_str(),
                                ec.value());
        }
        return false;
    }
    return true;
}

namespace {

// Prepares `message` to receive one datagram into the description's buffer.
void PrepareRead(data_description& d, msghdr& message, sockaddr_in6& sender, iovec& part,
                 ControlBuffer& control) {
    // A sockaddr_in6 also has room for the smaller IPv4 address. The kernel overwrites the name
    // and control lengths on receipt, so a message must be prepared anew for each datagram. It
    // points into the caller's variables, which must live until ReadDone is finished.
    std::memset(&sender, 0, sizeof sender);
    part = iovec{d.buffer, d.length};
    std::memset(&message, 0, sizeof message);
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
}

// Records a failed receive in the description; logs all but EAGAIN.
void ReadFailed(data_description& d, int error) {
    d.error = error;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return;  // nothing there: no fault
    }
    if (error == ECONNRESET) {
        UdpCategory().Notice("Cannot receive, connection was reset");
    } else {
        UdpCategory().Warn("Cannot receive, socket result = %d", error);
    }
}

// Fills in remote, local and waited from a received message; returns the
// byte count.
std::int64_t ReadDone(data_description& d, msghdr& message, std::int64_t received) {
    d.error = 0;
    // The kernel has replaced msg_namelen by the length it really wrote. If it matches neither
    // family, `remote` keeps its former value.
    if (message.msg_namelen == inet_address::v4_length ||
        message.msg_namelen == inet_address::v6_length) {
        d.remote =
            inet_address(static_cast<const sockaddr*>(message.msg_name), message.msg_namelen);
    }
    // An empty datagram is a valid receive, unlike the -1 of a failure; it returns before the
    // control messages are looked at.
    if (received == 0) {
        if (UdpCategory().IsEnabledFor(log::Priority::Notice)) {
            UdpCategory().Notice("Zero-length input on UDP socket from %s",
                                 d.remote.to_string().c_str());
        }
        return 0;
    }

    // Negative means unknown, because zero is a possible wait.
    d.waited = std::chrono::nanoseconds(-1);
    bool localSeen = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (!localSeen && c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // Packet information carries no port, so the one already in `local` is kept. The first
            // such message wins.
            d.local = inet_address(info.ipi6_addr, 0, d.local.port());
            localSeen = true;
        } else if (!localSeen && c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // ipi_addr is the destination from the packet's header; sending uses another field,
            // ipi_spec_dst.
            d.local = inet_address(info.ipi_addr, d.local.port());
            localSeen = true;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            const wall_clock_reader wallClock = WallClock();
            if (wallClock == nullptr) {
                continue;
            }
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            const std::chrono::nanoseconds waited =
                wallClock() -
                (std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec));
            // Stamped at 100.000 s and read at 100.003 s gives 3 ms. A clock set back in between
            // gives a negative value and one set forward by a minute gives over 10 s; both leave
            // the wait unknown.
            if (waited >= std::chrono::nanoseconds(0) && waited <= kMaxSocketWait) {
                d.waited = waited;
            }
        }
    }

    // Without MSG_TRUNC among the call's flags the kernel reports the bytes stored, not the
    // datagram's full size, hence the "more than" in the text. The shortened data is still
    // returned.
    if ((message.msg_flags & MSG_TRUNC) != 0 && UdpCategory().IsEnabledFor(log::Priority::Notice)) {
        UdpCategory().Notice("Got huge UDP datagram (> %d bytes) from %s",
                             static_cast<int>(received), d.remote.to_string().c_str());
    }
    return received;
}

}  // namespace

// Returns the byte count, 0 for an empty datagram, or -1 with the errno in `d.error`.
std::int64_t read_buffer(data_description& d) {
    sockaddr_in6 sender;
    iovec part;
    ControlBuffer control;
    msghdr message;
    PrepareRead(d, message, sender, part, control);

    ssize_t received;
    do {
        received = recvmsg(d.socket, &message, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        ReadFailed(d, errno);
        return -1;
    }
    return ReadDone(d, message, received);
}

// Reads up to 8 datagrams in one system call, all from the socket of the first description, so the
// descriptions must belong to one socket. A count of 20 is cut to 8. Returns the number of
// datagrams, not bytes.
int read_buffers(data_description* descriptions, std::size_t count) {
    constexpr std::size_t kMost = 8;
    count = std::min(count, kMost);
    if (count == 0) {
        return 0;
    }
    sockaddr_in6 senders[kMost];
    iovec parts[kMost];
    ControlBuffer controls[kMost];
    mmsghdr messages[kMost];
    for (std::size_t i = 0; i < count; ++i) {
        messages[i].msg_len = 0;
        PrepareRead(descriptions[i], messages[i].msg_hdr, senders[i], parts[i], controls[i]);
    }
    int received;
    do {
        // MSG_WAITFORONE lets the call block for the first datagram at most: with 3 queued and
        // room for 8 it returns 3 at once.
        received = recvmmsg(descriptions[0].socket, messages, static_cast<unsigned>(count),
                            MSG_WAITFORONE, nullptr);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        // A failure of the whole call is recorded in the first description alone; the others stay
        // untouched.
        ReadFailed(descriptions[0], errno);
        return -1;
    }
    for (int i = 0; i < received; ++i) {
        // Byte counts are per message here, in msg_len. Descriptions from index `received` on are
        // not updated.
        descriptions[i].received =
            ReadDone(descriptions[i], messages[i].msg_hdr, messages[i].msg_len);
    }
    return received;
}

write_result write_buffer(data_description& d) {
    iovec part{d.buffer, d.length};
    ControlBuffer control;
    std::memset(&control, 0, sizeof control);
    msghdr message;
    std::memset(&message, 0, sizeof message);
    // msg_name is not const because receiving writes to it; sendmsg just reads the address.
    message.msg_name = const_cast<sockaddr*>(&d.remote.base_address());
    message.msg_namelen = d.remote.base_address_length();
    message.msg_iov = &part;
    message.msg_iovlen = 1;

    // The source address travels as packet information (RFC 3542 section
    // 6 for IPv6); only an address of the socket's own family makes sense.
    if (d.local.is_address_specified()) {
        // On a family mismatch no control message is added, and the kernel chooses the source
        // address as for an unspecified one.
        if (d.family == AF_INET && d.local.is_v4()) {
            in_pktinfo info;
            std::memset(&info, 0, sizeof info);
            // The interface index stays zero, which leaves the outgoing interface to routing.
            info.ipi_spec_dst = d.local.ipv4_address().sin_addr;
            PutControl(message, control, IPPROTO_IP, IP_PKTINFO, info);
        } else if (d.family != AF_INET && d.local.is_v6()) {
            in6_pktinfo info;
            std::memset(&info, 0, sizeof info);
            info.ipi6_addr = d.local.ipv6_address().sin6_addr;
            PutControl(message, control, IPPROTO_IPV6, IPV6_PKTINFO, info);
        }
    }

    ssize_t sent;
    do {
        sent = sendmsg(d.socket, &message, 0);
    } while (sent < 0 && errno == EINTR);
    // A datagram goes out whole or not at all, so the byte count needs no check.
    if (sent >= 0) {
        d.error = 0;
        return write_result::sent;
    }
    d.error = errno;
    // These errors concern the path to one destination, not the socket, so they get a result of
    // their own. log_send_errors mutes the log but does not change the result.
    if (d.error == ENETUNREACH || d.error == EHOSTDOWN || d.error == EHOSTUNREACH) {
        if (d.log_send_errors) {
            UdpCategory().Warn("Ignoring network error %d", d.error);
        }
        return write_result::unreachable;
    }
    // A full send buffer is no fault: the caller waits for writability.
    if (d.log_send_errors && d.error != EAGAIN && d.error != EWOULDBLOCK) {
        UdpCategory().Error("Cannot send, error %d", d.error);
    }
    return write_result::failed;
}

void set_tos(boost::asio::ip::udp::socket& socket, std::uint8_t value, std::uint16_t family) {
    if (!socket.is_open()) {
        return;
    }
    const bool v6 = family == AF_INET6;
    // The whole byte is passed, not the DSCP alone: DSCP 46 is value 184. It is widened to int,
    // which both options accept.
    if (!SetIntOption(socket.native_handle(), v6 ? IPPROTO_IPV6 : IPPROTO_IP,
                      v6 ? IPV6_TCLASS : IP_TOS, value)) {
        // Saved first, since fetching the category or logging may change errno.
        const int error = errno;
        UdpCategory().Error("Cannot set TOS = %d, error %s", value, std::strerror(error));
    }
}

void set_receive_buffer_size(boost::asio::ip::udp::socket& socket, std::uint32_t size) {
    boost::system::error_code ec;
    // Clamped because Asio takes an int: 3000000000 would turn negative, and becomes 2147483647.
    // Linux silently limits the size to its own maximum, so success does not prove that the full
    // size was granted.
    socket.set_option(
        boost::asio::socket_base::receive_buffer_size(static_cast<int>(std::min<std::uint32_t>(
            size, static_cast<std::uint32_t>(std::numeric_limits<int>::max())))),
        ec);
    if (ec) {
        UdpCategory().Warn("SetReceiveChannelBufferSize failed for size %u, with error code: %d",
                           size, ec.value());
    }
}

}  // namespace zor::net
