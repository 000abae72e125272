#pragma once

#include "zor/medialib/Error.h"

namespace zor::medialib {

// Lets another application have the device while the source stays started.
class HardwareControlInterface {
public:
    virtual Error ReleaseHardware() = 0;
    virtual Error AcquireReleasedHardware() = 0;
    virtual ~HardwareControlInterface() = default;
};

}  // namespace zor::medialib
