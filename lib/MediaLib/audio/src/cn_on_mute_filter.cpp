/*
 * Forwards encoder output and, once a payload type is set, sends a one-byte comfort noise packet
 * in place of a block marked with audio level 0. Media changes, start and stop go on to the
 * encoder pin. OnStart resets the block count that OnFrame tests, so each start has its own
 * opening stretch without comfort noise.
 */
#include "zor/medialib/cn_on_mute_filter.h"

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

#include <typeinfo>

namespace zor::medialib {

const std::string cn_on_mute_filter::ENCODER_OUT_PIN_NAME = "encoderout";

namespace {

// RFC 3389 section 3: noise level 60 (-60 dBov), no spectral parameters.
constexpr std::uint8_t kComfortNoiseLevel = 60;
constexpr mem_block_type kCompressedFrame = 3;

}  // namespace

cn_on_mute_filter::cn_on_mute_filter()
    : m_encoder_out(this), m_category(zor::log::Category::GetInstance("medialib.cn.encoder")) {
    AddPin(ENCODER_OUT_PIN_NAME, &m_encoder_out);
}

cn_on_mute_filter::~cn_on_mute_filter() = default;

void cn_on_mute_filter::SetPType(std::uint8_t p_type) {
    // Relaxed order is enough: the payload type stands alone and no other data is published with
    // it.
    m_ptype.store(p_type, std::memory_order_relaxed);
}

Error cn_on_mute_filter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != AudioMedia::kType) {
        return Error::MediaNotSupported;
    }
    try {
        const auto& audio = dynamic_cast<const AudioMedia&>(media);
        m_input_media.clock_rate = audio.clock_rate;
        m_input_media.ticks_per_frame = audio.ticks_per_frame;
        m_input_media.channels = audio.channels;
        m_input_media.format = audio.format;
    } catch (const std::bad_cast& e) {
        m_category.Error("%s: casting Media to AudioMedia is failed: %s", "OnMediaChange",
                         e.what());
    }
    return m_encoder_out.OnMediaChange(media);
}

Error cn_on_mute_filter::OnStart(IMediaPin*) {
    m_block_count = 0;
    return m_encoder_out.OnStart();
}

void cn_on_mute_filter::OnStop(IMediaPin*) {
    m_encoder_out.OnStop();
}

Error cn_on_mute_filter::OnFrame(IPutBufferPin*, mem_block* block) {
    const std::uint8_t ptype = get_ptype();
    if (ptype == kNoPayloadType) {
        return m_encoder_out.OnFrame(block);
    }
    // Counted before the test, so block number kFirstComfortNoiseBlock is the first that can be
    // replaced. Blocks passed while no payload type is set are not counted.
    ++m_block_count;
    if (m_block_count < kFirstComfortNoiseBlock || block == nullptr ||
        (block->flags & MEMBLK_FLAG_AUDIO_LEVEL) == 0 || block->audio_level != 0) {
        return m_encoder_out.OnFrame(block);
    }
    // The payload lives on this stack frame, so packet.data is valid only until the call below
    // returns.
    std::uint8_t payload = kComfortNoiseLevel;
    mem_block packet(kCompressedFrame);
    MemCopyUserFlags(&packet, block);
    packet.type = kCompressedFrame;
    packet.data = &payload;
    packet.length = 1;
    packet.payload_type = ptype;
    return out_pin.OnFrame(&packet);
}

}  // namespace zor::medialib
