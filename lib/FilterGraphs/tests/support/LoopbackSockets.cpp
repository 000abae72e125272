#include "LoopbackSockets.h"

#include <sys/socket.h>
#include <stdexcept>
#include <utility>

#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"

namespace FilterGraphs::test {

using zor::net::IOChannelDispatcher;
using zor::net::UdpPacketIO;

namespace {

constexpr std::size_t kReceiveBufferSize = 2048;

}  // namespace

zor::net::inet_address LoopbackAddress(std::uint16_t port) {
    auto address = zor::net::inet_address::from_string("127.0.0.1");
    address.port(port);
    return address;
}

std::shared_ptr<UdpPacketIO> BindLoopbackUdp(const std::shared_ptr<IOChannelDispatcher>& dispatcher,
                                             const std::string& name, std::uint16_t port) {
    // The lambda reports failure as null, so the exception below is raised on the calling thread
    // and not inside the dispatcher.
    UdpPacketIO* io = dispatcher->SyncCall([&]() -> UdpPacketIO* {
        auto socket = std::make_shared<zor::net::UdpIOChannel::socket_type>(*dispatcher);
        if (!zor::net::configure_socket(*socket, AF_INET) ||
            !zor::net::bind(*socket, LoopbackAddress(port), false)) {
            return nullptr;
        }
        auto channel =
            std::make_unique<zor::net::UdpIOChannel>(name, socket, AF_INET, kReceiveBufferSize);
        return new UdpPacketIO(std::move(channel), nullptr, dispatcher.get());
    });
    if (io == nullptr) {
        throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port) + " for " + name);
    }
    // Channels belong to their dispatcher's thread, also when they go.
    std::weak_ptr<IOChannelDispatcher> weak = dispatcher;
    // The weak pointer keeps a socket from prolonging the dispatcher's life. On the dispatcher's
    // own thread, or once the dispatcher is gone, the object is deleted directly.
    return std::shared_ptr<UdpPacketIO>(io, [weak](UdpPacketIO* p) {
        if (auto d = weak.lock(); d && !d->IsOwnThread()) {
            d->SyncCall([p] { delete p; });
        } else {
            delete p;
        }
    });
}

zor::net::inet_address LoopbackRtpPair::RtpAddress() const {
    return rtp->getLocalIPv4Address();
}

zor::net::inet_address LoopbackRtpPair::RtcpAddress() const {
    return rtcp ? rtcp->getLocalIPv4Address() : RtpAddress();
}

LoopbackRtpPair BindLoopbackRtpPair(const std::shared_ptr<IOChannelDispatcher>& dispatcher,
                                    const std::string& name, bool rtcpMux, std::uint16_t rtpPort,
                                    std::uint16_t rtcpPort) {
    LoopbackRtpPair pair;
    pair.rtp = BindLoopbackUdp(dispatcher, name + " RTP", rtpPort);
    if (!rtcpMux) {
        // With rtpPort 5000 and rtcpPort 0, RTCP gets 5001. With both 0, rtcpPort stays 0 and the
        // system picks a port unrelated to the RTP one.
        if (rtcpPort == 0 && rtpPort != 0) {
            rtcpPort = static_cast<std::uint16_t>(rtpPort + 1);
        }
        // If this bind throws, the pair goes out of scope and releases the RTP socket already
        // bound.
        pair.rtcp = BindLoopbackUdp(dispatcher, name + " RTCP", rtcpPort);
    }
    return pair;
}

}  // namespace FilterGraphs::test
