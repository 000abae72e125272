// What the call uses of the virtual-background panel, which the settings
// module builds: its coordinator, its view controller and that controller's
// view model. GUI thread only.
#pragma once

#include <QWidget>

#include <memory>

#include "Call/CallViewModel.h"

namespace orvo {

class CallSessionController;

class IBackgroundImageViewModel {
public:
    virtual ~IBackgroundImageViewModel() = default;
    // Null removes the camera preview the panel shows.
    virtual void didSetPreviewView(QWidget* view) = 0;
    // The call window's self-view state while the panel is open, restored
    // when it closes.
    virtual void setPreviewStateCallViewController(PreviewState state) = 0;
    virtual PreviewState previewStateCallViewController() const = 0;
};

// Implemented by the panel's view controller (the widget the call window
// shows in its background slot).
class IBackgroundImageViewController {
public:
    virtual ~IBackgroundImageViewController() = default;
    virtual IBackgroundImageViewModel* viewModel() const = 0;
};

class BackgroundImageCoordinatorDelegate {
public:
    virtual ~BackgroundImageCoordinatorDelegate() = default;
    virtual void didSelectCloseBackgroundImage() = 0;
};

class IBackgroundImageCoordinator {
public:
    virtual ~IBackgroundImageCoordinator() = default;
    virtual void setDelegate(std::weak_ptr<BackgroundImageCoordinatorDelegate> delegate) = 0;
    virtual void setCallSessionController(std::shared_ptr<CallSessionController> controller) = 0;
    // Builds the panel's view controller (also an IBackgroundImageViewController)
    // and its view model.
    virtual QWidget* createRootViewController() = 0;
    virtual QWidget* rootViewController() const = 0;
};

}  // namespace orvo
