/*
 * Opens a UDP socket, binds it, and moves one datagram per call through it. The constructor
 * switches on the ancillary data that Receive later picks out of the control messages, so the
 * options set in one and the branches in the other must stay matched. Failing system calls in
 * these paths go through Check and become exceptions, while the IPv6 probe answers false instead.
 */
#include "UdpPeer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zor::net::test {

namespace {

// Reads errno, so it must directly follow the call it judges; another library call in between
// could change the text.
void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

void SetOption(int fd, int level, int name) {
    const int on = 1;
    Check(setsockopt(fd, level, name, &on, sizeof on) == 0, "setsockopt");
}

}  // namespace

bool UdpPeer::HasIPv6Loopback() {
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Port 0 lets the system pick a free port, so the probe cannot fail on a port already in use.
    const inet_address lo = inet_address::from_string("[::1]:0");
    const bool ok = ::bind(fd, &lo.base_address(), lo.base_address_length()) == 0;
    close(fd);
    return ok;
}

UdpPeer::UdpPeer(const inet_address& address) {
    m_fd = socket(address.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    Check(m_fd >= 0, "socket");
    if (address.is_v6()) {
        // Keeps an IPv6 peer from also taking IPv4 traffic as mapped addresses.
        SetOption(m_fd, IPPROTO_IPV6, IPV6_V6ONLY);
        SetOption(m_fd, IPPROTO_IPV6, IPV6_RECVPKTINFO);
        SetOption(m_fd, IPPROTO_IPV6, IPV6_RECVTCLASS);
    } else {
        SetOption(m_fd, IPPROTO_IP, IP_PKTINFO);
        SetOption(m_fd, IPPROTO_IP, IP_RECVTOS);
    }
    Check(::bind(m_fd, &address.base_address(), address.base_address_length()) == 0, "bind");
    // Asks for the bound address because port 0 in the request is replaced by a real port only at
    // bind.
    inet_address::sock_addr_union bound;
    socklen_t length = sizeof bound;
    Check(getsockname(m_fd, &bound.base, &length) == 0, "getsockname");
    m_address = inet_address(&bound.base, length);
}

UdpPeer::~UdpPeer() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void UdpPeer::SendTo(const inet_address& destination, const std::string& bytes) const {
    // A short count is treated as a failure too, not only -1.
    Check(sendto(m_fd, bytes.data(), bytes.size(), 0, &destination.base_address(),
                 destination.base_address_length()) == static_cast<ssize_t>(bytes.size()),
          "sendto");
}

std::optional<UdpPeer::Datagram> UdpPeer::Receive(int timeoutMs) const {
    pollfd p{m_fd, POLLIN, 0};
    // A poll error ends here as well, so an empty result is not proof of a time-out.
    if (poll(&p, 1, timeoutMs) <= 0) {
        return std::nullopt;
    }
    char buffer[65536];
    inet_address::sock_addr_union from;
    // The header member gives the byte array the alignment that the CMSG macros need.
    union {
        cmsghdr header;
        unsigned char bytes[512];
    } control;
    iovec part{buffer, sizeof buffer};
    msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    const ssize_t n = recvmsg(m_fd, &message, 0);
    Check(n >= 0, "recvmsg");
    Datagram d;
    d.bytes.assign(buffer, static_cast<std::size_t>(n));
    d.from = inet_address(&from.base, message.msg_namelen);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            d.to = inet_address(info.ipi_addr, 0);
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            d.to = inet_address(info.ipi6_addr, 0, 0);
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) {
            // Linux delivers IP_TOS as a single byte but IPV6_TCLASS as an int, hence the two ways
            // of reading.
            d.tos = *reinterpret_cast<const unsigned char*>(CMSG_DATA(c));
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS) {
            int tclass;
            std::memcpy(&tclass, CMSG_DATA(c), sizeof tclass);
            d.tos = tclass;
        }
    }
    return d;
}

}  // namespace zor::net::test
