// Opens, moves and removes the overlay laid over the shared display or
// window: one overlay at a time, each start replacing it completely.
// GUI thread only.
#pragma once

#include <QRect>
#include <QtGlobal>

#include <memory>

#include "ScreenSharing/AnnotationOverlay.h"

namespace orvo {

class ScreenSharingOutlinerControllerDelegate {
public:
    virtual ~ScreenSharingOutlinerControllerDelegate() = default;
    virtual void sharedWindowBoundsDidChange(const QRect& bounds) = 0;
};

class ScreenSharingOutlinerController {
public:
    // A factory member left empty makes no overlay for that kind of share.
    explicit ScreenSharingOutlinerController(AnnotationOverlayFactory factory = {});
    ~ScreenSharingOutlinerController();
    ScreenSharingOutlinerController(const ScreenSharingOutlinerController&) = delete;
    ScreenSharingOutlinerController& operator=(const ScreenSharingOutlinerController&) = delete;

    // Not owned; outlives the controller or is cleared first.
    void setDelegate(ScreenSharingOutlinerControllerDelegate* delegate) { delegate_ = delegate; }
    ScreenSharingOutlinerControllerDelegate* delegate() const { return delegate_; }

    void startDisplaySharing(quint32 displayId);
    void startWindowSharing(qint64 windowNumber);
    void removeOutliner();

    // Passed to the current overlay; starts do not pass it on.
    void setIsAnnotationActive(bool active);
    bool isAnnotationActive() const { return isAnnotationActive_; }

    // The overlay's own window while a window is shared; 0 otherwise.
    qint64 annotationWindowID() const { return annotationWindowID_; }
    IAnnotationOverlay* annotationWindowController() const { return overlay_.get(); }

    // The monitors were read again; passed to the current overlay.
    void displaysDidUpdate();

    // Told by the overlay; passed on to the delegate.
    void sharedWindowBoundsDidChange(const QRect& bounds);

private:
    void show(std::unique_ptr<IAnnotationOverlay> overlay);

    AnnotationOverlayFactory factory_;
    ScreenSharingOutlinerControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<IAnnotationOverlay> overlay_;
    qint64 annotationWindowID_ = 0;
    bool isAnnotationActive_ = false;
};

}  // namespace orvo
