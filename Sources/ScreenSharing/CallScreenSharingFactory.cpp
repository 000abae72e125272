#include "ScreenSharing/CallScreenSharingFactory.h"

#include <memory>
#include <utility>

#include "ScreenSharing/ScreenSharingController.h"
#include "ScreenSharing/WindowListMonitor.h"

namespace orvo {

CallScreenSharingFactory makeCallScreenSharingFactory(AppClock& clock, GuiExecutor& executor,
                                                      AnnotationOverlayFactory overlays) {
    return [&clock, &executor, overlays = std::move(overlays)] {
        auto monitor = std::make_shared<WindowListMonitor>(clock, executor);
        auto controller = std::make_shared<ScreenSharingController>(clock, executor, overlays);
        controller->setWindowListMonitor(monitor);
        return CallScreenSharing{controller, monitor};
    };
}

}  // namespace orvo
