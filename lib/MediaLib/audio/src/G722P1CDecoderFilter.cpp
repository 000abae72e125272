/*
 * Decodes G.722.1 and its Annex C variant to PCM, with the work in one base class and thin
 * subclasses that pin the bit rate and payload class. IsOwnMedia matches a stream against the
 * clock and rate fixed at construction, IsAllowedData bounds the packet, and Decode rebuilds
 * 16-bit words in the order m_endian gives. The decoder carries history from frame to frame, so
 * both start paths reset it.
 */
#include "zor/medialib/G722P1CDecoderFilter.h"

#include <algorithm>

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

// The bit rate is kept in 16 bits, which is enough for the 16000 to 48000 that the subclasses
// pass.
G722P1CDecoderFilter::G722P1CDecoderFilter(std::uint32_t bitrate, bool annex_c,
                                           const char* category)
    : m_category(zor::log::Category::GetInstance(category)),
      m_decoder(annex_c),
      m_bitrate(static_cast<std::uint16_t>(bitrate)) {
    m_decoder.SetBitrate(bitrate);
    m_outputMedia.clock_rate = annex_c ? 32000 : 16000;
    // Both modes use 20 ms frames: 640 samples at 32 kHz or 320 at 16 kHz.
    m_outputMedia.ticks_per_frame = annex_c ? 640 : 320;
}

Error G722P1CDecoderFilter::OnStart(IMediaPin* pin) {
    m_decoder.Reset();
    return AudioDecoderFilter::OnStart(pin);
}

bool G722P1CDecoderFilter::ProcessStartEvent() {
    m_decoder.Reset();
    return true;
}

bool G722P1CDecoderFilter::IsOwnMedia(const CompressedMedia& media,
                                      PayloadClass payload_class) const {
    // The coder's frame is fixed by its Annex C flag, so the clock must be that coder's.
    return media.payload_class == payload_class &&
           media.clock_rate == (m_decoder.annex_c() ? 32000u : 16000u) &&
           media.bitrate == m_bitrate;
}

std::uint32_t G722P1CDecoderFilter::get_samples_in_packet(const mem_block* block) {
    return block == nullptr ? 0 : m_decoder.GetNumSamplesDecoded(block->length);
}

std::uint32_t G722P1CDecoderFilter::samples_per_frame(const mem_block*) {
    return m_outputMedia.ticks_per_frame;
}

// At 32 kHz the limit is 6400 samples, or ten frames of 640.
bool G722P1CDecoderFilter::IsAllowedData(mem_block* block) {
    // At most 200 ms per packet.
    return block != nullptr && get_samples_in_packet(block) <= m_outputMedia.clock_rate / 5;
}

bool G722P1CDecoderFilter::Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                                  std::uint32_t& samples) {
    // On entry samples is the room in out, and on return the count reported. Clearing that stretch
    // first lets the early return below deliver silence and still succeed.
    const std::uint32_t count = std::min(m_decoder.GetNumSamplesDecoded(length), samples);
    std::fill(out, out + count, std::int16_t{0});
    samples = count;
    // Silence until the byte order is known, and for a payload shorter than one frame (its
    // samples go to the pending block).
    const bool known = m_endian == G7221_ENDIAN_SWAP || m_endian == G7221_ENDIAN_NATIVE;
    if (!known || data == nullptr || length < m_decoder.BytesPerFrame()) {
        return true;
    }
    m_words.resize(length / 2);
    for (std::uint32_t i = 0; i < length / 2; ++i) {
        const std::uint8_t first = data[2 * i];
        const std::uint8_t second = data[2 * i + 1];
        // Shifting makes the result independent of the host's byte order and of alignment: bytes
        // 0x12 0x34 give 0x1234 for SWAP and 0x3412 for NATIVE.
        const auto word = m_endian == G7221_ENDIAN_SWAP
                              ? static_cast<std::uint16_t>(first << 8 | second)
                              : static_cast<std::uint16_t>(second << 8 | first);
        m_words[i] = static_cast<std::int16_t>(word);
    }
    // An odd last byte never reached m_words, so the length is rounded down to match: 61 bytes are
    // passed as 60, or 30 words.
    const std::uint32_t result = m_decoder.Decode(m_words.data(), length & ~1u, out, count);
    if (result != 0) {
        m_category.Warn("G.722.1 decoder error = %d", static_cast<int>(result));
        return false;
    }
    return true;
}

Siren7_DecoderFilter::Siren7_DecoderFilter()
    : G722P1CDecoderFilter(16000, false, "medialib.G7221_16kDecoder.Siren7") {}

bool Siren7_DecoderFilter::IsSupportedMedia(const CompressedMedia& media) {
    return IsOwnMedia(media, PayloadClass::SIREN);
}

G722P1C_24DecoderFilter::G722P1C_24DecoderFilter(bool annex_c)
    : G722P1CDecoderFilter(24000, annex_c, "medialib.G7221c_24kDecoder") {}

// The 24, 32 and 48 kbit/s filters share this payload class, so the bit rate compared in
// IsOwnMedia tells them apart.
bool G722P1C_24DecoderFilter::IsSupportedMedia(const CompressedMedia& media) {
    return IsOwnMedia(media, PayloadClass::G7221);
}

G722P1C_32DecoderFilter::G722P1C_32DecoderFilter(bool annex_c)
    : G722P1CDecoderFilter(32000, annex_c, "medialib.G7221c_32kDecoder") {}

bool G722P1C_32DecoderFilter::IsSupportedMedia(const CompressedMedia& media) {
    return IsOwnMedia(media, PayloadClass::G7221);
}

G722P1C_48DecoderFilter::G722P1C_48DecoderFilter(bool annex_c)
    : G722P1CDecoderFilter(48000, annex_c, "medialib.G7221c_48kDecoder") {}

bool G722P1C_48DecoderFilter::IsSupportedMedia(const CompressedMedia& media) {
    return IsOwnMedia(media, PayloadClass::G7221);
}

}  // namespace zor::medialib
