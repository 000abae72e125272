#pragma once

// Names and port choice of the calls' media sockets. The port bookkeeping
// itself (next-port counters and in-use sets, shared by all calls) lives in
// CallNetworkIO.

#include <cstdint>
#include <string>

#include "zor/medialib/MediaStreamType.h"
#include "zor/net/InetTransportType.h"
#include "zor/net/ip_address_family.h"

namespace endpoint {

// The word of a stream type in channel names: "audio", "video",
// "presentation", "fecc", "incoming.video", "outgoing.video", "bfcp",
// "text"; "???" for any other value.
const char* StreamChannelWord(zor::medialib::MediaStreamType type);
// The name of a stream type in log lines: "audio", "video", "secondary
// video", "FECC", "multistream video", "multistream outgoing video", "BFCP",
// "text"; "" for any other value.
const char* StreamLogName(zor::medialib::MediaStreamType type);
// "IPv4", "IPv6", "IPv4|IPv6"; "AF unknown" for any other value.
const char* FamilyText(zor::net::ip_address_family family);
// "<family>.<transport>.<word>.<index>.data" for an RTP socket,
// "...control" for an RTCP one (IPv4.UDP.audio.0.data); the index tells
// the streams of one type apart in every kind.
std::string ChannelName(zor::net::ip_address_family family, zor::net::InetTransportType transport,
                        zor::medialib::MediaStreamType type, int index, bool rtp);

// Port pairs of a UDP range: RTP on p, RTCP on p + 1, both in the range.
inline std::uint32_t UdpPairCount(std::uint32_t first, std::uint32_t last) {
    return last < first ? 0 : (last - first + 1) / 2;
}

// One step of the UDP search over [first, last] (UdpPairCount > 0): the RTP
// candidate for the counter `next`, which moves on by one pair. A counter
// below the range (a first search) starts at a random pair, taken from
// `random`; one whose pair would pass `last` wraps to `first`.
std::uint32_t NextUdpRtpPort(std::uint32_t& next, std::uint32_t first, std::uint32_t last,
                             std::uint32_t (*random)());
// One step of the TCP search over [first, last]: the same with single ports.
std::uint32_t NextTcpPort(std::uint32_t& next, std::uint32_t first, std::uint32_t last,
                          std::uint32_t (*random)());

}  // namespace endpoint
