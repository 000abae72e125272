#pragma once

#include <cstdint>

namespace zor::medialib {

// The streams an endpoint's calls may carry: one switch per single stream
// kind, then how many multistream incoming and outgoing videos.
struct StreamSupportPolicy {
    bool audio = false;
    bool video = false;
    bool presentation = false;
    bool fecc = false;  // far-end camera control
    bool text = false;  // real-time text
    std::uint32_t multistream_incoming_video = 0;
    std::uint32_t multistream_outgoing_video = 0;
};

}  // namespace zor::medialib
