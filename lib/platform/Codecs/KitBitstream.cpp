// RBSP reading and the parameter-set parsers (ITU-T H.264 7.3.2.1, 7.3.2.2).

#include "Kit.h"

namespace kit {

// Copies the unit without its emulation-prevention bytes, so the bit position counts payload bits
// only. For example 00 00 03 01 is stored as 00 00 01.
BitReader::BitReader(const std::uint8_t* data, std::uint32_t size) {
    m_rbsp.reserve(size);
    int zeros = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        // 00 00 03: the 03 is an emulation-prevention byte (7.4.1).
        if (zeros >= 2 && data[i] == 3) {
            // Restarting the count lets 00 00 03 00 00 03 lose both of its 03 bytes.
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        m_rbsp.push_back(data[i]);
    }
}

// Reads most significant bit first. Running out of data drops the bits gathered so far and returns
// 0, so a caller may read several fields and test failed() once, before it uses them.
std::uint32_t BitReader::bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        if (m_pos >= m_rbsp.size() * 8) {
            m_failed = true;
            return 0;
        }
        v = (v << 1) | ((m_rbsp[m_pos / 8] >> (7 - m_pos % 8)) & 1u);
        ++m_pos;
    }
    return v;
}

// Exp-Golomb code: n zero bits, a one, then n more bits, giving 2^n - 1 plus those bits. For
// example 00101 has n = 2 and the suffix 01, so the value is 3 + 1 = 4.
std::uint32_t BitReader::ue() {
    int zeros = 0;
    while (bits(1) == 0) {
        // At the end of the data bits(1) also returns 0, so without the failure test the loop
        // would count missing bits as zeros.
        if (m_failed || ++zeros > 31) {
            m_failed = true;
            return 0;
        }
    }
    if (zeros == 0) {
        return 0;
    }
    const std::uint64_t v = (1ull << zeros) - 1 + bits(zeros);
    if (v > 0xFFFFFFFEull) {
        m_failed = true;
        return 0;
    }
    return static_cast<std::uint32_t>(v);
}

// Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2. The largest code ue() returns, 0xFFFFFFFE,
// halves to a value that still fits the signed result.
std::int32_t BitReader::se() {
    const std::uint32_t k = ue();
    return (k & 1) != 0 ? static_cast<std::int32_t>((k + 1) / 2)
                        : -static_cast<std::int32_t>(k / 2);
}

namespace {

// Reads past a list without keeping it, since only the bit position matters to the fields that
// follow. Once next becomes 0 the remaining entries take no bits: from last = 8 a delta of -8
// gives 256 % 256 = 0.
void skip_scaling_list(BitReader& r, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !r.failed(); ++j) {
        if (next != 0) {
            next = (last + r.se() + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// Profiles whose SPS carries the chroma format, bit depth and scaling fields. A wrong answer here
// shifts the position of each later field.
bool high_profile(std::uint32_t p) {
    switch (p) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Works on a local result and assigns info only at the end, so a rejected unit leaves the caller's
// structure as it was. Types 7 (SPS) and 15 (subset SPS) share this layout.
std::int32_t parse_sps(const std::uint8_t* nal, std::uint32_t size, v4d_sps_info_t& info) {
    if (nal == nullptr || size < 4) {
        return V4_ERR_BITSTREAM;
    }
    const int type = nal[0] & 0x1f;
    if (type != 7 && type != 15) {
        return V4_ERR_BITSTREAM;
    }
    BitReader r(nal + 1, size - 1);
    v4d_sps_info_t out{};
    out.profile_idc = static_cast<std::int32_t>(r.bits(8));
    r.bits(8);  // constraint flags, reserved
    out.level_idc = static_cast<std::int32_t>(r.bits(8));
    const std::uint32_t sps_id = r.ue();
    if (sps_id > 31) {
        return V4_ERR_BITSTREAM;
    }
    out.seq_parameter_set_id = static_cast<std::int32_t>(sps_id);
    std::uint32_t chroma = 1;
    bool separate_planes = false;
    if (high_profile(static_cast<std::uint32_t>(out.profile_idc))) {
        chroma = r.ue();
        if (chroma > 3) {
            return V4_ERR_BITSTREAM;
        }
        if (chroma == 3) {
            separate_planes = r.bits(1) != 0;
        }
        r.ue();  // bit_depth_luma_minus8
        r.ue();  // bit_depth_chroma_minus8
        r.bits(1);
        if (r.bits(1) != 0) {  // seq_scaling_matrix_present_flag
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists && !r.failed(); ++i) {
                if (r.bits(1) != 0) {
                    // The first six lists are 4x4 with 16 entries, the rest 8x8 with 64.
                    skip_scaling_list(r, i < 6 ? 16 : 64);
                }
            }
        }
    }
    out.chroma_format_idc = static_cast<std::int32_t>(chroma);
    if (r.ue() > 12) {  // log2_max_frame_num_minus4
        return V4_ERR_BITSTREAM;
    }
    const std::uint32_t poc_type = r.ue();
    if (poc_type == 0) {
        if (r.ue() > 12) {
            return V4_ERR_BITSTREAM;
        }
    } else if (poc_type == 1) {
        r.bits(1);
        r.se();
        r.se();
        const std::uint32_t cycle = r.ue();
        if (cycle > 255) {
            return V4_ERR_BITSTREAM;
        }
        for (std::uint32_t i = 0; i < cycle && !r.failed(); ++i) {
            r.se();
        }
    } else if (poc_type != 2) {
        return V4_ERR_BITSTREAM;
    }
    r.ue();     // max_num_ref_frames
    r.bits(1);  // gaps_in_frame_num_value_allowed_flag
    const std::uint32_t width_mbs = r.ue() + 1;
    const std::uint32_t height_map_units = r.ue() + 1;
    out.frame_mbs_only = static_cast<std::int32_t>(r.bits(1));
    if (out.frame_mbs_only == 0) {
        r.bits(1);  // mb_adaptive_frame_field_flag
    }
    r.bits(1);  // direct_8x8_inference_flag
    out.cropping = static_cast<std::int32_t>(r.bits(1));
    std::uint32_t crop[4] = {0, 0, 0, 0};
    if (out.cropping != 0) {
        for (std::uint32_t& c : crop) {
            c = r.ue();
        }
    }
    // Truncation is judged here for all the reads above. The size limits also keep the products
    // below within 32 bits when they are stored.
    if (r.failed() || width_mbs > 1024 || height_map_units > 1024) {
        return V4_ERR_BITSTREAM;
    }
    // Sizes come in macroblocks of 16 samples, and map units count double when fields are allowed.
    // For 4:2:0 frames, 120 by 68 gives 1920x1088, and a bottom crop of 4 in units of 2 rows
    // leaves 1080.
    const std::int64_t width = static_cast<std::int64_t>(width_mbs) * 16;
    const std::int64_t height =
        static_cast<std::int64_t>(height_map_units) * 16 * (2 - out.frame_mbs_only);
    // Crop units (7.4.2.1.1): per chroma sample, rows doubled for fields.
    std::int64_t unit_x = 1;
    std::int64_t unit_y = 2 - out.frame_mbs_only;
    if (chroma != 0 && !separate_planes) {
        unit_x = chroma == 3 ? 1 : 2;
        unit_y *= chroma == 1 ? 2 : 1;
    }
    const std::int64_t display_width =
        width - unit_x * (static_cast<std::int64_t>(crop[0]) + crop[1]);
    const std::int64_t display_height =
        height - unit_y * (static_cast<std::int64_t>(crop[2]) + crop[3]);
    // Rejects cropping that removes the whole picture; the 64-bit sums keep large crop values from
    // wrapping into a plausible size.
    if (display_width <= 0 || display_height <= 0) {
        return V4_ERR_BITSTREAM;
    }
    out.coded_width = static_cast<std::int32_t>(width);
    out.coded_height = static_cast<std::int32_t>(height);
    out.display_width = static_cast<std::int32_t>(display_width);
    out.display_height = static_cast<std::int32_t>(display_height);
    info = out;
    return V4_OK;
}

// Reads just the two ids and the entropy flag that start a PPS; the remainder is neither parsed
// nor checked.
std::int32_t parse_pps(const std::uint8_t* nal, std::uint32_t size, v4d_pps_info_t& info) {
    if (nal == nullptr || size < 2 || (nal[0] & 0x1f) != 8) {
        return V4_ERR_BITSTREAM;
    }
    BitReader r(nal + 1, size - 1);
    v4d_pps_info_t out{};
    const std::uint32_t pps_id = r.ue();
    const std::uint32_t sps_id = r.ue();
    out.entropy_coding_mode = static_cast<std::int32_t>(r.bits(1));
    if (r.failed() || pps_id > 255 || sps_id > 31) {
        return V4_ERR_BITSTREAM;
    }
    out.pic_parameter_set_id = static_cast<std::int32_t>(pps_id);
    out.seq_parameter_set_id = static_cast<std::int32_t>(sps_id);
    info = out;
    return V4_OK;
}

}  // namespace kit
