#pragma once

// What the device-side classes use of a call's media session control. The
// media session's hardware handler implements it (deriving virtually, see
// ISWEPHandler.h).

#include "zor/medialib/DTMFTone.h"

class IHardwareHandler {
public:
    IHardwareHandler() = default;
    IHardwareHandler(const IHardwareHandler&) = delete;
    IHardwareHandler& operator=(const IHardwareHandler&) = delete;
    virtual ~IHardwareHandler() = default;

    // Plays the tone into the current call's audio channel (0-9, 10 star,
    // 11 pound); `flag` plays it on the graph's further tone path as well.
    // Nothing without call media.
    virtual void SendDTMFTone(zor::medialib::DTMFTone tone, bool flag) = 0;
};
