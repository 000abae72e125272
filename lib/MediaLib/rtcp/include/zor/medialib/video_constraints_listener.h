#pragma once

namespace zor::medialib {

struct MSVideoSourceRequest;

// Told what the peer asks us to send (its video source requests); the video
// channel picks the picture. Called on the RTCP controller's dispatcher.
class video_constraints_listener {
public:
    virtual void on_video_source_request(const MSVideoSourceRequest& request) = 0;
    virtual ~video_constraints_listener() = default;
};

}  // namespace zor::medialib
