#pragma once

// What the ICE candidate handlers need of a media channel's RTP graph: the
// graph wires the media-path STUN and TURN filters and forwards these calls to
// them. The graphs implement it; tests use fakes.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "zor/medialib/MediaStreamType.h"

namespace zor::fwt {

class IceCandidateHandlers;
class IceCandidateQueryHandler;
class IceConnectivityProbeHandler;
class IceKeepAlive;
struct IceCandidatePair;
struct IceCandidate;

class IceRtpGraph {
public:
    virtual ~IceRtpGraph() = default;

    // The kind the graph was built for.
    virtual zor::medialib::MediaStreamType GetIceGraphKind() const = 0;
    // Switches the STUN filters to the Microsoft legacy dialect or back.
    virtual void EnableIceLegacyMode(bool legacy) = 0;
    // Enables checks on the RTP and RTCP STUN filters with these handlers.
    virtual void EnableIceConnChecks(std::shared_ptr<IceCandidateHandlers> handlers) = 0;
    virtual bool is_ice_user_exists(const std::string& userName) const = 0;
    virtual void updateICERemoteUsers(const std::unordered_set<std::string>& userNames) = 0;
    // Takes the check to the STUN filter of its local component, which
    // completes it later (IceConnectivityProbeHandler::Complete).
    virtual void start_ice_probe(std::unique_ptr<IceConnectivityProbeHandler> probe) = 0;
    virtual void SubmitIceKeepAlive(std::shared_ptr<IceKeepAlive> keepAlive) = 0;
    // Cancels the outstanding checks of every other remote user (all when the
    // name is empty).
    virtual void StopIceProbes(const std::string& userName) = 0;
    virtual void TerminateTURNAllocations() = 0;
    // Adds server-reflexive and relayed candidates and completes the query
    // (IceCandidateHandlers::CompleteCandidateQuery).
    virtual void ObtainStunTurnCandidates(std::unique_ptr<IceCandidateQueryHandler> query) = 0;
    // The pair's addresses become the channel's transport.
    virtual void SetTransportAddresses(const IceCandidatePair& pair) = 0;
    // The peer's candidates, for the TURN receive filters. Nothing by default.
    virtual void apply_ice_remote_candidates(
        const std::vector<std::shared_ptr<IceCandidate>>& /*candidates*/) {}
    // Forgets the remote transport address (an ICE restart). Nothing by
    // default.
    virtual void ResetRemoteAddress() {}
};

// The media channel as the handlers see it: it gives its RTP graph.
class IceMediaChannel {
public:
    virtual ~IceMediaChannel() = default;
    // Null when the channel has no graph (any more).
    virtual IceRtpGraph* GetIceRtpGraph() = 0;
};

}  // namespace zor::fwt
