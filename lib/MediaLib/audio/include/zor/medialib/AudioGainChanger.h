#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <vector>

namespace zor::medialib {

// Multiplies 16-bit samples in place by `gain`, saturating at the 16-bit
// limits.
class AudioGainChanger : public source_filter_impl<put_buffer_filter> {
public:
    AudioGainChanger() = default;
    ~AudioGainChanger() override;

    const char* GetFilterName() const override { return "AudioGainChanger"; }

    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Set by the owner before start.
    float gain = 1.0f;

private:
    void DeleteJob();

    std::vector<float> m_scratch;
    unsigned m_job = 0xFFFFFFFFu;
};

}  // namespace zor::medialib
