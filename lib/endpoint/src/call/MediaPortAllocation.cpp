#include "endpoint/MediaPortAllocation.h"

#include "zor/base/StringUtils.h"

namespace endpoint {

using zor::medialib::MediaStreamType;

const char* StreamChannelWord(MediaStreamType type) {
    switch (type) {
        case zor::medialib::MEDIA_STREAM_AUDIO:
            return "audio";
        case zor::medialib::MEDIA_STREAM_VIDEO:
            return "video";
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
            return "presentation";
        case zor::medialib::MEDIA_STREAM_FECC:
            return "fecc";
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
            return "incoming.video";
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
            return "outgoing.video";
        case zor::medialib::MEDIA_STREAM_BFCP:
            return "bfcp";
        case zor::medialib::MEDIA_STREAM_TEXT:
            return "text";
        default:
            return "???";
    }
}

const char* StreamLogName(MediaStreamType type) {
    switch (type) {
        case zor::medialib::MEDIA_STREAM_AUDIO:
        case zor::medialib::MEDIA_STREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO:
        case zor::medialib::MEDIA_STREAM_FECC:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO:
        case zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO:
        case zor::medialib::MEDIA_STREAM_BFCP:
        case zor::medialib::MEDIA_STREAM_TEXT:
            return zor::medialib::ToString(type);
        default:
            return "";
    }
}

const char* FamilyText(zor::net::ip_address_family family) {
    switch (family) {
        case zor::net::ip_address_family::ipv4:
            return "IPv4";
        case zor::net::ip_address_family::ipv6:
            return "IPv6";
        case zor::net::ip_address_family::any:
            return "IPv4|IPv6";
        default:
            return "AF unknown";
    }
}

std::string ChannelName(zor::net::ip_address_family family, zor::net::InetTransportType transport,
                        MediaStreamType type, int index, bool rtp) {
    return zor::base::stringprintf("%s.%s.%s.%d.%s", FamilyText(family),
                                   zor::net::ToString(transport), StreamChannelWord(type), index,
                                   rtp ? "data" : "control");
}

std::uint32_t NextUdpRtpPort(std::uint32_t& next, std::uint32_t first, std::uint32_t last,
                             std::uint32_t (*random)()) {
    const std::uint32_t pairs = UdpPairCount(first, last);
    std::uint32_t p = next;
    if (p < first) {
        p = first + 2 * (random() % pairs);
    }
    if (p + 1 > last) {
        p = first;
    }
    next = p + 2;
    return p;
}

std::uint32_t NextTcpPort(std::uint32_t& next, std::uint32_t first, std::uint32_t last,
                          std::uint32_t (*random)()) {
    std::uint32_t p = next;
    if (p < first) {
        p = first + random() % (last - first + 1);
    }
    if (p > last) {
        p = first;
    }
    next = p + 1;
    return p;
}

}  // namespace endpoint
