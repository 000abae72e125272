#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zor::platform {
struct IirState;
}  // namespace zor::platform

namespace zor::medialib {

// Order-6 Chebyshev type I low-pass (0.1 dB ripple) in front of the
// down-sampler of the in-band DTMF detector, so energy above the DTMF band
// does not alias into it. Audio at 8000 Hz or below passes unchanged.
class DTMFDetectorLowPassFilter : public source_filter_impl<put_buffer_filter> {
public:
    explicit DTMFDetectorLowPassFilter(std::uint32_t cutoff_hz);
    ~DTMFDetectorLowPassFilter() override;

    const char* GetFilterName() const override { return "DTMFDetectorLowPassFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    struct StateDeleter {
        void operator()(zor::platform::IirState* state) const;
    };

    // Designs the filter for `rate`; false leaves no state.
    bool Design(std::uint32_t rate);

    std::unique_ptr<zor::platform::IirState, StateDeleter> m_state;
    std::uint32_t m_sample_rate = 0;
    const std::uint32_t m_cutoff;
    const std::uint32_t m_order = 6;

    // The primitives' code paths were selected by the first constructor.
    static std::atomic<bool> bInitStatic_;
};

}  // namespace zor::medialib
