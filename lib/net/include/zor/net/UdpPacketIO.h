#pragma once

#include <memory>

#include "zor/net/RTPacketIO.h"
#include "zor/net/ZBuffer.h"
#include "zor/net/ip_address_family.h"

namespace zor::net {

class UdpIOChannel;

// The UDP packet socket of a media stream: at most one IPv4 and one IPv6
// channel, both receiving into the same receivers; each outgoing packet goes
// through the channel of its local address's family, from that address.
//
// Construction, deleteChannel and destruction belong on the dispatcher thread
// of the channels' sockets; send may come from any thread but never
// concurrently with the removal of the channel it uses.
class UdpPacketIO : public RTPacketIO {
public:
    // Takes both channels over (either may be null, not both: that throws
    // base::InvalidParameterException) and starts their receive cycles.
    UdpPacketIO(std::unique_ptr<UdpIOChannel> v4, std::unique_ptr<UdpIOChannel> v6,
                IOChannelDispatcher* dispatcher);
    ~UdpPacketIO() override;

    // Queues one datagram to desc.remote from desc.local. False when it was
    // dropped at once: no channel of the local address's family, or the
    // channel stopped sending.
    bool send(ZBuffer&& data, const ConnectionDesc& desc);

    RTTransportType GetTransportType() const override { return RTT_UDP; }
    // The channel socket's local address (the family's any address, port 0,
    // when the socket cannot tell); the none address without a channel.
    inet_address getLocalIPv4Address() const override;
    inet_address getLocalIPv6Address() const override;
    // Always the none addresses: a packet socket has no single peer.
    inet_address getRemoteIPv4Address() const override;
    inet_address getRemoteIPv6Address() const override;

    // Destroys the channel of that family; any other value does nothing.
    void deleteChannel(ip_address_family family);

    UdpIOChannel* GetIPv4Channel() const { return m_v4.get(); }
    UdpIOChannel* GetIPv6Channel() const { return m_v6.get(); }

private:
    std::unique_ptr<UdpIOChannel> m_v4;
    std::unique_ptr<UdpIOChannel> m_v6;
};

}  // namespace zor::net
