#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zor/net/address_exception.h"
#include "zor/net/ip_address.h"

namespace boost::asio::ip {
class tcp;
class udp;
template <typename InternetProtocol>
class basic_endpoint;
}  // namespace boost::asio::ip

namespace zor::net {

// A transport address: IPv4 or IPv6 address with a port (and for IPv6 the
// flow information and scope id), kept as the platform's socket address so
// that socket calls take it as it is.
//
// The family field is the type tag. Ports and addresses are stored in
// network order. Every IPv4 value has all bytes past the address zeroed, so
// equal IPv4 values are byte-identical; text and byte-array constructors set
// the IPv6 flow information to 0. The default value is IPv4 0.0.0.0 port 0.
class inet_address {
public:
    union sock_addr_union {
        sockaddr base;
        sockaddr_in v4;
        sockaddr_in6 v6;
    };

    static constexpr socklen_t v4_length = sizeof(sockaddr_in);   // 16
    static constexpr socklen_t v6_length = sizeof(sockaddr_in6);  // 28

    // IPv4 0.0.0.0:0 and IPv6 [::]:0: what components give for a family
    // they have no address of.
    static const inet_address v4_none;
    static const inet_address v6_none;

    inet_address() noexcept;
    // Family stored as given, unchecked; everything else zero but the port.
    inet_address(int family, std::uint16_t port) noexcept;
    inet_address(const std::array<std::uint8_t, 4>& bytes, std::uint16_t port) noexcept;
    inet_address(const in_addr& address, std::uint16_t port) noexcept;
    inet_address(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id,
                 std::uint16_t port) noexcept;
    inet_address(const in6_addr& address, std::uint32_t scope_id, std::uint16_t port) noexcept;
    // Family, port and address copied; sin_zero cleared.
    inet_address(const sockaddr_in& address) noexcept;  // NOLINT: implicit
    // Copied whole: family, port, flow information, address, scope id.
    inet_address(const sockaddr_in6& address) noexcept;  // NOLINT: implicit
    // By family; other families raise address_family_exception.
    inet_address(const sock_addr_union& address);  // NOLINT: implicit
    // The length decides: 28 is IPv6, 16 IPv4, anything else raises
    // address_family_exception ("wrong sockaddr_len").
    inet_address(const sockaddr* address, socklen_t length);
    // The endpoint's address (IPv6 with its scope id) and port.
    explicit inet_address(const boost::asio::ip::basic_endpoint<boost::asio::ip::tcp>& endpoint);
    explicit inet_address(const boost::asio::ip::basic_endpoint<boost::asio::ip::udp>& endpoint);

    void set(int family, std::uint16_t port) noexcept { *this = inet_address(family, port); }
    void set(const std::array<std::uint8_t, 4>& bytes, std::uint16_t port) noexcept {
        *this = inet_address(bytes, port);
    }
    void set(const in_addr& address, std::uint16_t port) noexcept {
        *this = inet_address(address, port);
    }
    void set(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id,
             std::uint16_t port) noexcept {
        *this = inet_address(bytes, scope_id, port);
    }
    void set(const in6_addr& address, std::uint32_t scope_id, std::uint16_t port) noexcept {
        *this = inet_address(address, scope_id, port);
    }
    void set(const sockaddr_in& address) noexcept { *this = inet_address(address); }
    void set(const sockaddr_in6& address) noexcept { *this = inet_address(address); }
    void set(const sock_addr_union& address) { *this = inet_address(address); }
    void set(const sockaddr* address, socklen_t length) { *this = inet_address(address, length); }

    inet_address& operator=(const sockaddr_in& address) noexcept {
        return *this = inet_address(address);
    }
    inet_address& operator=(const sockaddr_in6& address) noexcept {
        return *this = inet_address(address);
    }
    inet_address& operator=(const sock_addr_union& address) {
        return *this = inet_address(address);
    }

    static inet_address v4_any(std::uint16_t port) noexcept;
    static inet_address v6_any(std::uint16_t port) noexcept;
    // IPv4 any address, port 0.
    static inet_address default_any() noexcept { return v4_any(0); }
    // AF_INET or AF_INET6; other families raise address_family_exception.
    static inet_address any_from(int family, std::uint16_t port);
    // Address and port in host order.
    static inet_address host_addr_to_ipv4(std::uint32_t address, std::uint16_t port) noexcept;
    // Address and port already in network order, stored unchanged.
    static inet_address net_addr_to_ipv4(std::uint32_t address, std::uint16_t port) noexcept;

    // Any address of the same family, port 0, no flow information or scope.
    void reset() noexcept;

    // Host order.
    std::uint16_t port() const noexcept { return ntohs(m_address.v4.sin_port); }
    void port(std::uint16_t port) noexcept { m_address.v4.sin_port = htons(port); }

    int family() const noexcept { return m_address.base.sa_family; }
    bool is_v4() const noexcept { return family() == AF_INET; }
    bool is_v6() const noexcept { return family() == AF_INET6; }
    bool is_address_specified() const noexcept;
    // 127.0.0.0/8 or ::1 (IPv4-mapped loopback included).
    bool is_loopback() const noexcept;
    bool is_port_specified() const noexcept { return m_address.v4.sin_port != 0; }
    bool is_specified() const noexcept { return is_address_specified() && is_port_specified(); }

    // Host order; raises address_family_exception on an IPv6 value.
    std::uint32_t ipv4_to_ulong() const;
    // Raises address_family_exception unless the value is IPv6.
    std::uint32_t ipv6_scope_id() const;
    // The address bytes, whatever the family.
    std::array<std::uint8_t, 4> v4_address_to_bytes() const noexcept;
    std::array<std::uint8_t, 16> v6_address_to_bytes() const noexcept;

    const sockaddr_in& ipv4_address() const noexcept { return m_address.v4; }
    const sockaddr_in6& ipv6_address() const noexcept { return m_address.v6; }
    const sockaddr& base_address() const noexcept { return m_address.base; }
    // 16 for IPv4, 28 otherwise.
    socklen_t base_address_length() const noexcept { return is_v4() ? v4_length : v6_length; }

    // As the ip_address constructor.
    zor::net::ip_address ip_address() const { return zor::net::ip_address(*this); }

    // 192.0.2.10, 2001:db8::1, fe80::1%eth0; empty when conversion fails.
    std::string to_address_string() const;
    std::string to_port_string() const;
    // 192.0.2.10:5060, [2001:db8::1]:5061.
    std::string to_string() const;

    // Accepts "a.b.c.d", "a.b.c.d:port", an IPv6 literal with an optional
    // "%scope", and "[IPv6]:port". A port is 1 to 5 decimal digits with a
    // value up to 65535. Nothing, with `error` set, for any other text.
    static std::optional<inet_address> from_string(std::string_view text, bool& error);
    // As above; raises invalid_inet_address_exception.
    static inet_address from_string(std::string_view text);

private:
    sock_addr_union m_address;
};

// Both IPv4 or both not, and the socket addresses byte-identical over the
// valid length.
bool operator==(const inet_address& a, const inet_address& b) noexcept;
inline bool operator!=(const inet_address& a, const inet_address& b) noexcept {
    return !(a == b);
}
// IPv4 first; then family, port, flow information (IPv6), address bytes,
// scope id (IPv6).
bool operator<(const inet_address& a, const inet_address& b) noexcept;

// Sets `result` to the local source address the routing table picks towards
// `destination`, keeping the port `result` had; the any address of the
// destination's family when no route is chosen. A destination of neither
// family raises address_family_exception.
void find_best_ip(inet_address& result, const inet_address& destination);

}  // namespace zor::net
