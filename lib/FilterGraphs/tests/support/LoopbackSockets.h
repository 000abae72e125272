#pragma once

// UDP packet sockets of a media stream on 127.0.0.1 for two-sided tests.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/net/inet_address.h"

namespace zor::net {
class IOChannelDispatcher;
class UdpPacketIO;
}  // namespace zor::net

namespace FilterGraphs::test {

// A UdpPacketIO bound on 127.0.0.1:`port` (0: any free port), made on the
// dispatcher's thread and destroyed there when the last holder lets go; the
// dispatcher must outlive it. Throws std::runtime_error when the port cannot
// be bound.
std::shared_ptr<zor::net::UdpPacketIO> BindLoopbackUdp(
    const std::shared_ptr<zor::net::IOChannelDispatcher>& dispatcher, const std::string& name,
    std::uint16_t port = 0);

// The RTP and RTCP sockets of one stream; no RTCP socket with rtcp-mux.
struct LoopbackRtpPair {
    std::shared_ptr<zor::net::UdpPacketIO> rtp;
    std::shared_ptr<zor::net::UdpPacketIO> rtcp;

    // Local addresses (127.0.0.1 and the bound port); RTCP is the RTP
    // address with rtcp-mux.
    zor::net::inet_address RtpAddress() const;
    zor::net::inet_address RtcpAddress() const;
};

// Ports 0 bind free ones; a fixed RTP port (FreeSipPort, for a peer that
// must know it in advance) with rtcpPort 0 puts RTCP on rtpPort + 1.
LoopbackRtpPair BindLoopbackRtpPair(
    const std::shared_ptr<zor::net::IOChannelDispatcher>& dispatcher, const std::string& name,
    bool rtcpMux, std::uint16_t rtpPort = 0, std::uint16_t rtcpPort = 0);

// 127.0.0.1 with the given port.
zor::net::inet_address LoopbackAddress(std::uint16_t port);

}  // namespace FilterGraphs::test
