#pragma once

#include <cstdint>

#include "zor/medialib/AudioEncoderFilter.h"
#include "zor/medialib/G7221Encoder.h"
#include "zor/medialib/Media.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Encodes 16-bit mono frames of one codec frame (320 samples at 16000 Hz, or with Annex C 640
// at 32000 Hz) into one G.722.1 payload each, its 16-bit words big-endian unless told
// otherwise.
class G722P1CEncoderFilter : public AudioEncoderFilter {
public:
    explicit G722P1CEncoderFilter(bool annex_c);
    ~G722P1CEncoderFilter() override;

    const char* GetFilterName() const override { return "G722P1CEncoderFilter"; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    void SetPType(std::uint8_t payload_type) override;
    // Takes effect at the next media change (output media) and start (coder and buffer).
    void SetBitrate(std::uint32_t bitrate) { m_bitrate = bitrate; }
    void SetBigEndianOutput(bool big_endian);

    const CompressedMedia& output_media() const { return m_output_media; }
    bool big_endian_output() const { return m_big_endian; }

private:
    void FreeBuffer();

    G7221Encoder m_encoder;
    std::int16_t* m_buffer = nullptr;  // one encoded frame
    std::uint32_t m_buffer_size = 0;   // octets
    CompressedMedia m_output_media;
    std::uint32_t m_bitrate = 24000;
    zor::log::Category& m_category;
    bool m_big_endian = true;
    unsigned m_profiler_job = 0xFFFFFFFFu;
};

}  // namespace zor::medialib
