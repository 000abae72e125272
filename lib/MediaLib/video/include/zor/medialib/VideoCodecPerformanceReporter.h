#pragma once

namespace zor::medialib {

// Hears a codec filter's measured coding speed.
class VideoCodecPerformanceListener {
public:
    virtual void on_video_codec_performance_estimated(bool encoder, bool screen,
                                                      unsigned macroblocks_per_second) = 0;

protected:
    ~VideoCodecPerformanceListener() = default;
};

// What a codec filter needs to report its speed: the listener (not owned,
// set by the filter's owner) and what kind of coding it does.
class VideoCodecPerformanceReporter {
public:
    VideoCodecPerformanceListener* listener = nullptr;
    bool is_encoder = false;
    bool is_screen = false;

protected:
    // Tells the listener, when there is one.
    void report_performance(unsigned macroblocks_per_second) const {
        if (listener != nullptr) {
            listener->on_video_codec_performance_estimated(is_encoder, is_screen,
                                                           macroblocks_per_second);
        }
    }
};

}  // namespace zor::medialib
