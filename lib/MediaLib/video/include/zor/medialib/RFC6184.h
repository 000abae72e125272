#pragma once

#include <cstdint>
#include <vector>

namespace zor::medialib {

using byte_string = std::vector<std::uint8_t>;
using byte_string_list = std::vector<byte_string>;

// RFC 6184 payloads in non-interleaved mode: single NAL unit packets, STAP-A
// aggregation and FU-A fragmentation. Stateless; big-endian sizes.
struct RFC6184 {
    static constexpr std::uint8_t kStapA = 24;
    static constexpr std::uint8_t kFuA = 28;

    // out = 0x18 followed by the unit as the first aggregated one.
    static void create_stap_a(byte_string& out, const byte_string& unit);
    // Appends the 2-byte size and the unit; F is OR-ed in, NRI raised to the
    // unit's when larger.
    static void add_to_stap_a(byte_string& out, const byte_string& unit);
    // Appends the units of a list of size-prefixed NAL units. Size 0 entries
    // are skipped; a size past the remaining bytes fails (units appended so
    // far stay). True when units is non-empty afterwards.
    static bool split_payload(const byte_string& body, byte_string_list& units);
    static bool split_payload(const std::uint8_t* body, std::size_t size, byte_string_list& units);
    // split_payload of the payload after its STAP-A header; false when empty.
    static bool split_stap_a(const byte_string& payload, byte_string_list& units);

    static bool is_fu_a_start(const byte_string& payload);
    static bool is_fu_a_end(const byte_string& payload);
    // Cuts a unit longer than limit (>= 3) into FU-A payloads of at most limit
    // bytes, spread evenly; fragments is replaced. Nothing when the unit fits.
    static void split_to_fu_a(const byte_string& unit, std::uint16_t limit,
                              byte_string_list& fragments);
    // Adds one FU-A payload to the unit being reassembled in accumulator;
    // complete tells whether the end fragment came in.
    static bool combine_fu_a(const byte_string& fragment, byte_string& accumulator, bool& complete);
};

}  // namespace zor::medialib
