#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <cstdint>

namespace zor::medialib {

// The FEC stage of a video encoder chain: appends FEC packets to the frames
// it passes on.
class FECEncoderSourceFilter : public source_filter_impl<put_buffer_filter> {
public:
    // Bytes an FEC packet adds in front of the longest payload of its group;
    // the chain keeps media payloads that much below its maximum.
    virtual unsigned get_fec_header_size() const = 0;
    // The negotiated FEC payload type; may be called while frames flow.
    virtual void set_ptype(std::uint8_t payloadType) = 0;
    // Returns the level in force after the call.
    virtual unsigned set_fec_level(unsigned level) = 0;
};

}  // namespace zor::medialib
