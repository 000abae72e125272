#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Descriptions and packet queries of the platform Opus coder. The coder
// classes themselves need the platform's audio converters, which this system
// does not have; the Opus filters always make the libopus coders, and these
// helpers describe status codes and TOC bytes for the logs.
namespace zor::platform {

// Empty for status 0; otherwise "<context>(<status>)", the status as its four
// bytes between single quotes when all are printable ('fmt?'), else decimal.
std::string GetErrorDescription(std::int32_t status, std::string_view context);

// The RFC 6716 (3.1) configuration of a TOC byte, for example
// "Configuration: 9, Mode: SILK-only, Bandwidth: WB, Frame Sizes: 20 ms",
// then "\n\tStereo: no" and "\n\tFrame count code: 0".
std::string GetConfigurationDescription(std::uint8_t toc);

namespace opus {

// Samples of one frame at 48 kHz for the configuration of a TOC byte:
// 120 to 960 (CELT-only), 480 or 960 (Hybrid), 480 to 2880 (SILK-only).
int get_samples_per_frame(std::uint8_t toc);

// Frames of a packet from its frame-count code (TOC & 3) and, for code 3, the
// count byte that follows the TOC. The caller checks that this byte exists.
int get_number_of_frames(std::uint8_t toc, std::uint8_t second);

}  // namespace opus
}  // namespace zor::platform
