#pragma once

#include <cstdint>
#include <memory>

#include "zor/base/sig.h"
#include "zor/medialib/Filter.h"

namespace zor::net {
class IOChannelDispatcher;
}

namespace zor::medialib::rtp_ext {

struct active_speaker_changed_event_tag {};

// A pass-through filter of the audio receive path ("in" -> "out", frames
// unchanged) that watches the active-speaker counter the RTP input copies
// into frames and raises active_speaker_changed(new, previous) with the
// frames' CSRC pairs when the counter announces a new speaker.
//
// Slots run on the dispatcher given to the constructor, in posting order; a
// task already posted still emits after the handler is gone. Without a
// dispatcher the signal is raised on the media thread, after the frame was
// forwarded.
class active_speaker_handler : public Filter {
public:
    using changed_sig = zor::base::sig<void(std::uint64_t, std::uint64_t),
                                       active_speaker_changed_event_tag, boost::signals2::mutex>;

    explicit active_speaker_handler(zor::net::IOChannelDispatcher* dispatcher = nullptr);
    ~active_speaker_handler() override;

    const char* GetFilterName() const override { return "active_speaker_handler"; }

    // Connects after the slots already connected.
    boost::signals2::connection connect(const changed_sig::slot_type& slot);

private:
    class impl;
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::medialib::rtp_ext
