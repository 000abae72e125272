#pragma once

#include <memory>

#include "zor/medialib/Filter.h"

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib {

// Runs one 16-bit mono stream through an audio_buffer and re-emits it frame
// by frame on a media clock of its own ("in" to "out"). Stopped or never
// started, it passes blocks straight through.
class audio_frame_skipper : public Filter {
public:
    class impl;

    audio_frame_skipper();
    ~audio_frame_skipper() override;

    const char* GetFilterName() const override;

    // The clock's dispatcher (tests wait on it after moving the clock).
    zor::net::IOChannelDispatcher* GetDispatcherForTest();

private:
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::medialib
