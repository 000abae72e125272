// What the sharing controller watches of the mouse: a local monitor sees
// the events sent to this application (an application event filter), a
// global one the pointer anywhere on the screen (XInput2 raw motion and
// button releases on the root, from its own X connection, and every 0.1 s
// the pointer's place, which a warp moves without a device event). Either
// calls its handler on the GUI thread; the events themselves go on
// unchanged.
#pragma once

#include <QPointF>

#include <chrono>
#include <functional>
#include <memory>

#include "Core/Base/AppClock.h"

namespace orvo {

class MouseEventMonitor {
public:
    using Handler = std::function<void()>;
    virtual ~MouseEventMonitor() = default;

    // Left or right button released, the mouse moved or left a window, a
    // swipe.
    static std::unique_ptr<MouseEventMonitor> addLocalMonitor(Handler handler);
    // Pointer motion and left or right button releases anywhere; without
    // XInput 2 only the pointer's moves. `clock` outlives the monitor.
    static constexpr std::chrono::milliseconds kPointerCheckInterval{100};
    static std::unique_ptr<MouseEventMonitor> addGlobalMonitor(Handler handler, AppClock& clock);

    // The pointer in global screen coordinates.
    virtual QPointF mouseLocation() const = 0;
    // Whether events reach the handler.
    virtual bool isWatching() const = 0;
};

}  // namespace orvo
