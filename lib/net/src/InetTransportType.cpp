/*
 * Answers questions about transport types (which two can connect, what the other end uses, how to
 * print one) and compares and hashes connection descriptors. The type lookups go through tables
 * indexed by the enum value, with a range check first, so a value outside the enum falls back to
 * the unknown entry or to no match.
 */
#include "zor/net/InetTransportType.h"

#include "zor/net/ConnectionDesc.h"

namespace zor::net {

namespace {

// The bounds fit the four-entry tables below, which need the values 0 to 3 in the order unknown,
// UDP, passive, active. A new type means extending each table.
bool InRange(InetTransportType t) noexcept {
    return t >= ITT_UNKNOWN && t <= ITT_TCP_ACTIVE;
}

}  // namespace

bool InetTransportMatch(InetTransportType a, InetTransportType b) noexcept {
    static constexpr bool kMatch[4][4] = {
        // b: unknown, UDP, passive, active
        {false, false, false, false},  // a: unknown
        {false, true, false, false},   // a: UDP
        {false, false, false, true},   // a: passive
        {false, false, true, false},   // a: active
    };
    // The range checks come first, so the table is not indexed with a bad value. Unknown matches
    // nothing, itself included.
    return InRange(a) && InRange(b) && kMatch[a][b];
}

InetTransportType InetOppositeTransport(InetTransportType t) noexcept {
    static constexpr InetTransportType kOpposite[4] = {ITT_UNKNOWN, ITT_UDP, ITT_TCP_ACTIVE,
                                                       ITT_TCP_PASSIVE};
    return InRange(t) ? kOpposite[t] : ITT_UNKNOWN;
}

const std::string& to_string(InetTransportType t) noexcept {
    static const std::string kTexts[4] = {"UNKNOWN", "UDP", "TCP-PASS", "TCP-ACT"};
    return kTexts[InRange(t) ? t : ITT_UNKNOWN];
}

const char* ToString(InetTransportType t) noexcept {
    static constexpr const char* kTexts[4] = {"UNKNOWN", "UDP", "TCP-PASS", "TCP-ACT"};
    return kTexts[InRange(t) ? t : ITT_UNKNOWN];
}

const char* ToString(RTTransportType t) noexcept {
    switch (t) {
        case RTT_UDP:
            return "UDP";
        case RTT_TCP:
            return "TCP";
    }
    // Other values give a null pointer, unlike the overload above, so check before printing.
    return nullptr;
}

const char* get_tcp_direction(InetTransportType t) noexcept {
    switch (t) {
        case ITT_TCP_PASSIVE:
            return "<=";
        case ITT_TCP_ACTIVE:
            return "=>";
        default:
            return "???";
    }
}

bool same_connection(const ConnectionDesc& a, const ConnectionDesc& b) noexcept {
    return a.transport == b.transport && a.local == b.local && a.remote == b.remote;
}

// Passing an earlier result as hash continues it over more bytes; size 0 returns hash unchanged.
std::uint64_t fnv1a_64(const void* bytes, std::size_t size, std::uint64_t hash) noexcept {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= kFnv1a64Prime;
    }
    return hash;
}

std::uint64_t conn_desc_hash(const ConnectionDesc& d) noexcept {
    // Going through 32 bits keeps a negative value from filling the upper half with sign bits.
    const auto transport = static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.transport));
    std::uint64_t local;
    if (d.local.is_v6()) {
        const auto& v6 = d.local.ipv6_address();
        local = fnv1a_64(&v6.sin6_addr, sizeof v6.sin6_addr) ^ v6.sin6_scope_id;
    } else {
        const auto& v4 = d.local.ipv4_address();
        local = fnv1a_64(&v4.sin_addr, sizeof v4.sin_addr);
    }
    const std::uint64_t remote = fnv1a_64(&d.remote.base_address(), d.remote.base_address_length());
    // The local port is not mixed in, so descriptors differing only there share a hash.
    return transport ^ local ^ remote ^ d.remote.port();
}

}  // namespace zor::net
