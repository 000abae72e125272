#pragma once

// Head of the camera-control transmit chain: the device side sends its
// commands through it.

#include "zor/medialib/FilterTemplates.h"

class FECCMemBlock;

namespace zor::log {
class Category;
}

namespace zor::medialib {

class FECCSenderFilter : public source_filter_impl<put_buffer_filter> {
public:
    FECCSenderFilter();

    const char* GetFilterName() const override { return "FECCSenderFilter"; }

    // Announces FECC media and starts the output; the first failing step's
    // result.
    Error Start();
    void Stop();
    Error Send(FECCMemBlock& block);

    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    zor::log::Category& m_log;
};

}  // namespace zor::medialib
