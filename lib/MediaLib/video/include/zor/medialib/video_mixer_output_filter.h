#pragma once

#include "zor/medialib/Error.h"
#include "zor/medialib/Filter.h"

namespace zor::medialib {

// A viewer of a video mixer: delivers the composite on its output pin
// (OUT_PIN_NAME) at its own pace.
class video_mixer_output_filter : public Filter {
public:
    ~video_mixer_output_filter() override = default;
    virtual Error start() = 0;
    virtual Error stop() = 0;
    // Frame interval in 90 kHz ticks.
    virtual void set_playout_interval_in_ticks(unsigned int ticks) = 0;
};

}  // namespace zor::medialib
