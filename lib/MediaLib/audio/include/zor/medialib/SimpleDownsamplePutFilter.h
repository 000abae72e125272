#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <vector>

namespace zor::medialib {

// Lowers the clock rate of 16-bit audio by a whole factor: a low-pass FIR
// below the new Nyquist frequency, then every factor-th sample. The filter
// and the decimation phase carry across blocks; each output block carries
// its input block's flags and time.
class SimpleDownsamplePutFilter : public source_filter_impl<put_buffer_filter> {
public:
    SimpleDownsamplePutFilter() = default;
    ~SimpleDownsamplePutFilter() override = default;

    const char* GetFilterName() const override { return "SimpleDownsamplePutFilter"; }

    // 36 for non-audio or float media; 4 without `out_clock_rate` or when
    // the input rate is not a multiple of it.
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Sizes the output block's buffer to `bytes`.
    void ResizeResampledBlock(std::size_t bytes);

    // Set by the owner before the media change.
    std::uint32_t out_clock_rate = 0;

private:
    void Design(unsigned factor);

    std::uint32_t m_in_rate = 0;
    unsigned m_channels = 1;
    std::vector<float> m_taps;
    std::vector<float> m_history;  // interleaved, (taps - 1) frames
    std::vector<float> m_history_next;
    unsigned m_phase = 0;  // input frames to skip before the next output
    std::vector<std::uint8_t> m_scratch;
    mem_block m_out_block;
};

}  // namespace zor::medialib
