#pragma once

#include "zor/medialib/FilterTemplates.h"

namespace zor::medialib {

// A sink with one put-buffer input "in": every media change and start
// succeeds, stops are ignored and frames are dropped with success. Sinks that
// only look at some frames derive from it and override OnFrame.
class NullPushFilter : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    NullPushFilter() = default;
    ~NullPushFilter() override = default;

    const char* GetFilterName() const override { return "NullPushFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
};

}  // namespace zor::medialib
