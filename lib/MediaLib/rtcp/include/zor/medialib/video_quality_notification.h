#pragma once

namespace zor::medialib {

// Told by the RTCP controller what the peer needs of our video: a key frame
// of a source, and the FEC level 0..7 from the loss it reports. Called on
// the controller's dispatcher.
class video_quality_notification {
public:
    virtual ~video_quality_notification() = default;
    virtual void on_iframe_requested(unsigned ssrc) = 0;
    virtual void set_fec_level(unsigned level) = 0;
};

}  // namespace zor::medialib
