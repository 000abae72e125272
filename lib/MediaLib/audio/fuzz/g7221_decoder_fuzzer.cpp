// The G.722.1 decoder on arbitrary payloads.
//
// Input: byte 0 picks the mode (bits 0-2: Siren7, G.722.1 at 24 or 32 kbit/s, Annex C at
// 24, 32 or 48 kbit/s) and, in bit 3, a lost frame for the coder's first frame; the rest is
// the payload, cut into whole frames by the decoder. Every decode must stay within the
// samples it is given (ASan), produce the frame count of the payload, and keep the coder's
// state sound for the next payload, decoded into the same decoder.
#include "zor/medialib/G7221Decoder.h"
#include "zor/platform/G7221Codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Mode {
    bool annex_c;
    std::uint32_t bitrate;
};

constexpr Mode kModes[8] = {{false, 16000}, {false, 24000}, {false, 32000}, {true, 24000},
                            {true, 32000},  {true, 48000},  {false, 24000}, {true, 48000}};

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) {
        return 0;
    }
    const Mode mode = kModes[data[0] & 7];
    const bool lost = (data[0] & 8) != 0;
    ++data;
    --size;

    // The frame coder straight: one frame from exactly the bytes there are.
    zor::platform::G7221FrameDecoder frame(mode.annex_c ? 640 : 320);
    const unsigned n = frame.samples_per_frame();
    std::vector<std::int16_t> words((size + 1) / 2 + 1);
    if (size > 0) {
        std::memcpy(words.data(), data, size);
    }
    std::vector<std::int16_t> out(n + 1, 0x5A5A);
    const unsigned bits = !mode.annex_c && mode.bitrate == 16000 ? 314 : mode.bitrate / 50;
    Check(frame.DecodeFrame(words.data(), size / 2, bits, mode.annex_c ? 28 : 14, lost, out.data(),
                            n));
    Check(out[n] == 0x5A5A);

    // The wrapper over every whole frame of the payload, twice through one decoder.
    zor::medialib::G7221Decoder decoder(mode.annex_c);
    decoder.SetBitrate(mode.bitrate);
    const std::uint32_t frames = static_cast<std::uint32_t>(size) / decoder.BytesPerFrame();
    const std::uint32_t room = frames * n;
    std::vector<std::int16_t> samples(room + 1, 0x5A5A);
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint32_t result =
            decoder.Decode(words.data(), static_cast<std::uint32_t>(size), samples.data(), room);
        Check(frames == 0 ? result == zor::medialib::G7221Decoder::kFailed : result == 0);
        Check(samples[room] == 0x5A5A);
    }
    return 0;
}
