#pragma once

#include <atomic>
#include <cstdint>

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Turns a change of picture size in decoded video into a stop, media change
// and start of everything below, inside a chain-restart marker. Upstream
// media changes and starts are not passed on: the first picture and every
// size change start the chain below.
class resolution_control_filter
    : public filter_with_out_pin<filter_with_in_pin<PutBufferPin, IPutBufferPinOwner>,
                                 PutBufferOutputPin> {
public:
    resolution_control_filter();

    const char* GetFilterName() const override { return "resolution_control_filter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // The size of the pictures passing now; any thread.
    zor::mediadescription::VideoResolution get_current_resolution() const {
        const std::uint64_t packed = m_current.load();
        return {static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
    }

private:
    zor::log::Category& m_log;
    bool m_started = false;
    VideoMedia m_media{VideoMedia::DECODED};
    // Width in the high half, height in the low: a plain 64-bit atomic, lock
    // free with every compiler (an atomic struct needs libatomic under clang).
    std::atomic<std::uint64_t> m_current{0};
};

}  // namespace zor::medialib
