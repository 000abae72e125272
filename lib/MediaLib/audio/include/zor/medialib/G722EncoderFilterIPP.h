#pragma once

#include "zor/codecs/G722Encoder.h"
#include "zor/medialib/AudioEncoderFilter.h"
#include "zor/medialib/Media.h"

#include <cstdint>
#include <vector>

namespace zor::medialib {

// 16-kHz mono frames to G.722 payloads ("G722", payload type 9 until
// SetPType names the negotiated one; RTP clock 8000 Hz, so the announced
// ticks are half the input's). Every input block must hold exactly the
// announced frame (else 5).
class G722EncoderFilterIPP : public AudioEncoderFilter {
public:
    static constexpr std::uint32_t kMaxBlock = 4099;  // bytes

    G722EncoderFilterIPP();
    ~G722EncoderFilterIPP() override;

    const char* GetFilterName() const override { return "G722EncoderFilterIPP"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    void SetPType(std::uint8_t payloadType) override;

    const CompressedMedia& output_media() const { return m_outputMedia; }

private:
    CompressedMedia m_outputMedia{true, PayloadClass::G722, 9, 8000, 0};
    zor::codecs::G722Encoder m_encoder;
    std::uint32_t m_profilerJob = 0xFFFFFFFFu;
    std::uint32_t m_frameBytes = 0;  // of the accepted input; 0 before
    std::vector<std::int16_t> m_samples;
    std::vector<std::uint8_t> m_octets;
};

}  // namespace zor::medialib
