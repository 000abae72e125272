#pragma once

#include <cstdint>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// What one call shares: a monitor (an XRandR monitor number), a window (an
// X11 window id) or an area of a monitor. States and reasons as in
// ZVMEIncomingPresentation.h; their changes reach the application as call
// events. Objects are not cached.
class ZVMEOutgoingPresentation : public virtual ZVMEObject {
public:
    // A monitor that does not exist (or is 1 pixel wide or high) is refused:
    // code -1, parameter 1 "nMonitor", code 8. A start needs an established
    // call with media and no outgoing presentation under way.
    virtual ZVMEErrorPtr startMonitorPresentation(std::int64_t monitor) = 0;
    // A continue needs an ACTIVE outgoing presentation; naming the source
    // being shared then changes nothing.
    virtual ZVMEErrorPtr continueMonitorPresentation(std::int64_t monitor) = 0;
    virtual ZVMEErrorPtr startWindowPresentation(std::int64_t window) = 0;
    virtual ZVMEErrorPtr continueWindowPresentation(std::int64_t window) = 0;
    virtual ZVMEErrorPtr startAreaPresentation(std::int64_t monitor, std::int64_t nLeftTopX,
                                               std::int64_t nLeftTopY, std::int64_t nAreaWidth,
                                               std::int64_t nAreaHeight) = 0;
    virtual ZVMEErrorPtr continueAreaPresentation(std::int64_t monitor, std::int64_t nLeftTopX,
                                                  std::int64_t nLeftTopY, std::int64_t nAreaWidth,
                                                  std::int64_t nAreaHeight) = 0;
    virtual ZVMEErrorPtr stopPresentation() = 0;
    // NO for every window.
    virtual bool canBeShared(std::int64_t window, ZVMEErrorPtr* error) const = 0;
    // The process-wide list of windows shaded out of every shared picture.
    // The code-0 error only for window 0; adding a listed window or removing
    // one not listed succeeds.
    virtual ZVMEErrorPtr addMaskedWindow(std::int64_t window) = 0;
    virtual ZVMEErrorPtr removeMaskedWindow(std::int64_t window) = 0;
    virtual bool isWindowMasked(std::int64_t window, ZVMEErrorPtr* error) const = 0;
    virtual std::int32_t reasonCode() const = 0;         // KDPresentationReasonCode
    virtual std::int32_t presentationState() const = 0;  // KDPresentationState
    // 0 none, 1 monitor, 2 window, 3 area; 0 again once the outgoing state
    // is INACTIVE.
    virtual std::int32_t presentationType() const = 0;
    // The monitor of the last monitor start or continue; -1 before and after
    // a window start or continue.
    virtual std::int64_t monitorNumber() const = 0;
    // The window of the last window start or continue; -1 before and after a
    // monitor start or continue.
    virtual std::int64_t windowHandle() const = 0;
};
