/*
 * Carries out a share request in a fixed order: overlay, mouse tracking and the controller's own
 * state first, then the call, whose refusal is undone by rollBack. The follower's reports re-enter
 * through shareWindow, which switches the running share instead of starting another. Stops that
 * come from the call end in stopSharingInternal, while stopSharing also asks the call to end its
 * presentation. isSharing_ ties the paths together: it picks start or continue and keeps a stop
 * from being announced twice. Separately, a timer and a mouse monitor, both renewed with each
 * share, hide and show the share panel.
 */
#include "ScreenSharing/ScreenSharingController.h"

#include <QCursor>

#include <utility>

#include <zor/medialib/X11Connection.h>

#include "App/Bridge/AppLog.h"
#include "Call/CallSessionController.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {
constexpr int kInfo = 6;
}  // namespace

// Held by the session controller, weakly; passes on what the sharing
// controller answers of the call's events.
class ScreenSharingController::SessionRelay final : public CallSessionObserver {
public:
    explicit SessionRelay(ScreenSharingController* owner) : owner_(owner) {}
    void callSessionControllerDidStartIncomingPresentation(CallSessionController&) override {
        if (owner_) {
            owner_->callSessionDidStartIncomingPresentation();
        }
    }
    void callSessionControllerDidStopOutgoingPresentation(CallSessionController&) override {
        if (owner_) {
            owner_->callSessionDidStopOutgoingPresentation();
        }
    }

private:
    // Turns null when the controller is destroyed, so a relay that someone still holds does
    // nothing.
    QPointer<ScreenSharingController> owner_;
};

ScreenSharingController::ScreenSharingController(AppClock& clock, GuiExecutor& executor,
                                                 AnnotationOverlayFactory overlays,
                                                 QObject* parent)
    : QObject(parent),
      clock_(clock),
      executor_(executor),
      observable_(executor),
      outlinerController_(std::move(overlays)),
      ppointObserver_(std::make_unique<HVNPPointWindowsObserver>(clock, executor)),
      relay_(std::make_shared<SessionRelay>(this)),
      makeMouseMonitor_([&clock](bool local, MouseEventMonitor::Handler handler) {
          return local ? MouseEventMonitor::addLocalMonitor(std::move(handler))
                       : MouseEventMonitor::addGlobalMonitor(std::move(handler), clock);
      }) {
    outlinerController_.setDelegate(this);
    ppointObserver_->setDelegate(this);
}

// Announces nothing and does not ask the call to stop; it only detaches. The observers are removed
// whether or not start() ever ran.
ScreenSharingController::~ScreenSharingController() {
    isSharePanelWindowHidden_ = false;
    stopMouseStateTracking();
    ppointObserver_->stop();
    if (callSessionController_) {
        callSessionController_->removeObserver(relay_.get());
    }
    if (windowListMonitor_) {
        windowListMonitor_->removeObserver(this);
    }
    // The outliner controller is a member, so it is destroyed after this body, and its destructor
    // removes the overlay. Without this line a bounds report made at that moment would reach a
    // controller already being torn down.
    outlinerController_.setDelegate(nullptr);
}

// Before start() the controller is only stored, and start() registers the relay. Afterwards a swap
// moves the relay from the old call to the new one here. Null is allowed and leaves later share
// requests refused.
void ScreenSharingController::setCallSessionController(
    std::shared_ptr<CallSessionController> controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (callSessionController_ && started_) {
        callSessionController_->removeObserver(relay_.get());
    }
    callSessionController_ = std::move(controller);
    if (callSessionController_ && started_) {
        callSessionController_->addObserver(relay_);
    }
}

void ScreenSharingController::setWindowListMonitor(std::shared_ptr<WindowListMonitor> monitor) {
    ORVO_DCHECK_GUI_THREAD();
    if (windowListMonitor_ && started_) {
        windowListMonitor_->removeObserver(this);
    }
    windowListMonitor_ = std::move(monitor);
    if (windowListMonitor_ && started_) {
        windowListMonitor_->addObserver(this);
    }
}

// Takes effect when tracking next starts; a running monitor stays. With an empty factory the hide
// timer still runs, but no mouse event arrives to bring the panel back.
void ScreenSharingController::setMouseMonitorFactory(MouseMonitorFactory factory) {
    makeMouseMonitor_ = std::move(factory);
}

void ScreenSharingController::addObserver(const std::shared_ptr<ScreenSharingObserver>& observer) {
    if (auto* object = dynamic_cast<QObject*>(observer.get())) {
        observable_.addObserver(object);
    }
}

void ScreenSharingController::removeObserver(const ScreenSharingObserver* observer) {
    if (const auto* object = dynamic_cast<const QObject*>(observer)) {
        observable_.removeObserver(const_cast<QObject*>(object));
    }
}

// Puts this controller, as IScreenSharingController, in front of the given arguments, so it is the
// first argument of every observer method sent from here.
template <typename Method, typename... Args>
void ScreenSharingController::notify(Method method, Args&&... args) {
    observable_.notifyObservers(AIInvocation::invocationWithProtocol(
        method, static_cast<IScreenSharingController*>(this), std::forward<Args>(args)...));
}

void ScreenSharingController::start() {
    ORVO_DCHECK_GUI_THREAD();
    // From here on the two setters register the observers themselves.
    started_ = true;
    if (callSessionController_) {
        callSessionController_->addObserver(relay_);
    }
    if (windowListMonitor_) {
        windowListMonitor_->addObserver(this);
    }
}

void ScreenSharingController::stop() {
    ORVO_DCHECK_GUI_THREAD();
    stopSharing();
    if (callSessionController_) {
        callSessionController_->removeObserver(relay_.get());
    }
}

bool ScreenSharingController::startDisplaySharing(qint64 displayId) {
    ORVO_DCHECK_GUI_THREAD();
    // The follower follows windows only.
    ppointObserver_->stop();
    outlinerController_.startDisplaySharing(quint32(displayId));
    startMouseStateTracking(true);
    // Read before the flag is set: it decides between start and continue, which notification goes
    // out, and whether a refusal has an earlier share to end.
    const bool wasSharing = isSharing_;
    isSharing_ = true;
    displayNumber_ = displayId;
    windowNumber_ = 0;
    if (windowListMonitor_) {
        windowListMonitor_->setSelectedWinID(0);
    }
    // The call knows monitors by their engine number only.
    const int monitor =
        windowListMonitor_ ? windowListMonitor_->engineMonitorNumberForDisplayID(displayId) : -1;
    // Engine monitor number 0 is accepted; only a negative one, which a missing window list also
    // gives, refuses.
    bool refused = monitor < 0 || !callSessionController_;
    if (refused) {
        ORVO_APP_LOG(kInfo, QStringLiteral("ERROR:No monitor for display %1").arg(displayId));
    } else {
        // The call answers with an optional that holds a value on refusal and is empty on success.
        refused = (wasSharing ? callSessionController_->continueOutgoingMonitorPresentation(
                                    quint64(monitor))
                              : callSessionController_->startOutgoingMonitorPresentation(
                                    quint64(monitor)))
                      .has_value();
    }
    if (refused) {
        rollBack(wasSharing);
        return false;
    }
    notify(wasSharing ? &ScreenSharingObserver::screenSharingControllerDidContinueSharing
                      : &ScreenSharingObserver::screenSharingControllerDidStartSharing);
    return true;
}

namespace {
// X window numbers are 32-bit: a wider one would share another window.
bool IsWindowNumber(qint64 number) {
    // 4294967295 is the last number accepted; 4294967297 would be cut to 1 by the 32-bit cast in
    // shareWindow.
    return number > 0 && number <= qint64(0xFFFFFFFF);
}
}  // namespace

// Entry for a new choice of window, which also decides whether the slide-show follower runs. The
// follower's own reports go to shareWindow directly and leave the follower as it is.
bool ScreenSharingController::startWindowSharing(qint64 windowNumber) {
    ORVO_DCHECK_GUI_THREAD();
    if (!IsWindowNumber(windowNumber)) {
        ORVO_APP_LOG(kInfo, QStringLiteral("ERROR:No window %1").arg(windowNumber));
        return false;
    }
    if (ppointObserver_->checkSharedWindowForNum(windowNumber)) {
        ppointObserver_->startObservingForNum(windowNumber);
    } else {
        // A slide show of an earlier presentation must not take this share.
        ppointObserver_->stop();
    }
    return shareWindow(windowNumber);
}

bool ScreenSharingController::shareWindow(qint64 windowNumber) {
    ORVO_DCHECK_GUI_THREAD();
    if (!IsWindowNumber(windowNumber)) {
        ORVO_APP_LOG(kInfo, QStringLiteral("ERROR:No window %1").arg(windowNumber));
        return false;
    }
    // Must come before the call is asked: the overlay's window number, read further down, exists
    // only once the overlay has been made.
    outlinerController_.startWindowSharing(windowNumber);
    startMouseStateTracking(false);
    const bool wasSharing = isSharing_;
    isSharing_ = true;
    displayNumber_ = 0;
    windowNumber_ = windowNumber;
    // Lossless after the range check above. It becomes the low half of the number given to the
    // call: overlay 0x1E00005 with window 0x2400003 packs to 0x01E0000502400003, and without an
    // overlay the high half is 0.
    const auto window = std::uint32_t(windowNumber);
    if (windowListMonitor_) {
        windowListMonitor_->setSelectedWinID(window);
        const ApplicationWindowInfo* info =
            windowListMonitor_->applicationWindowInfoForWindowID(window);
        // The window is activated only when the list knows it and its owner process; otherwise the
        // share goes on without activation.
        if (info && info->ownerPID > 0) {
            activate(window);
        }
    }
    // The overlay's window in the high half, the shared one in the low.
    const quint64 packed =
        (quint64(outlinerController_.annotationWindowID()) << 32) | quint64(window);
    // A missing call counts as a refusal and is tested first, so the null pointer is never used.
    const bool refused =
        !callSessionController_ ||
        (wasSharing ? callSessionController_->continueOutgoingWindowPresentation(packed)
                    : callSessionController_->startOutgoingWindowPresentation(packed))
            .has_value();
    if (refused) {
        rollBack(wasSharing);
        return false;
    }
    notify(wasSharing ? &ScreenSharingObserver::screenSharingControllerDidContinueSharing
                      : &ScreenSharingObserver::screenSharingControllerDidStartSharing);
    return true;
}

// Ends with no share in either case; the previous display or window is not taken up again. If
// nothing was shared before, observers hear nothing, since no start was announced to them.
void ScreenSharingController::rollBack(bool wasSharing) {
    stopMouseStateTracking();
    ppointObserver_->stop();
    outlinerController_.removeOutliner();
    // Cleared before the call is told to stop below: if the call reports that stop back at once,
    // stopSharingInternal finds no share and the stop is announced a single time.
    isSharing_ = false;
    displayNumber_ = 0;
    windowNumber_ = 0;
    if (windowListMonitor_) {
        windowListMonitor_->setSelectedWinID(0);
    }
    if (wasSharing) {
        // The call refused the switch: what it still presents ends with
        // the share it belonged to.
        if (callSessionController_) {
            callSessionController_->stopOutgoingPresentation();
        }
        notify(&ScreenSharingObserver::screenSharingControllerDidStopSharing);
    }
}

void ScreenSharingController::activate(std::uint32_t window) {
    // The X connection is opened on first use and then kept. A failed attempt is remembered too,
    // so later windows are shared without activation and without another try.
    if (!x11Tried_) {
        x11Tried_ = true;
        x11_ = zor::screencapturelib::x11::Connection::Open();
    }
    if (x11_) {
        x11_->ActivateWindow(window);
    }
}

void ScreenSharingController::stopSharing() {
    ORVO_DCHECK_GUI_THREAD();
    stopMouseStateTracking();
    // Asked even when isSharing_ is false. If the relay reports the stop during this call,
    // stopSharingInternal has already run and the call below finds nothing left to do.
    if (callSessionController_) {
        callSessionController_->stopOutgoingPresentation();
    }
    stopSharingInternal();
}

// Clears this side only and does not ask the call to stop, so the call's own reports can lead
// here.
void ScreenSharingController::stopSharingInternal() {
    ORVO_DCHECK_GUI_THREAD();
    ppointObserver_->stop();
    // No pointer monitor outlives a share.
    stopMouseStateTracking();
    // The follower, the timer and the monitor are stopped above this check, so they end even
    // without a share. Past it, the state is cleared before observers are notified.
    if (!isSharing_) {
        return;
    }
    outlinerController_.removeOutliner();
    isSharing_ = false;
    displayNumber_ = 0;
    windowNumber_ = 0;
    if (windowListMonitor_) {
        windowListMonitor_->setSelectedWinID(0);
    }
    notify(&ScreenSharingObserver::screenSharingControllerDidStopSharing);
}

void ScreenSharingController::setIsAnnotationActive(bool active) {
    ORVO_DCHECK_GUI_THREAD();
    isAnnotationActive_ = active;
    outlinerController_.setIsAnnotationActive(active);
}

void ScreenSharingController::callSessionDidStartIncomingPresentation() {
    stopSharingInternal();
}

void ScreenSharingController::callSessionDidStopOutgoingPresentation() {
    stopSharingInternal();
}

void ScreenSharingController::windowListMonitorDidUpdateApplicationWindows(
    WindowListMonitor*, std::optional<AppError>) {
    // shareWindow selected the shared window in the list, so a selection of 0 while windowNumber_
    // is set means that selection has since been cleared.
    if (!isSharing_ || windowNumber_ <= 0 || !windowListMonitor_ ||
        windowListMonitor_->selectedWinID() != 0) {
        return;
    }
    // A slide show that ended before the follower saw it: back to its
    // presentation, as the follower's report would do.
    if (ppointObserver_->isStarted() && windowNumber_ == ppointObserver_->presentationWinNumber() &&
        ppointObserver_->winNumber() > 0 && ppointObserver_->winNumber() != windowNumber_) {
        // With presentation window 100 and slide show 200, a share of 200 goes back to 100.
        // isSharing_ is still true, so the call continues its presentation instead of starting
        // one.
        windowNumber_ = ppointObserver_->winNumber();
        shareWindow(windowNumber_);
        return;
    }
    stopSharing();
}

void ScreenSharingController::windowListMonitorDidUpdateMonitors(WindowListMonitor*) {
    // A shared display may have moved or changed size.
    if (isSharing_ && windowNumber_ <= 0) {
        outlinerController_.displaysDidUpdate();
    }
}

void ScreenSharingController::ppointDidStartPresentationAtWindowNumber(std::uint64_t number) {
    // Goes through shareWindow because startWindowSharing would restart or stop the very follower
    // that is reporting.
    if (isSharing_) {
        shareWindow(qint64(number));
    }
}

void ScreenSharingController::ppointDidStopPresentationAtWindowNumber(std::uint64_t number) {
    // Nothing when the share has already left the slide show.
    if (isSharing_ && windowNumber_ == qint64(number)) {
        windowNumber_ = ppointObserver_->winNumber();
        shareWindow(windowNumber_);
    }
}

// ---- mouse tracking

void ScreenSharingController::startMouseStateTracking(bool local) {
    ORVO_DCHECK_GUI_THREAD();
    // Counts as the last accepted event, so mouse events in the first 4.9 s of a share are
    // ignored.
    lastMouseStateCheckTime_ = clock_.now();
    resetMouseStateTimer();
    // The old monitor goes before the new one is made, so two never watch at once.
    mouseEventMonitor_.reset();
    QPointer<ScreenSharingController> self(this);
    if (makeMouseMonitor_) {
        mouseEventMonitor_ = makeMouseMonitor_(local, [self] {
            if (self) {
                self->handleMouseEvent();
            }
        });
    }
}

// Timer id 0 means no timer, so a repeated call does nothing.
void ScreenSharingController::stopMouseStateTracking() {
    if (mouseEventStateTimer_ != 0) {
        clock_.cancel(mouseEventStateTimer_);
        mouseEventStateTimer_ = 0;
    }
    mouseEventMonitor_.reset();
}

void ScreenSharingController::resetMouseStateTimer() {
    if (mouseEventStateTimer_ != 0) {
        clock_.cancel(mouseEventStateTimer_);
    }
    // Repeats every 5 s even after the panel is hidden; those later ticks return early in
    // hideSharePanelWindow.
    mouseEventStateTimer_ = clock_.repeating(kHideInterval, this, [this] { hideSharePanelWindow(); });
}

// Accepts an event only when more than 4.9 s have passed since the last accepted one. After a
// start at 0 ms the timer is due at 5000: an event at 3000 changes nothing, one at 4950 moves the
// hide to 9950. The accept interval must stay below the hide interval, so that the first event
// after a hide is accepted and shows the panel at once.
void ScreenSharingController::handleMouseEvent() {
    const std::chrono::milliseconds now = clock_.now();
    if (now - lastMouseStateCheckTime_ > kAcceptInterval) {
        showSharePanelWindow();
        resetMouseStateTimer();
        lastMouseStateCheckTime_ = now;
    }
}

void ScreenSharingController::hideSharePanelWindow() {
    if (isSharePanelWindowHidden_) {
        return;
    }
    // Without a monitor the position comes from Qt's cursor.
    const QPointF position =
        mouseEventMonitor_ ? mouseEventMonitor_->mouseLocation() : QPointF(QCursor::pos());
    ORVO_APP_LOG(kInfo, QStringLiteral("Hide the share panel after mouse idleness at %1, %2")
                            .arg(position.x())
                            .arg(position.y()));
    notify(&ScreenSharingObserver::screenSharingControllerDidHideSharePanel, position);
    isSharePanelWindowHidden_ = true;
}

void ScreenSharingController::showSharePanelWindow() {
    if (!isSharePanelWindowHidden_) {
        return;
    }
    ORVO_APP_LOG(kInfo, QStringLiteral("Show the share panel after mouse activity"));
    notify(&ScreenSharingObserver::screenSharingControllerDidShowSharePanel);
    isSharePanelWindowHidden_ = false;
}

}  // namespace orvo
