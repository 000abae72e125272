#include "zor/medialib/G7221Decoder.h"

namespace zor::medialib {

G7221Decoder::G7221Decoder(bool annex_c) : m_annex_c(annex_c), m_decoder(annex_c ? 640 : 320) {}

void G7221Decoder::Reset() {
    m_decoder.Reset();
}

unsigned G7221Decoder::BitsPerFrame() const {
    return !m_annex_c && m_bitrate == 16000 ? 314 : m_bitrate / 50;
}

std::uint32_t G7221Decoder::GetNumSamplesDecoded(std::uint32_t octets) const {
    const std::uint32_t frame = BytesPerFrame();
    if (frame == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::uint64_t{SamplesPerFrame()} * octets / frame);
}

std::uint32_t G7221Decoder::Decode(const std::int16_t* words, std::uint32_t octets,
                                   std::int16_t* samples, std::uint32_t sample_room) {
    const std::uint32_t frame = BytesPerFrame();
    const unsigned n = SamplesPerFrame();
    if (frame == 0 || octets < frame || words == nullptr || sample_room < n) {
        return kFailed;
    }
    const unsigned regions = m_annex_c ? 28 : 14;
    const unsigned bits = BitsPerFrame();
    for (std::uint32_t at = 0; at + frame <= octets && sample_room >= n; at += frame) {
        if (!m_decoder.DecodeFrame(words + at / 2, frame / 2, bits, regions, false, samples,
                                   sample_room)) {
            return kFailed;
        }
        samples += n;
        sample_room -= n;
    }
    return 0;
}

}  // namespace zor::medialib
