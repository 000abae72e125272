#include "zor/medialib/FECCSenderFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/Media.h"

namespace zor::medialib {

FECCSenderFilter::FECCSenderFilter()
    : m_log(zor::log::Category::GetInstance("medialib.FECCSenderFilter")) {}

Error FECCSenderFilter::Start() {
    Error result = out_pin.OnMediaChange(FECCMedia());
    if (result != Error::Success) {
        m_log.Debug("FECC encode chain failed to accept media change");
        return result;
    }
    result = out_pin.OnStart();
    if (result != Error::Success) {
        m_log.Debug("FECC encode chain failed to start");
        return result;
    }
    return Error::Success;
}

void FECCSenderFilter::Stop() {
    out_pin.OnStop();
}

Error FECCSenderFilter::Send(FECCMemBlock& block) {
    return out_pin.OnFrame(&block);
}

Error FECCSenderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
