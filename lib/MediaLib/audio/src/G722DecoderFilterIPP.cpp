#include "zor/medialib/G722DecoderFilterIPP.h"

#include "zor/medialib/mem_block.h"

#include <algorithm>

namespace zor::medialib {

G722DecoderFilterIPP::G722DecoderFilterIPP() {
    m_outputMedia.clock_rate = 16000;
    m_outputMedia.ticks_per_frame = 320;
    m_outputMedia.channels = 1;
}

Error G722DecoderFilterIPP::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != CompressedMedia::kType) {
        return Error::MediaNotSupported;
    }
    const auto& compressed = static_cast<const CompressedMedia&>(media);
    if (compressed.payload_class != PayloadClass::G722 || compressed.clock_rate != 8000) {
        return Error::MediaNotSupported;
    }
    m_decodeBuffer.resize(3200);
    m_lastFrame.resize(m_outputMedia.ticks_per_frame);
    return control_pin().OnMediaChange(m_outputMedia);
}

bool G722DecoderFilterIPP::IsAllowedData(mem_block* block) {
    return block->length <= kMaxPayload;
}

bool G722DecoderFilterIPP::Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                                  std::uint32_t& samples) {
    if (data == nullptr || length == 0 || length > kMaxPayload) {
        return false;
    }
    const int n =
        m_decoder.Decode(data, out, static_cast<int>(length), true,
                         static_cast<int>(std::min<std::uint32_t>(samples, 2 * kMaxPayload)));
    if (n < 0) {
        return false;
    }
    samples = static_cast<std::uint32_t>(n);
    return true;
}

std::uint32_t G722DecoderFilterIPP::get_samples_in_packet(const mem_block* block) {
    return 2 * block->length;
}

std::uint32_t G722DecoderFilterIPP::samples_per_frame(const mem_block*) {
    return m_outputMedia.ticks_per_frame;
}

bool G722DecoderFilterIPP::ProcessStartEvent() {
    m_decoder.Reset();
    return true;
}

}  // namespace zor::medialib
