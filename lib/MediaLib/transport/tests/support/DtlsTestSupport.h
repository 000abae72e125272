#pragma once

// Doubles for the DTLS tests: test credentials, a stream made as the call
// makes it, and fakes of the graph, media channel and call seams.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/dtls/DTLSFilter.h"
#include "zor/dtls/DtlsHandshakingHandlers.h"
#include "zor/dtls/DtlsManager.h"
#include "zor/endpoint/Stream.h"
#include "zor/net/RTPacketIO.h"
#include "zor/sip/TLSProfile.h"

namespace zor::dtls::test {

// A self-signed P-256 certificate with its key and SHA-256 fingerprint.
std::shared_ptr<zor::sip::TLSProfile> MakeCredentials();
// The profile the peer's SDP gives: its fingerprint and hash only.
std::shared_ptr<zor::sip::TLSProfile> PeerView(const zor::sip::TLSProfile& credentials);
// The RFC 4572 fingerprint of a PEM certificate with the given digest.
std::string FingerprintOf(const std::string& pem, const char* digest);

zor::net::inet_address Loopback(std::uint16_t port);

// A packet socket that carries nothing.
class NullPacketIO : public zor::net::RTPacketIO {
public:
    NullPacketIO() : RTPacketIO("null", nullptr) {}
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    zor::net::inet_address getLocalIPv4Address() const override { return {}; }
    zor::net::inet_address getRemoteIPv4Address() const override { return {}; }
    zor::net::inet_address getLocalIPv6Address() const override { return {}; }
    zor::net::inet_address getRemoteIPv6Address() const override { return {}; }
};

struct StreamSetup {
    zor::medialib::MediaStreamType kind = zor::medialib::MEDIA_STREAM_AUDIO;
    int index = 0;
    bool mux = true;
    bool icePairsCompleted = true;
    zor::net::inet_address localRtp = Loopback(40000);
    zor::net::inet_address remoteRtp = Loopback(50000);
    zor::net::inet_address localRtcp = Loopback(40001);
    zor::net::inet_address remoteRtcp = Loopback(50001);
    bool channels = true;
    std::shared_ptr<const zor::sip::TLSProfile> local;
    std::shared_ptr<zor::sip::TLSProfile> peer;
};

// An audio (or video) stream with transport channels, remote addresses,
// completed ICE pairs and the DTLS credentials of both sides.
std::shared_ptr<endpoint::Stream> MakeStream(const StreamSetup& setup);

// The graph of one stream: either real DTLS filters (the graph's wiring of
// Part of the filter graphs) or a recorder of the attempts.
class FakeGraph : public DtlsGraph {
public:
    explicit FakeGraph(bool withFilters);

    void EnableDtlsHandshakes(const std::shared_ptr<DtlsHandshakingHandlers>& handlers) override;
    void StartDtlsHandshaking(std::unique_ptr<DtlsHandshakingHandler> handler) override;
    void StopDtlsHandshaking() override;

    DTLSFilterRx* Rx(DtlsComponentType component) {
        return component == DTLS_COMPONENT_RTCP ? &rtcpRx : &rtpRx;
    }

    const bool withFilters;
    DTLSFilterTx rtpTx{"rtp"};
    DTLSFilterTx rtcpTx{"rtcp"};
    DTLSFilterRx rtpRx{"rtp", &rtpTx, DTLS_COMPONENT_RTP};
    DTLSFilterRx rtcpRx{"rtcp", &rtcpTx, DTLS_COMPONENT_RTCP};
    int enables = 0;
    int stops = 0;
    // Attempts kept by the recorder, in start order.
    std::vector<std::unique_ptr<DtlsHandshakingHandler>> started;
};

class FakeMediaChannel : public DtlsMediaChannel {
public:
    explicit FakeMediaChannel(std::shared_ptr<DtlsGraph> graph) : graph(std::move(graph)) {}
    std::shared_ptr<DtlsGraph> GetRTPGraph() override { return graph; }
    std::shared_ptr<DtlsGraph> graph;
};

class FakeCall : public DtlsCall, public DtlsMediaChannelHolder {
public:
    bool HasEndpoint() const override { return endpoint; }
    DtlsMediaChannelHolder& GetMediaChannelHolder() override { return *this; }
    void OnDtlsHandshakeCompleted() override { ++completed; }
    void OnDtlsHandshakingFailure(DtlsError error) override { failures.push_back(error); }
    std::shared_ptr<DtlsMediaChannel> GetMediaChannel(zor::medialib::MediaStreamType kind,
                                                      int index) override {
        auto it = channels.find({kind, index});
        return it == channels.end() ? nullptr : it->second;
    }

    bool endpoint = true;
    int completed = 0;
    std::vector<DtlsError> failures;
    std::map<std::pair<int, int>, std::shared_ptr<DtlsMediaChannel>> channels;
};

// Handlers that record what reaches them.
class RecordingHandlers : public DtlsHandshakingHandlers {
public:
    struct Success {
        std::shared_ptr<DtlsPacketIOState> state;
        std::string profile;
        std::string our;
        std::string peer;
    };

    using DtlsHandshakingHandlers::DtlsHandshakingHandlers;
    void OnHandshaked(const DtlsPacketIOState& probe) override { probes.push_back(probe); }
    void OnHandshakeSucceded(std::shared_ptr<DtlsPacketIOState> state, const std::string& profile,
                             const zor::sip::SRTPKey& our, const zor::sip::SRTPKey& peer) override {
        successes.push_back(
            {std::move(state), profile, our.getKeyInBase64(), peer.getKeyInBase64()});
        if (onOutcome) {
            onOutcome();
        }
    }
    void OnHandshakingFailed(std::shared_ptr<DtlsPacketIOState> state, DtlsError error) override {
        failures.emplace_back(std::move(state), error);
        if (onOutcome) {
            onOutcome();
        }
    }

    std::vector<DtlsPacketIOState> probes;
    std::vector<Success> successes;
    std::vector<std::pair<std::shared_ptr<DtlsPacketIOState>, DtlsError>> failures;
    std::function<void()> onOutcome;
};

}  // namespace zor::dtls::test
