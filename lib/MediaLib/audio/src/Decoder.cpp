#include "zor/medialib/Decoder.h"

namespace zor::medialib {

Decoder::Decoder() : in_pin(this), out_pin(this) {
    AddPin(IN_PIN_NAME, &in_pin);
    AddPin(OUT_PIN_NAME, &out_pin);
}

Decoder::~Decoder() {
    // The output disconnects before the input, as the member order has it.
    RemovePin(&out_pin);
    RemovePin(&in_pin);
}

}  // namespace zor::medialib
