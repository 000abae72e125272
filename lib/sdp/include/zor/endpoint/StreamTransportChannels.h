#pragma once

// The network channels of one media stream: its RTP and RTCP packet sockets,
// their transport and the socket dispatcher whose thread owns them. The
// sockets are objects of that thread: they are always dropped there, and a
// release asked for on another thread waits until the dispatcher has done it.

#include <memory>

#include "zor/net/InetTransportType.h"

namespace zor::net {
class IOChannelDispatcher;
class RTPacketIO;
}  // namespace zor::net

namespace endpoint {

// Used from one thread at a time; no lock of its own.
class StreamTransportChannels {
public:
    StreamTransportChannels(zor::net::InetTransportType type,
                            std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher);
    StreamTransportChannels(zor::net::InetTransportType type,
                            std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher,
                            std::shared_ptr<zor::net::RTPacketIO> rtp,
                            std::shared_ptr<zor::net::RTPacketIO> rtcp);
    // release_both() while a dispatcher is still held; a failure there ends
    // the process.
    ~StreamTransportChannels();

    StreamTransportChannels(const StreamTransportChannels&) = delete;
    StreamTransportChannels& operator=(const StreamTransportChannels&) = delete;

    // Replace a channel; the old reference is dropped on the calling thread.
    void rtp_io(std::shared_ptr<zor::net::RTPacketIO> rtp);
    void rtcp_io(std::shared_ptr<zor::net::RTPacketIO> rtcp);

    // Drop one channel on the dispatcher's thread (at once when called
    // there, else waiting for it); once neither channel is left, the
    // dispatcher goes too and the transport becomes ITT_UNKNOWN.
    void release_rtp();
    void release_rtcp();
    // Both channels in one hand-over, then always the dispatcher and the
    // transport.
    void release_both();

    // The one process-wide empty record (no dispatcher, no channels).
    static std::shared_ptr<StreamTransportChannels> nothing();

    zor::net::InetTransportType transport_type() const { return m_type; }
    const std::shared_ptr<zor::net::IOChannelDispatcher>& dispatcher() const {
        return m_dispatcher;
    }
    const std::shared_ptr<zor::net::RTPacketIO>& rtp_io() const { return m_rtp; }
    const std::shared_ptr<zor::net::RTPacketIO>& rtcp_io() const { return m_rtcp; }

private:
    // Clears the chosen channels on the dispatcher's thread.
    void ReleaseOnDispatcher(bool rtp, bool rtcp);

    zor::net::InetTransportType m_type;
    std::shared_ptr<zor::net::IOChannelDispatcher> m_dispatcher;
    std::shared_ptr<zor::net::RTPacketIO> m_rtp;
    std::shared_ptr<zor::net::RTPacketIO> m_rtcp;
};

}  // namespace endpoint
