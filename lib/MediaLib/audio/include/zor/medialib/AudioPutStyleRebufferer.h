#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

#include <cstdint>
#include <vector>

namespace zor::medialib {

// Re-frames 16-bit audio into frames of a fixed duration (the codec's packet
// time on the transmit path). Each frame is stamped with the end time of its
// content, counted from the block that started the run.
class AudioPutStyleRebufferer : public source_filter_impl<put_buffer_filter> {
public:
    AudioPutStyleRebufferer() = default;
    ~AudioPutStyleRebufferer() override = default;

    const char* GetFilterName() const override { return "AudioPushStyleRebufferer"; }

    // 0 selects 20 ms; otherwise ms truncated. Used from the next media
    // change and start on.
    void SetDesiredFrameDuration(float ms);
    std::uint64_t desired_frame_duration() const { return m_duration_ms; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    std::vector<std::int16_t> m_buffer;  // one output frame; its size is the capacity
    std::size_t m_fill = 0;
    std::uint64_t m_duration_ms = 24;
    std::int64_t m_out_time = 0;
    AudioMedia m_format;
};

}  // namespace zor::medialib
