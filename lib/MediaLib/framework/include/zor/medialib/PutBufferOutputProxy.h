#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

// An input ("in") that hands every call to an output pin of another filter,
// which it does not own: lets the inside of a composite filter end at the
// composite's own output.
class PutBufferOutputProxy : public Filter, public IPutBufferPinOwner {
public:
    explicit PutBufferOutputProxy(PutBufferOutputPin& target);
    ~PutBufferOutputProxy() override;

    const char* GetFilterName() const override { return "PutBufferOutputProxy"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    PutBufferPin m_input;
    PutBufferOutputPin& m_target;
};

}  // namespace zor::medialib
