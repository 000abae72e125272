#pragma once

#include <cstdint>

#include "ZVME/ZVMEObject.h"

// Switches of the audio processing of captured sound, and two measurements,
// for diagnosis. The switches live in memory only (no setting is written);
// the engine may clear echo cancellation or noise suppression while the
// audio device does that itself.
class ZVMEDebugMediaControls : public virtual ZVMEObject {
public:
    virtual bool echoSuppression() const = 0;
    virtual void setEchoSuppression(bool on) = 0;
    virtual bool noiseSuppression() const = 0;
    virtual void setNoiseSuppression(bool on) = 0;
    virtual bool AGC() const = 0;
    virtual void setAGC(bool on) = 0;
    virtual bool justEchoCancellation() const = 0;
    virtual void setJustEchoCancellation(bool on) = 0;
    // -100 here: nothing measures it on this platform.
    virtual std::int64_t averageBackgroundLevel() const = 0;
    // The engine's KDInputLoudnessState of captured sound; 0, the only one
    // reported.
    virtual std::int32_t loudnessState() const = 0;
};
