#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

// A filter that is only an output ("out"): its owner feeds the pin directly,
// so a stream made outside any filter can join a graph.
class PutBufferProxy : public Filter {
public:
    PutBufferProxy() : out_pin(this) { AddPin(OUT_PIN_NAME, &out_pin); }
    const char* GetFilterName() const override { return "PutBufferProxy"; }

    PutBufferOutputPin out_pin;
};

}  // namespace zor::medialib
