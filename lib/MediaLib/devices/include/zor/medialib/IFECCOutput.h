#pragma once

#include "zor/medialib/Error.h"

class FECCMemBlock;

namespace zor::medialib {

// Sends one camera-control message to the far end.
class IFECCOutput {
public:
    virtual Error Send(FECCMemBlock& block) = 0;

protected:
    ~IFECCOutput() = default;
};

}  // namespace zor::medialib
