#pragma once

// Receive-path filter behind the video decoder: when frames stop for five
// seconds it repeats the last picture with its colour fading towards grey,
// or a black picture, until frames flow again. Frames, start, stop and its
// timer run on the thread that started it.

#include "zor/log/Category.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/knowledge_consumer.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace zor::base {
class Timer;
}

namespace zor::medialib {

class VideoFreezer : public put_buffer_filter, public knowledge_consumer {
public:
    enum Mode : int { PASS_THRU = 0, SEND_BLACK_FRAMES = 1, SEND_FROZEN_VIDEO = 2 };
    // "pass-thru", "send-black_frames", "send-frozen_video", "<unknown_mode>".
    static const char* ModeName(Mode mode);
    static constexpr std::chrono::seconds kStallTimeout{5};

    VideoFreezer();
    ~VideoFreezer() override;

    const char* GetFilterName() const override { return "VideoFreezer"; }

    // Media changes follow it at once; frames and the timer from the next
    // OnStart.
    void set_mode(Mode mode);
    Mode mode() const { return m_mode; }
    Mode active_mode() const { return m_active; }
    // "EnableFreezer" (default false): send-frozen_video, else pass-thru.
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Timer routines of the two substituting modes.
    void send_frozen_frame();
    void send_black_frame();

    // Ten frame times of the 90 kHz clock in whole milliseconds.
    std::chrono::milliseconds repeat_interval() const { return m_repeat; }

private:
    struct FloatDeleter {
        void operator()(float* p) const;
    };
    using FloatPlane = std::unique_ptr<float, FloatDeleter>;

    Error start_substituting(bool frozen);
    bool fade(image_plane_t& plane, float* work);
    Error send_picture();
    static bool accepted(Error result) {
        return result == Error::Success || static_cast<std::uint32_t>(result) == 1;
    }

    zor::log::Category& m_log;
    Mode m_mode = PASS_THRU;
    Mode m_active = PASS_THRU;
    VideoMedia m_media;
    yuv420_image_t m_picture;
    FloatPlane m_workU;
    FloatPlane m_workV;
    std::unique_ptr<zor::base::Timer> m_timer;
    std::chrono::milliseconds m_repeat{0};
};

}  // namespace zor::medialib
