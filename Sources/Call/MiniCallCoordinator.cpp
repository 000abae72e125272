/*
 * Carries the mini panel's user actions outwards and runs the activity tracker that watches the
 * panel. An action goes from the window controller to the view model, then to the coordinator and
 * on to its delegate; where a delegate is unset or destroyed, the action ends there. The
 * coordinator owns the controller and the tracker, and the controller shares ownership of the view
 * model. The delegates are kept as guarded QObject pointers and cast back to their interface at
 * each use.
 */
#include "Call/MiniCallCoordinator.h"

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

void MiniCallViewModel::didDoubleClick() {
    ORVO_APP_LOG(6, QString());
    // Looked up anew for each action, because the guarded pointer turns null when the coordinator
    // is destroyed.
    if (auto* d = coordinatorDelegate()) {
        d->didDoubleClick();
    }
}

void MiniCallViewModel::didPressHangup() {
    ORVO_APP_LOG(6, QString());
    if (auto* d = coordinatorDelegate()) {
        d->didPressHangup();
    }
}

void MiniCallViewModel::didPressAudioInput() {
    ORVO_APP_LOG(6, QString());
    if (auto* d = coordinatorDelegate()) {
        d->didPressAudioInput();
    }
}

void MiniCallViewModel::didPressAudioOutput() {
    ORVO_APP_LOG(6, QString());
    if (auto* d = coordinatorDelegate()) {
        d->didPressAudioOutput();
    }
}

void MiniCallViewModel::didPressVideo() {
    ORVO_APP_LOG(6, QString());
    if (auto* d = coordinatorDelegate()) {
        d->didPressVideo();
    }
}

void MiniCallViewModel::setViewDelegate(MiniCallViewModelViewDelegate* delegate) {
    // The interface has no QObject base, so the cast crosses over to the object's QObject part,
    // which QPointer needs. A delegate that is no QObject is stored as null and is never called.
    viewDelegate_ = dynamic_cast<QObject*>(delegate);
}

void MiniCallViewModel::setCoordinatorDelegate(MiniCallViewModelCoordinatorDelegate* delegate) {
    coordinatorDelegate_ = dynamic_cast<QObject*>(delegate);
}

MiniCallViewModelCoordinatorDelegate* MiniCallViewModel::coordinatorDelegate() const {
    return dynamic_cast<MiniCallViewModelCoordinatorDelegate*>(coordinatorDelegate_.data());
}

MiniCallCoordinator::MiniCallCoordinator(AppClock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {}

MiniCallCoordinator::~MiniCallCoordinator() {
    // The tracker leaves the panel's source before the panel goes.
    activityTracker_.reset();
}

MiniCallWindowController* MiniCallCoordinator::createWindowController() {
    ORVO_DCHECK_GUI_THREAD();
    controller_ = std::make_unique<MiniCallWindowController>();
    auto model = std::make_shared<MiniCallViewModel>();
    model->setCoordinatorDelegate(this);
    model->setViewDelegate(controller_.get());
    // The model is handed over before the panel is built, since the controller calls didLoadView()
    // only while building it in window().
    controller_->setViewModel(model);
    return controller_.get();
}

// Null before createWindowController(). Afterwards, asking for the view builds the panel if it
// doesn't exist yet.
QWidget* MiniCallCoordinator::trackedView() {
    return controller_ ? controller_->window() : nullptr;
}

ActivityTracker* MiniCallCoordinator::activityTracker() {
    if (!activityTracker_) {
        activityTracker_ = std::make_unique<ActivityTracker>(kActivityInterval, clock_);
        // A delegate set earlier is taken over here, so it makes no difference whether the tracker
        // or the delegate comes first.
        activityTracker_->setDelegate(activityDelegate_);
        if (activityDelegate_) {
            activityTracker_->startTrackingForView(trackedView());
        }
    }
    return activityTracker_.get();
}

void MiniCallCoordinator::setActivityDelegate(QObject* delegate) {
    ORVO_DCHECK_GUI_THREAD();
    if (delegate == activityDelegate_) {
        return;
    }
    // Stored before activityTracker() is called below, because that method reads it when it makes
    // the tracker.
    activityDelegate_ = delegate;
    if (activityTracker_) {
        activityTracker_->setDelegate(delegate);
    }
    if (delegate) {
        activityTracker()->startTrackingForView(trackedView());
    } else if (activityTracker_) {
        // Clearing the delegate stops an existing tracker but doesn't make one just to stop it.
        activityTracker_->stopTracking();
    }
}

MiniCallCoordinatorDelegate* MiniCallCoordinator::coordinatorDelegate() const {
    return dynamic_cast<MiniCallCoordinatorDelegate*>(delegate_.data());
}

void MiniCallCoordinator::didDoubleClick() {
    if (auto* d = coordinatorDelegate()) {
        // Nothing of this object is touched after the call, so the delegate may destroy the
        // coordinator from within it; the controller's forward() handles its own destruction the
        // same way.
        d->miniCallDidDoubleClick();
    }
}

void MiniCallCoordinator::didPressHangup() {
    if (auto* d = coordinatorDelegate()) {
        d->miniCallDidPressHangup();
    }
}

void MiniCallCoordinator::didPressAudioInput() {
    if (auto* d = coordinatorDelegate()) {
        d->miniCallDidPressAudioInput();
    }
}

void MiniCallCoordinator::didPressAudioOutput() {
    if (auto* d = coordinatorDelegate()) {
        d->miniCallDidPressAudioOutput();
    }
}

void MiniCallCoordinator::didPressVideo() {
    if (auto* d = coordinatorDelegate()) {
        d->miniCallDidPressVideo();
    }
}

}  // namespace orvo
