#pragma once

#include <cstdint>
#include <string>

namespace zor::net {

// Transport of a media packet or connection. The texts are also the transport
// tokens of ICE candidate lines (RFC 6544 section 4.5 names the TCP roles).
enum InetTransportType : std::int32_t {
    ITT_UNKNOWN = 0,      // "UNKNOWN": not set or not recognised
    ITT_UDP = 1,          // "UDP"
    ITT_TCP_PASSIVE = 2,  // "TCP-PASS": accepted by this side
    ITT_TCP_ACTIVE = 3,   // "TCP-ACT": opened by this side
};

// Kind of a packet socket.
enum RTTransportType : std::int32_t {
    RTT_UDP = 0,
    RTT_TCP = 1,
};

// True when a local end of transport `a` can pair with a remote end of `b`:
// UDP with UDP, and a passive TCP end with an active one. ITT_UNKNOWN and
// values out of range match nothing.
bool InetTransportMatch(InetTransportType a, InetTransportType b) noexcept;

// The transport the other end of a connection sees: passive and active swap,
// unknown and UDP stay. Values out of range give ITT_UNKNOWN.
InetTransportType InetOppositeTransport(InetTransportType t) noexcept;

// "UNKNOWN", "UDP", "TCP-PASS", "TCP-ACT"; "UNKNOWN" for any value out of
// range. The strings live for the whole process.
const std::string& to_string(InetTransportType t) noexcept;
const char* ToString(InetTransportType t) noexcept;
// "UDP", "TCP"; null for any other value.
const char* ToString(RTTransportType t) noexcept;

// The marker between the local and the remote address in TCP log lines:
// "<=" for an accepted connection, "=>" for an outgoing one, "???" else.
const char* get_tcp_direction(InetTransportType t) noexcept;

}  // namespace zor::net
