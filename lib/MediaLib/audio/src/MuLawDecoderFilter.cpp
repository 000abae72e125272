/*
 * Decodes 8 kHz G.711 mu-law, in which each payload byte expands to one 16-bit sample.
 */
#include "zor/medialib/MuLawDecoderFilter.h"

#include "zor/platform/G711.h"

namespace zor::medialib {

bool MuLawDecoderFilter::IsSupportedMedia(const CompressedMedia& media) {
    return media.clock_rate == 8000 && media.payload_class == PayloadClass::PCMU;
}

bool MuLawDecoderFilter::Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                                std::uint32_t& samples) {
    // samples arrives as the room in out and leaves as the count written, so 160 bytes need room
    // for 160 samples.
    if (data == nullptr || length == 0 || length > samples) {
        return false;
    }
    if (zor::platform::MuLawToLin_8u16s(data, out, static_cast<int>(length)) != 0) {
        return false;
    }
    samples = length;
    return true;
}

}  // namespace zor::medialib
