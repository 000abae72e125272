#pragma once

#include "zor/medialib/Error.h"

namespace zor::medialib {

// Something its owner starts and stops (a source, a device, a recorder).
class StartStopControlInterface {
public:
    virtual ~StartStopControlInterface() = default;
    virtual Error Start() = 0;
    virtual void Stop() = 0;
};

}  // namespace zor::medialib
