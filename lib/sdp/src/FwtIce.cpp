// The ICE value types: texts, equality, pair priority and the pair's text form.

#include <algorithm>
#include <string>

#include "zor/fwt/ICEError.h"
#include "zor/fwt/IceCandidate.h"
#include "zor/fwt/IceCandidatePair.h"
#include "zor/fwt/IceCandidateQueryHandler.h"

namespace zor::fwt {

const char* to_string(IceComponentType component) noexcept {
    switch (component) {
        case ICE_RTP:
            return "RTP";
        case ICE_RTCP:
            return "RTCP";
    }
    return "???";
}

const char* to_string(IceCandidateType type) noexcept {
    switch (type) {
        case ICE_UNKNOWN_CANDIDATE:
            return "unknown";
        case ICE_HOST_CANDIDATE:
            return "host";
        case ICE_SRFLX_CANDIDATE:
            return "srflx";
        case ICE_PRFLX_CANDIDATE:
            return "prflx";
        case ICE_RELAY_CANDIDATE:
            return "relay";
    }
    return "???";
}

const char* to_string(CandidatePairState state) noexcept {
    switch (state) {
        case ICE_PAIR_FROZEN:
            return "frozen";
        case ICE_PAIR_WAITING:
            return "waiting";
        case ICE_PAIR_IN_PROGRESS:
            return "in-progress";
        case ICE_PAIR_VALIDATED:
            return "validated";
        case ICE_PAIR_NOMINATING:
            return "nominating";
        case ICE_PAIR_COMPLETED:
            return "completed";
        case ICE_PAIR_FAILED:
            return "failed";
    }
    return "???";
}

const char* iceError2str(ICEError error) noexcept {
    static const char* const texts[] = {
        "ICE_SUCCEEDED",
        "ICE_NOT_COMPLETED",
        "ICE_NOT_SUPPORTED",
        "ICE_NO_CANDIDATES_AVAILABLE",
        "ICE_PROBE_TIMEOUT",
        "ICE_PROBE_UNAUTHORIZED",
        "ICE_NO_MEDIA_CHANNEL",
        "ICE_BAD_CANDIDATE_TYPE",
        "ICE_IOCHAN_NOT_ATTACHED",
        "ICE_NO_REMOTE_CREDS",
        "ICE_PROBE_ERROR",
        "ICE_PROBING_DISABLED",
        "ICE_NO_CANDIDATE_PAIRS",
        "ICE_LOCAL_CANDIDATE_DISABLED",
        "ICE_BWM_CANDIDATES_DISABLED",
        "ICE_NO_CONNECTION",
    };
    const auto index = static_cast<std::uint32_t>(error);
    return index < std::size(texts) ? texts[index] : "ICE_UNKNOWN_ERROR_CODE";
}

bool IsSameIpAddress(const zor::net::inet_address& a, const zor::net::inet_address& b) noexcept {
    zor::net::inet_address x = a;
    zor::net::inet_address y = b;
    x.port(0);
    y.port(0);
    return x == y;
}

bool operator==(const IceCandidate& a, const IceCandidate& b) {
    return a.component == b.component && a.transportType == b.transportType && a.type == b.type &&
           a.priority == b.priority && a.address == b.address && a.baseAddress == b.baseAddress &&
           a.foundation == b.foundation;
}

void IceCandidateQueryHandler::AddCandidate(const IceCandidate& candidate) {
    // A relay may share its IP with the host (a relay on the same machine,
    // loopback): its candidate is another path and must stay.
    const bool relayed = candidate.type == ICE_RELAY_CANDIDATE;
    const bool known =
        std::any_of(candidates.begin(), candidates.end(), [&](const IceCandidate& c) {
            return c.component == candidate.component &&
                   c.transportType == candidate.transportType &&
                   (c.type == ICE_RELAY_CANDIDATE) == relayed &&
                   IsSameIpAddress(c.address, candidate.address);
        });
    if (!known) {
        candidates.push_back(candidate);
    }
}

std::uint64_t CalculatePairPriority(const IceCandidate& local, const IceCandidate& remote,
                                    bool controlling) {
    const std::uint32_t g = controlling ? local.priority : remote.priority;
    const std::uint32_t d = controlling ? remote.priority : local.priority;
    const std::uint32_t low = 2u * std::max(g, d) + (g > d ? 1u : 0u);
    return (static_cast<std::uint64_t>(std::min(g, d)) << 32) | low;
}

IceCandidatePair::IceCandidatePair(const IceCandidate& localCandidate,
                                   const IceCandidate& remoteCandidate,
                                   const UsernamePassword& credentials, bool controlling)
    : local(localCandidate),
      remote(remoteCandidate),
      remoteCredentials(credentials),
      priority(CalculatePairPriority(localCandidate, remoteCandidate, controlling)) {}

bool IceCandidatePair::hasSameTransport(const IceCandidatePair& other) const {
    return local.transportType == other.local.transportType &&
           local.baseAddress == other.local.baseAddress && local.address == other.local.address &&
           remote.address == other.remote.address;
}

bool IceCandidatePair::hasMSBandwidthManagementPolicy() const {
    return local.bandwidthPolicy != nullptr && remote.bandwidthPolicy != nullptr;
}

IcePairBandwidthLimits IceCandidatePair::getBandwidthPolicy() const {
    const IceBandwidthPolicy& l = *local.bandwidthPolicy;
    const IceBandwidthPolicy& r = *remote.bandwidthPolicy;
    IcePairBandwidthLimits limits;
    limits.receive = std::min(l.maxReceiveBandwidth, r.maxSendBandwidth);
    limits.send = std::min(l.maxSendBandwidth, r.maxReceiveBandwidth);
    return limits;
}

std::string IceCandidatePair::toString() const {
    std::string text;
    text.reserve(96);
    text += '{';
    text += local.foundation;
    text += ':';
    text += remote.foundation;
    text += '}';
    if (nominated) {
        text += '+';
    }
    text += " (";
    text += zor::fwt::to_string(local.component);
    text += ") ";
    text += zor::net::to_string(local.transportType);
    text += ' ';
    text += local.baseAddress.to_string();
    text += '/';
    text += zor::fwt::to_string(local.type);
    text += " -> ";
    text += remote.address.to_string();
    text += '/';
    text += zor::fwt::to_string(remote.type);
    return text;
}

bool PairPriorityGreater(const std::shared_ptr<const IceCandidatePair>& a,
                         const std::shared_ptr<const IceCandidatePair>& b) {
    return a->priority > b->priority;
}

bool AreFoundationsEqual(const IceCandidatePair& a, const IceCandidatePair& b) {
    return a.local.foundation == b.local.foundation && a.remote.foundation == b.remote.foundation;
}

bool AreRemoteCredentialsEqual(const IceCandidatePair& a, const IceCandidatePair& b) {
    return a.remoteCredentials == b.remoteCredentials;
}

}  // namespace zor::fwt
