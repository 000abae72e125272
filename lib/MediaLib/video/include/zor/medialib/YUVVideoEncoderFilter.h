#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "zor/medialib/Media.h"
#include "zor/medialib/VideoEncoderFilter.h"

class YUV420Block;

namespace zor::log {
class Category;
}

namespace zor::medialib {

// A video encoder filter for planar 4:2:0 input that makes the per-picture
// decisions itself: which pictures are IDR pictures, retuning the encoder to
// the measured input rate every 5 s, and dropping the picture after one whose
// encoding took too long. Derived classes only encode. All times are read
// from zor::base::MonotonicNow().
class YUVVideoEncoderFilter : public VideoEncoderFilter {
public:
    using duration = std::chrono::nanoseconds;

    static constexpr duration kRateCheckPeriod = std::chrono::seconds(5);
    static constexpr duration kMinIdrSpacing = std::chrono::milliseconds(500);

    YUVVideoEncoderFilter();
    ~YUVVideoEncoderFilter() override = default;

    // The base part of a media change: the implementation stores its input in
    // `media` first and passes the descriptor to announce downstream.
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    void set_resolution(const zor::mediadescription::VideoResolution& size) override;
    void set_framerate(unsigned ticks_per_frame) override;
    void set_bitrate(unsigned bits_per_second) override = 0;
    void on_incoming_fir() override;
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    // Codes one picture and sends it on; 0 when done.
    virtual Error EncodeFrame(const YUV420Block* picture, bool idr) = 0;

protected:
    void CheckFrameRates();
    void UpdateExecutionTime(duration start, duration end);

    zor::log::Category& m_log;
    std::uint32_t frame_count = 0;
    VideoMedia media;
    std::uint32_t frames_at_check = 0;
    bool skip_next_frame = false;
    std::array<duration, 10> encode_times{};
    duration encode_time_sum{0};
    unsigned encode_time_index = 0;
    std::atomic<bool> idr_requested{true};
    duration check_start{0};
    bool frame_skip_enabled = true;
    double current_frame_rate = 0;
    duration last_idr_time;
    bool verbose = false;
};

}  // namespace zor::medialib
