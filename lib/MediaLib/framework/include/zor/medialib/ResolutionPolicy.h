#pragma once

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/PayloadClass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {

class CodecOption;

// A picture size with a frame rate (frames per second).
struct CaptureResolution : zor::mediadescription::VideoResolution {
    std::uint32_t frame_rate = 0;

    constexpr CaptureResolution() = default;
    constexpr CaptureResolution(const zor::mediadescription::VideoResolution& size,
                                std::uint32_t fps)
        : VideoResolution(size), frame_rate(fps) {}
    constexpr CaptureResolution(std::uint32_t w, std::uint32_t h, std::uint32_t fps)
        : VideoResolution(w, h), frame_rate(fps) {}

    constexpr zor::mediadescription::VideoResolution size() const { return {width, height}; }
    friend constexpr bool operator==(const CaptureResolution&, const CaptureResolution&) = default;
};

// One rung of a policy's ladder. Bitrates in bit/s; a bitrate of 0 means the
// policy's formula gives it, a max_bitrate of 0 that none is given.
struct CodecVideoResolution : zor::mediadescription::VideoResolution {
    std::uint32_t frame_rate = 0;
    std::uint32_t bitrate = 0;
    std::uint32_t max_bitrate = 0;

    constexpr CodecVideoResolution() = default;
    constexpr CodecVideoResolution(std::uint32_t w, std::uint32_t h, std::uint32_t fps,
                                   std::uint32_t bps, std::uint32_t max_bps)
        : VideoResolution(w, h), frame_rate(fps), bitrate(bps), max_bitrate(max_bps) {}
    constexpr CodecVideoResolution(const zor::mediadescription::VideoResolution& size,
                                   std::uint32_t fps, std::uint32_t bps, std::uint32_t max_bps)
        : VideoResolution(size), frame_rate(fps), bitrate(bps), max_bitrate(max_bps) {}

    constexpr zor::mediadescription::VideoResolution size() const { return {width, height}; }
    constexpr CaptureResolution capture() const { return {width, height, frame_rate}; }
    friend constexpr bool operator==(const CodecVideoResolution&,
                                     const CodecVideoResolution&) = default;
};

using CodecVideoResolutions = std::vector<CodecVideoResolution>;

// The picture sizes one video codec may send, largest first, each with a
// frame rate and a bitrate, and the questions that narrow the transmit size
// (camera, processor, far-end request, far-end decoder, bitrate). Each
// restriction takes the current size first and falls back to the smallest
// rung when nothing better fits. Used by one thread at a time.
class ResolutionPolicy {
public:
    using incoming_resolution = CodecVideoResolution;

    ResolutionPolicy(std::string name, double performance_factor, const AspectRatio& aspect);
    virtual ~ResolutionPolicy() = default;

    // bit/s for that picture at that rate.
    virtual std::uint32_t bitrate(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t frame_rate) const = 0;
    virtual std::uint32_t macroblocks(const zor::mediadescription::VideoResolution& size) const;
    // Camera modes largest first; drops the rungs no mode reaches.
    virtual void update_frame_rates(const AvailableCaptureResolutions& modes,
                                    std::uint32_t max_frame_rate);
    virtual CaptureResolution camera_restriction(const AvailableCaptureResolutions& modes) const;
    // capacity in macroblocks per second.
    virtual CaptureResolution performance_restriction(const CaptureResolution& current,
                                                      double capacity) const;
    virtual CaptureResolution capability_restriction(
        const CaptureResolution& current, const std::shared_ptr<CodecOption>& option) const;
    // frame_rate 0: the current one.
    virtual CaptureResolution bitrate_restriction(const CaptureResolution& current,
                                                  std::uint32_t bits_per_second,
                                                  std::uint32_t frame_rate) const;
    virtual CaptureResolution request_restriction(const CaptureResolution& current,
                                                  const zor::mediadescription::VideoResolution& box,
                                                  std::uint32_t max_pixels,
                                                  std::uint32_t max_frame_rate) const;
    // Both bitrates of the answer in bit/s.
    virtual CodecVideoResolution max_incoming_resolution(
        double capacity, std::uint32_t bitrate_kbps, zor::mediadescription::VideoResolution maximum,
        std::uint32_t max_frame_rate) const;
    virtual bool skips_performance_restriction() const { return false; }
    // The size to start with, always at 15 fps.
    virtual CaptureResolution initial_resolution() const;

    CaptureResolution capability_restriction(const CaptureResolution& current, std::uint32_t max_fs,
                                             std::uint32_t max_mbps) const;

    const std::string& name() const { return m_name; }
    double performance_factor() const { return m_factor; }
    const AspectRatio& aspect_ratio() const { return m_aspect; }
    const CodecVideoResolutions& ladder() const { return m_ladder; }
    CaptureResolution max_codec_resolution() const;
    CaptureResolution min_codec_resolution() const;
    std::uint32_t mbps(const CaptureResolution& size) const;
    std::uint32_t mbps(const CaptureResolution& size, std::uint32_t frame_rate) const;
    void update_initial_resolution();

    static CaptureResolution screen_resolution_by_macroblocks(std::uint32_t budget, double factor,
                                                              const CaptureResolution& current);
    static CodecVideoResolutions custom_aspect_ratio_resolutions(const AspectRatio& aspect,
                                                                 const CodecVideoResolution& top);

protected:
    // The rung the fallbacks answer with; the last one, or a stand-in when
    // every rung was dropped.
    const CodecVideoResolution& smallest() const;
    bool below_floor(const zor::mediadescription::VideoResolution& size) const;
    bool aspect_gate(const zor::mediadescription::VideoResolution& size) const;

    std::string m_name;
    CodecVideoResolutions m_ladder;
    double m_factor;
    AspectRatio m_aspect;
    std::size_t m_initial = 0;  // one past the initial rung
};

// "<base>.<w>x<h>", e.g. h264.16x9.
std::string codec_aspect_ratio(const std::string& base, const AspectRatio& aspect);

class H264ResolutionPolicy : public ResolutionPolicy {
public:
    H264ResolutionPolicy(const std::string& base, const AspectRatio& aspect, double factor);

    std::uint32_t bitrate(std::uint32_t width, std::uint32_t height,
                          std::uint32_t frame_rate) const override;
    bool skips_performance_restriction() const override { return true; }
    virtual CaptureResolution max_resolution_by_aspect_ratio(
        const CaptureResolution& current) const;

    // The H.264 bitrate formula, bit/s.
    static std::uint32_t formula_bitrate(std::uint32_t width, std::uint32_t height,
                                         std::uint32_t frame_rate);
};

// The presentation bitrate model: bitrate = p * (a + b * ln p) for a pixel
// rate p (pixels per second).
struct H264Bitrate {
    static constexpr double a = 0.307665;
    static constexpr double b = -0.015042;
};

class H264AVCResolutionPolicy : public H264ResolutionPolicy {
public:
    explicit H264AVCResolutionPolicy(const AspectRatio& aspect);

    using ResolutionPolicy::capability_restriction;
    // The far end's max-fs and max-mbps from an H264Option; none: unchanged.
    // Another option kind throws std::bad_cast.
    CaptureResolution capability_restriction(
        const CaptureResolution& current,
        const std::shared_ptr<CodecOption>& option) const override;

    static CaptureResolution screen_resolution_by_macroblocks(std::uint32_t budget,
                                                              const CaptureResolution& current);
};

class H264UCResolutionPolicy : public ResolutionPolicy {
public:
    explicit H264UCResolutionPolicy(const AspectRatio& aspect);

    std::uint32_t bitrate(std::uint32_t width, std::uint32_t height,
                          std::uint32_t frame_rate) const override;
    CodecVideoResolution max_incoming_resolution(double capacity, std::uint32_t bitrate_kbps,
                                                 zor::mediadescription::VideoResolution maximum,
                                                 std::uint32_t max_frame_rate) const override;
};

// Sizes at 30 fps from the AVC ladders; read by max_resolution_by_aspect_ratio.
extern const std::vector<CaptureResolution> H264_16X9_RESOLUTIONS;
extern const std::vector<CaptureResolution> H264_4X3_RESOLUTIONS;
extern const std::vector<CaptureResolution> H264_3X2_RESOLUTIONS;
extern const std::vector<CaptureResolution> H264_STACKED_2X3_RESOLUTIONS;

// The policy of a payload class (the two H.264 classes, X-H264UC); null for
// any other. The option is not consulted.
std::unique_ptr<ResolutionPolicy> codec_resolution_policy(PayloadClass cls,
                                                          std::shared_ptr<CodecOption> option,
                                                          const AspectRatio& aspect);
// bit/s: the H.264 formula, at least 320000, for the H.264 classes;
// 100000000 for any other.
std::uint32_t codec_resolution_bitrate(PayloadClass cls, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t frame_rate);
std::uint32_t codec_resolution_bitrate(PayloadClass cls, const CaptureResolution& size);

}  // namespace zor::medialib
