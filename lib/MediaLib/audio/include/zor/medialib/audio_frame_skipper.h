#pragma once

#include <memory>

#include "zor/medialib/Filter.h"

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib {

class MediaClock;

// Runs one 16-bit mono stream through an audio_buffer and re-emits it frame
// by frame on a media clock ("in" to "out"): on the playout clock it was given
// when that ticks once per frame (the tick that brought a frame in then also
// sends one on), else on a clock thread shared by every skipper of its frame
// length. Stopped or never started, it passes blocks straight through.
class audio_frame_skipper : public Filter {
public:
    class impl;

    audio_frame_skipper();
    ~audio_frame_skipper() override;

    const char* GetFilterName() const override;

    // The clock that drives what comes in (the jitter buffer's), or null.
    // A started skipper moves to the clock it now ticks on at once.
    void SetPlayoutClock(std::shared_ptr<MediaClock> clock);

    // The dispatcher of the clock it ticks on (tests wait on it after moving
    // the clock).
    zor::net::IOChannelDispatcher* GetDispatcherForTest();

private:
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::medialib
