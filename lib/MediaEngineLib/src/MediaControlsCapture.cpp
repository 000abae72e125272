// Media controls: capture sources of the camera and the presentation.

#include "endpoint/MediaControls.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace endpoint {

// The presentation capture sources are not offered yet: each request is
// refused.
bool MediaControls::SetPresentationMonitorCapture(long display, IEndpointCall*) {
    FlfTrace trace(*log, "SetPresentationMonitorCapture", "%ld", display);
    log->Warn("%s: presentation capture sources are not available",
              "SetPresentationMonitorCapture");
    return false;
}

bool MediaControls::SetPresentationWindowCapture(long window, IEndpointCall*) {
    FlfTrace trace(*log, "SetPresentationWindowCapture", "%ld", window);
    log->Warn("%s: presentation capture sources are not available", "SetPresentationWindowCapture");
    return false;
}

bool MediaControls::SetPresentationAreaCapture(const zor::medialib::AreaCaptureData&,
                                               IEndpointCall*) {
    FlfTrace trace(*log, "SetPresentationAreaCapture");
    log->Warn("%s: presentation capture sources are not available", "SetPresentationAreaCapture");
    return false;
}

}  // namespace endpoint
