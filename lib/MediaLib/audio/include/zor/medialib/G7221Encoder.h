#pragma once

#include <cstdint>

#include "zor/platform/G7221Codec.h"

namespace zor::medialib {

// Encodes whole G.722.1 frames (Siren7 at 16 kbit/s without Annex C) into 16-bit code words
// in the coder's order.
class G7221Encoder {
public:
    static constexpr unsigned kMaxSamplesPerFrame = 640;

    explicit G7221Encoder(bool annex_c);

    // Stores the bitrate: bits per frame bitrate / 50, bytes per frame bitrate / 400.
    void SetBitrate(std::uint32_t bitrate);
    void Reset();

    bool annex_c() const { return m_annex_c; }
    std::uint32_t bitrate() const { return m_bitrate; }
    unsigned samples_per_frame() const { return m_samples_per_frame; }
    unsigned bits_per_frame() const { return m_bits_per_frame; }
    unsigned bytes_per_frame() const { return m_bytes_per_frame; }

    std::uint32_t GetNumEncodedBytes(std::uint32_t samples) const;

    // Encodes every whole frame of `count` samples, bytes_per_frame() / 2 words each, while
    // they fit in word_room words. Returns 0; nothing is encoded for less than one frame.
    std::uint32_t Encode(const std::int16_t* samples, std::uint32_t count, std::int16_t* words,
                         std::uint32_t word_room);

private:
    unsigned CodedBits() const;

    bool m_annex_c;
    std::uint32_t m_bitrate = 24000;
    unsigned m_samples_per_frame;
    unsigned m_bits_per_frame = 480;
    unsigned m_bytes_per_frame = 60;
    zor::platform::G7221FrameEncoder m_encoder;
};

}  // namespace zor::medialib
