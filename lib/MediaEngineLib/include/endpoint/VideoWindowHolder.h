#pragma once

// A call's views for its incoming video: one target for the main video and
// one for the presentation video. The base only stores them; the desktop
// holder applies them to the call's media session control.

#include <array>
#include <cstdint>

#include "zor/medialib/VideoTarget.h"

namespace endpoint {

class IEndpointCall;

class VideoWindowHolder {
public:
    enum video_target_type : std::uint32_t { main_video = 0, presentation_video = 1 };

    VideoWindowHolder() = default;
    VideoWindowHolder(const VideoWindowHolder&) = delete;
    VideoWindowHolder& operator=(const VideoWindowHolder&) = delete;
    virtual ~VideoWindowHolder();

    virtual void set_video_target(const VideoTarget& target, video_target_type type);
    virtual void set_video_target(VideoTarget&& target, video_target_type type);
    // The call's media session control made the media ready, just before it
    // activates it.
    virtual void on_media_handler_acquiring(IEndpointCall* call) = 0;
    // The call stopped being the media session control's current call.
    virtual void on_media_handler_released(IEndpointCall* call) = 0;

    const VideoTarget& get_video_target(video_target_type type) const;

protected:
    // Types above presentation_video fall on the presentation slot.
    VideoTarget& slot(video_target_type type) { return m_targets[index(type)]; }
    const VideoTarget& slot(video_target_type type) const { return m_targets[index(type)]; }

private:
    static std::size_t index(video_target_type type) { return type == main_video ? 0 : 1; }

    std::array<VideoTarget, 2> m_targets;
};

}  // namespace endpoint
