#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zor/platform/H264FormatDescription.h"
#include "zor/platform/H264SessionProperties.h"

namespace zor::platform {

// One two-plane 4:2:0 picture: a luma plane and an interleaved Cb, Cr plane.
struct H264PictureNV12 {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* uv = nullptr;
    std::int32_t y_stride = 0;
    std::int32_t uv_stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One coded access unit as the session hands it out: the NAL units, each
// behind a 4-byte big-endian length, without SPS and PPS (they live in the
// format description).
struct H264EncodedFrame {
    std::vector<std::uint8_t> data;
    std::shared_ptr<const H264FormatDescription> format;
    std::int64_t pts = 0;
    bool pts_valid = false;
    bool key_frame = false;  // IDR picture (not marked "not sync")
};

// An H.264 compression session over libx264 (GPL-2.0-or-later). Properties
// set before the first frame shape the coder; rate limits and the slice size
// change in place afterwards, other properties restart the coder at the next
// frame (which is then an IDR picture).
class H264CompressionSession {
public:
    using OutputHandler = std::function<void(std::int32_t status, std::uint32_t info_flags,
                                             std::shared_ptr<const H264EncodedFrame> frame)>;

    // Keys the coder takes for that size; the hardware key only when the
    // platform encoder serves the size.
    static std::int32_t CopySupportedProperties(std::int32_t width, std::int32_t height,
                                                const H264EncoderSpecification& specification,
                                                std::vector<std::string>& keys);
    static std::int32_t Create(std::int32_t width, std::int32_t height,
                               const H264EncoderSpecification& specification,
                               std::unique_ptr<H264CompressionSession>& out);
    ~H264CompressionSession();
    H264CompressionSession(const H264CompressionSession&) = delete;
    H264CompressionSession& operator=(const H264CompressionSession&) = delete;

    std::int32_t SetProperty(std::string_view key, const H264PropertyValue& value);
    std::int32_t CopyProperty(std::string_view key, H264PropertyValue& value) const;
    std::int32_t PrepareToEncodeFrames();
    // Codes one picture of the session's size; `handler` runs for its output
    // (here, before the call returns unless the coder holds frames back).
    std::int32_t EncodeFrame(const H264PictureNV12& picture, std::int64_t pts, bool force_key_frame,
                             OutputHandler handler, std::uint32_t* info_flags);
    // Finishes every pending frame through its handler.
    std::int32_t CompleteFrames();
    // Ends the session; later calls give kInvalidSession.
    void Invalidate();

    std::int32_t width() const;
    std::int32_t height() const;

private:
    struct State;
    explicit H264CompressionSession(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace zor::platform
