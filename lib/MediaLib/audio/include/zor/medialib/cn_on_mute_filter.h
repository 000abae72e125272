#pragma once

#include "zor/medialib/AudioEncoderFilter.h"
#include "zor/medialib/Media.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// In front of the audio encoder: while comfort noise is negotiated and the
// outgoing audio is digital silence (level 0, as the muted microphone stamps
// it), sends an RFC 3389 comfort-noise packet on "out" in place of each
// silent block, from the 3000th block after a start on. Every other block
// goes to the encoder on "encoderout".
class cn_on_mute_filter : public AudioEncoderFilter {
public:
    static const std::string ENCODER_OUT_PIN_NAME;  // "encoderout"
    static constexpr std::uint8_t kNoPayloadType = 255;
    // Blocks that reach the encoder after a start before noise may replace one.
    static constexpr std::uint32_t kFirstComfortNoiseBlock = 3000;

    cn_on_mute_filter();
    ~cn_on_mute_filter() override;

    const char* GetFilterName() const override { return "cn_on_mute_filter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // The comfort-noise payload type; 255 turns comfort noise off. Set from
    // the graph's thread while blocks flow.
    void SetPType(std::uint8_t p_type) override;
    std::uint8_t get_ptype() const { return m_ptype.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint8_t> m_ptype{kNoPayloadType};
    AudioMedia m_input_media;
    PutBufferOutputPin m_encoder_out;
    zor::log::Category& m_category;
    std::uint32_t m_block_count = 0;
};

}  // namespace zor::medialib
