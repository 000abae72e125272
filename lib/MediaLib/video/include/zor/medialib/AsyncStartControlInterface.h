#pragma once

#include "zor/medialib/Error.h"

namespace zor::medialib {

// A source started either synchronously or in the background; a background
// start reports its failure to the source's error listener.
class AsyncStartControlInterface {
public:
    virtual Error Start() = 0;
    virtual void Stop() = 0;
    virtual ~AsyncStartControlInterface() = default;
    virtual void AsyncStart() = 0;
};

}  // namespace zor::medialib
