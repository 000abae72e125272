#pragma once

#include <cstdint>

#include "zor/fwt/IceCandidate.h"

namespace zor::fwt {

// A local and a remote candidate checked together, with the pair's state and
// bandwidth policy; empty when default-constructed.
struct IceCandidatePair {
    enum State : std::int32_t {
        EMPTY = 0,
        WAITING = 1,
        IN_PROGRESS = 2,
        SUCCEEDED = 3,
        FAILED = 4
    };

    IceCandidate local;
    IceCandidate remote;
    State state = EMPTY;
    std::uint32_t bandwidthPolicy = 0;

    bool IsEmpty() const { return state == EMPTY; }
};

}  // namespace zor::fwt
