#pragma once

#include "zor/medialib/DTMFOverlayTone.h"

namespace zor::medialib {

// In-band DTMF: tones written into the passing audio, which is then
// forwarded. Used in the transmit branch and for local feedback.
class DTMFOverlayFilter : public DTMFOverlayTone<DTMFFilterBase> {
public:
    DTMFOverlayFilter();
    ~DTMFOverlayFilter() override;

    const char* GetFilterName() const override { return "DTMFOverlayFilter"; }
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
};

}  // namespace zor::medialib
