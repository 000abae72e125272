#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zor/medialib/Error.h"

namespace zor::log {
class Category;
}
namespace zor::net {
struct ConnectionDesc;
class inet_address;
}  // namespace zor::net
namespace zor::medialib {
struct packet_ext_info;
}

namespace zor::medialib::turn {

class Allocation;
class TCP;

// What an allocation needs of the TURN filter pair that created it (the
// receive filter and its transmit twin). Every operation is called on the
// allocation's dispatcher.
class AllocationOwner {
public:
    // The shared category every TURN message is traced into
    // ("medialib.turn.pkt").
    virtual zor::log::Category* packetCategory() = 0;
    // The receive filter's category, for the discard lines.
    virtual zor::log::Category& filterCategory() = 0;
    // The receive filter's name, joined into the allocation's categories.
    virtual std::string ownerName() const = 0;
    // 1 RTP, 2 RTCP.
    virtual std::int32_t component() const = 0;

    // --- transmit side ---
    // The datagram and its description to the transmit output, unchanged.
    virtual Error send(void* data, std::size_t length, const zor::net::ConnectionDesc& desc) = 0;
    // UDP from the any address of `to`'s family, flow control bypassed.
    virtual Error sendUdp(void* data, std::size_t length, const zor::net::inet_address& to,
                          bool control) = 0;
    // A copy of the bytes onto the active TCP connection; 0 and nothing sent
    // without one.
    virtual Error sendTcp(const void* data, std::size_t length) = 0;
    // Deletes the active TCP connection, if any.
    virtual void closeTcp() = 0;
    virtual TCP* activeTcp() const = 0;
    // Takes the connection over as the active one (deleting an earlier one).
    virtual void setActiveTcp(std::unique_ptr<TCP> connection) = 0;

    // --- receive side ---
    // A datagram to the receive filter's output.
    virtual Error deliver(void* data, std::size_t length, const packet_ext_info& info,
                          const zor::net::ConnectionDesc& desc) = 0;
    // The RTCP receive filter of the same stream (RTP filter only).
    virtual bool hasPartner() const = 0;
    virtual Error deliverToPartner(void* data, std::size_t length, const packet_ext_info& info,
                                   const zor::net::ConnectionDesc& desc) = 0;
    // Where datagrams must come from; unspecified: anywhere.
    virtual zor::net::inet_address expectedSource() const = 0;
    // Counts one discarded datagram; returns the count since the last
    // address change (the first ten are logged).
    virtual std::uint32_t countDiscard() = 0;

    // --- results ---
    // The allocation has a result, or failed before having one.
    virtual void notifyOnAllocDone() = 0;
    // An allocation that was working failed for good (refresh time-out or
    // error, lost TCP connection, permissions refused, closed socket): the
    // owner may fail over to another relay or candidate.
    virtual void onRelayFailure(Allocation& allocation, const char* reason) = 0;

protected:
    ~AllocationOwner() = default;
};

}  // namespace zor::medialib::turn
