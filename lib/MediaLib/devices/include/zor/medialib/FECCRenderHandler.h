#pragma once

class FECCMemBlock;

namespace zor::medialib {

// Executes a received camera-control message on the local camera.
class FECCRenderHandler {
public:
    virtual void OnRender(FECCMemBlock& block) = 0;

protected:
    ~FECCRenderHandler() = default;
};

}  // namespace zor::medialib
