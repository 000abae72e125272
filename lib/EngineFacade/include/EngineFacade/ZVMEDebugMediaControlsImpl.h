/*
 * Exposes audio-processing switches and measurements of the endpoint's media controls for
 * diagnosis. It wraps the same engine type as ZVMEMediaControlsImpl, so both facades can stand
 * over one engine object and a change made through one then acts on the object behind the other.
 */
#pragma once

#include <memory>

#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEDebugMediaControls.h"

namespace endpoint {
class MediaControls;
}

// The diagnostic facade of the endpoint's media controls.
class ZVMEDebugMediaControlsImpl final : public ZVMEDebugMediaControls,
                                         public facade::FacadeObject<endpoint::MediaControls> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMEDebugMediaControlsImpl> CreateFromDebugMediaControls(
        std::shared_ptr<endpoint::MediaControls> controls,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMEDebugMediaControlsImpl(std::shared_ptr<endpoint::MediaControls> controls,
                               std::shared_ptr<const facade::FacadeContext> context);

    bool echoSuppression() const override;
    // The setters here return nothing and take no error argument, so a caller that must know
    // whether a change took hold has to read the switch back.
    void setEchoSuppression(bool on) override;
    bool noiseSuppression() const override;
    void setNoiseSuppression(bool on) override;
    bool AGC() const override;
    void setAGC(bool on) override;
    bool justEchoCancellation() const override;
    void setJustEchoCancellation(bool on) override;
    std::int64_t averageBackgroundLevel() const override;
    std::int32_t loudnessState() const override;

    std::string description() const override { return Describe(); }
    // A true answer does not identify the facade class, since a ZVMEMediaControlsImpl can wrap the
    // same object.
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
