#pragma once

#include "zor/medialib/DTMFEvent.h"

namespace zor::medialib {

// Receives each digit of a call once, from telephone events or in-band tones.
class dtmf_events_listener {
public:
    virtual void on_dtmf_event(const DTMFEvent& event) = 0;

protected:
    ~dtmf_events_listener() = default;
};

}  // namespace zor::medialib
