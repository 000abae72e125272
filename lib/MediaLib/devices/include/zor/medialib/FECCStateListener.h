#pragma once

namespace zor::medialib {

// Told when the far end's camera state (capability list or current video
// source) changed.
class FECCStateListener {
public:
    virtual ~FECCStateListener() = default;
    virtual void OnUpdatedState() = 0;
};

}  // namespace zor::medialib
