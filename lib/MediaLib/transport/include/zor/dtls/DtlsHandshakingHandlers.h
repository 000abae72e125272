#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "zor/dtls/DtlsTypes.h"
#include "zor/sip/SRTPKey.h"

namespace endpoint {
class Stream;
}
namespace zor::sip {
struct SRTPProfile;
struct TLSProfile;
}  // namespace zor::sip
namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::dtls {

class DtlsHandshakingHandlers;

// One handshake attempt, handed by unique ownership to the RTP graph and
// the DTLS receive filter and back for delivery.
struct DtlsHandshakingHandler {
    DtlsHandshakingHandler(std::shared_ptr<DtlsHandshakingHandlers> handlers,
                           std::shared_ptr<DtlsPacketIOState> state)
        : handlers(std::move(handlers)), io_state(std::move(state)) {}
    ~DtlsHandshakingHandler();

    std::shared_ptr<DtlsHandshakingHandlers> handlers;
    DtlsError result = DTLS_NOT_COMPLETED;
    std::shared_ptr<DtlsPacketIOState> io_state;
    // SRTP master key and salt: ours protects what we send, the peer's
    // unprotects what we receive. Meaningful only with DTLS_SUCCEEDED.
    zor::sip::SRTPKey our_key;
    zor::sip::SRTPKey peer_key;
    std::string profile;
};

// What the DTLS handlers need of a stream's RTP graph; the filter graph
// implements it.
class DtlsGraph {
public:
    virtual ~DtlsGraph() = default;
    // Enables the RTP and the RTCP DTLS receive filter with these handlers.
    virtual void EnableDtlsHandshakes(const std::shared_ptr<DtlsHandshakingHandlers>& handlers) = 0;
    // Hands the attempt to the receive filter of its path's component; any
    // other component is delivered with DTLS_BAD_HANDSHAKING_TYPE.
    virtual void StartDtlsHandshaking(std::unique_ptr<DtlsHandshakingHandler> handler) = 0;
    // Disables both DTLS receive filters, waiting for the graph's dispatcher.
    virtual void StopDtlsHandshaking() = 0;
};

// A call's media channel as the DTLS handlers see it.
class DtlsMediaChannel {
public:
    virtual ~DtlsMediaChannel() = default;
    virtual std::shared_ptr<DtlsGraph> GetRTPGraph() = 0;
};

// The DTLS side of one stream: its stream, its media channel and that
// channel's graph. Turns a path into an attempt for the DTLS filters and
// receives the outcomes. Lives on the dispatcher of the thread that made it
// (the call's); every delivery and notification runs there. Owned by a
// shared reference.
class DtlsHandshakingHandlers : public std::enable_shared_from_this<DtlsHandshakingHandlers> {
public:
    DtlsHandshakingHandlers(std::weak_ptr<DtlsMediaChannel> channel,
                            std::shared_ptr<endpoint::Stream> stream, bool client);
    virtual ~DtlsHandshakingHandlers();

    DtlsHandshakingHandlers(const DtlsHandshakingHandlers&) = delete;
    DtlsHandshakingHandlers& operator=(const DtlsHandshakingHandlers&) = delete;

    // The peer's first ClientHello arrived for that path.
    virtual void OnHandshaked(const DtlsPacketIOState& probe) = 0;
    virtual void OnHandshakeSucceded(std::shared_ptr<DtlsPacketIOState> state,
                                     const std::string& profile, const zor::sip::SRTPKey& our,
                                     const zor::sip::SRTPKey& peer) = 0;
    virtual void OnHandshakingFailed(std::shared_ptr<DtlsPacketIOState> state, DtlsError error) = 0;
    // Whether the stream carries multistream outgoing video.
    virtual bool IsOutgoingMultistream() const { return false; }

    // Takes our credentials and enables the graph's DTLS filters; false,
    // inactive, when the media channel is gone.
    bool SetOurCredentials(std::shared_ptr<const zor::sip::TLSProfile> profile);
    void SetPeerCredentials(std::shared_ptr<const zor::sip::TLSProfile> profile) {
        _peer_credentials = std::move(profile);
    }

    // Appends a copy of the profile to the stream's SRTP profiles and selects
    // it for the component (another component only lengthens the list).
    void InsertAndSelectOurSecurityProfile(const zor::sip::SRTPProfile& profile,
                                           DtlsComponentType component);
    void InsertAndSelectPeerSecurityProfile(const zor::sip::SRTPProfile& profile,
                                            DtlsComponentType component);

    // Starts one attempt for the path through the graph.
    void DoHandshaking(std::shared_ptr<DtlsPacketIOState> state);
    // Inactive, and the graph's DTLS filters disabled; attempts in flight are
    // then delivered to nobody.
    void TerminateHandshaking();

    // Runs the attempt's outcome on the calling thread (the handlers'
    // dispatcher) and destroys it.
    static void Deliver(std::unique_ptr<DtlsHandshakingHandler> handler);
    // Posts the delivery to `dispatcher`, or to the handler's handlers'
    // dispatcher when it is null.
    static void PostDelivery(std::unique_ptr<DtlsHandshakingHandler> handler,
                             zor::net::IOChannelDispatcher* dispatcher = nullptr);

    zor::net::IOChannelDispatcher* dispatcher() const { return _dispatcher; }
    bool active() const { return _active.load(std::memory_order_acquire); }
    bool client() const { return _client; }
    const std::shared_ptr<endpoint::Stream>& stream() const { return _stream; }
    const std::shared_ptr<const zor::sip::TLSProfile>& our_credentials() const {
        return _our_credentials;
    }
    const std::shared_ptr<const zor::sip::TLSProfile>& peer_credentials() const {
        return _peer_credentials;
    }

protected:
    std::shared_ptr<DtlsMediaChannel> media_channel() const { return _channel.lock(); }

private:
    zor::net::IOChannelDispatcher* const _dispatcher;
    std::weak_ptr<DtlsMediaChannel> _channel;
    std::shared_ptr<endpoint::Stream> _stream;
    std::atomic<bool> _active{false};
    const bool _client;
    std::shared_ptr<const zor::sip::TLSProfile> _our_credentials;
    std::shared_ptr<const zor::sip::TLSProfile> _peer_credentials;
};

}  // namespace zor::dtls
