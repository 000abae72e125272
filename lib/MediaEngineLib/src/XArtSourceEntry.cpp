#include "MediaEngineLib/XArtSourceEntry.h"

#include <algorithm>
#include <array>
#include <utility>

#include "zor/medialib/ResolutionPolicy.h"

namespace xart {

std::uint32_t FrameRateMask(std::uint32_t fps) {
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 7> kSteps = {
        {{60, 127}, {50, 63}, {30, 31}, {25, 15}, {15, 7}, {13, 3}, {8, 1}}};
    for (const auto& [floor, mask] : kSteps) {
        if (fps >= floor) {
            return mask;
        }
    }
    return 0;
}

zor::medialib::MSVideoSourceRequest::Entry MakeEntry(std::uint8_t payload_type,
                                                     zor::medialib::PayloadClass cls,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t fps, bool wide) {
    const std::uint64_t h = wide ? 16 : 4;
    const std::uint64_t v = wide ? 9 : 3;
    const std::uint32_t longer = std::max(width, height);
    zor::medialib::MSVideoSourceRequest::Entry entry;
    entry.payload_type = payload_type;
    entry.max_width = static_cast<std::uint16_t>(std::min<std::uint32_t>(longer, 0xFFFF));
    entry.max_height = entry.max_width;
    entry.max_number_of_pixels = static_cast<std::uint32_t>(std::uint64_t{longer} * longer * v / h);
    entry.framerate_bitmask = FrameRateMask(fps);
    entry.min_bitrate = zor::medialib::codec_resolution_bitrate(
        cls, longer, static_cast<std::uint32_t>(longer * v / h), fps);
    return entry;
}

void SetAspectBits(zor::medialib::MSVideoSourceRequest& request, bool wide) {
    for (auto& entry : request.entries) {
        entry.aspect_ratio_bitmask =
            static_cast<std::uint8_t>((entry.aspect_ratio_bitmask & ~0x3u) | (wide ? 0x2u : 0x1u));
    }
}

}  // namespace xart
