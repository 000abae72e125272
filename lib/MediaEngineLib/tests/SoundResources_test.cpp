/*
 * Checks that the bundled sounds are found by plain file name and hold the expected tones. Each
 * path found is parsed into samples by a small WAV reader, and the helpers cut those samples by
 * time and measure their steps and peaks. Names that are paths, directories or absent files must
 * give an empty string.
 */
#include "MediaEngineLib/SoundResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PulseRecording.h"
#include "TestFiles.h"

namespace {

struct Wav {
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;
};

// Little-endian: the bytes 44 AC 00 00 (hex) give 68 + 172 * 256 = 44100. The top byte is made
// unsigned before its shift, since 0x80 or more shifted by 24 would reach an int's sign bit.
std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

std::uint16_t Le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Accepts one layout, a 44-byte header with the sample data right after it. A file with further
// chunks, or a refused one, gives a Wav with zero fields and no samples.
Wav Read(const std::string& path) {
    const std::string bytes = zor::test::ReadWholeFile(path);
    Wav wav;
    // The length test comes first so that the fixed offsets below are in range. The sizes must fit
    // exactly: a file of 1044 bytes has to state 1036 and 1000.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 ||
        bytes.compare(8, 8, "WAVEfmt ") != 0 || bytes.compare(36, 4, "data") != 0 ||
        Le32(bytes, 4) != bytes.size() - 8 || Le32(bytes, 40) != bytes.size() - 44) {
        return wav;
    }
    wav.format = Le16(bytes, 20);
    wav.channels = Le16(bytes, 22);
    wav.rate = Le32(bytes, 24);
    wav.bits = Le16(bytes, 34);
    wav.samples.resize((bytes.size() - 44) / 2);
    std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
    return wav;
}

// Takes seconds, end excluded: at 8000 Hz, 2.0 to 6.0 covers samples 16000 to 47999. Nothing is
// clamped, so the caller must know that the recording is long enough.
std::vector<std::int16_t> Span(const Wav& wav, double from, double to) {
    return std::vector<std::int16_t>(wav.samples.begin() + static_cast<long>(from * wav.rate),
                                     wav.samples.begin() + static_cast<long>(to * wav.rate));
}

// The largest change from one sample to the next.
int MaxStep(const std::vector<std::int16_t>& samples) {
    int step = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        step = std::max(step, std::abs(samples[i] - samples[i - 1]));
    }
    return step;
}

// Magnitudes are compared as int, where the lowest sample, -32768, counts as 32768.
double Peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (std::int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    return peak;
}

TEST(SoundResourcesTest, TheBundledSoundsAreFoundBesideTheLibraryAndSoundAsTheirNamesSay) {
    using zor::platform::test::ToneShare;
    const std::string ring = FindSoundResource("InboundCallRing.wav");
    const std::string dial = FindSoundResource("DialTone_US.wav");
    ASSERT_FALSE(ring.empty());
    ASSERT_FALSE(dial.empty());

    const Wav r = Read(ring);
    EXPECT_EQ(r.format, 1);
    EXPECT_EQ(r.channels, 1);
    EXPECT_EQ(r.bits, 16);
    // Fatal on purpose, because the spans and the index below rely on exactly six seconds of
    // samples.
    ASSERT_EQ(r.samples.size(), 6u * r.rate);
    // 2 s of 440 + 480 Hz, each about half the power; then 4 s of silence.
    const auto on = Span(r, 0.0, 2.0);
    EXPECT_GT(ToneShare(on, 440, r.rate), 0.45);
    EXPECT_GT(ToneShare(on, 480, r.rate), 0.45);
    EXPECT_EQ(Peak(Span(r, 2.0, 6.0)), 0);
    // Whole cycles: the tone ends where its silence begins, without a jump
    // larger than its own steps.
    EXPECT_LE(std::abs(static_cast<int>(r.samples[2 * r.rate - 1])), MaxStep(on));

    const Wav d = Read(dial);
    ASSERT_GE(d.samples.size(), static_cast<std::size_t>(d.rate));
    EXPECT_GT(ToneShare(d.samples, 350, d.rate), 0.45);
    EXPECT_GT(ToneShare(d.samples, 440, d.rate), 0.45);
    // 480 Hz belongs to the ring, so this tells the dial tone from it; both contain 440 Hz.
    EXPECT_LT(ToneShare(d.samples, 480, d.rate), 0.01);
    // Looped, its last sample leads into its first like any other step.
    EXPECT_LE(std::abs(d.samples.back() - d.samples.front()), MaxStep(d.samples));
}

TEST(SoundResourcesTest, OnlyPlainNamesOfExistingSoundsAreFound) {
    // The path into ../sounds names a sound by its real file name, and is still refused because it
    // is not a plain name.
    for (const char* name :
         {"", ".", "..", "Missing.wav", "../sounds/InboundCallRing.wav", "/etc/passwd"}) {
        EXPECT_EQ(FindSoundResource(name), "") << name;
    }
}

}  // namespace
