#include "zor/medialib/PutBufferOutputProxy.h"

namespace zor::medialib {

PutBufferOutputProxy::PutBufferOutputProxy(PutBufferOutputPin& target)
    : m_input(this), m_target(target) {
    AddPin(IN_PIN_NAME, &m_input);
    m_input.pass_through(&m_target);
}

PutBufferOutputProxy::~PutBufferOutputProxy() {
    RemovePin(&m_input);
}

Error PutBufferOutputProxy::OnMediaChange(IMediaPin*, const Media& media) {
    return m_target.OnMediaChange(media);
}

Error PutBufferOutputProxy::OnStart(IMediaPin*) {
    return m_target.OnStart();
}

void PutBufferOutputProxy::OnStop(IMediaPin*) {
    m_target.OnStop();
}

Error PutBufferOutputProxy::OnFrame(IPutBufferPin*, mem_block* block) {
    return m_target.OnFrame(block);
}

}  // namespace zor::medialib
