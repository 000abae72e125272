#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::platform {

// A video format built from one SPS and one PPS (NAL units with header, no
// start code), as the platform's H.264 format description.
class H264FormatDescription {
public:
    // Status 0 and `out` set on success; kParameter for other than two sets,
    // a first set that is not an SPS, a second that is not a PPS, a set over
    // 65535 bytes (the decoder record's length fields are 16 bits), an SPS
    // that does not parse or a length field size other than 1, 2 or 4.
    static std::int32_t CreateFromH264ParameterSets(
        const std::vector<std::string>& sets, int nal_length_size,
        std::shared_ptr<const H264FormatDescription>& out);

    // Display size after cropping.
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    std::uint8_t profile_idc() const { return m_profile; }
    std::uint8_t level_idc() const { return m_level; }
    int nal_length_size() const { return m_nalLengthSize; }
    std::size_t parameter_set_count() const { return m_sets.size(); }
    // Index 0 the SPS, 1 the PPS; kParameter past the end.
    std::int32_t GetParameterSetAtIndex(std::size_t index, const std::string*& set) const;

    // Same parameter sets and length field size.
    bool Equal(const H264FormatDescription& other) const;

private:
    H264FormatDescription() = default;
    std::vector<std::string> m_sets;
    int m_nalLengthSize = 4;
    std::uint32_t m_width = 0, m_height = 0;
    std::uint8_t m_profile = 0, m_level = 0;
};

// Picture size of an SPS NAL unit (header byte first); false when it does
// not parse.
bool ParseH264SpsSize(const std::string& sps, std::uint32_t& width, std::uint32_t& height);

}  // namespace zor::platform
