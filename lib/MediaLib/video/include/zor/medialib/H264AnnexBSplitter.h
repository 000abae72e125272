#pragma once

#include "zor/medialib/FilterTemplates.h"

namespace zor::medialib {

// Cuts frames that hold Annex B byte streams (a camera's own H.264, the mute
// filter's black pictures) into one NAL unit per block, without start codes,
// for the packetizer and the AVC-to-UC converter. The last unit of a frame
// carries the marker.
class H264AnnexBSplitter : public source_filter_impl<put_buffer_filter> {
public:
    const char* GetFilterName() const override { return "H264AnnexBSplitter"; }
    Error OnFrame(IPutBufferPin* pin, mem_block* chain) override;
};

}  // namespace zor::medialib
