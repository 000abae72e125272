#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "zor/net/InetTransportType.h"
#include "zor/net/inet_address.h"

namespace zor::net {

// What travels with every media packet and TCP connection event. Packet
// sockets build { transport, local, remote, false, local, 0 }.
struct ConnectionDesc {
    InetTransportType transport = ITT_UNKNOWN;
    // For an outgoing TCP connection the local IP address with port 0.
    inet_address local;
    inet_address remote;
    // Lets a packet pass the blocking gates and pending-data limits of
    // senders above; packet sockets never read it.
    bool unthrottled = false;
    // Local address of the socket that carries the packet; a relay reports
    // the relayed address in `local` and its own socket here.
    inet_address base;
    // Handed down by relay senders; packet sockets carry it only.
    std::uint8_t send_hint = 0;
    // A received datagram: when it reached the socket, on the engine clock
    // (SteadyNow); the epoch when the socket cannot tell.
    std::chrono::steady_clock::time_point received{};
};

// The description a packet socket builds for a packet or connection.
inline ConnectionDesc make_connection_desc(InetTransportType transport, const inet_address& local,
                                           const inet_address& remote) {
    return ConnectionDesc{transport, local, remote, false, local, 0};
}

// Connection identity: same transport, and local and remote equal as whole
// socket addresses. `unthrottled`, `base` and `send_hint` take no part.
bool same_connection(const ConnectionDesc& a, const ConnectionDesc& b) noexcept;

// FNV-1a 64 over `size` bytes, continuing from `hash`.
constexpr std::uint64_t kFnv1a64Basis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;
std::uint64_t fnv1a_64(const void* bytes, std::size_t size,
                       std::uint64_t hash = kFnv1a64Basis) noexcept;

// Hash of a connection, equal for descriptions of the same connection:
// transport ^ FNV-1a(local IP bytes, IPv6 scope XORed in) ^ FNV-1a(remote
// socket address) ^ remote port. The local port is left out, so an outgoing
// connection described with local port 0 hashes as it does once bound.
// In-process only; never stored or sent.
std::uint64_t conn_desc_hash(const ConnectionDesc& d) noexcept;

// For unordered containers keyed by connection.
struct conn_desc_hasher {
    std::size_t operator()(const ConnectionDesc& d) const noexcept {
        return static_cast<std::size_t>(conn_desc_hash(d));
    }
};
struct conn_desc_equal {
    bool operator()(const ConnectionDesc& a, const ConnectionDesc& b) const noexcept {
        return same_connection(a, b);
    }
};

}  // namespace zor::net
