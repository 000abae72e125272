/*
 * Accepts PCMA at 8 kHz and expands each A-law byte into one 16-bit sample.
 */
#include "zor/medialib/ALawDecoderFilter.h"

#include "zor/platform/G711.h"

namespace zor::medialib {

bool ALawDecoderFilter::IsSupportedMedia(const CompressedMedia& media) {
    return media.clock_rate == 8000 && media.payload_class == PayloadClass::PCMA;
}

bool ALawDecoderFilter::Decode(const std::uint8_t* data, std::uint32_t length, std::int16_t* out,
                               std::uint32_t& samples) {
    // On entry samples is the room in out; 160 bytes need room for 160 samples, or nothing is
    // decoded.
    if (data == nullptr || length == 0 || length > samples) {
        return false;
    }
    if (zor::platform::ALawToLin_8u16s(data, out, static_cast<int>(length)) != 0) {
        return false;
    }
    samples = length;
    return true;
}

}  // namespace zor::medialib
