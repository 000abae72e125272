/*
 * Converts 16-bit linear samples to and from 8-bit mu-law and A-law codes. Compression computes
 * each code from the sample's segment and four mantissa bits, while expansion looks it up in
 * tables built at compile time. The buffer functions run the single-sample ones through Convert(),
 * which checks the arguments.
 */
#include "zor/platform/G711.h"

#include "zor/platform/SignalPrimitives.h"

#include <array>
#include <bit>

namespace zor::platform {

namespace {

constexpr int kMuLawBias = 0x84;
constexpr int kALawInversion = 0x55;  // even-bit inversion of A-law codes

// Segment of a biased magnitude of at least 0x80: 0 for 0x80..0xFF, one more
// per octave.
constexpr int Segment(int magnitude) {
    // OR-ing in 0xFF keeps the bit width at 8 or more, so small magnitudes land in segment 0 and
    // not below it. 0x46C has 11 bits and gives segment 3.
    return static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude | 0xFF))) - 8;
}

constexpr std::int16_t ExpandMuLaw(std::uint8_t code) {
    const int u = ~code & 0xFF;
    // The bias added by the encoder is part of the shifted value and comes off afterwards. Code
    // 0xCE inverts to 0x31: (8 + 132) << 3 is 1120, less 132 gives 988.
    const int t = (((u & 0x0F) << 3) + kMuLawBias) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) != 0 ? kMuLawBias - t : t - kMuLawBias);
}

constexpr std::int16_t ExpandALaw(std::uint8_t code) {
    const int a = code ^ kALawInversion;
    int magnitude = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    // Adding 8 aims at the middle of a 16-wide step; segments from 1 up also regain the implicit
    // leading bit, 0x100.
    magnitude = segment != 0 ? (magnitude + 0x108) << (segment - 1) : magnitude + 8;
    return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

template <std::int16_t (*Expand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> MakeTable() {
    std::array<std::int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] = Expand(static_cast<std::uint8_t>(i));
    }
    return table;
}

constexpr auto kMuLawTable = MakeTable<ExpandMuLaw>();
constexpr auto kALawTable = MakeTable<ExpandALaw>();

template <class In, class Out, class Op>
int Convert(const In* source, Out* destination, int count, Op op) {
    // Pointers are tested before the count, so a null buffer with count 0 reports the null
    // pointer.
    if (source == nullptr || destination == nullptr) {
        return kSignalNullPointer;
    }
    if (count <= 0) {
        return kSignalSizeError;
    }
    for (int i = 0; i < count; ++i) {
        destination[i] = op(source[i]);
    }
    return kSignalOk;
}

}  // namespace

std::uint8_t LinearToMuLaw(std::int16_t sample) {
    const bool negative = sample < 0;
    int magnitude = (negative ? -static_cast<int>(sample) : sample) + kMuLawBias;
    const int mask = negative ? 0x7F : 0xFF;
    const int segment = Segment(magnitude);
    // Magnitudes from 32636 up overflow the eight segments once biased and take the outermost
    // code, 0x80 for positive and 0x00 for negative samples.
    if (segment >= 8) {
        return static_cast<std::uint8_t>(0x7F ^ mask);
    }
    return static_cast<std::uint8_t>(((segment << 4) | ((magnitude >> (segment + 3)) & 0x0F)) ^
                                     mask);
}

std::uint8_t LinearToALaw(std::int16_t sample) {
    const bool negative = sample < 0;
    // Negative samples quantize their one's complement, so -1 lands in the
    // first interval like 0.
    const int magnitude = negative ? -static_cast<int>(sample) - 1 : sample;
    const int mask = negative ? kALawInversion : (kALawInversion | 0x80);
    const int segment = Segment(magnitude);
    // Segments 0 and 1 share a step of 16. Sample 1000 is in segment 2, so the shift is 5, the
    // mantissa 15, and 0x2F ^ 0xD5 gives 0xFA, which expands to 1008.
    const int shift = segment != 0 ? segment + 3 : 4;
    return static_cast<std::uint8_t>(((segment << 4) | ((magnitude >> shift) & 0x0F)) ^ mask);
}

std::int16_t MuLawToLinear(std::uint8_t code) {
    return kMuLawTable[code];
}

std::int16_t ALawToLinear(std::uint8_t code) {
    return kALawTable[code];
}

int LinToMuLaw_16s8u(const std::int16_t* source, std::uint8_t* destination, int count) {
    return Convert(source, destination, count, LinearToMuLaw);
}

int LinToALaw_16s8u(const std::int16_t* source, std::uint8_t* destination, int count) {
    return Convert(source, destination, count, LinearToALaw);
}

int MuLawToLin_8u16s(const std::uint8_t* source, std::int16_t* destination, int count) {
    return Convert(source, destination, count, MuLawToLinear);
}

int ALawToLin_8u16s(const std::uint8_t* source, std::int16_t* destination, int count) {
    return Convert(source, destination, count, ALawToLinear);
}

}  // namespace zor::platform
