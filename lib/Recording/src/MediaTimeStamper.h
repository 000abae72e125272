#pragma once

#include <cstdint>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/mem_block.h"

namespace recording {

// Sits behind a mixer output that is stamped with the tick of the mixer's
// clock and restamps each frame with the time of the media it holds: the
// frame made at a tick holds what arrived during the period before it, so
// its media began one period earlier. Both tracks of a recording then carry
// their sources' times, whatever the two clocks' periods.
class MediaTimeStamper : public zor::medialib::put_buffer_filter {
public:
    explicit MediaTimeStamper(std::int64_t period_ns) : m_period(period_ns) {}

    const char* GetFilterName() const override { return "MediaTimeStamper"; }

    zor::medialib::Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override {
        if (block == nullptr) {
            return out_pin.OnFrame(block);
        }
        const std::int64_t tick = block->time;
        block->time = tick - m_period;
        const zor::medialib::Error result = out_pin.OnFrame(block);
        block->time = tick;
        return result;
    }

    zor::medialib::PutBufferPin* input() { return &in_pin; }
    zor::medialib::PutBufferOutputPin* output() { return &out_pin; }

private:
    std::int64_t m_period;
};

}  // namespace recording
