/*
 * Notes the size of the latest YUV picture passing through and forwards the block either way; a
 * block of another kind leaves the noted size alone.
 */
#include "zor/medialib/last_frame_resolution.h"

#include "zor/medialib/mem_block.h"

namespace zor::medialib {

using zor::mediadescription::VideoResolution;

Error last_frame_resolution::OnFrame(IPutBufferPin*, mem_block* block) {
    if (auto* picture = dynamic_cast<YUV420Block*>(block)) {
        const VideoResolution size{picture->width, picture->height};
        if (size != resolution) {
            resolution = size;
        }
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
