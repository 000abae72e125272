// The overlay laid over a shared display or window, as the sharing outline
// controller drives it: one per share, replaced when the share moves.
// GUI thread only.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace orvo {

class IAnnotationOverlay {
public:
    virtual ~IAnnotationOverlay() = default;
    // Loads and shows the overlay window.
    virtual void showWindow() = 0;
    virtual void startTargetTracking() = 0;
    // Leaves the overlay ordered out.
    virtual void stopTargetTracking() = 0;
    // Closes the overlay and its tool panel.
    virtual void removeAllWindows() = 0;
    virtual void setIsAnnotationActive(bool active) = 0;
    virtual bool isAnnotationActive() const = 0;
    // The overlay's own X window; 0 while it has none.
    virtual qint64 overlayWindowNumber() const = 0;
    // The monitors were read again (each window list poll): a display's
    // overlay takes its display's bounds as they are now.
    virtual void displaysDidUpdate() = 0;
};

// Makes the overlay of one share: a display by its identifier (the RandR
// monitor's name atom), a window by its number.
struct AnnotationOverlayFactory {
    std::function<std::unique_ptr<IAnnotationOverlay>(quint32 displayId)> forDisplay;
    std::function<std::unique_ptr<IAnnotationOverlay>(qint64 windowNumber)> forWindow;
};

}  // namespace orvo
