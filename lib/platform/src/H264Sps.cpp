// Also compiled into the codec kit stand-in (libCodecs.so), which links
// nothing of ours: keep this file free of other zor:: dependencies.

#include "zor/platform/H264Sps.h"

namespace zor::platform {

H264RbspReader::H264RbspReader(const std::uint8_t* payload, std::size_t size) {
    m_rbsp.reserve(size);
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // 00 00 03: the 03 is an emulation-prevention byte (7.4.1).
        if (zeros >= 2 && payload[i] == 3) {
            // The count restarts after a dropped byte: 00 00 03 00 00 03 01 becomes 00 00 00 00
            // 01.
            zeros = 0;
            continue;
        }
        zeros = payload[i] == 0 ? zeros + 1 : 0;
        m_rbsp.push_back(payload[i]);
    }
}

// Reads the highest bit first. Running out of data sets m_failed and returns 0, so callers can
// read on and test failed() once at the end.
std::uint32_t H264RbspReader::bits(int n) {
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

// Exp-Golomb code: count zeros up to the first 1, then read that many more bits. For 00101 that is
// two zeros and then 01, so 4 - 1 + 1 = 4.
std::uint32_t H264RbspReader::ue() {
    int zeros = 0;
    while (bits(1) == 0) {
        // Past the end bits() keeps returning 0, so without the m_failed test this loop would
        // never finish. The cap of 31 zeros keeps the largest value at 0xFFFFFFFE.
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

std::int32_t H264RbspReader::se() {
    const std::uint32_t k = ue();
    // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 give 1, -1, 2, -2.
    return (k & 1) != 0 ? static_cast<std::int32_t>((k + 1) / 2)
                        : -static_cast<std::int32_t>(k / 2);
}

namespace {

// The list's values are not kept, but its deltas vary in length and must be decoded to find where
// the next field starts. Once next becomes 0, the remaining entries take no bits.
void SkipScalingList(H264RbspReader& r, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !r.failed(); ++j) {
        if (next != 0) {
            // In 64 bits: a received delta may be anywhere in the int32 range.
            const std::int64_t sum = std::int64_t{last} + r.se();
            // C++ remainders can be negative, hence the added 256: last 8 with delta -10 gives -2,
            // which wraps to 254.
            next = static_cast<int>(((sum % 256) + 256) % 256);
        }
        last = next == 0 ? last : next;
    }
}

// Profiles whose SPS carries the chroma format and bit depths (7.3.2.1.1).
bool HighProfile(std::uint32_t p) {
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

constexpr std::uint64_t kMaxCodedSide = 65536;

}  // namespace

// Fills a local copy and assigns sps only at the end, so a refused SPS leaves the caller's value
// unchanged.
bool ParseH264Sps(const std::uint8_t* nal, std::size_t size, H264Sps& sps) {
    if (nal == nullptr || size < 4) {
        return false;
    }
    const int type = nal[0] & 0x1f;
    if (type != 7 && type != 15) {
        return false;
    }
    // Starts after the NAL header byte, which is not part of the payload.
    H264RbspReader r(nal + 1, size - 1);
    H264Sps out;
    out.profile_idc = static_cast<std::uint8_t>(r.bits(8));
    r.bits(8);  // constraint flags, reserved
    out.level_idc = static_cast<std::uint8_t>(r.bits(8));
    out.seq_parameter_set_id = r.ue();
    if (out.seq_parameter_set_id > 31) {
        return false;
    }
    if (HighProfile(out.profile_idc)) {
        out.chroma_format_idc = r.ue();
        if (out.chroma_format_idc > 3) {
            return false;
        }
        if (out.chroma_format_idc == 3) {
            out.separate_colour_planes = r.bits(1) != 0;
        }
        r.ue();                // bit_depth_luma_minus8
        r.ue();                // bit_depth_chroma_minus8
        r.bits(1);             // qpprime_y_zero_transform_bypass_flag
        if (r.bits(1) != 0) {  // seq_scaling_matrix_present_flag
            // The first six lists have 16 entries and the others 64; 4:4:4 has four more of the
            // larger ones.
            const int lists = out.chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < lists && !r.failed(); ++i) {
                if (r.bits(1) != 0) {
                    SkipScalingList(r, i < 6 ? 16 : 64);
                }
            }
        }
    }
    const std::uint32_t frame_num_minus4 = r.ue();
    if (frame_num_minus4 > 12) {
        return false;
    }
    out.log2_max_frame_num = frame_num_minus4 + 4;
    const std::uint32_t poc_type = r.ue();
    if (poc_type == 0) {
        if (r.ue() > 12) {  // log2_max_pic_order_cnt_lsb_minus4
            return false;
        }
    } else if (poc_type == 1) {
        // These values are unused, but have to be read to keep the position right for the picture
        // size.
        r.bits(1);
        r.se();
        r.se();
        const std::uint32_t cycle = r.ue();
        if (cycle > 255) {
            return false;
        }
        for (std::uint32_t i = 0; i < cycle && !r.failed(); ++i) {
            r.se();
        }
    } else if (poc_type != 2) {
        return false;
    }
    r.ue();     // max_num_ref_frames
    r.bits(1);  // gaps_in_frame_num_value_allowed_flag
    // Widened before adding 1, so that huge values reach the size check below instead of wrapping.
    const std::uint64_t width_mbs = std::uint64_t{r.ue()} + 1;
    const std::uint64_t height_map_units = std::uint64_t{r.ue()} + 1;
    out.frame_mbs_only = r.bits(1) != 0;
    if (!out.frame_mbs_only) {
        r.bits(1);  // mb_adaptive_frame_field_flag
    }
    r.bits(1);  // direct_8x8_inference_flag
    out.cropping = r.bits(1) != 0;
    std::uint64_t crop[4] = {0, 0, 0, 0};
    if (out.cropping) {
        for (std::uint64_t& c : crop) {
            c = r.ue();
        }
    }
    // Failed reads return 0, which the range checks above let through, so this test must come
    // before the sizes are trusted.
    if (r.failed()) {
        return false;
    }
    // Without frame_mbs_only a map unit covers two macroblock rows: 34 units give 34 * 16 * 2 =
    // 1088 lines.
    const std::uint64_t field_factor = out.frame_mbs_only ? 1 : 2;
    const std::uint64_t coded_width = width_mbs * 16;
    const std::uint64_t coded_height = height_map_units * 16 * field_factor;
    // Crop units (7.4.2.1.1): per chroma sample, rows doubled for fields.
    std::uint64_t unit_x = 1;
    std::uint64_t unit_y = field_factor;
    if (out.chroma_format_idc != 0 && !out.separate_colour_planes) {
        unit_x = out.chroma_format_idc == 3 ? 1 : 2;
        // For 4:2:0 frames unit_y is 2, so a bottom crop of 4 removes 8 lines and 1088 becomes
        // 1080.
        unit_y *= out.chroma_format_idc == 1 ? 2 : 1;
    }
    const std::uint64_t crop_x = unit_x * (crop[0] + crop[1]);
    const std::uint64_t crop_y = unit_y * (crop[2] + crop[3]);
    // Requiring the crop to be smaller than the coded size keeps the subtractions below from
    // wrapping and the display size at least 1x1.
    if (coded_width > kMaxCodedSide || coded_height > kMaxCodedSide || crop_x >= coded_width ||
        crop_y >= coded_height) {
        return false;
    }
    out.width_mbs = static_cast<std::uint32_t>(width_mbs);
    out.height_map_units = static_cast<std::uint32_t>(height_map_units);
    out.coded_width = static_cast<std::uint32_t>(coded_width);
    out.coded_height = static_cast<std::uint32_t>(coded_height);
    out.display_width = static_cast<std::uint32_t>(coded_width - crop_x);
    out.display_height = static_cast<std::uint32_t>(coded_height - crop_y);
    sps = out;
    return true;
}

}  // namespace zor::platform
