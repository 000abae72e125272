#pragma once

#include <cstdint>

#include "zor/medialib/RFC6184.h"

namespace zor::medialib {

namespace H264 {

// The SVC NAL unit header extension packed into one 32-bit word (bit 0 first).
struct nalu_header_svc_extension_t {
    std::uint32_t idr_flag : 1;
    std::uint32_t priority_id : 6;
    std::uint32_t no_inter_layer_pred_flag : 1;
    std::uint32_t dependency_id : 3;
    std::uint32_t quality_id : 4;
    std::uint32_t temporal_id : 3;
    std::uint32_t use_ref_base_pic_flag : 1;
    std::uint32_t discardable_flag : 1;
    std::uint32_t output_flag : 1;
    std::uint32_t reserved : 11;
};
static_assert(sizeof(nalu_header_svc_extension_t) == 4);

}  // namespace H264

// The RFC 6190 PACSI NAL unit (type 30) heading each layered access unit.
struct RFC6190 {
    static constexpr std::uint8_t kPacsi = 30;

    // out = the 7-byte PACSI header with the T flag and the DONC.
    static void create_pacsi(byte_string& out, const H264::nalu_header_svc_extension_t& extension,
                             std::uint16_t donc);
    // Appends a size-prefixed unit, updating byte 0 as for STAP-A.
    static void add_sei_to_pacsi(byte_string& pacsi, const byte_string& unit);
    // Reads the DONC (0 when T is clear) and appends the carried units. False
    // for a PACSI shorter than its header and optional fields, or for a
    // carried size past the end.
    static bool split_pacsi(const byte_string& pacsi, std::uint16_t& donc, byte_string_list& units);
};

unsigned numberof_bits_set(std::uint64_t value);

}  // namespace zor::medialib
