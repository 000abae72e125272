#include "zor/platform/H264FormatDescription.h"

#include "zor/platform/H264SessionProperties.h"

namespace zor::platform {
namespace {

// Exp-Golomb reader over an RBSP (emulation prevention bytes removed).
class RbspReader {
public:
    explicit RbspReader(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    bool ok() const { return m_ok; }
    std::uint32_t u(int n) {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k) {
            v = (v << 1) | bit();
        }
        return v;
    }
    std::uint32_t ue() {
        int zeros = 0;
        while (m_ok && bit() == 0) {
            if (++zeros > 31) {
                m_ok = false;
                return 0;
            }
        }
        return ((1u << zeros) - 1) + u(zeros);
    }
    std::int32_t se() {
        std::uint32_t k = ue();
        return (k & 1) != 0 ? static_cast<std::int32_t>((k + 1) / 2)
                            : -static_cast<std::int32_t>(k / 2);
    }

private:
    std::uint32_t bit() {
        if (m_pos >= m_bytes.size() * 8) {
            m_ok = false;
            return 0;
        }
        std::uint32_t b = (m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u;
        ++m_pos;
        return b;
    }
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

std::vector<std::uint8_t> ToRbsp(const std::string& nal) {
    std::vector<std::uint8_t> out;
    out.reserve(nal.size());
    int zeros = 0;
    for (std::size_t k = 1; k < nal.size(); ++k) {
        auto b = static_cast<std::uint8_t>(nal[k]);
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

void SkipScalingList(RbspReader& r, int size) {
    std::int32_t last = 8, next = 8;
    for (int j = 0; j < size && r.ok(); ++j) {
        if (next != 0) {
            // A delta is any 32-bit value; wrap it in 64 bits, not in int.
            next = static_cast<std::int32_t>(((std::int64_t{last} + r.se()) % 256 + 256) % 256);
        }
        last = next == 0 ? last : next;
    }
}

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

}  // namespace

bool ParseH264SpsSize(const std::string& sps, std::uint32_t& width, std::uint32_t& height) {
    if (sps.size() < 4 || (sps[0] & 0x1F) != 7) {
        return false;
    }
    RbspReader r(ToRbsp(sps));
    std::uint32_t profile = r.u(8);
    r.u(16);  // constraint flags, level_idc
    r.ue();   // seq_parameter_set_id
    std::uint32_t chroma_format = 1;
    if (HighProfile(profile)) {
        chroma_format = r.ue();
        if (chroma_format == 3) {
            r.u(1);  // separate_colour_plane_flag
        }
        r.ue();             // bit_depth_luma_minus8
        r.ue();             // bit_depth_chroma_minus8
        r.u(1);             // qpprime_y_zero_transform_bypass_flag
        if (r.u(1) != 0) {  // seq_scaling_matrix_present_flag
            int lists = chroma_format != 3 ? 8 : 12;
            for (int k = 0; k < lists && r.ok(); ++k) {
                if (r.u(1) != 0) {
                    SkipScalingList(r, k < 6 ? 16 : 64);
                }
            }
        }
    }
    r.ue();  // log2_max_frame_num_minus4
    std::uint32_t poc_type = r.ue();
    if (poc_type == 0) {
        r.ue();
    } else if (poc_type == 1) {
        r.u(1);
        r.se();
        r.se();
        std::uint32_t cycle = r.ue();
        if (cycle > 255) {
            return false;
        }
        for (std::uint32_t k = 0; k < cycle && r.ok(); ++k) {
            r.se();
        }
    }
    r.ue();  // max_num_ref_frames
    r.u(1);  // gaps_in_frame_num_value_allowed_flag
    std::uint64_t w_mbs = std::uint64_t{r.ue()} + 1;
    std::uint64_t h_units = std::uint64_t{r.ue()} + 1;
    std::uint32_t frame_mbs_only = r.u(1);
    if (frame_mbs_only == 0) {
        r.u(1);  // mb_adaptive_frame_field_flag
    }
    r.u(1);  // direct_8x8_inference_flag
    std::uint64_t crop_l = 0, crop_r = 0, crop_t = 0, crop_b = 0;
    if (r.u(1) != 0) {
        crop_l = r.ue();
        crop_r = r.ue();
        crop_t = r.ue();
        crop_b = r.ue();
    }
    if (!r.ok() || chroma_format > 3) {
        return false;
    }
    std::uint64_t sub_w = (chroma_format == 1 || chroma_format == 2) ? 2 : 1;
    std::uint64_t sub_h = chroma_format == 1 ? 2 : 1;
    std::uint64_t unit_x = chroma_format == 0 ? 1 : sub_w;
    std::uint64_t unit_y = (chroma_format == 0 ? 1 : sub_h) * (2 - frame_mbs_only);
    std::uint64_t w = w_mbs * 16;
    std::uint64_t h = h_units * 16 * (2 - frame_mbs_only);
    std::uint64_t cw = unit_x * (crop_l + crop_r);
    std::uint64_t ch = unit_y * (crop_t + crop_b);
    if (cw >= w || ch >= h || w > 65536 || h > 65536) {
        return false;
    }
    width = static_cast<std::uint32_t>(w - cw);
    height = static_cast<std::uint32_t>(h - ch);
    return true;
}

std::int32_t H264FormatDescription::CreateFromH264ParameterSets(
    const std::vector<std::string>& sets, int nal_length_size,
    std::shared_ptr<const H264FormatDescription>& out) {
    if (sets.size() != 2 || sets[0].empty() || sets[1].empty() || (sets[0][0] & 0x1F) != 7 ||
        (sets[1][0] & 0x1F) != 8 || sets[0].size() > 0xFFFF || sets[1].size() > 0xFFFF ||
        (nal_length_size != 1 && nal_length_size != 2 && nal_length_size != 4)) {
        return h264_status::kParameter;
    }
    std::shared_ptr<H264FormatDescription> d(new H264FormatDescription());
    if (!ParseH264SpsSize(sets[0], d->m_width, d->m_height)) {
        return h264_status::kParameter;
    }
    d->m_sets = sets;
    d->m_nalLengthSize = nal_length_size;
    d->m_profile = static_cast<std::uint8_t>(sets[0][1]);
    d->m_level = static_cast<std::uint8_t>(sets[0][3]);
    out = std::move(d);
    return h264_status::kNoError;
}

std::int32_t H264FormatDescription::GetParameterSetAtIndex(std::size_t index,
                                                           const std::string*& set) const {
    if (index >= m_sets.size()) {
        return h264_status::kParameter;
    }
    set = &m_sets[index];
    return h264_status::kNoError;
}

bool H264FormatDescription::Equal(const H264FormatDescription& other) const {
    return m_sets == other.m_sets && m_nalLengthSize == other.m_nalLengthSize;
}

}  // namespace zor::platform
