#pragma once

// Descriptions and pictures shared by the video filter tests.

#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <cstring>

namespace zor::medialib::video_test {

// An I420 description of w x h with tight pitches.
inline VideoMedia I420Media(std::uint32_t w, std::uint32_t h,
                            VideoMedia::SourceType source = VideoMedia::LIVE) {
    VideoMedia m(source);
    m.width = w;
    m.height = h;
    m.color_kind = VideoMedia::COLOR_YUV;
    m.pixel_format = VideoMedia::YV12;
    m.y_pitch = w;
    m.u_pitch = m.v_pitch = w / 2;
    m.size = w * h * 3 / 2;
    return m;
}

// A picture of one colour, over padded planes, with a time and flags.
struct SolidPicture {
    SolidPicture(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v,
                 std::int64_t time = 0, std::uint32_t flags = 0)
        : block(w, h) {
        for (std::uint32_t r = 0; r < h; ++r) {
            std::memset(block.y + r * block.y_pitch, y, w);
        }
        for (std::uint32_t r = 0; r < h / 2; ++r) {
            std::memset(block.u + r * block.u_pitch, u, w / 2);
            std::memset(block.v + r * block.v_pitch, v, w / 2);
        }
        block.time = time;
        block.flags = flags;
    }
    yuv420_block_buffer block;
};

}  // namespace zor::medialib::video_test
