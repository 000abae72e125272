#include "zor/medialib/FECCRenderFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FECCRenderHandler.h"
#include "zor/medialib/Media.h"

namespace zor::medialib {

FECCRenderFilter::FECCRenderFilter()
    : m_log(zor::log::Category::GetInstance("medialib.FECCRenderFilter")) {}

Error FECCRenderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    return media.GetMediaType() == FECCMedia::kType ? Error::Success : Error::MediaNotSupported;
}

Error FECCRenderFilter::OnStart(IMediaPin*) {
    return Error::Success;
}

void FECCRenderFilter::OnStop(IMediaPin*) {}

Error FECCRenderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr || block->type != FECC_MEM_BLOCK_TYPE) {
        m_log.Debug("Unknown input packet");
        return Error::Success;
    }
    auto* fecc = dynamic_cast<FECCMemBlock*>(block);
    if (fecc != nullptr && m_handler != nullptr) {
        m_handler->OnRender(*fecc);
    }
    return Error::Success;
}

}  // namespace zor::medialib
