/*
 * Exposes the audio processing switches and two audio readings of the engine's media controls for
 * debugging. The switches come as getter and setter pairs: a getter reads the engine through
 * GetValue, a setter writes to it through Set, and no value is cached in the methods here. A
 * getter therefore shows what the engine reports at that moment, not what was last set through
 * this object.
 */
#include "EngineFacade/ZVMEDebugMediaControlsImpl.h"

#include <utility>

#include "MediaEngineLib/SWEPHandler.h"
#include "endpoint/MediaControls.h"

using endpoint::MediaControls;

const facade::FacadeIdentity ZVMEDebugMediaControlsImpl::kIdentity = {
    "ZVMEDebugMediaControlsImpl", "endpoint::MediaControls", "endpoint::MediaControls"};

std::shared_ptr<ZVMEDebugMediaControlsImpl>
ZVMEDebugMediaControlsImpl::CreateFromDebugMediaControls(
    std::shared_ptr<MediaControls> controls, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEDebugMediaControlsImpl>(std::move(controls), std::move(context));
}

ZVMEDebugMediaControlsImpl::ZVMEDebugMediaControlsImpl(
    std::shared_ptr<MediaControls> controls, std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(controls), std::move(context), kIdentity) {}

bool ZVMEDebugMediaControlsImpl::echoSuppression() const {
    return GetValue<bool>("-[ZVMEDebugMediaControlsImpl echoSuppression]",
                          [](MediaControls& controls) { return controls.GetEchoSuppression(); });
}

// The setters return nothing, so whatever the engine's setter answers is dropped by the cast to
// void. A caller who must know whether a change took hold has to read the getter afterwards. The
// same holds for the other three setters.
void ZVMEDebugMediaControlsImpl::setEchoSuppression(bool on) {
    Set("-[ZVMEDebugMediaControlsImpl setEchoSuppression:]",
        [on](MediaControls& controls) { (void)controls.SetEchoSuppression(on); });
}

bool ZVMEDebugMediaControlsImpl::noiseSuppression() const {
    return GetValue<bool>("-[ZVMEDebugMediaControlsImpl noiseSuppression]",
                          [](MediaControls& controls) { return controls.GetNoiseSuppression(); });
}

void ZVMEDebugMediaControlsImpl::setNoiseSuppression(bool on) {
    Set("-[ZVMEDebugMediaControlsImpl setNoiseSuppression:]",
        [on](MediaControls& controls) { (void)controls.SetNoiseSuppression(on); });
}

bool ZVMEDebugMediaControlsImpl::AGC() const {
    return GetValue<bool>("-[ZVMEDebugMediaControlsImpl AGC]",
                          [](MediaControls& controls) { return controls.GetAGC(); });
}

void ZVMEDebugMediaControlsImpl::setAGC(bool on) {
    Set("-[ZVMEDebugMediaControlsImpl setAGC:]",
        [on](MediaControls& controls) { (void)controls.SetAGC(on); });
}

// A switch of its own in the engine: setting it here touches neither echo suppression nor noise
// suppression directly, as each setter makes just one engine call.
bool ZVMEDebugMediaControlsImpl::justEchoCancellation() const {
    return GetValue<bool>(
        "-[ZVMEDebugMediaControlsImpl justEchoCancellation]",
        [](MediaControls& controls) { return controls.GetJustEchoCancellation(); });
}

void ZVMEDebugMediaControlsImpl::setJustEchoCancellation(bool on) {
    Set("-[ZVMEDebugMediaControlsImpl setJustEchoCancellation:]",
        [on](MediaControls& controls) { (void)controls.SetJustEchoCancellation(on); });
}

// The lambda names its return type so that the engine's number is converted to 64 bits inside it,
// and GetValue gets the type it was asked for.
std::int64_t ZVMEDebugMediaControlsImpl::averageBackgroundLevel() const {
    return GetValue<std::int64_t>("-[ZVMEDebugMediaControlsImpl averageBackgroundLevel]",
                                  [](MediaControls& controls) -> std::int64_t {
                                      return controls.GetAverageBackgroundLevel();
                                  });
}

// The engine's state is handed out as its bare numeric value, so that callers do not need the
// engine's type. Renumbering the states in the engine would change what applications see.
std::int32_t ZVMEDebugMediaControlsImpl::loudnessState() const {
    return GetValue<std::int32_t>("-[ZVMEDebugMediaControlsImpl loudnessState]",
                                  [](MediaControls& controls) {
                                      return static_cast<std::int32_t>(controls.GetLoudnessState());
                                  });
}
