#pragma once

// Keeps the media paths of an established call without ICE open: every 15 s
// the RTP graph of each kept stream sends a keep-alive to the peer's RTP
// address and, without RTCP multiplexing, to its RTCP address. The graphs
// build and send the datagrams; this class picks the destinations and the
// moment.

#include <memory>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/net/inet_address.h"

namespace zor::base {
class Timer;
}
namespace zor::log {
class Category;
}

namespace endpoint {

class IEndpointCall;
class Session;
class Stream;

enum KeepAliveMode : int {
    // Media keep-alive on RTP and, without rtcp-mux, on RTCP.
    KEEPALIVE_MEDIA = 0,
    // H.460.19 keep-alive on the RTP path.
    KEEPALIVE_H46019 = 1,
};

// Bound to the dispatcher of its first Activate (the call's); Activate,
// Deactivate and the destructor run there and every expiry fires there.
class RtpRtcpKeepaliveManager : public std::enable_shared_from_this<RtpRtcpKeepaliveManager> {
public:
    static constexpr long long PERIOD_NS = 15'000'000'000LL;

    // What is sent for one kept stream: the stream (not kept alive by the
    // item) and its remote addresses as they were at activation.
    struct TStorageItem {
        explicit TStorageItem(const std::shared_ptr<Stream>& stream);

        std::weak_ptr<Stream> stream;
        zor::net::inet_address remoteRtp;
        zor::net::inet_address remoteRtcp;
    };

    // The call gives the media channels; it holds the manager and drops it
    // before it goes.
    RtpRtcpKeepaliveManager(IEndpointCall& call, KeepAliveMode mode);
    ~RtpRtcpKeepaliveManager();

    RtpRtcpKeepaliveManager(const RtpRtcpKeepaliveManager&) = delete;
    RtpRtcpKeepaliveManager& operator=(const RtpRtcpKeepaliveManager&) = delete;

    // Keeps the session's enabled streams that have a media channel and a
    // direction, and starts a 15 s timer whose first expiry is at once.
    // Starts afresh every time. Must run on a dispatcher.
    void Activate(const std::shared_ptr<Session>& session);
    // Stops the timer and forgets the streams; again changes nothing.
    void Deactivate();
    // One keep-alive per kept stream.
    void OnKeepAliveTimerExpired();

    KeepAliveMode GetMode() const { return m_mode; }
    bool IsActive() const { return m_timer != nullptr; }
    const std::vector<TStorageItem>& GetKeptStreams() const { return m_kept; }

private:
    IEndpointCall& m_call;
    zor::log::Category& m_log;
    const KeepAliveMode m_mode;
    std::unique_ptr<zor::base::Timer> m_timer;
    std::vector<TStorageItem> m_kept;
    zor::base::SequenceGuard m_sequence;
    zor::base::SafetyFlag m_safety;
};

}  // namespace endpoint
