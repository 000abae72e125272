#pragma once

// What the local H.264 encoder and decoder can do, as the video streams ask
// it when they write their format parameters. The media session control
// provides the instance from the codec capabilities it caches.

#include <cstdint>
#include <optional>

namespace endpoint {

// Each limit is absent when the codec states none.
struct PerformanceLimits {
    std::optional<std::uint32_t> maxFrameSize;       // macroblocks
    std::optional<std::uint32_t> maxMacroblockRate;  // macroblocks per second
    std::optional<std::uint32_t> maxBitrate;         // bit/s

    friend bool operator==(const PerformanceLimits&, const PerformanceLimits&) = default;
};

class PerformanceInfo {
public:
    virtual ~PerformanceInfo() = default;
    // Encoder limits for main video (false) or presentation (true).
    virtual PerformanceLimits GetEncoderLimits(bool presentation) const = 0;
    virtual PerformanceLimits GetDecoderLimits() const = 0;
};

// No practical limit: 3840x2160 frames (32400 macroblocks) at 30 frames/s
// (972000 macroblocks per second), no bitrate limit, both directions.
class MaxPerformanceInfo : public PerformanceInfo {
public:
    static constexpr std::uint32_t MAX_FRAME_SIZE = 32400;
    static constexpr std::uint32_t MAX_MACROBLOCK_RATE = 972000;

    PerformanceLimits GetEncoderLimits(bool /*presentation*/) const override { return Limits(); }
    PerformanceLimits GetDecoderLimits() const override { return Limits(); }

private:
    static PerformanceLimits Limits() {
        return {MAX_FRAME_SIZE, MAX_MACROBLOCK_RATE, std::nullopt};
    }
};

}  // namespace endpoint
