#pragma once

#include "zor/medialib/MLPushInterface.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

// Pushes an engine's output through one output pin of the filter that owns
// the pin. Touches nothing but the pin.
class PutBufferOutputPinProxy final : public MLPushInterface {
public:
    explicit PutBufferOutputPinProxy(PutBufferOutputPin& pin) : m_pin(pin) {}

    Error DeliverStart() override { return m_pin.OnStart(); }
    void DeliverStop() override { m_pin.OnStop(); }
    Error DeliverMediaChange(const Media& media) override { return m_pin.OnMediaChange(media); }
    Error DeliverFrame(mem_block* block) override { return m_pin.OnFrame(block); }

private:
    PutBufferOutputPin& m_pin;
};

}  // namespace zor::medialib
