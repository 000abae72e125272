#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/WebRTCResampler.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zor::medialib {

// Converts 16-bit audio to `out_clock_rate` (the input rate when unset).
// Blocks that do not fill whole 10 ms chunks leave the rest in the
// resampler for the next block; an output block is stamped with the time of
// its first sample.
class UpDownsampleFilter : public source_filter_impl<put_buffer_filter> {
public:
    UpDownsampleFilter() = default;
    ~UpDownsampleFilter() override;

    const char* GetFilterName() const override { return "UpDownsamplePutFilter"; }

    // 36 for non-audio or float media.
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    // 18 when the resampler cannot be made.
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    // 3 without a resampler while the rates differ.
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Set by the owner before the media change.
    std::optional<std::uint32_t> out_clock_rate;

private:
    void DeleteJob();

    std::uint32_t m_in_rate = 0;
    AudioMedia m_out_format;
    mem_block m_out_block;
    std::unique_ptr<WebRTCResampler<short>> m_resampler;
    std::vector<short> m_buffer;
    unsigned m_job = 0xFFFFFFFFu;
};

}  // namespace zor::medialib
