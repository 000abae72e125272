#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zor/net/inet_address.h"

namespace zor::net::test {

// A plain UDP socket on a loopback address for tests to talk to the code
// under test: sends, and receives with the sender, the destination address
// and the IPv4 TOS or IPv6 traffic class of each datagram.
class UdpPeer {
public:
    struct Datagram {
        std::string bytes;
        inet_address from;
        std::optional<inet_address> to;  // destination address, port 0
        std::optional<int> tos;
    };

    // Binds to `address` (port 0 picks one). Throws std::runtime_error when
    // it cannot.
    explicit UdpPeer(const inet_address& address);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    // True when an IPv6 socket can bind to ::1 here.
    static bool HasIPv6Loopback();

    const inet_address& Address() const { return m_address; }
    int Fd() const { return m_fd; }

    void SendTo(const inet_address& destination, const std::string& bytes) const;
    // Waits up to `timeoutMs` for one datagram; nothing on time-out.
    std::optional<Datagram> Receive(int timeoutMs = 5000) const;

private:
    int m_fd = -1;
    inet_address m_address;
};

}  // namespace zor::net::test
