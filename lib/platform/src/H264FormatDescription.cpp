/*
 * Builds an immutable description of an H.264 stream from its SPS and PPS, with the picture size
 * read from the SPS by ParseH264Sps. Input is checked before the object is filled, and the caller
 * receives it only once complete.
 */
#include "zor/platform/H264FormatDescription.h"

#include "zor/platform/H264SessionProperties.h"
#include "zor/platform/H264Sps.h"

namespace zor::platform {
bool ParseH264SpsSize(const std::string& sps, std::uint32_t& width, std::uint32_t& height) {
    H264Sps parsed;
    // ParseH264Sps also accepts type 15, so type 7 is enforced here: 0x67 & 0x1F = 7.
    if (sps.empty() || (sps[0] & 0x1F) != 7 ||
        !ParseH264Sps(reinterpret_cast<const std::uint8_t*>(sps.data()), sps.size(), parsed)) {
        return false;
    }
    width = parsed.display_width;
    height = parsed.display_height;
    return true;
}

std::int32_t H264FormatDescription::CreateFromH264ParameterSets(
    const std::vector<std::string>& sets, int nal_length_size,
    std::shared_ptr<const H264FormatDescription>& out) {
    // The 0xFFFF limit matches the 16-bit lengths of the avcC record that MakeAvcC writes.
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
    // Bytes 1 and 3 exist because the size parse above refuses anything shorter than four bytes.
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
    // Points into this object, so it is valid only as long as the description lives.
    set = &m_sets[index];
    return h264_status::kNoError;
}

bool H264FormatDescription::Equal(const H264FormatDescription& other) const {
    return m_sets == other.m_sets && m_nalLengthSize == other.m_nalLengthSize;
}

}  // namespace zor::platform
