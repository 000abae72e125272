#pragma once

#include <cstdint>

#include "zor/platform/G7221Codec.h"

namespace zor::medialib {

// Decodes whole G.722.1 frames (Siren7 at 16 kbit/s without Annex C, else G.722.1 or its
// Annex C) from 16-bit code words in the coder's order.
class G7221Decoder {
public:
    static constexpr std::uint32_t kFailed = 0xFFFFFFFFu;

    explicit G7221Decoder(bool annex_c);

    void Reset();
    void SetBitrate(std::uint32_t bitrate) { m_bitrate = bitrate; }
    std::uint32_t bitrate() const { return m_bitrate; }
    bool annex_c() const { return m_annex_c; }

    unsigned SamplesPerFrame() const { return m_annex_c ? 640 : 320; }
    // Octets of one frame: bitrate / 400.
    std::uint32_t BytesPerFrame() const { return m_bitrate / 400; }
    // Bits coded per frame: 314 for Siren7, else bitrate / 50.
    unsigned BitsPerFrame() const;
    // Samples for a payload of `octets`: frames (fractional) times the frame.
    std::uint32_t GetNumSamplesDecoded(std::uint32_t octets) const;

    // Decodes the whole frames of `octets` octets into at most sample_room samples; a trailing
    // partial frame is left alone. Returns 0, or kFailed when octets hold no whole frame or
    // sample_room takes no frame.
    std::uint32_t Decode(const std::int16_t* words, std::uint32_t octets, std::int16_t* samples,
                         std::uint32_t sample_room);

private:
    bool m_annex_c;
    std::uint32_t m_bitrate = 24000;
    zor::platform::G7221FrameDecoder m_decoder;
};

}  // namespace zor::medialib
