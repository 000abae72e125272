/*
 * Holds at most one overlay and swaps it by removing the old one before the factory makes the
 * next. The overlay's window number is kept beside it for the window share that has to pass it on,
 * and both are cleared together.
 */
#include "ScreenSharing/ScreenSharingOutlinerController.h"

#include <utility>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

ScreenSharingOutlinerController::ScreenSharingOutlinerController(AnnotationOverlayFactory factory)
    : factory_(std::move(factory)) {}

ScreenSharingOutlinerController::~ScreenSharingOutlinerController() {
    removeOutliner();
}

// Null is accepted and leaves no overlay; the share itself does not depend on one.
void ScreenSharingOutlinerController::show(std::unique_ptr<IAnnotationOverlay> overlay) {
    overlay_ = std::move(overlay);
    if (overlay_) {
        overlay_->showWindow();
        overlay_->startTargetTracking();
    }
}

void ScreenSharingOutlinerController::startDisplaySharing(quint32 displayId) {
    ORVO_DCHECK_GUI_THREAD();
    removeOutliner();
    show(factory_.forDisplay ? factory_.forDisplay(displayId) : nullptr);
    // Stays 0 for a display even when an overlay is shown.
    annotationWindowID_ = 0;
}

void ScreenSharingOutlinerController::startWindowSharing(qint64 windowNumber) {
    ORVO_DCHECK_GUI_THREAD();
    removeOutliner();
    show(factory_.forWindow ? factory_.forWindow(windowNumber) : nullptr);
    // Read after show(), so the overlay is asked for its number once its window has been shown.
    annotationWindowID_ = overlay_ ? overlay_->overlayWindowNumber() : 0;
}

void ScreenSharingOutlinerController::removeOutliner() {
    ORVO_DCHECK_GUI_THREAD();
    if (overlay_) {
        // Dropped before it is told, so nothing it calls back finds it.
        std::unique_ptr<IAnnotationOverlay> overlay = std::move(overlay_);
        overlay->stopTargetTracking();
        overlay->removeAllWindows();
    }
    annotationWindowID_ = 0;
}

void ScreenSharingOutlinerController::setIsAnnotationActive(bool active) {
    ORVO_DCHECK_GUI_THREAD();
    // Remembered even when no overlay exists to receive it.
    isAnnotationActive_ = active;
    if (overlay_) {
        overlay_->setIsAnnotationActive(active);
    }
}

void ScreenSharingOutlinerController::displaysDidUpdate() {
    ORVO_DCHECK_GUI_THREAD();
    if (overlay_) {
        overlay_->displaysDidUpdate();
    }
}

void ScreenSharingOutlinerController::sharedWindowBoundsDidChange(const QRect& bounds) {
    if (delegate_) {
        delegate_->sharedWindowBoundsDidChange(bounds);
    }
}

}  // namespace orvo
