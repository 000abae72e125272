#pragma once

// Picture and access-unit records shared by the video encoders and decoders.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zor::medialib {

enum compressed_video_format_t : std::uint32_t {
    h264 = 1,  // H.264 (AVC); the only compressed format any coder accepts
};

enum uncompressed_video_format_t : std::uint32_t {
    nv12 = 1,  // luma plane plus one interleaved CbCr plane (Cb first), one stride
    i420 = 2,  // planar 4:2:0: luma, Cr and Cb planes, a stride each
    // 4 (three planes laid out like i420) and 8 (one packed plane) are taken
    // only by the kit encoder.
};

// Frames per second = first / second (ticks per second, ticks per frame).
using video_frame_rate_t = std::pair<std::uint32_t, std::uint32_t>;

// True when both parts of the rate are nonzero, so it can divide either way.
constexpr bool is_valid_frame_rate(const video_frame_rate_t& rate) {
    return rate.first != 0 && rate.second != 0;
}

// One access unit.
struct compressed_video_t {
    compressed_video_format_t format = h264;
    std::int64_t timestamp = 0;  // steady-clock ns of the picture
    // One NAL unit each, starting with its header byte, no start code or
    // length prefix. Encoders append; the caller empties it between calls.
    std::vector<std::string> nal_units;
};

// One picture; never owns its planes. An encoder reads them during encode; a
// decoder points them into its own memory, valid until its next decode or
// close. The slots mean, per format:
//   i420: y, v, u and y_stride, v_stride, u_stride (chroma half size);
//   nv12: y, uv and stride (bytes per row of both planes);
//   8:    y and packed_stride.
struct uncompressed_video_t {
    uncompressed_video_format_t format = i420;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int64_t timestamp = 0;
    std::uint8_t* y = nullptr;
    union {
        std::uint8_t* v = nullptr;
        std::uint8_t* uv;
        std::intptr_t packed_stride;
    };
    union {
        std::uint8_t* u = nullptr;
        std::intptr_t stride;
    };
    std::int64_t y_stride = 0;
    std::int64_t v_stride = 0;
    std::int64_t u_stride = 0;
};

}  // namespace zor::medialib
