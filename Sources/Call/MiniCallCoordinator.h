// The mini call window's coordinator and view model: the panel's five user
// actions reach the coordinator's delegate one for one, and an activity
// tracker over the panel tells a second delegate when the user is active.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "Call/ActivityTracker.h"
#include "Call/MiniCallWindowController.h"
#include "Core/Base/AppClock.h"

namespace orvo {

class MiniCallViewModelCoordinatorDelegate {
public:
    virtual ~MiniCallViewModelCoordinatorDelegate() = default;
    virtual void didDoubleClick() = 0;
    virtual void didPressHangup() = 0;
    virtual void didPressAudioInput() = 0;
    virtual void didPressAudioOutput() = 0;
    virtual void didPressVideo() = 0;
};

class MiniCallCoordinatorDelegate {
public:
    virtual ~MiniCallCoordinatorDelegate() = default;
    virtual void miniCallDidDoubleClick() = 0;
    virtual void miniCallDidPressHangup() = 0;
    virtual void miniCallDidPressAudioInput() = 0;
    virtual void miniCallDidPressAudioOutput() = 0;
    virtual void miniCallDidPressVideo() = 0;
};

// Each action logs its name at information level and goes to the
// coordinator delegate.
class MiniCallViewModel final : public MiniCallViewModelType {
public:
    void didLoadView() override {}
    void didDoubleClick() override;
    void didPressHangup() override;
    void didPressAudioInput() override;
    void didPressAudioOutput() override;
    void didPressVideo() override;
    MiniCallViewModelViewDelegate* viewDelegate() const override {
        return dynamic_cast<MiniCallViewModelViewDelegate*>(viewDelegate_.data());
    }
    // Held weakly: a QObject.
    void setViewDelegate(MiniCallViewModelViewDelegate* delegate) override;
    // Held weakly: a QObject.
    void setCoordinatorDelegate(MiniCallViewModelCoordinatorDelegate* delegate);
    MiniCallViewModelCoordinatorDelegate* coordinatorDelegate() const;

private:
    QPointer<QObject> viewDelegate_;
    QPointer<QObject> coordinatorDelegate_;
};

class MiniCallCoordinator final : public QObject, public MiniCallViewModelCoordinatorDelegate {
    Q_OBJECT

public:
    static constexpr double kActivityInterval = 3.0;

    explicit MiniCallCoordinator(AppClock& clock, QObject* parent = nullptr);
    ~MiniCallCoordinator() override;

    // Held weakly; a MiniCallCoordinatorDelegate.
    QObject* delegate() const { return delegate_.data(); }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

    // Makes the controller and its view model; called once.
    MiniCallWindowController* createWindowController();
    MiniCallWindowController* windowController() const { return controller_.get(); }

    // Made on first use (3 s); tracks the panel's content while a delegate is
    // set.
    ActivityTracker* activityTracker();
    // Held weakly; an ActivityTrackerDelegate. Setting one starts tracking,
    // none stops it.
    QObject* activityDelegate() const { return activityDelegate_.data(); }
    void setActivityDelegate(QObject* delegate);

    void didDoubleClick() override;
    void didPressHangup() override;
    void didPressAudioInput() override;
    void didPressAudioOutput() override;
    void didPressVideo() override;

private:
    MiniCallCoordinatorDelegate* coordinatorDelegate() const;
    QWidget* trackedView();

    AppClock& clock_;
    QPointer<QObject> delegate_;
    QPointer<QObject> activityDelegate_;
    std::unique_ptr<MiniCallWindowController> controller_;
    std::unique_ptr<ActivityTracker> activityTracker_;
};

}  // namespace orvo
