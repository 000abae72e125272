#pragma once

#include "zor/medialib/DTMFTone.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <atomic>

namespace zor::medialib {

// Sends every call of its input to one of two outputs, the telephone-event
// branch (DTMF_EVENT_OUT_PIN_NAME) or the in-band branch
// (DTMF_INBAND_OUT_PIN_NAME), by the transmission type in force at the call.
class DTMFPutBufferPinSplitter : public Filter, public IPutBufferPinOwner {
public:
    DTMFPutBufferPinSplitter();
    ~DTMFPutBufferPinSplitter() override;

    const char* GetFilterName() const override { return "DTMFPutBufferPinSplitter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Set from the graph's thread; takes effect with the next call.
    void SetDTMFTransmitType(DTMFTransmissionType type) {
        m_type.store(type, std::memory_order_relaxed);
    }
    DTMFTransmissionType GetDTMFTransmitType() const {
        return m_type.load(std::memory_order_relaxed);
    }

private:
    PutBufferOutputPin& Selected() {
        return GetDTMFTransmitType() == DTMF_TRANSMISSION_INBAND ? m_inband_out : m_event_out;
    }

    PutBufferPin m_in;
    PutBufferOutputPin m_event_out;
    PutBufferOutputPin m_inband_out;
    std::atomic<DTMFTransmissionType> m_type{DTMF_TRANSMISSION_EVENTS};
};

}  // namespace zor::medialib
