#pragma once

// Send-path filter: while muted every camera frame is replaced by a black
// frame of its size, and the encoder is asked for key frames when muting
// begins, when the muted size changes, at least once a minute while muted,
// and on the first real frame after unmuting.

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/image_plane.h"

#include <atomic>
#include <chrono>

namespace zor::medialib {

class VideoMute : public put_buffer_filter {
public:
    static constexpr std::chrono::seconds kKeyFrameInterval{60};

    const char* GetFilterName() const override { return "VideoMute"; }

    // Any thread; read once per frame.
    void set_mute(bool mute) { m_muted.store(mute); }
    bool is_muted() const { return m_muted.load(); }

    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    std::atomic<bool> m_muted{false};
    std::chrono::nanoseconds m_lastKeyFrameRequest{0};
    yuv420_image_t m_black;
};

}  // namespace zor::medialib
