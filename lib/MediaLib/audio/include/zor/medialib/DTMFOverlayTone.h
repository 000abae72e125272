#pragma once

#include "zor/medialib/DTMFFilter.h"

namespace zor::medialib {

// Writes the dual tone of each queued digit into 16-bit audio in place,
// 70 ms of tone, then 50 ms of silence before the next digit.
template <class Base>
class DTMFOverlayTone : public DTMFFilter<Base> {
public:
    void OnStop(IMediaPin* pin) override;

protected:
    // Overlays the tone state onto the block's samples.
    void Overlay(mem_block* block);

    int m_gap_samples_left = 0;
    int m_tone_samples_left = 0;
    unsigned m_phase = 0;  // samples into the tone, below the clock rate
};

extern template class DTMFOverlayTone<DTMFFilterBase>;

}  // namespace zor::medialib
