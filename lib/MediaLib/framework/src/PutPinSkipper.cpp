#include "zor/medialib/PutPinSkipper.h"

namespace zor::medialib {

const std::string PutPinSkipper::SKIP_PIN_NAME = "skip";

PutPinSkipper::PutPinSkipper() : skip_pin(this) {
    AddPin(SKIP_PIN_NAME, &skip_pin);
}

PutPinSkipper::~PutPinSkipper() {
    RemovePin(&skip_pin);
}

Error PutPinSkipper::OnFrame(IPutBufferPin*, mem_block* block) {
    if (skip_pin.is_skipping()) {
        return Error::NotPassedOn;
    }
    return out_pin.OnFrame(block);
}

void PutPinSkipper::OnSkipping(ISkipControlPin*, bool) {}

}  // namespace zor::medialib
