#pragma once

#include <cstdint>

#include "zor/base/NtpTime.h"
#include "zor/log/Category.h"
#include "zor/medialib/FilterTemplates.h"

namespace zor::medialib {

// Times the rest of the chain for every frame. When one frame took longer
// than the threshold, it answers 2 ("skip frames") for that frame and the
// next ones: one frame per whole threshold the slow frame took, at most 5.
// The frames themselves are always delivered.
class TimeThresholdSkipper : public put_buffer_filter {
public:
    TimeThresholdSkipper();
    ~TimeThresholdSkipper() override;

    const char* GetFilterName() const override { return "TimeThresholdSkipper"; }

    Error OnStart(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    std::uint32_t GetFramesToSkip() const { return frames_to_skip; }

    // Zero turns the measuring off (frames still pass).
    zor::base::NtpTime threshold;
    bool enabled = true;

private:
    zor::log::Category& category;
    std::uint32_t frames_to_skip = 0;
};

}  // namespace zor::medialib
