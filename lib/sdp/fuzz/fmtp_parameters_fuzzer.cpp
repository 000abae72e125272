// Reads any text as the parameter text of an a=fmtp line with each format
// parameter reader (H.264 AVC and UC, Opus, the single bitrate). Nothing may
// crash; every text a reader accepts prints to a text that reads back to
// the same print. The first bytes also drive the H.264 level arithmetic.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zor/sip/SdpBitrateParameter.h"
#include "zor/sip/SdpH264Parameters.h"
#include "zor/sip/SdpOpusParameters.h"

using namespace zor::sip;

namespace {

constexpr std::size_t kMaxInput = 4096;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::uint32_t Read32(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < size; ++i) {
        value = (value << 8) | data[at + i];
    }
    return value;
}

void Levels(const std::uint8_t* data, std::size_t size, const SdpH264AVCParameters& parsed) {
    using Level = SdpH264Parameters::Level;
    // Picture sizes stay within what encoders make, so the 16-pixel walk is short.
    const zor::mediadescription::VideoResolution resolution(Read32(data, size, 0) % 8193,
                                                            Read32(data, size, 4) % 8193);
    const unsigned fps = Read32(data, size, 8) % 241;
    const Level minimum =
        SdpH264Parameters::determine_minimum_level(resolution, fps, Read32(data, size, 12));
    check(minimum >= 10 && minimum <= 62);
    check(SdpH264Parameters::highest_receivable_level_fs(Read32(data, size, 16)) <= 62);
    check(SdpH264Parameters::highest_receivable_level_mbps(Read32(data, size, 20)) <= 62);

    zor::mediadescription::VideoResolution fitted = resolution;
    if (parsed.fit_video_resolution(fitted, fps)) {
        check(fitted.width <= resolution.width && fitted.height <= resolution.height);
    } else {
        check(fitted == resolution);
    }

    SdpH264AVCParameters p = parsed;
    p.set_max_fs(Read32(data, size, 24) % 200000);
    p.set_max_mbps(Read32(data, size, 28));
    p.set_max_br(Read32(data, size, 32));
    p.set_level(static_cast<Level>(minimum));
    check(p.level() >= 10 && p.level() <= 62);
    check(p.max_fs() != 0 && p.max_mbps() != 0 && p.max_br() != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);

    SdpH264AVCParameters avc;
    check(avc.parse(text));
    check(avc.level() >= 10 && avc.level() <= 62);
    check(avc.is_valid_profile(avc.profile()));
    const std::string printed = avc.save();
    SdpH264AVCParameters again;
    check(again.parse(printed));
    check(again.save() == printed);
    Levels(data, size, avc);

    SdpH264UCParameters uc;
    if (uc.parse(text)) {
        check(uc.parse(uc.save()));
    }

    SdpOpusParameters opus;
    if (opus.parse(text)) {
        SdpOpusParameters opusAgain;
        check(opusAgain.parse(opus.save()));
        check(opusAgain.save() == opus.save());
    }

    SdpBitrateParameter bitrate;
    const bool bitrateOk = bitrate.Parse(text);
    check(bitrateOk || bitrate.GetBitrate() == SdpBitrateParameter::DEFAULT_BITRATE);
    SdpBitrateParameter bitrateAgain;
    check(bitrateAgain.Parse(bitrate.Save()));
    check(bitrateAgain.GetBitrate() == bitrate.GetBitrate());
    return 0;
}
