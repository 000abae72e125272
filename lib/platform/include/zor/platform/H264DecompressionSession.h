#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/platform/H264FormatDescription.h"
#include "zor/platform/H264SessionProperties.h"

namespace zor::platform {

// One decoded picture in the session's own memory, two-plane 4:2:0: plane 0
// luma, plane 1 interleaved Cb, Cr pairs; rows may be padded. Valid during
// the output callback only.
struct H264DecodedPicture {
    const std::uint8_t* plane[2] = {nullptr, nullptr};
    std::int32_t width[2] = {0, 0};
    std::int32_t height[2] = {0, 0};
    std::int32_t bytes_per_row[2] = {0, 0};
    std::int64_t pts = 0;
    bool pts_valid = false;
};

struct H264DecoderSpecification {
    bool enable_hardware = false;
    bool real_time = false;
};

// An H.264 decompression session over libavcodec's h264 decoder. Samples are
// NAL units behind length fields of the format's size; decoding is
// synchronous: the callback has run for every picture the sample gave when
// DecodeFrame returns.
class H264DecompressionSession {
public:
    using OutputCallback = std::function<void(std::int32_t status, std::uint32_t info_flags,
                                              const H264DecodedPicture* picture)>;

    static std::int32_t Create(std::shared_ptr<const H264FormatDescription> format,
                               const H264DecoderSpecification& specification,
                               OutputCallback callback,
                               std::unique_ptr<H264DecompressionSession>& out);
    ~H264DecompressionSession();
    H264DecompressionSession(const H264DecompressionSession&) = delete;
    H264DecompressionSession& operator=(const H264DecompressionSession&) = delete;

    std::int32_t CopySupportedProperties(std::vector<std::string>& keys) const;
    // True when the new format keeps the picture size, so this session can
    // go on with it.
    bool CanAcceptFormatDescription(const H264FormatDescription& format) const;
    std::int32_t DecodeFrame(const std::uint8_t* data, std::size_t size, std::int64_t pts,
                             bool pts_valid, std::uint32_t* info_flags);
    // Hands out one picture the decoder still holds through the callback;
    // kNoMorePictures when none is left (the session then takes new samples).
    std::int32_t DrainOne();
    void Invalidate();

private:
    struct State;
    explicit H264DecompressionSession(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace zor::platform
