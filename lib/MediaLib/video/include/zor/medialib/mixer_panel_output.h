#pragma once

#include <memory>

#include "zor/medialib/Error.h"

namespace zor::medialib {

class IPutBufferPin;

// The output end a video source gives for one panel of a mixer.
class mixer_panel_output {
public:
    virtual ~mixer_panel_output() = default;
    // Feeds the source's frames into `pin` from now on; the output keeps the
    // pin (and with it the pin's owner) until detach.
    virtual Error attach(const std::shared_ptr<IPutBufferPin>& pin) = 0;
    // Stops feeding and drops the pin.
    virtual void detach() = 0;
};

}  // namespace zor::medialib
