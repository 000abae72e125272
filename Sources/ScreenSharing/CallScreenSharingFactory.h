// How the application makes the screen sharing of each call window.
#pragma once

#include "Call/CallCoordinator.h"
#include "ScreenSharing/AnnotationOverlay.h"

namespace orvo {

class AppClock;
class GuiExecutor;

// Each call window gets its window-list monitor and a sharing controller
// over it, the overlays made by `overlays`; `clock` and `executor` outlive
// every call window.
CallScreenSharingFactory makeCallScreenSharingFactory(AppClock& clock, GuiExecutor& executor,
                                                      AnnotationOverlayFactory overlays = {});

}  // namespace orvo
