#pragma once

// End of the camera-control receive chain: hands each command to the
// attached handler, which drives the local camera.

#include "zor/medialib/FilterTemplates.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

class FECCRenderHandler;

class FECCRenderFilter : public source_filter_impl<put_buffer_filter> {
public:
    FECCRenderFilter();

    const char* GetFilterName() const override { return "FECCRenderFilter"; }

    // Not owned; null detaches.
    void AttachRender(FECCRenderHandler* handler) { m_handler = handler; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

private:
    zor::log::Category& m_log;
    FECCRenderHandler* m_handler = nullptr;
};

}  // namespace zor::medialib
