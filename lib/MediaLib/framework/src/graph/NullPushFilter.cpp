#include "zor/medialib/NullPushFilter.h"

namespace zor::medialib {

Error NullPushFilter::OnMediaChange(IMediaPin*, const Media&) {
    return Error::Success;
}

Error NullPushFilter::OnStart(IMediaPin*) {
    return Error::Success;
}

void NullPushFilter::OnStop(IMediaPin*) {}

Error NullPushFilter::OnFrame(IPutBufferPin*, mem_block*) {
    return Error::Success;
}

}  // namespace zor::medialib
