/*
 * Hands audio blocks on to the output pin and reports the level of those flagged with one to an
 * analyzer, keyed by source ID and stamped with the monotonic time.
 */
#include "zor/medialib/audio_level_analyzer_source_filter.h"

#include "zor/base/Clock.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/packet_audio_level_analyzer_impl.h"

namespace zor::medialib {

audio_level_analyzer_source_filter::audio_level_analyzer_source_filter(
    const std::shared_ptr<audio_level_analyzer>& a)
    : m_analyzer(a), m_impl(dynamic_cast<packet_audio_level_analyzer_impl*>(a.get())) {}

audio_level_analyzer_source_filter::~audio_level_analyzer_source_filter() = default;

Error audio_level_analyzer_source_filter::OnStart(IMediaPin*) {
    // Frees the sequence check from its old thread, so the next OnFrame may come on another one.
    m_sequence.Detach();
    return out_pin.OnStart();
}

void audio_level_analyzer_source_filter::OnStop(IMediaPin*) {
    out_pin.OnStop();
    m_sequence.Detach();
}

Error audio_level_analyzer_source_filter::OnFrame(IPutBufferPin*, mem_block* block) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // A null block is not reported but is still forwarded.
    if (block != nullptr && (block->flags & MEMBLK_FLAG_AUDIO_LEVEL) != 0 && m_impl != nullptr) {
        m_impl->add_frame_level(block->source_id, block->audio_level & 0x7F,
                                zor::base::MonotonicNow().count());
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
