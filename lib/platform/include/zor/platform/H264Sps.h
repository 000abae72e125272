#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor::platform {

// Exp-Golomb bit reader over one NAL unit's payload (header byte excluded):
// emulation-prevention bytes are removed up front and every read is bounded;
// a read past the end sets failed() and returns 0.
class H264RbspReader {
public:
    H264RbspReader(const std::uint8_t* payload, std::size_t size);
    std::uint32_t bits(int n);
    std::uint32_t ue();
    std::int32_t se();
    bool failed() const { return m_failed; }

private:
    std::vector<std::uint8_t> m_rbsp;
    std::size_t m_pos = 0;  // in bits
    bool m_failed = false;
};

// The fields of a sequence parameter set that the coders need.
struct H264Sps {
    std::uint8_t profile_idc = 0;
    std::uint8_t level_idc = 0;
    std::uint32_t seq_parameter_set_id = 0;
    std::uint32_t chroma_format_idc = 1;
    bool separate_colour_planes = false;
    std::uint32_t log2_max_frame_num = 4;  // bits of frame_num in slice headers
    bool frame_mbs_only = true;
    bool cropping = false;
    std::uint32_t width_mbs = 0;
    std::uint32_t height_map_units = 0;
    std::uint32_t coded_width = 0;
    std::uint32_t coded_height = 0;
    std::uint32_t display_width = 0;
    std::uint32_t display_height = 0;
};

// Parses an SPS or subset SPS NAL unit (types 7 and 15, header byte first,
// no start code). False for a truncated unit, a value outside the range the
// standard allows (id, chroma format, frame-number and POC sizes, POC type,
// cycle length), a coded side above 65536 or a crop that leaves no picture;
// `sps` is written only on success.
bool ParseH264Sps(const std::uint8_t* nal, std::size_t size, H264Sps& sps);

}  // namespace zor::platform
