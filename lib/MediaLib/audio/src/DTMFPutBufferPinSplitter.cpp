#include "zor/medialib/DTMFPutBufferPinSplitter.h"

#include "zor/medialib/DTMFFilter.h"

namespace zor::medialib {

DTMFPutBufferPinSplitter::DTMFPutBufferPinSplitter()
    : m_in(this), m_event_out(this), m_inband_out(this) {
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(DTMF_EVENT_OUT_PIN_NAME, &m_event_out);
    AddPin(DTMF_INBAND_OUT_PIN_NAME, &m_inband_out);
}

DTMFPutBufferPinSplitter::~DTMFPutBufferPinSplitter() = default;

Error DTMFPutBufferPinSplitter::OnMediaChange(IMediaPin*, const Media& media) {
    return Selected().OnMediaChange(media);
}

Error DTMFPutBufferPinSplitter::OnStart(IMediaPin*) {
    return Selected().OnStart();
}

void DTMFPutBufferPinSplitter::OnStop(IMediaPin*) {
    Selected().OnStop();
}

Error DTMFPutBufferPinSplitter::OnFrame(IPutBufferPin*, mem_block* block) {
    return Selected().OnFrame(block);
}

}  // namespace zor::medialib
