/*
 * Builds a whole PCM WAV file in memory, a 44-byte header followed by interleaved samples, and
 * writes it out in one go.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "TestFiles.h"

namespace endpoint::test {

// A 16-bit WAV of a sine at `hz`, of `amplitude` (half scale unless told),
// in every channel.
inline void WriteToneWav(const std::string& path, int hz, unsigned rate, unsigned channels,
                         int seconds, double amplitude = 16384) {
    const std::uint32_t frames = rate * static_cast<unsigned>(seconds);
    const std::uint32_t bytes = frames * channels * 2;
    std::string wav = "RIFF";
    // Appends the low `size` bytes of v, lowest first, as RIFF needs.
    auto put = [&wav](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    // Counts all that follows this field: 8000 mono frames give 16000 data bytes and 16036 here.
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    wav += "data";
    put(bytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The product starts as a double, so hz * i can't overflow an integer. Amplitude must not
        // exceed 32767 to fit the sample.
        const auto v = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
        for (unsigned c = 0; c < channels; ++c) {
            put(static_cast<std::uint16_t>(v), 2);
        }
    }
    zor::test::WriteWholeFile(path, wav);
}

}  // namespace endpoint::test
