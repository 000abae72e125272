#include "zor/medialib/G711DecoderFilterBase.h"

#include "zor/medialib/mem_block.h"

namespace zor::medialib {

G711DecoderFilterBase::G711DecoderFilterBase() {
    m_outputMedia.clock_rate = 16000;
    m_outputMedia.ticks_per_frame = 160;
    m_outputMedia.channels = 1;
}

bool G711DecoderFilterBase::IsAllowedData(mem_block* block) {
    return block->length < kMaxPayload;
}

std::uint32_t G711DecoderFilterBase::get_samples_in_packet(const mem_block* block) {
    return block->length;
}

std::uint32_t G711DecoderFilterBase::samples_per_frame(const mem_block*) {
    return m_outputMedia.ticks_per_frame;
}

}  // namespace zor::medialib
