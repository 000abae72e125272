/*
 * Builds and splits the PACSI unit that goes in front of the NAL units of an SVC stream.
 * create_pacsi writes a seven-byte header, add_sei_to_pacsi appends units in the STAP-A layout,
 * and split_pacsi undoes both. Writer and reader must agree on the flags byte, which decides how
 * many optional bytes follow it.
 */
#include "zor/medialib/RFC6190.h"

#include <bit>

#include "zor/log/Category.h"

namespace zor::medialib {

namespace {

constexpr std::uint8_t kFlagY = 0x40;
constexpr std::uint8_t kFlagT = 0x20;
constexpr std::size_t kFlagsOffset = 4;

}  // namespace

// The fields are shifted and combined without masking, so each must already fit its bits. A
// priority_id above 63, for example, would spill into the bit of idr_flag.
void RFC6190::create_pacsi(byte_string& out, const H264::nalu_header_svc_extension_t& e,
                           std::uint16_t donc) {
    out.assign({
        kPacsi,
        static_cast<std::uint8_t>(0x80 | (e.idr_flag << 6) | e.priority_id),
        static_cast<std::uint8_t>((e.no_inter_layer_pred_flag << 7) | (e.dependency_id << 4) |
                                  e.quality_id),
        static_cast<std::uint8_t>((e.temporal_id << 5) | (e.use_ref_base_pic_flag << 4) |
                                  (e.discardable_flag << 3) | 0x04 | 0x03),
        0x22,
        static_cast<std::uint8_t>(donc >> 8),
        static_cast<std::uint8_t>(donc & 0xFF),
    });
}

void RFC6190::add_sei_to_pacsi(byte_string& pacsi, const byte_string& unit) {
    RFC6184::add_to_stap_a(pacsi, unit);
}

// The units start after a variable offset: 5 bytes, 3 more with kFlagY and 2 more with kFlagT, so
// 10 with both. A header from create_pacsi has flags 0x22, which holds kFlagT alone, and its units
// start at 7. Without kFlagT donc stays 0.
bool RFC6190::split_pacsi(const byte_string& pacsi, std::uint16_t& donc, byte_string_list& units) {
    donc = 0;
    std::size_t offset = kFlagsOffset + 1;
    if (pacsi.size() < offset) {
        zor::log::Category::GetInstance("medialib.H264Depacketizer")
            .Warn("PACSI shorter than its header");
        return false;
    }
    const std::uint8_t flags = pacsi[kFlagsOffset];
    if ((flags & kFlagY) != 0) {
        offset += 3;
    }
    if ((flags & kFlagT) != 0) {
        if (pacsi.size() < offset + 2) {
            zor::log::Category::GetInstance("medialib.H264Depacketizer")
                .Warn("PACSI shorter than its header");
            return false;
        }
        donc = static_cast<std::uint16_t>((pacsi[offset] << 8) | pacsi[offset + 1]);
        offset += 2;
    }
    if (pacsi.size() < offset) {
        zor::log::Category::GetInstance("medialib.H264Depacketizer")
            .Warn("PACSI shorter than its header");
        return false;
    }
    return RFC6184::split_payload(pacsi.data() + offset, pacsi.size() - offset, units);
}

unsigned numberof_bits_set(std::uint64_t value) {
    return static_cast<unsigned>(std::popcount(value));
}

}  // namespace zor::medialib
