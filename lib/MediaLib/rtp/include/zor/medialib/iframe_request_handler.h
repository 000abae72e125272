#pragma once

#include <cstdint>

namespace zor::medialib {

// Obtains an intra frame from the sender of a source (the video and
// presentation channels implement it). Nothing is returned.
class iframe_request_handler {
public:
    virtual ~iframe_request_handler() = default;
    virtual void on_iframe_requested(std::uint32_t ssrc) = 0;
};

// Something that can be asked to request an intra frame of a source; `mask`
// selects layers (0: the input decides).
class iframe_requestor {
public:
    virtual ~iframe_requestor() = default;
    virtual void request_iframe(std::uint32_t ssrc, std::uint64_t mask) = 0;
};

}  // namespace zor::medialib
