#pragma once

#include "zor/medialib/AudioEncoderFilter.h"
#include "zor/medialib/Media.h"

#include <cstdint>
#include <memory>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

enum G711Mode : std::int32_t { G711_ALAW = 0, G711_MULAW = 1 };

// 16-bit 8-kHz mono frames to G.711 payloads ("PCMU" on payload type 0 or
// "PCMA" on 8 until SetPType names the negotiated one), one byte per sample.
// Every input block must hold exactly the announced frame (else 5).
class G711EncoderFilter : public AudioEncoderFilter {
public:
    G711EncoderFilter();
    ~G711EncoderFilter() override;

    const char* GetFilterName() const override { return "G711EncoderFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    void SetPType(std::uint8_t payloadType) override;

    // Called by the graph while stopped; the announced media follows at the
    // next media change.
    void SetEncodingMode(G711Mode mode);

    const CompressedMedia& output_media() const { return m_outputMedia; }

private:
    G711Mode m_mode = G711_MULAW;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint32_t m_bufferSize = 0;  // bytes in use: one frame
    std::uint32_t m_bufferCapacity = 0;
    CompressedMedia m_outputMedia{true, PayloadClass::PCMU, 0, 8000, 0};
    std::uint32_t m_profilerJob = 0xFFFFFFFFu;
    zor::log::Category& m_log;
};

}  // namespace zor::medialib
