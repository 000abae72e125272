/*
 * Switches between an active and an inactive mode as the user acts in a view or window, and tells
 * a delegate when an event or the timer changes the mode. Starting to track arms a one-shot timer;
 * handleInactivity runs when it fires, and switchActivity brings the active mode back. Events come
 * by two paths: a source window's validateEvent calls handleEvent, and for a view a WindowEventTap
 * watches the native window. Both start methods undo the previous tracking first, since timers,
 * filters and registration serve one target at a time.
 */
#include "Call/ActivityTracker.h"

#include <QCursor>
#include <QSinglePointEvent>
#include <QWindow>

#include <algorithm>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// Where an event happened in its window: a pointer event's own position,
// else (keys, exits) the pointer's.
QPointF locationInWindow(QWindow* window, QEvent* event) {
    if (event->isSinglePointEvent()) {
        return static_cast<QSinglePointEvent*>(event)->position();
    }
    return window->mapFromGlobal(QCursor::pos());
}

// Releases are left out, so a click or a key stroke counts once, at its press.
bool isSourceEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
            return true;
        default:
            return false;
    }
}

}  // namespace

WindowEventTap::WindowEventTap(QWidget* topLevel, OnEvent onEvent)
    : topLevel_(topLevel), onEvent_(std::move(onEvent)) {
    if (topLevel) {
        topLevel->installEventFilter(this);
        // The native window may not exist yet; then attach() finds no handle, and the Show or
        // WinIdChange event seen by eventFilter attaches later.
        attach();
    }
}

WindowEventTap::~WindowEventTap() {
    if (window_) {
        window_->removeEventFilter(this);
    }
    if (topLevel_) {
        topLevel_->removeEventFilter(this);
    }
}

void WindowEventTap::attach() {
    QWindow* handle = topLevel_ ? topLevel_->windowHandle() : nullptr;
    if (handle == window_) {
        return;
    }
    // A widget can get a new native window; the filter must leave the old one or its events would
    // still come here.
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = handle;
    if (handle) {
        handle->installEventFilter(this);
    }
}

// Returns false in every case, so the tap only observes and events still reach their targets.
bool WindowEventTap::eventFilter(QObject* watched, QEvent* event) {
    if (watched == topLevel_) {
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
            attach();
        }
    } else if (watched == window_ && window_) {
        onEvent_(window_, event);
    }
    return false;
}

void ActivityTrackerSource::addActivityTracker(ActivityTrackerHandler* tracker) {
    // Null and repeated trackers are ignored, so a tracker gets an event once and a single removal
    // is enough.
    if (tracker && std::find(handlers_.begin(), handlers_.end(), tracker) == handlers_.end()) {
        handlers_.push_back(tracker);
    }
}

void ActivityTrackerSource::removeActivityTracker(ActivityTrackerHandler* tracker) {
    std::erase(handlers_, tracker);
}

void ActivityTrackerSource::validateEvent(QWindow* window, QEvent* event) {
    if (handlers_.empty() || !window || !isSourceEvent(event->type())) {
        return;
    }
    // Key presses are judged by the pointer's place: in a 640x480 window, a key pressed with the
    // pointer at x = 700 is dropped.
    if (!QRectF(QPointF(0, 0), window->size()).contains(locationInWindow(window, event))) {
        return;
    }
    // A tracker may unregister while it handles the event.
    const auto handlers = handlers_;
    // Walks a copy because handlers_ may change during the calls, and looks each handler up again
    // so that one removed meanwhile is not called.
    for (auto* handler : handlers) {
        if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) {
            handler->handleEvent(window, event);
        }
    }
}

// Intervals of 1 second or less fall back to the default: 1.0 is replaced, 1.5 is kept.
ActivityTracker::ActivityTracker(double interval, AppClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), interval_(interval > 1 ? interval : kDefaultInterval) {}

ActivityTracker::~ActivityTracker() {
    stopTracking();
}

void ActivityTracker::startTrackingForView(QWidget* view) {
    ORVO_DCHECK_GUI_THREAD();
    if (view == view_) {
        return;
    }
    cancelTimers();
    unregister();
    window_ = nullptr;
    // Must run while view_ still names the old view, since it takes the event filter off that one.
    removeTrackingArea();
    view_ = view;
    if (!view) {
        return;
    }
    QWidget* top = view->window();
    if (auto* source = dynamic_cast<ActivityTrackerSourceWindow*>(top)) {
        source->addActivityTracker(this);
        registeredWith_ = top;
    }
    view->installEventFilter(this);
    // The tap listens on the native window because a widget without mouse tracking gets no moves
    // unless a button is held.
    trackingArea_ = std::make_unique<WindowEventTap>(
        top, [this](QWindow* window, QEvent* event) { viewWindowEvent(window, event); });
    // Set without telling the delegate; it hears first of the switch to inactive.
    mode_ = ActivityTrackerModeActive;
    rescheduleTrackingTimer();
}

void ActivityTracker::startTrackingForWindow(QWidget* window) {
    ORVO_DCHECK_GUI_THREAD();
    if (window == window_) {
        return;
    }
    cancelTimers();
    // Comes before view_ is cleared, or the old view would keep its event filter.
    removeTrackingArea();
    view_ = nullptr;
    unregister();
    window_ = window;
    if (!window) {
        return;
    }
    if (auto* source = dynamic_cast<ActivityTrackerSourceWindow*>(window)) {
        source->addActivityTracker(this);
        registeredWith_ = window;
    }
    mode_ = ActivityTrackerModeActive;
    rescheduleTrackingTimer();
}

void ActivityTracker::stopTracking() {
    cancelTimers();
    removeTrackingArea();
    unregister();
    view_ = nullptr;
    window_ = nullptr;
    mode_ = ActivityTrackerModeInactive;
}

void ActivityTracker::handleEvent(QWindow* window, QEvent* event) {
    QWidget* view = view_.data();
    // Without a view the whole window is tracked, and whatever event its source passes on counts
    // as activity.
    if (!view) {
        switchActivity();
        return;
    }
    if (window != view->window()->windowHandle()) {
        return;
    }
    // For a view, moves and wheel turns come through viewWindowEvent, so only presses of buttons
    // and keys are taken here.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::KeyPress) {
        return;
    }
    // Positions are relative to the window and need mapping: with the view at (100, 50), a press
    // at (120, 60) lies at (20, 10) inside it.
    const QPointF inView = view->mapFrom(view->window(), locationInWindow(window, event).toPoint());
    if (view->rect().contains(inView.toPoint())) {
        switchActivity();
    }
}

bool ActivityTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && view_) {
        if (event->type() == QEvent::Enter) {
            mouseEntered();
        } else if (event->type() == QEvent::Leave) {
            mouseExited();
        }
    }
    return false;
}

void ActivityTracker::viewWindowEvent(QWindow* window, QEvent* event) {
    QWidget* view = view_.data();
    // The tap reports events for the entire window, so those over a hidden view or outside its
    // rectangle are dropped.
    if (!view || !view->isVisible() ||
        (event->type() != QEvent::MouseMove && event->type() != QEvent::Wheel)) {
        return;
    }
    const QPointF inView = view->mapFrom(view->window(), locationInWindow(window, event).toPoint());
    if (!view->rect().contains(inView.toPoint())) {
        return;
    }
    if (event->type() == QEvent::Wheel) {
        scrollWheel();
    } else {
        mouseMoved();
    }
}

void ActivityTracker::cancelTimers() {
    // The ids are zeroed as they are cancelled, so no stale id is left to cancel later.
    clock_.cancel(std::exchange(rearm_, 0));
    clock_.cancel(std::exchange(interfaceFocusTimer_, 0));
}

void ActivityTracker::unregister() {
    if (auto* source = dynamic_cast<ActivityTrackerSourceWindow*>(registeredWith_.data())) {
        source->removeActivityTracker(this);
    }
    registeredWith_ = nullptr;
}

void ActivityTracker::removeTrackingArea() {
    if (view_) {
        view_->removeEventFilter(this);
    }
    trackingArea_.reset();
}

void ActivityTracker::rescheduleTrackingTimer() {
    clock_.cancel(std::exchange(interfaceFocusTimer_, 0));
    // The interval is in seconds: 2.5 becomes a 2500 ms one-shot.
    interfaceFocusTimer_ =
        clock_.singleShot(std::chrono::milliseconds(qRound64(interval_ * 1000.0)), this, [this] {
            interfaceFocusTimer_ = 0;
            handleInactivity();
        });
}

void ActivityTracker::handleInactivity() {
    if (mode_ == ActivityTrackerModeActive) {
        mode_ = ActivityTrackerModeInactive;
        tell(ActivityTrackerModeInactive);
    }
}

void ActivityTracker::switchActivity() {
    // Both timers go, and the inactivity timer is armed again only after kRearmDelay. Steady
    // activity keeps pushing this back, so with an interval of 3 the inactive mode comes 3 seconds
    // plus kRearmDelay after the last event.
    cancelTimers();
    rearm_ = clock_.singleShot(kRearmDelay, this, [this] {
        rearm_ = 0;
        rescheduleTrackingTimer();
    });
    // Told last: the delegate may stop or delete the tracker.
    if (mode_ != ActivityTrackerModeActive) {
        mode_ = ActivityTrackerModeActive;
        tell(ActivityTrackerModeActive);
    }
}

void ActivityTracker::tell(ActivityTrackerMode mode) {
    // A delegate that is null or does not implement the interface is passed over silently; the
    // mode has changed all the same.
    if (auto* d = dynamic_cast<ActivityTrackerDelegate*>(delegate_.data())) {
        d->activityTrackerDidSwitchToMode(this, mode);
    }
}

}  // namespace orvo
