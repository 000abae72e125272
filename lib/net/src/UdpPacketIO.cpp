/*
 * Joins an IPv4 and an IPv6 UDP channel into one packet transport, where either may be absent but
 * not both. The constructor starts the channels with this object as their owner, and send picks
 * one by the family of the local address. Remote addresses are reported as none because each
 * datagram carries its own destination.
 */
#include "zor/net/UdpPacketIO.h"

#include <string>
#include <utility>

#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/net/UdpIOChannel.h"

namespace zor::net {

namespace {

log::Category& PacketCategory() {
    static log::Category& category = log::Category::GetInstance("net.UdpPacketIO");
    return category;
}

// Runs while the base class is being built, before the channels are moved into members, so a
// missing pair throws before anything starts. Two channels named a and b give "a/b".
std::string NameOf(const UdpIOChannel* v4, const UdpIOChannel* v6) {
    if (v4 == nullptr && v6 == nullptr) {
        throw base::InvalidParameterException(base::InvalidParameterException::MissingArgument, 1,
                                              "channel");
    }
    if (v6 == nullptr) {
        return v4->name();
    }
    if (v4 == nullptr) {
        return v6->name();
    }
    return v4->name() + "/" + v6->name();
}

}  // namespace

UdpPacketIO::UdpPacketIO(std::unique_ptr<UdpIOChannel> v4, std::unique_ptr<UdpIOChannel> v6,
                         IOChannelDispatcher* dispatcher)
    : RTPacketIO(NameOf(v4.get(), v6.get()), dispatcher), m_v4(std::move(v4)), m_v6(std::move(v6)) {
    if (m_v4) {
        m_v4->start(this);
    }
    if (m_v6) {
        m_v6->start(this);
    }
}

UdpPacketIO::~UdpPacketIO() {
    // Channels go first, while this object can still take the calls they make on their owner.
    m_v6.reset();
    m_v4.reset();
}

bool UdpPacketIO::send(ZBuffer&& data, const ConnectionDesc& desc) {
    UdpIOChannel* channel;
    if (desc.local.is_v6()) {
        channel = m_v6.get();
        if (channel == nullptr) {
            PacketCategory().Error("%s: no _udp_channel_v6", "send");
            return false;
        }
    } else if (desc.local.is_v4()) {
        channel = m_v4.get();
        if (channel == nullptr) {
            PacketCategory().Error("%s: no _udp_channel_v4", "send");
            return false;
        }
    } else {
        // A local address of neither family is refused without a log line.
        return false;
    }
    return channel->queue(std::move(data), desc.remote, desc.local);
}

inet_address UdpPacketIO::getLocalIPv4Address() const {
    return m_v4 ? m_v4->local_address() : inet_address::v4_none;
}

inet_address UdpPacketIO::getLocalIPv6Address() const {
    return m_v6 ? m_v6->local_address() : inet_address::v6_none;
}

inet_address UdpPacketIO::getRemoteIPv4Address() const {
    return inet_address::v4_none;
}

inet_address UdpPacketIO::getRemoteIPv6Address() const {
    return inet_address::v6_none;
}

// Later sends for that family fail with an error line, and its local address reads as none.
void UdpPacketIO::deleteChannel(ip_address_family family) {
    if (family == ip_address_family::ipv4) {
        m_v4.reset();
    } else if (family == ip_address_family::ipv6) {
        m_v6.reset();
    }
}

}  // namespace zor::net
