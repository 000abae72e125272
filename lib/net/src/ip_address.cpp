#include "zor/net/ip_address.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#include "AddressText.h"
#include "zor/net/inet_address.h"

namespace zor::net {

ip_address::ip_address(const inet_address& address) {
    if (address.is_v4()) {
        const auto bytes = address.v4_address_to_bytes();
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
        return;
    }
    if (!address.is_v6()) {
        throw address_family_exception::wrong_family();
    }
    m_kind = v6;
    m_bytes = address.v6_address_to_bytes();
    m_scopeId = address.ipv6_scope_id();
}

std::string ip_address::to_string() const {
    return details::inet_ntop(is_v4() ? AF_INET : AF_INET6, m_bytes.data(), m_scopeId);
}

std::optional<ip_address> ip_address::from_string(std::string_view text, bool& error) {
    error = false;
    ip_address result;
    if (details::inet_pton(AF_INET6, text, result.m_bytes.data(), &result.m_scopeId)) {
        result.m_kind = v6;
        return result;
    }
    result = ip_address();
    if (details::inet_pton(AF_INET, text, result.m_bytes.data(), nullptr)) {
        return result;
    }
    error = true;
    return std::nullopt;
}

ip_address ip_address::from_string(std::string_view text) {
    bool error = false;
    if (auto result = from_string(text, error)) {
        return *result;
    }
    throw invalid_inet_address_exception(std::string(text));
}

bool operator==(const ip_address& a, const ip_address& b) noexcept {
    return a.kind() == b.kind() && a.bytes() == b.bytes() &&
           (a.is_v4() || a.scope_id() == b.scope_id());
}

bool operator<(const ip_address& a, const ip_address& b) noexcept {
    if (a.is_v4() != b.is_v4()) {
        return a.is_v4();
    }
    const int order = std::memcmp(a.bytes().data(), b.bytes().data(), a.bytes().size());
    if (order != 0) {
        return order < 0;
    }
    return !a.is_v4() && a.scope_id() < b.scope_id();
}

}  // namespace zor::net
