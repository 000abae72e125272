#include "zor/medialib/audio_mute.h"

#include <cstring>

#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

void audio_mute::Silence(mem_block* block) {
    for (mem_block* b = block; b != nullptr; b = b->next) {
        if (b->data != nullptr && b->length > 0) {
            std::memset(b->data, 0, b->length);
        }
        b->audio_level = 0;
        b->flags |= MEMBLK_FLAG_AUDIO_LEVEL;
    }
}

Error audio_mute::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() == AudioMedia::kType) {
        m_clockRate.store(media.clock_rate, std::memory_order_relaxed);
    }
    return out_pin.OnMediaChange(media);
}

Error audio_mute::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block != nullptr && muted()) {
        Silence(block);
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
