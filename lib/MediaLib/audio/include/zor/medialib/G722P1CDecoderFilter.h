#pragma once

#include <cstdint>
#include <vector>

#include "zor/medialib/AudioDecoderFilter.h"
#include "zor/medialib/G7221Decoder.h"
#include "zor/medialib/G7221Endian.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Decodes G.722.1 payloads (Annex C at 32000 Hz, else 16000 Hz) of one bitrate in the decoder
// chain. Until the byte order of the peer's words is known (SetEndianMode with 0 or 1) every
// packet decodes to silence of its length.
class G722P1CDecoderFilter : public AudioDecoderFilter {
public:
    G722P1CDecoderFilter(std::uint32_t bitrate, bool annex_c, const char* category);

    // 0: big-endian words, 1: little-endian words (the coder's own order), anything else:
    // unknown (silence).
    void SetEndianMode(G7221Endian endian) { m_endian = endian; }
    G7221Endian endian_mode() const { return m_endian; }

    Error OnStart(IMediaPin* pin) override;

protected:
    bool IsAllowedData(mem_block* block) override;
    bool Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                std::uint32_t& samples) override;
    std::uint32_t get_samples_in_packet(const mem_block* block) override;
    std::uint32_t samples_per_frame(const mem_block* block) override;
    bool ProcessStartEvent() override;
    bool ProcessStopEvent() override { return true; }
    const char* GetProfilerJobName() override { return "G.722.1c Decoding"; }

    // Payload class, clock (that of this instance's coder) and bitrate of the media.
    bool IsOwnMedia(const CompressedMedia& media, PayloadClass payload_class) const;

    zor::log::Category& m_category;
    G7221Decoder m_decoder;
    G7221Endian m_endian = G7221_ENDIAN_UNKNOWN;
    std::uint16_t m_bitrate;
    std::vector<std::int16_t> m_words;  // one payload in the coder's word order
};

// Siren7: 16 kbit/s at 16000 Hz, 314 bits in each 40-octet frame.
class Siren7_DecoderFilter : public G722P1CDecoderFilter {
public:
    Siren7_DecoderFilter();
    const char* GetFilterName() const override { return "Siren7_DecoderFilter"; }

protected:
    bool IsSupportedMedia(const CompressedMedia& media) override;
};

class G722P1C_24DecoderFilter : public G722P1CDecoderFilter {
public:
    explicit G722P1C_24DecoderFilter(bool annex_c);
    const char* GetFilterName() const override { return "G722P1C_24DecoderFilter"; }

protected:
    bool IsSupportedMedia(const CompressedMedia& media) override;
};

class G722P1C_32DecoderFilter : public G722P1CDecoderFilter {
public:
    explicit G722P1C_32DecoderFilter(bool annex_c);
    const char* GetFilterName() const override { return "G722P1C_32DecoderFilter"; }

protected:
    bool IsSupportedMedia(const CompressedMedia& media) override;
};

class G722P1C_48DecoderFilter : public G722P1CDecoderFilter {
public:
    explicit G722P1C_48DecoderFilter(bool annex_c);
    const char* GetFilterName() const override { return "G722P1C_48DecoderFilter"; }

protected:
    bool IsSupportedMedia(const CompressedMedia& media) override;
};

}  // namespace zor::medialib
