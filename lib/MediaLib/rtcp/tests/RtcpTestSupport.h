/*
 * Builds the octets and sample values that RTCP tests compare. One helper turns readable
 * hexadecimal into octets and another serializes a packet, so an expected and an actual message
 * can be compared as plain vectors. The rest supply field values whose position in the output can
 * be recognized.
 */
#pragma once

#include "zor/medialib/RtcpPacket.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zor::medialib::test {

// Octets from hexadecimal text; blanks are ignored.
inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != '\n') {
            digits += c;
        }
    }
    // Digits are taken in pairs, so a last digit without a partner is dropped: "80C" gives the
    // single octet 0x80.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

// What a sender puts on the wire: Length() octets, filled.
inline std::vector<std::uint8_t> Bytes(const RtcpPacket& packet) {
    // The 0xEE prefill makes an octet that Fill() counts but does not write stand out.
    std::vector<std::uint8_t> out(packet.Length(), 0xEE);
    const std::uint32_t written = packet.Fill(out.data());
    out.resize(written);
    return out;
}

// An entry whose every field differs, so order and width errors show.
inline MSVideoSourceRequest::Entry SampleEntry(std::uint8_t seed) {
    MSVideoSourceRequest::Entry e;
    e.payload_type = static_cast<std::uint8_t>(122 + seed);
    e.ucconfig_mode = static_cast<std::uint8_t>(1 + seed);
    e.flags = static_cast<std::uint8_t>(0x40 | seed);
    e.aspect_ratio_bitmask = 0x03;
    e.max_width = 1280;
    e.max_height = 720;
    e.min_bitrate = 100000u + seed;
    e.reserved = 0;
    e.bitrate_per_level = 50000u + seed;
    for (std::size_t i = 0; i < e.bitrate_histogram.size(); ++i) {
        // The high octet carries the position and the low one the seed: seed 1 gives 0x0101,
        // 0x0201 and so on.
        e.bitrate_histogram[i] = static_cast<std::uint16_t>(0x0100 * (i + 1) + seed);
    }
    e.framerate_bitmask = 0x1F;
    e.must_instances = static_cast<std::uint16_t>(1 + seed);
    e.may_instances = static_cast<std::uint16_t>(2 + seed);
    for (std::size_t i = 0; i < e.quality_report_histogram.size(); ++i) {
        e.quality_report_histogram[i] = static_cast<std::uint16_t>(0x0A00 + 16 * i + seed);
    }
    e.max_number_of_pixels = 921600u + seed;
    return e;
}

// TMMBR/TMMBN FCI word (RFC 5104 4.2.1.1): exponent 6 bits, mantissa 17,
// measured overhead 9.
inline std::uint32_t MxTbr(std::uint32_t exponent, std::uint32_t mantissa, std::uint32_t overhead) {
    // Nothing is masked, so each argument must fit its width. MxTbr(1, 2, 3) gives 0x04000403.
    return (exponent << 26) | (mantissa << 9) | overhead;
}

}  // namespace zor::medialib::test
