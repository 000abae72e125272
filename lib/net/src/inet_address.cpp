#include "zor/net/inet_address.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstring>
#include <tuple>

#include "AddressText.h"

namespace zor::net {

namespace {

template <class Endpoint>
inet_address from_endpoint(const Endpoint& endpoint) {
    inet_address result(endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    if (result.is_v6()) {
        // As the address text would carry it: no flow information.
        sockaddr_in6 v6 = result.ipv6_address();
        v6.sin6_flowinfo = 0;
        result = v6;
    }
    return result;
}

}  // namespace

const inet_address inet_address::v4_none = inet_address::v4_any(0);
const inet_address inet_address::v6_none = inet_address::v6_any(0);

inet_address::inet_address() noexcept : inet_address(AF_INET, 0) {}

inet_address::inet_address(int family, std::uint16_t port) noexcept {
    std::memset(&m_address, 0, sizeof m_address);
    m_address.base.sa_family = static_cast<sa_family_t>(family);
    m_address.v4.sin_port = htons(port);
}

inet_address::inet_address(const std::array<std::uint8_t, 4>& bytes, std::uint16_t port) noexcept
    : inet_address(AF_INET, port) {
    std::memcpy(&m_address.v4.sin_addr, bytes.data(), bytes.size());
}

inet_address::inet_address(const in_addr& address, std::uint16_t port) noexcept
    : inet_address(AF_INET, port) {
    m_address.v4.sin_addr = address;
}

inet_address::inet_address(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id,
                           std::uint16_t port) noexcept
    : inet_address(AF_INET6, port) {
    std::memcpy(&m_address.v6.sin6_addr, bytes.data(), bytes.size());
    m_address.v6.sin6_scope_id = scope_id;
}

inet_address::inet_address(const in6_addr& address, std::uint32_t scope_id,
                           std::uint16_t port) noexcept
    : inet_address(AF_INET6, port) {
    m_address.v6.sin6_addr = address;
    m_address.v6.sin6_scope_id = scope_id;
}

inet_address::inet_address(const sockaddr_in& address) noexcept {
    std::memset(&m_address, 0, sizeof m_address);
    m_address.v4.sin_family = address.sin_family;
    m_address.v4.sin_port = address.sin_port;
    m_address.v4.sin_addr = address.sin_addr;
}

inet_address::inet_address(const sockaddr_in6& address) noexcept {
    std::memset(&m_address, 0, sizeof m_address);
    m_address.v6 = address;
}

inet_address::inet_address(const sock_addr_union& address) {
    switch (address.base.sa_family) {
        case AF_INET:
            *this = inet_address(address.v4);
            return;
        case AF_INET6:
            *this = inet_address(address.v6);
            return;
        default:
            throw address_family_exception::not_supported(address.base.sa_family);
    }
}

inet_address::inet_address(const sockaddr* address, socklen_t length) {
    // Copied through memcpy: the caller's storage need not be aligned for
    // the larger structures.
    if (length == v6_length) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        *this = inet_address(v6);
    } else if (length == v4_length) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        *this = inet_address(v4);
    } else {
        throw address_family_exception::wrong_length();
    }
}

inet_address::inet_address(const boost::asio::ip::tcp::endpoint& endpoint)
    : inet_address(from_endpoint(endpoint)) {}

inet_address::inet_address(const boost::asio::ip::udp::endpoint& endpoint)
    : inet_address(from_endpoint(endpoint)) {}

inet_address inet_address::v4_any(std::uint16_t port) noexcept {
    return inet_address(AF_INET, port);
}

inet_address inet_address::v6_any(std::uint16_t port) noexcept {
    return inet_address(AF_INET6, port);
}

inet_address inet_address::any_from(int family, std::uint16_t port) {
    if (family != AF_INET && family != AF_INET6) {
        throw address_family_exception::not_supported(family);
    }
    return inet_address(family, port);
}

inet_address inet_address::host_addr_to_ipv4(std::uint32_t address, std::uint16_t port) noexcept {
    return net_addr_to_ipv4(htonl(address), htons(port));
}

inet_address inet_address::net_addr_to_ipv4(std::uint32_t address, std::uint16_t port) noexcept {
    inet_address result(AF_INET, 0);
    result.m_address.v4.sin_addr.s_addr = address;
    result.m_address.v4.sin_port = port;
    return result;
}

void inet_address::reset() noexcept {
    *this = inet_address(family(), 0);
}

bool inet_address::is_address_specified() const noexcept {
    if (is_v4()) {
        return m_address.v4.sin_addr.s_addr != 0;
    }
    for (std::uint8_t b : m_address.v6.sin6_addr.s6_addr) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

bool inet_address::is_loopback() const noexcept {
    if (is_v4()) {
        return (ntohl(m_address.v4.sin_addr.s_addr) >> 24) == 127;
    }
    const in6_addr& a = m_address.v6.sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
}

std::uint32_t inet_address::ipv4_to_ulong() const {
    if (is_v6()) {
        throw address_family_exception::wrong_family();
    }
    return ntohl(m_address.v4.sin_addr.s_addr);
}

std::uint32_t inet_address::ipv6_scope_id() const {
    if (!is_v6()) {
        throw address_family_exception::wrong_family();
    }
    return m_address.v6.sin6_scope_id;
}

std::array<std::uint8_t, 4> inet_address::v4_address_to_bytes() const noexcept {
    std::array<std::uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &m_address.v4.sin_addr, bytes.size());
    return bytes;
}

std::array<std::uint8_t, 16> inet_address::v6_address_to_bytes() const noexcept {
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &m_address.v6.sin6_addr, bytes.size());
    return bytes;
}

std::string inet_address::to_address_string() const {
    if (is_v4()) {
        return details::inet_ntop(AF_INET, &m_address.v4.sin_addr, 0);
    }
    return details::inet_ntop(AF_INET6, &m_address.v6.sin6_addr, m_address.v6.sin6_scope_id);
}

std::string inet_address::to_port_string() const {
    return std::to_string(port());
}

std::string inet_address::to_string() const {
    std::string text;
    if (is_v4()) {
        text = to_address_string();
        text += ':';
    } else {
        text = '[';
        text += to_address_string();
        text += "]:";
    }
    text += to_port_string();
    return text;
}

std::optional<inet_address> inet_address::from_string(std::string_view text, bool& error) {
    error = false;

    // "[address]:port" when the text begins with "[" and has a "]:".
    std::string_view addressText = text;
    std::optional<std::string_view> portText;
    const std::size_t close = text.rfind("]:");
    if (close != std::string_view::npos && !text.empty() && text.front() == '[') {
        addressText = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    }

    in6_addr v6;
    std::uint32_t scope = 0;
    if (details::inet_pton(AF_INET6, addressText, &v6, &scope)) {
        std::uint16_t port = 0;
        if (portText) {
            const auto parsed = details::parse_port(*portText);
            if (!parsed) {
                error = true;
                return std::nullopt;
            }
            port = *parsed;
        }
        return inet_address(v6, scope, port);
    }

    // IPv4: the last ":" of the whole text starts the port.
    addressText = text;
    std::uint16_t port = 0;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        addressText = text.substr(0, colon);
        const auto parsed = details::parse_port(text.substr(colon + 1));
        if (!parsed) {
            error = true;
            return std::nullopt;
        }
        port = *parsed;
    }
    in_addr v4;
    if (!details::inet_pton(AF_INET, addressText, &v4, nullptr)) {
        error = true;
        return std::nullopt;
    }
    return inet_address(v4, port);
}

inet_address inet_address::from_string(std::string_view text) {
    bool error = false;
    if (auto result = from_string(text, error)) {
        return *result;
    }
    throw invalid_inet_address_exception(std::string(text));
}

bool operator==(const inet_address& a, const inet_address& b) noexcept {
    if (a.is_v4() != b.is_v4()) {
        return false;
    }
    return std::memcmp(&a.base_address(), &b.base_address(), a.base_address_length()) == 0;
}

bool operator<(const inet_address& a, const inet_address& b) noexcept {
    if (a.is_v4() != b.is_v4()) {
        return a.is_v4();
    }
    const auto key = [](const inet_address& x) {
        const bool v4 = x.is_v4();
        return std::make_tuple(x.family(), x.port(),
                               v4 ? 0u : ntohl(x.ipv6_address().sin6_flowinfo),
                               v4 ? std::array<std::uint8_t, 16>{} : x.v6_address_to_bytes(),
                               v4 ? ntohl(x.ipv4_address().sin_addr.s_addr) : 0u,
                               v4 ? 0u : x.ipv6_address().sin6_scope_id);
    };
    return key(a) < key(b);
}

}  // namespace zor::net
