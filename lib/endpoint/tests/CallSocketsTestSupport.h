#pragma once

// What the call socket tests share: the socket thread pool around each test,
// a fresh port bookkeeping, a look at a packet socket's system socket, and
// sockets of outside programs holding ports.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "DispatcherFixture.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/CallNetworkIODispatcherPool.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"

namespace endpoint::test {

class CallSocketsTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
        CallNetworkIO::ResetPortStateForTest();
    }
    void TearDown() override { CallNetworkIODispatcherPool::DestroyCallNetworkIOPool(); }
};

// One UDP channel of a packet socket as the system sees it.
struct SocketFacts {
    bool present = false;
    std::string name;
    std::uint16_t port = 0;
    int tos = -1;
    int receiveBuffer = -1;
    bool packetInfo = false;
    std::size_t datagramBuffer = 0;
};

inline SocketFacts Facts(const std::shared_ptr<zor::net::RTPacketIO>& io, bool v6 = false) {
    if (!io) {
        return {};
    }
    return io->GetDispatcher()->SyncCall([&] {
        SocketFacts facts;
        auto* udp = dynamic_cast<zor::net::UdpPacketIO*>(io.get());
        zor::net::UdpIOChannel* channel =
            udp == nullptr ? nullptr : (v6 ? udp->GetIPv6Channel() : udp->GetIPv4Channel());
        if (channel == nullptr) {
            return facts;
        }
        facts.present = true;
        facts.name = channel->name();
        facts.datagramBuffer = channel->receive_buffer_size();
        const int fd = channel->get_socket()->native_handle();
        socklen_t length = sizeof(int);
        getsockopt(fd, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_TCLASS : IP_TOS, &facts.tos,
                   &length);
        length = sizeof(int);
        getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &facts.receiveBuffer, &length);
        int info = 0;
        length = sizeof(int);
        getsockopt(fd, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_RECVPKTINFO : IP_PKTINFO, &info,
                   &length);
        facts.packetInfo = info != 0;
        facts.port = channel->get_socket()->local_endpoint().port();
        return facts;
    });
}

// The listening port of a TCP packet socket, 0 when it does not listen.
inline std::uint16_t ListeningPort(const std::shared_ptr<zor::net::RTPacketIO>& io) {
    return io->GetDispatcher()->SyncCall([&]() -> std::uint16_t {
        auto* tcp = dynamic_cast<zor::net::TcpPacketIO*>(io.get());
        return tcp != nullptr && tcp->isListening() ? tcp->getLocalIPv4Address().port() : 0;
    });
}

// A UDP port held by someone else (127.0.0.1, or [::] IPv6-only).
class BusyPort {
public:
    BusyPort(std::uint16_t port, bool v6 = false) {
        m_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        int rc = -1;
        if (v6) {
            int only = 1;
            setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_addr = in6addr_any;
            rc = bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            rc = bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        }
        bound = rc == 0;
    }
    ~BusyPort() { close(m_fd); }
    BusyPort(const BusyPort&) = delete;
    BusyPort& operator=(const BusyPort&) = delete;

    bool bound = false;

private:
    int m_fd = -1;
};

}  // namespace endpoint::test
