/*
 * Turns status codes and Opus packet headers into readable text, and computes frame length and
 * frame count from the header bytes. The functions are independent and work on their arguments
 * alone.
 */
#include "zor/platform/PlatformOpusCoder.h"

#include <array>
#include <cstdio>

namespace zor::platform {

std::string GetErrorDescription(std::int32_t status, std::string_view context) {
    if (status == 0) {
        return {};
    }
    // Shifting is done on the unsigned value, taking the highest byte first. 0x666D743F yields
    // ('fmt?'), while -50 has unprintable bytes and yields (-50).
    const auto value = static_cast<std::uint32_t>(status);
    std::array<char, 4> bytes{};
    bool printable = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(value >> (24 - 8 * i));
        bytes[i] = static_cast<char>(c);
        printable = printable && c >= 0x20 && c < 0x7f;
    }
    std::string text(context);
    text += '(';
    if (printable) {
        text += '\'';
        text.append(bytes.data(), bytes.size());
        text += '\'';
    } else {
        text += std::to_string(status);
    }
    text += ')';
    return text;
}

namespace {

struct Configuration {
    const char* mode;
    const char* bandwidth;
    const char* frameSize;
};

// RFC 6716, Table 2: configurations 0 to 31 of the TOC byte's top five bits.
constexpr std::array<Configuration, 32> kConfigurations{{
    {"SILK-only", "NB", "10"},   {"SILK-only", "NB", "20"},  {"SILK-only", "NB", "40"},
    {"SILK-only", "NB", "60"},   {"SILK-only", "MB", "10"},  {"SILK-only", "MB", "20"},
    {"SILK-only", "MB", "40"},   {"SILK-only", "MB", "60"},  {"SILK-only", "WB", "10"},
    {"SILK-only", "WB", "20"},   {"SILK-only", "WB", "40"},  {"SILK-only", "WB", "60"},
    {"Hybrid", "SWB", "10"},     {"Hybrid", "SWB", "20"},    {"Hybrid", "FB", "10"},
    {"Hybrid", "FB", "20"},      {"CELT-only", "NB", "2.5"}, {"CELT-only", "NB", "5"},
    {"CELT-only", "NB", "10"},   {"CELT-only", "NB", "20"},  {"CELT-only", "WB", "2.5"},
    {"CELT-only", "WB", "5"},    {"CELT-only", "WB", "10"},  {"CELT-only", "WB", "20"},
    {"CELT-only", "SWB", "2.5"}, {"CELT-only", "SWB", "5"},  {"CELT-only", "SWB", "10"},
    {"CELT-only", "SWB", "20"},  {"CELT-only", "FB", "2.5"}, {"CELT-only", "FB", "5"},
    {"CELT-only", "FB", "10"},   {"CELT-only", "FB", "20"},
}};

}  // namespace

// Five bits can't exceed 31, so the table index is always in range. For 0x7D the configuration is
// 15 (Hybrid, FB, 20 ms), stereo is yes and the frame count code is 1.
std::string GetConfigurationDescription(std::uint8_t toc) {
    const unsigned number = toc >> 3;
    const Configuration& c = kConfigurations[number];
    std::string text = "Configuration: " + std::to_string(number) + ", Mode: " + c.mode +
                       ", Bandwidth: " + c.bandwidth + ", Frame Sizes: " + c.frameSize + " ms";
    text += "\n\tStereo: ";
    text += (toc & 0x04) != 0 ? "yes" : "no";
    text += "\n\tFrame count code: " + std::to_string(toc & 0x03);
    return text;
}

namespace opus {

// Samples are counted at 48 kHz. The top-bit test must come first, because configurations 28 to 31
// also have both 0x60 bits set and would pass as Hybrid.
int get_samples_per_frame(std::uint8_t toc) {
    const int shift = (toc >> 3) & 3;
    if ((toc & 0x80) != 0) {
        // Each shift step doubles the length: 120, 240, 480, 960 samples.
        return (48000 << shift) / 400;  // CELT-only: 2.5, 5, 10 or 20 ms
    }
    if ((toc & 0x60) == 0x60) {
        return (toc & 0x08) != 0 ? 960 : 480;  // Hybrid: 10 or 20 ms
    }
    // Doubling gives 480, 960 and 1920, but the fourth length is 60 ms, not 80, so 2880 is set
    // apart from the 3840 the formula would give.
    return shift == 3 ? 2880 : (48000 << shift) / 100;  // SILK-only: 10 to 60 ms
}

int get_number_of_frames(std::uint8_t toc, std::uint8_t second) {
    switch (toc & 3) {
        case 0:
            return 1;
        case 3:
            // Only code 3 reads the second byte, whose low six bits hold the count; the result can
            // be 0 to 63.
            return second & 0x3f;
        default:
            return 2;
    }
}

}  // namespace opus
}  // namespace zor::platform
