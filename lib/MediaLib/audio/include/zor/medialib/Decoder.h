#pragma once

#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

namespace zor::medialib {

// Base of the audio decoder filters and of the decoder chain: a filter that
// owns its put-buffer input ("in") and output ("out") and receives the
// input's calls itself.
class Decoder : public Filter, public IPutBufferPinOwner {
public:
    ~Decoder() override;

protected:
    Decoder();

    PutBufferPin in_pin;
    PutBufferOutputPin out_pin;
};

}  // namespace zor::medialib
