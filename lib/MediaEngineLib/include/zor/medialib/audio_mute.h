#pragma once

#include <atomic>

#include "zor/medialib/FilterTemplates.h"

namespace zor::medialib {

// Silences the audio passing through while muted: every sample byte becomes
// zero and the block carries level 0, its length unchanged. Unmuted blocks,
// starts, stops and media changes pass untouched. The flag is set on the
// control thread and read on the audio thread.
class audio_mute : public source_filter_impl<put_buffer_filter> {
public:
    audio_mute() = default;

    const char* GetFilterName() const override { return "AudioMute"; }

    void set_muted(bool muted) { m_muted.store(muted, std::memory_order_relaxed); }
    bool muted() const { return m_muted.load(std::memory_order_relaxed); }

    // The clock rate of the last audio media seen; 0 before.
    unsigned clock_rate() const { return m_clockRate.load(std::memory_order_relaxed); }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // The frame work alone, for the whole chain of blocks.
    static void Silence(mem_block* block);

private:
    std::atomic<bool> m_muted{false};
    std::atomic<unsigned> m_clockRate{0};
};

}  // namespace zor::medialib
