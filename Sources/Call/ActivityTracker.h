// Tells a delegate when the user becomes active over a view or a window
// (moves or scrolls the pointer over it, clicks in it, presses a key) and
// when the user has rested for an interval. Events are read by event filters
// on the window (its QWindow sees every input event first); clicks and keys
// come from windows that feed trackers (ActivityTrackerSourceWindow).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "Core/Base/AppClock.h"

class QWindow;

namespace orvo {

enum ActivityTrackerMode : unsigned {
    ActivityTrackerModeInactive = 0,
    ActivityTrackerModeActive = 1,
};

class ActivityTracker;

class ActivityTrackerDelegate {
public:
    virtual ~ActivityTrackerDelegate() = default;
    virtual void activityTrackerDidSwitchToMode(ActivityTracker* tracker,
                                                ActivityTrackerMode mode) = 0;
};

class ActivityTrackerHandler {
public:
    virtual ~ActivityTrackerHandler() = default;
    // An input event of `window` (positions in its coordinates).
    virtual void handleEvent(QWindow* window, QEvent* event) = 0;
};

// Calls `onEvent` with every event of a top-level widget's QWindow, also
// after the widget gets a new one.
class WindowEventTap final : public QObject {
public:
    using OnEvent = std::function<void(QWindow*, QEvent*)>;
    WindowEventTap(QWidget* topLevel, OnEvent onEvent);
    ~WindowEventTap() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();

    QPointer<QWidget> topLevel_;
    QPointer<QWindow> window_;
    OnEvent onEvent_;
};

// Hands the relevant events of its window to the registered trackers.
class ActivityTrackerSource {
public:
    // Null is ignored.
    void addActivityTracker(ActivityTrackerHandler* tracker);
    void removeActivityTracker(ActivityTrackerHandler* tracker);
    bool isHasTrackers() const { return !handlers_.empty(); }
    // Every event the window gets. Pointer entries, exits, moves, wheel
    // turns, presses and key presses inside the window go to each tracker.
    // No log line: it runs for every event.
    void validateEvent(QWindow* window, QEvent* event);

private:
    std::vector<ActivityTrackerHandler*> handlers_;
};

// A window that feeds trackers; other windows register nothing.
class ActivityTrackerSourceWindow {
public:
    virtual ~ActivityTrackerSourceWindow() = default;
    virtual void addActivityTracker(ActivityTrackerHandler* tracker) = 0;
    virtual void removeActivityTracker(ActivityTrackerHandler* tracker) = 0;
};

class ActivityTracker final : public QObject, public ActivityTrackerHandler {
    Q_OBJECT

public:
    static constexpr double kDefaultInterval = 3.0;
    static constexpr std::chrono::milliseconds kRearmDelay{500};

    // Seconds; 1 or less gives 3.
    ActivityTracker(double interval, AppClock& clock, QObject* parent = nullptr);
    ~ActivityTracker() override;

    double interval() const { return interval_; }
    void setInterval(double seconds) { interval_ = seconds; }
    // Held weakly; an ActivityTrackerDelegate.
    QObject* delegate() const { return delegate_.data(); }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }
    ActivityTrackerMode mode() const { return mode_; }
    // Stores the mode; the delegate is not told.
    void setMode(ActivityTrackerMode mode) { mode_ = mode; }
    QWidget* view() const { return view_.data(); }
    QWidget* window() const { return window_.data(); }

    // Pointer activity over the view, clicks and keys in it.
    void startTrackingForView(QWidget* view);
    // Every event the window passes on.
    void startTrackingForWindow(QWidget* window);
    void stopTracking();

    // Pointer activity over the tracked view.
    void mouseEntered() { switchActivity(); }
    void mouseExited() { switchActivity(); }
    void mouseMoved() { switchActivity(); }
    void scrollWheel() { switchActivity(); }

    void handleEvent(QWindow* window, QEvent* event) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cancelTimers();
    void unregister();
    void removeTrackingArea();
    void rescheduleTrackingTimer();
    void handleInactivity();
    void switchActivity();
    void tell(ActivityTrackerMode mode);
    void viewWindowEvent(QWindow* window, QEvent* event);

    AppClock& clock_;
    double interval_;
    QPointer<QObject> delegate_;
    ActivityTrackerMode mode_ = ActivityTrackerModeInactive;
    QPointer<QWidget> view_;
    QPointer<QWidget> window_;
    // The window the tracker registered with.
    QPointer<QWidget> registeredWith_;
    // The tracking area: the view's own entries and exits, and the moves and
    // wheel turns of its window over it.
    std::unique_ptr<WindowEventTap> trackingArea_;
    AppClock::TimerId interfaceFocusTimer_ = 0;
    AppClock::TimerId rearm_ = 0;
};

}  // namespace orvo
