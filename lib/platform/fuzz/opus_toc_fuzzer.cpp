// The Opus TOC helpers against libopus (RFC 6716 section 3.1).
//
// Input: byte 0 is the TOC byte, byte 1 (when present) the frame-count byte
// of a code-3 packet. Both answers must match libopus's and stay within the
// bounds the header states; the configuration text must name the TOC's
// configuration.
#include "zor/platform/PlatformOpusCoder.h"

#include <opus/opus.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t toc = data[0];
    const int samples = zor::platform::opus::get_samples_per_frame(toc);
    Check(samples >= 120 && samples <= 2880);
    Check(samples == opus_packet_get_samples_per_frame(data, 48000));

    const std::string text = zor::platform::GetConfigurationDescription(toc);
    Check(text.starts_with("Configuration: " + std::to_string(toc >> 3) + ", "));

    if ((toc & 3) == 3 && size < 2) {
        return 0;  // the caller checks that the count byte exists
    }
    const std::uint8_t second = size >= 2 ? data[1] : 0;
    const int frames = zor::platform::opus::get_number_of_frames(toc, second);
    Check(frames >= 0 && frames <= 63);
    const auto length = static_cast<opus_int32>(size >= 2 ? 2 : 1);
    Check(frames == opus_packet_get_nb_frames(data, length));
    return 0;
}
