#pragma once

// What the call's video window holder, the desktop presentation manager and
// the HID call-control manager use of the desktop media session control. The
// desktop SWEPHandler implements it; tests use fakes.
//
// The signals are single-threaded (no internal lock): they are raised and
// connected on the engine thread only.

#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal_type.hpp>

#include "MediaEngineLib/IHardwareHandler.h"

struct VideoTarget;

// The hardware-handler part is a virtual base, so a handler class that also
// derives from a hardware-handler class (itself deriving virtually from
// IHardwareHandler) keeps one IHardwareHandler.
class ISWEPHandler : public virtual IHardwareHandler {
public:
    using bool_signal = boost::signals2::signal_type<
        void(bool), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;

    // Mutes or unmutes the capture when it differs from `mute`, then raises
    // audio_input_mute_changed with the resulting state, also when nothing
    // changed.
    virtual void SetAudioInputMute(bool mute) = 0;

    // Renders the incoming main video into the target's view; an empty target
    // stops that rendering.
    virtual void set_video_target(const VideoTarget& target) = 0;
    // The same for the incoming presentation video.
    virtual void set_presentation_video_target(const VideoTarget& target) = 0;

    // Whether a second (presentation) video stream can run beside the main
    // video.
    virtual bool IsEnoughResourcesForDualVideo() const = 0;

    // The capture mute state after SetAudioInputMute.
    bool_signal audio_input_mute_changed;
    // Raised from the channel start and stop hooks: true for the receiving
    // direction, false for the sending one.
    bool_signal video_channel_started;
    bool_signal video_channel_stopped;
    bool_signal presentation_channel_started;
    bool_signal presentation_channel_stopped;
};
