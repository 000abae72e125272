#include "zor/medialib/G7221Encoder.h"

namespace zor::medialib {

G7221Encoder::G7221Encoder(bool annex_c)
    : m_annex_c(annex_c),
      m_samples_per_frame(annex_c ? 640 : 320),
      m_encoder(annex_c ? 640 : 320) {}

void G7221Encoder::SetBitrate(std::uint32_t bitrate) {
    m_bitrate = bitrate;
    m_bits_per_frame = bitrate / 50;
    m_bytes_per_frame = bitrate / 400;
}

void G7221Encoder::Reset() {
    m_encoder.Reset();
}

unsigned G7221Encoder::CodedBits() const {
    return !m_annex_c && m_bitrate == 16000 ? 314 : m_bits_per_frame;
}

std::uint32_t G7221Encoder::GetNumEncodedBytes(std::uint32_t samples) const {
    return static_cast<std::uint32_t>(std::uint64_t{samples} * m_bytes_per_frame /
                                      m_samples_per_frame);
}

std::uint32_t G7221Encoder::Encode(const std::int16_t* samples, std::uint32_t count,
                                   std::int16_t* words, std::uint32_t word_room) {
    const unsigned regions = m_annex_c ? 28 : 14;
    const unsigned frame_words = m_bytes_per_frame / 2;
    if (samples == nullptr || words == nullptr || frame_words == 0) {
        return 0;
    }
    while (count >= m_samples_per_frame && word_room >= frame_words) {
        if (!m_encoder.EncodeFrame(samples, count, CodedBits(), regions, words, word_room)) {
            break;
        }
        samples += m_samples_per_frame;
        count -= m_samples_per_frame;
        words += frame_words;
        word_room -= frame_words;
    }
    return 0;
}

}  // namespace zor::medialib
