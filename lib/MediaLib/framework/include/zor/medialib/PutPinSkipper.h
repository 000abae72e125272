#pragma once

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

// Drops frames while its "skip" input says so (answering 1, which counts as
// delivered); media changes, starts and stops pass through.
class PutPinSkipper : public put_buffer_filter, public ISkipControlPinOwner {
public:
    static const std::string SKIP_PIN_NAME;

    PutPinSkipper();
    ~PutPinSkipper() override;

    const char* GetFilterName() const override { return "PutPinSkipper"; }

    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    // The pin keeps the flag itself.
    void OnSkipping(ISkipControlPin* pin, bool skipping) override;

private:
    SkipControlPin skip_pin;
};

}  // namespace zor::medialib
