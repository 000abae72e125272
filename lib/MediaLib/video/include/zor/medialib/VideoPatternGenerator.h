#pragma once

// A timed source of test pictures (black, or a moving line and box) at 29.97
// pictures a second on the dispatcher of the thread that starts it.

#include "zor/log/Category.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/StartStopControlInterface.h"
#include "zor/medialib/image_plane.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace zor::base {
class Timer;
}

namespace zor::medialib {

// The pictures a pattern draws: I420, live, 90 kHz, 3003 ticks a picture.
class VideoPattern {
public:
    VideoPattern();
    virtual ~VideoPattern() = default;
    virtual void set_resolution(const zor::mediadescription::VideoResolution& resolution);
    virtual void generate(yuv420_image_t& image) = 0;
    const VideoMedia& media() const { return m_media; }

protected:
    VideoMedia m_media;
};

class BlackFramePattern : public VideoPattern {
public:
    void generate(yuv420_image_t& image) override;
};

// A background pulsing in luma and sweeping in colour, with a three-row
// line and a 24-pixel box moving down one row a picture.
class LineAndBox : public VideoPattern {
public:
    void set_resolution(const zor::mediadescription::VideoResolution& resolution) override;
    void generate(yuv420_image_t& image) override;

    unsigned row() const { return m_row; }

private:
    unsigned m_row = 0;        // m
    unsigned m_lumaPhase = 0;  // d
    unsigned m_cbPhase = 0;    // b
    unsigned m_crPhase = 0;    // c
};

class VideoPatternGenerator : public Filter, public StartStopControlInterface {
public:
    enum pattern_t : int { BLACK = 0, LINE_AND_BOX = 1 };

    VideoPatternGenerator();
    ~VideoPatternGenerator() override;

    const char* GetFilterName() const override { return "VideoPatternGenerator"; }

    // 0 black, 1 line and box; other values keep the pattern.
    void set_pattern(pattern_t pattern);
    // Restarts a running generator.
    void set_resolution(const zor::mediadescription::VideoResolution& resolution);

    Error Start() override;
    void Stop() override;
    bool running() const { return static_cast<bool>(m_timer); }

    void OnSendPatternEvent();

private:
    zor::log::Category& m_log;
    PutBufferOutputPin m_out;
    zor::mediadescription::VideoResolution m_resolution{352, 288};
    std::unique_ptr<VideoPattern> m_pattern;
    yuv420_image_t m_picture;
    std::chrono::nanoseconds m_interval{0};
    std::unique_ptr<zor::base::Timer> m_timer;
};

}  // namespace zor::medialib
