#pragma once

// A media path's STUN filters behind the ICE layer's graph interface, with
// handlers that record what ICE is told, and helpers to build the STUN
// messages a peer would send.

#include "zor/medialib/transport/StunFilter.h"

#include "zor/fwt/IceCandidateHandlers.h"
#include "zor/fwt/IceRtpGraph.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/IOChannelDispatcher.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zor::medialib::test {

// What ICE is told; every call arrives on the handlers' dispatcher.
class RecordingIceHandlers : public zor::fwt::IceCandidateHandlers {
public:
    using IceCandidateHandlers::IceCandidateHandlers;

    struct Outcome {
        std::shared_ptr<zor::fwt::IceCandidatePair> pair;
        zor::fwt::ICEError result;
        zor::fwt::IceInetAddress mapped;
    };

    void OnCandidateQuerySucceeded(
        std::vector<zor::fwt::IceCandidate>&,
        std::shared_ptr<zor::fwt::MSBandwidthConfigurationResponse>) override {}
    void OnCandidateQueryFailed(zor::fwt::ICEError) override {}
    void OnProbed(const zor::fwt::IceCandidatePair& probe) override {
        std::lock_guard lock(mutex);
        probed.push_back(probe);
    }
    void OnProbeSucceded(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                         const zor::fwt::IceInetAddress& mapped) override {
        std::lock_guard lock(mutex);
        outcomes.push_back({std::move(pair), zor::fwt::ICE_SUCCEEDED, mapped});
    }
    void OnProbeFailed(std::shared_ptr<zor::fwt::IceCandidatePair> pair,
                       zor::fwt::ICEError error) override {
        std::lock_guard lock(mutex);
        outcomes.push_back({std::move(pair), error, {}});
    }
    bool isApplicationSharing() const override { return false; }
    void OnRoleSwitched(bool controlling) override {
        std::lock_guard lock(mutex);
        switches.push_back(controlling);
    }

    std::mutex mutex;
    std::vector<zor::fwt::IceCandidatePair> probed;
    std::vector<Outcome> outcomes;
    std::vector<bool> switches;
};

// One datagram as the send filter put it on the wire.
struct WireDatagram {
    std::vector<std::uint8_t> bytes;
    zor::net::ConnectionDesc connection;
};

// End of the send chain: records, then hands each datagram to `forward`.
class WireSink : public Filter, public IDataPinOwner {
public:
    WireSink() : in(this) {}
    const char* GetFilterName() const override { return "WireSink"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        WireDatagram d{{b, b + length}, connection};
        {
            std::lock_guard lock(mutex);
            sent.push_back(d);
        }
        if (forward) {
            forward(d);
        }
        return result;
    }
    std::vector<WireDatagram> Sent() const {
        std::lock_guard lock(mutex);
        return sent;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        sent.clear();
    }

    DataPin in;
    mutable std::mutex mutex;
    std::vector<WireDatagram> sent;
    std::function<void(const WireDatagram&)> forward;
    Error result = Error::Success;
};

// End of the receive chain: what the STUN filter passed on.
class MediaSink : public Filter, public IReceivedDataPinOwner {
public:
    MediaSink() : in(this) {}
    const char* GetFilterName() const override { return "MediaSink"; }
    Error OnData(IReceivedDataPin*, void* data, std::size_t length, const packet_ext_info&,
                 const zor::net::ConnectionDesc& connection) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        std::lock_guard lock(mutex);
        got.push_back({{b, b + length}, connection});
        return Error::Success;
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex);
        return got.size();
    }
    ReceivedDataPin in;
    mutable std::mutex mutex;
    std::vector<WireDatagram> got;
};

// The RTP path of a graph: STUN filters, the wire and the ICE graph
// interface over them.
class StunPath : public zor::fwt::IceMediaChannel, public zor::fwt::IceRtpGraph {
public:
    explicit StunPath(const std::string& name = "rtp")
        : tx(name), rx(name, &tx, zor::fwt::ICE_RTP, nullptr) {
        tx.find_pin(OUT_PIN_NAME)->connect(&wire.in);
        rx.find_pin(OUT_PIN_NAME)->connect(&media.in);
    }

    IceRtpGraph* GetIceRtpGraph() override { return this; }
    MediaStreamType GetIceGraphKind() const override { return MEDIA_STREAM_AUDIO; }
    void EnableIceLegacyMode(bool legacy) override {
        rx.setCompatibility(legacy || streamInLegacyMode ? zor::fwt::STUN_COMPAT_LEGACY_ICE
                                                         : zor::fwt::STUN_COMPAT_RFC5389);
    }
    void EnableIceConnChecks(std::shared_ptr<zor::fwt::IceCandidateHandlers> handlers) override {
        rx.enable(std::move(handlers));
    }
    bool is_ice_user_exists(const std::string& user) const override {
        return rx.isICEUserExists(user);
    }
    void updateICERemoteUsers(const std::unordered_set<std::string>& users) override {
        rx.updateICERemoteUsers(users);
    }
    void start_ice_probe(std::unique_ptr<zor::fwt::IceConnectivityProbeHandler> probe) override {
        rx.probe(std::move(probe));
    }
    void SubmitIceKeepAlive(std::shared_ptr<zor::fwt::IceKeepAlive> keepAlive) override {
        rx.submitKeepAlive(keepAlive);
    }
    void StopIceProbes(const std::string& user) override { rx.disable(user); }
    void TerminateTURNAllocations() override {}
    void ObtainStunTurnCandidates(std::unique_ptr<zor::fwt::IceCandidateQueryHandler>) override {}
    void SetTransportAddresses(const zor::fwt::IceCandidatePair& pair) override {
        rx.setExpectedSource(pair.remote.address);
    }

    // A received datagram, as the socket side hands it up.
    Error Receive(const std::vector<std::uint8_t>& bytes, const zor::net::ConnectionDesc& from) {
        std::vector<std::uint8_t> copy = bytes;
        auto* pin = static_cast<IReceivedDataPin*>(rx.find_pin(IN_PIN_NAME));
        return pin->OnData(copy.data(), copy.size(), packet_ext_info{}, from);
    }

    // Stands for a stream in legacy (MS-ICE) mode; the tests make no stream.
    bool streamInLegacyMode = false;
    STUNFilterTx tx;
    STUNFilterRx rx;
    WireSink wire;
    MediaSink media;
};

inline zor::fwt::IceCandidate HostCandidate(zor::net::InetTransportType transport,
                                            const zor::net::inet_address& address,
                                            std::uint32_t priority = 2130706431) {
    zor::fwt::IceCandidate c;
    c.component = zor::fwt::ICE_RTP;
    c.transportType = transport;
    c.type = zor::fwt::ICE_HOST_CANDIDATE;
    c.address = zor::fwt::IceInetAddress(address, false);
    c.baseAddress = c.address;
    c.foundation = "1";
    c.priority = priority;
    c.carrierTransport = transport;
    return c;
}

// A Binding request as a peer's check: USERNAME "<ours>:<theirs>", the role
// attribute, PRIORITY, optional USE-CANDIDATE, MESSAGE-INTEGRITY with `key`
// (none when empty) and FINGERPRINT.
struct PeerCheck {
    std::string userName;
    std::string key;
    // The peer's role; we control in most tests.
    bool controlling = false;
    std::uint64_t tieBreaker = 1;
    bool useCandidate = false;
    bool fingerprint = true;
    bool withRole = true;
    std::string candidateId{};
};

inline std::vector<std::uint8_t> MakeCheck(
    const PeerCheck& check,
    zor::fwt::STUN_Compatibility compatibility = zor::fwt::STUN_COMPAT_RFC5389) {
    zor::fwt::STUN_Message m(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST, compatibility);
    if (!check.userName.empty()) {
        m.userName(check.userName);
    }
    if (check.withRole) {
        if (check.controlling) {
            m.iceControlling(check.tieBreaker);
        } else {
            m.iceControlled(check.tieBreaker);
        }
    }
    m.icePriority(1853824767);
    if (check.useCandidate) {
        m.mark(zor::fwt::STUN_ATTR_USE_CANDIDATE);
    }
    if (!check.candidateId.empty()) {
        m.msCandidateId(check.candidateId);
    }
    if (!check.key.empty()) {
        m.messageIntegrity(check.key);
    }
    if (check.fingerprint) {
        m.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
    }
    return m.compose();
}

// Parses a datagram the filters sent (fingerprint not required).
inline zor::fwt::STUN_ErrorCode ParseSent(
    const std::vector<std::uint8_t>& bytes, zor::fwt::STUN_Message& out,
    zor::fwt::STUN_Compatibility compatibility = zor::fwt::STUN_COMPAT_RFC5389) {
    unsigned consumed = 0;
    return out.parse(bytes.data(), bytes.size(), consumed, compatibility);
}

// The answer a peer would give to `request`: success with XOR-MAPPED-ADDRESS,
// or error `code`; MESSAGE-INTEGRITY with `key` when not empty.
inline std::vector<std::uint8_t> MakeAnswer(
    const std::vector<std::uint8_t>& request, const std::string& key,
    const zor::net::inet_address& mapped,
    zor::fwt::STUN_ErrorCode code = zor::fwt::STUN_ERR_SUCCESS, bool fingerprint = true) {
    zor::fwt::STUN_Message req;
    ParseSent(request, req);
    zor::fwt::STUN_Message m(zor::fwt::STUN_METHOD_BINDING,
                             code == zor::fwt::STUN_ERR_SUCCESS ? zor::fwt::STUN_SUCCESS_RESPONSE
                                                                : zor::fwt::STUN_ERROR_RESPONSE,
                             zor::fwt::STUN_COMPAT_RFC5389, req.tid.data());
    if (code == zor::fwt::STUN_ERR_SUCCESS) {
        m.xorMappedAddress(mapped);
    } else {
        m.error(code, std::string());
    }
    if (!key.empty()) {
        m.messageIntegrity(key);
    }
    if (fingerprint) {
        m.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
    }
    return m.compose();
}

}  // namespace zor::medialib::test
