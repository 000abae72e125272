#pragma once

// The desktop form of a call's video window holder: a target is given to the
// attached media session control at once when it changes, again when the
// receiving channel of its kind starts, and an empty one when that channel
// stops (the slot is then forgotten and must be set again).
//
// Engine thread only, like the call and its media session control.

#include <boost/signals2/connection.hpp>

#include "endpoint/VideoWindowHolder.h"

class ISWEPHandler;

namespace zor::log {
class Category;
}

namespace endpoint {

class DesktopVideoWindowHolder : public VideoWindowHolder {
public:
    DesktopVideoWindowHolder();
    ~DesktopVideoWindowHolder() override;

    void set_video_target(const VideoTarget& target, video_target_type type) override;
    void set_video_target(VideoTarget&& target, video_target_type type) override;
    void on_media_handler_acquiring(IEndpointCall* call) override;
    void on_media_handler_released(IEndpointCall* call) override;

    void on_video_channel_started(bool rx);
    void on_video_channel_stopped(bool rx);
    void on_presentation_channel_started(bool rx);
    void on_presentation_channel_stopped(bool rx);

    // The attached media session control, or none.
    ISWEPHandler* media_handler() const { return m_mediaHandler; }

private:
    template <class T>
    void store_and_apply(T&& target, video_target_type type);
    void control_channel_activity(bool rx, bool start, video_target_type type);
    void apply_video_target(const VideoTarget& target, video_target_type type);
    void disconnect_all();

    zor::log::Category& m_log;
    ISWEPHandler* m_mediaHandler = nullptr;
    boost::signals2::scoped_connection m_videoStarted;
    boost::signals2::scoped_connection m_videoStopped;
    boost::signals2::scoped_connection m_presentationStarted;
    boost::signals2::scoped_connection m_presentationStopped;
};

}  // namespace endpoint
