#pragma once

#include "zor/fwt/IceCandidate.h"

namespace zor::fwt {

// Collects the local candidates of the stream being gathered.
class IceCandidateQueryHandler {
public:
    virtual ~IceCandidateQueryHandler() = default;

    // Records a copy, unless a recorded candidate has the same component,
    // transport type and IP address (the port is not compared).
    virtual void AddCandidate(const IceCandidate& candidate) = 0;
};

}  // namespace zor::fwt
