#pragma once

#include "zor/medialib/AudioDecoderFilter.h"

namespace zor::medialib {

// The G.711 decoders: one 8-kHz sample per payload byte. Before the first
// media change the output is 16000 Hz with 160 ticks; the change sets the
// input's rate and, when announced, its ticks.
class G711DecoderFilterBase : public AudioDecoderFilter {
public:
    // Payloads of this many bytes or more are refused (22).
    static constexpr std::uint32_t kMaxPayload = 1600;

protected:
    G711DecoderFilterBase();

    bool IsAllowedData(mem_block* block) override;
    std::uint32_t get_samples_in_packet(const mem_block* block) override;
    std::uint32_t samples_per_frame(const mem_block* block) override;
    bool ProcessStartEvent() override { return true; }
    bool ProcessStopEvent() override { return true; }
};

}  // namespace zor::medialib
