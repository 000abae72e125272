#pragma once

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"

namespace zor::medialib {

// Remembers the size of the last picture that passed.
class last_frame_resolution
    : public filter_with_in_out_pins<PutBufferPin, IPutBufferPinOwner, PutBufferOutputPin> {
public:
    const char* GetFilterName() const override { return "last_frame_resolution"; }
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Read by the owner on the frames' thread.
    zor::mediadescription::VideoResolution resolution = zor::mediadescription::EMPTY_RESOLUTION;
};

}  // namespace zor::medialib
