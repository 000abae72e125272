#pragma once

#include <memory>
#include <vector>

#include "zor/fwt/ICEError.h"
#include "zor/fwt/IceCandidate.h"

namespace zor::fwt {

class IceCandidateHandlers;
struct MediaRelayInfo;
using MediaRelayInfoList = std::vector<MediaRelayInfo>;
class MSBandwidthConfigurationResponse;

// One gathering run of a stream: the stream adds its host candidates, the
// media path its server-reflexive and relayed ones, then the owner's
// completion reports the result.
class IceCandidateQueryHandler {
public:
    IceCandidateQueryHandler() = default;
    IceCandidateQueryHandler(std::shared_ptr<IceCandidateHandlers> queryOwner,
                             std::shared_ptr<const MediaRelayInfoList> queryRelays)
        : owner(std::move(queryOwner)), relays(std::move(queryRelays)) {}
    virtual ~IceCandidateQueryHandler() = default;

    IceCandidateQueryHandler(const IceCandidateQueryHandler&) = delete;
    IceCandidateQueryHandler& operator=(const IceCandidateQueryHandler&) = delete;

    // Appends a copy, unless a candidate with the same component, transport
    // and IP address is there already (ports are not compared); relayed
    // candidates are compared only with relayed ones.
    virtual void AddCandidate(const IceCandidate& candidate);

    std::shared_ptr<IceCandidateHandlers> owner;
    // The STUN and TURN servers to use; may be empty.
    std::shared_ptr<const MediaRelayInfoList> relays;
    ICEError result = ICE_NOT_COMPLETED;
    std::vector<IceCandidate> candidates;
    // Filled by the media path when a Microsoft TURN allocation returns one.
    std::shared_ptr<MSBandwidthConfigurationResponse> bandwidthResponse;
};

}  // namespace zor::fwt
