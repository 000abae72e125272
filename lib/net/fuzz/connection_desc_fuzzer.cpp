// Connection descriptions built from arbitrary socket-address bytes (what a
// receive reports about the peer) and transport values: the hash must agree
// with the connection identity, ignore the local port and the fields outside
// the identity, and the transport texts must stay within their table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "zor/net/ConnectionDesc.h"

namespace {

using zor::net::ConnectionDesc;
using zor::net::inet_address;
using zor::net::InetTransportType;

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Reads one address: a flag byte picks the family, then the socket-address
// bytes; the family field is forced so that the constructor accepts them.
bool TakeAddress(const std::uint8_t*& data, std::size_t& size, inet_address& out) {
    if (size < 1) {
        return false;
    }
    const bool v6 = (data[0] & 1) != 0;
    ++data;
    --size;
    inet_address::sock_addr_union address{};
    const std::size_t length = v6 ? inet_address::v6_length : inet_address::v4_length;
    if (size < length) {
        return false;
    }
    std::memcpy(&address, data, length);
    data += length;
    size -= length;
    address.base.sa_family = v6 ? AF_INET6 : AF_INET;
    out = inet_address(&address.base, static_cast<socklen_t>(length));
    return true;
}

bool TakeDesc(const std::uint8_t*& data, std::size_t& size, ConnectionDesc& out) {
    if (size < 1) {
        return false;
    }
    // Values past the four known ones too.
    const auto transport = static_cast<InetTransportType>(static_cast<std::int8_t>(data[0]));
    ++data;
    --size;
    inet_address local;
    inet_address remote;
    if (!TakeAddress(data, size, local) || !TakeAddress(data, size, remote)) {
        return false;
    }
    out = zor::net::make_connection_desc(transport, local, remote);
    return true;
}

void CheckOne(const ConnectionDesc& d) {
    const std::string& text = zor::net::to_string(d.transport);
    Check(text == zor::net::ToString(d.transport));
    Check(text == "UNKNOWN" || text == "UDP" || text == "TCP-PASS" || text == "TCP-ACT");
    Check(zor::net::InetTransportMatch(d.transport, zor::net::InetOppositeTransport(d.transport)) ==
          (d.transport == zor::net::ITT_UDP || d.transport == zor::net::ITT_TCP_PASSIVE ||
           d.transport == zor::net::ITT_TCP_ACTIVE));
    Check(zor::net::same_connection(d, d));

    const std::uint64_t hash = zor::net::conn_desc_hash(d);
    ConnectionDesc other = d;
    other.local.port(static_cast<std::uint16_t>(d.local.port() + 1));
    other.unthrottled = !d.unthrottled;
    other.base = d.remote;
    other.send_hint = 9;
    Check(zor::net::conn_desc_hash(other) == hash);
    Check(!zor::net::same_connection(d, other));
    other.local = d.local;
    Check(zor::net::same_connection(d, other));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    std::unordered_map<ConnectionDesc, std::size_t, zor::net::conn_desc_hasher,
                       zor::net::conn_desc_equal>
        table;
    ConnectionDesc previous;
    bool havePrevious = false;
    ConnectionDesc d;
    std::size_t index = 0;
    while (TakeDesc(data, size, d)) {
        CheckOne(d);
        if (havePrevious && zor::net::same_connection(previous, d)) {
            Check(zor::net::conn_desc_hash(previous) == zor::net::conn_desc_hash(d));
        }
        // A key found again is found under an equal description.
        const auto [it, inserted] = table.emplace(d, index++);
        if (!inserted) {
            Check(zor::net::same_connection(it->first, d));
        }
        previous = d;
        havePrevious = true;
    }
    for (const auto& [key, position] : table) {
        Check(table.find(key) != table.end());
        (void)position;
    }
    return 0;
}
