// The call window's sheets, their dimming overlays, and taking down all it
// presents.
#include <QApplication>
#include <QVariantMap>

#include <algorithm>

#include "App/Bridge/AppLog.h"
#include "Call/CallViewController.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/Base/ZVException.h"
#include "UIControls/ColoredView.h"

namespace orvo {

namespace {

// Preferred content sizes, handed to setPreferredContentSize by presentSheet; the muted status
// size also serves as that dialog's minimum.
const QSize kShareScreenSize(600, 400);
const QSize kErrorDialogSize(320, 304);
const QSize kMutedStatusSize(312, 268);
constexpr char kBackgroundColorKey[] = "bg_color";
constexpr char kIsErrorKey[] = "isError";

QColor dimmingColor() {
    return QColor::fromRgbF(0, 0, 0, 0.8f);
}

// Hands each widget's focus gain to `gained`.
class FocusWatch final : public QObject {
public:
    // Installed on the application object, the filter sees events of every object living in the
    // GUI thread, not just those of one window. The QObject parent owns the watch, and destroying
    // it takes the filter out again.
    FocusWatch(QObject* parent, std::function<void(QWidget*)> gained)
        : QObject(parent), gained_(std::move(gained)) {
        qApp->installEventFilter(this);
    }

protected:
    // The watch only looks on: returning false lets each event go on to its receiver. The
    // isWidgetType test must come before the cast, because an application-wide filter also sees
    // QWindow objects gain focus, and those are not widgets.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            gained_(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    std::function<void(QWidget*)> gained_;
};

// The first widget of `sheet` the Tab key reaches, else the sheet.
QWidget* firstFocusable(QWidget* sheet) {
    // Qt's focus chain is a ring that runs through the whole window, so the walk ends at the first
    // widget outside the sheet or on coming back to the sheet itself. With a label, a disabled
    // button and a line edit in that order, the line edit is returned.
    for (QWidget* w = sheet->nextInFocusChain(); w && w != sheet && sheet->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        // TabFocus is one bit of the policy: StrongFocus contains it and passes, ClickFocus alone
        // does not. isVisibleTo asks about the child relative to the sheet, so the answer is right
        // even while the sheet itself is not yet on screen.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(sheet)) {
            return w;
        }
    }
    return sheet;
}

}  // namespace

// Null must be refused first: the QPointer of a deleted widget reads as null, so a null argument
// would otherwise match such a dead entry.
bool CallViewController::presents(const QWidget* controller) const {
    return controller && std::any_of(presented_.begin(), presented_.end(),
                                     [controller](const QPointer<QWidget>& shown) {
                                         return shown == controller;
                                     });
}

// Appends at the back and keeps at most one entry for a controller, so presented_ stays in order
// of presentation. topSheet and resetUI rely on that order.
void CallViewController::notePresented(QWidget* controller) {
    if (controller && !presents(controller)) {
        presented_.emplace_back(controller);
    }
}

// Sweeps out the entries of deleted widgets as well, so a call for a controller that is not listed
// still tidies the list.
void CallViewController::notePresentationEnded(const QWidget* controller) {
    std::erase_if(presented_, [controller](const QPointer<QWidget>& shown) {
        return !shown || shown == controller;
    });
}

// Returns a copy, so a caller can dismiss sheets while walking it although every dismissal shrinks
// presented_. The raw pointers hold only until their widgets are deleted.
std::vector<QWidget*> CallViewController::presentedViewControllers() const {
    std::vector<QWidget*> shown;
    for (const QPointer<QWidget>& controller : presented_) {
        if (controller) {
            shown.push_back(controller);
        }
    }
    return shown;
}

std::shared_ptr<CustomModalPresentationContext>
CallViewController::customModalPresentationAnimator() {
    auto context = orvo::customModalPresentationAnimator(this, panelClock());
    // The colour does double duty: animatePresentationOfViewController and its dismissal
    // counterpart skip a context whose user info is empty, so this entry is also what gives the
    // sheet a dimming overlay.
    context->setUserInfo({{QString::fromLatin1(kBackgroundColorKey), dimmingColor()}});
    context->setAnimationEffect(256);
    return context;
}

std::shared_ptr<CustomModalPresentationContext>
CallViewController::customModalErrorPresentationAnimator() {
    auto context = orvo::customModalPresentationAnimator(this, panelClock());
    // The extra flag sends the sheet to errorOverlay_ instead of overlay_. The ordinary context
    // leaves the key out, and a missing key reads as false.
    context->setUserInfo({{QString::fromLatin1(kBackgroundColorKey), dimmingColor()},
                          {QString::fromLatin1(kIsErrorKey), true}});
    return context;
}

// Common path of the show methods. A null or already presented controller is ignored, and a
// failure to present is logged here and goes no further, so callers get no sign of it.
void CallViewController::presentSheet(
    QWidget* controller, std::shared_ptr<NSViewControllerPresentationAnimator> animator,
    const QSize& size) {
    if (!controller || presents(controller)) {
        return;
    }
    setPreferredContentSize(controller, QSizeF(size));
    // Noted first: a presentation that runs events may be asked for again.
    notePresented(controller);
    try {
        presentViewController(this, controller, std::move(animator));
    } catch (...) {
        // Takes the early note back; otherwise presents() would go on answering true and later
        // attempts to show this sheet would be ignored.
        notePresentationEnded(controller);
        ORVO_APP_LOG(
            6, QStringLiteral("exception while presenting: ") + reasonOf(std::current_exception()));
        return;
    }
    // The keys go to the sheet, not the controls it covers.
    if (!controller->isAncestorOf(QApplication::focusWidget())) {
        // Reached also when nothing has the focus, since isAncestorOf is false for null. A sheet
        // that gave the focus to one of its own children while being presented keeps it there.
        controller->setFocus(Qt::OtherFocusReason);
    }
    // One watch serves all sheets. It is made with the first and stays for the life of the window,
    // which costs little, because trapFocus returns at once when topSheet finds nothing.
    if (!focusTrap_) {
        focusTrap_ = new FocusWatch(this, [this](QWidget* focused) { trapFocus(focused); });
    }
}

// Searches from the newest entry back and passes over deleted widgets and controllers that are not
// direct children of this window. With a share screen and then an error dialog presented as
// children, the error dialog is the top sheet.
QWidget* CallViewController::topSheet() const {
    for (auto it = presented_.rbegin(); it != presented_.rend(); ++it) {
        if (*it && (*it)->parentWidget() == this) {
            return *it;
        }
    }
    return nullptr;
}

// Sends the focus back when it lands on a control of this window outside the top sheet.
// isAncestorOf stops at window borders, so a separate top-level window keeps its focus. The queued
// call has the sheet as its context, so deleting the sheet first cancels it.
void CallViewController::trapFocus(QWidget* focused) {
    QWidget* top = topSheet();
    if (!top || focused == top || top->isAncestorOf(focused) || !isAncestorOf(focused)) {
        return;
    }
    // Moved on a later turn, not inside the focus change.
    QMetaObject::invokeMethod(
        top, [top] { firstFocusable(top)->setFocus(Qt::TabFocusReason); }, Qt::QueuedConnection);
}

void CallViewController::dismissSheet(QWidget* controller) {
    if (!controller || !presents(controller)) {
        return;
    }
    // Comes before the dismissal, so an overlay refresh that runs during it no longer counts this
    // sheet as presented. The entry stays out even if the dismissal throws.
    notePresentationEnded(controller);
    try {
        dismissViewController(this, controller);
    } catch (...) {
        ORVO_APP_LOG(
            6, QStringLiteral("exception while dismissing: ") + reasonOf(std::current_exception()));
    }
}

void CallViewController::showShareScreen(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    // presentSheet makes the same test, but asking here first avoids building an animation context
    // for a call that would do nothing.
    if (controller && !presents(controller)) {
        presentSheet(controller, customModalPresentationAnimator(), kShareScreenSize);
    }
}

void CallViewController::hideShareScreen(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    dismissSheet(controller);
}

void CallViewController::showErrorDialog(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (controller && !presents(controller)) {
        presentSheet(controller, customModalErrorPresentationAnimator(), kErrorDialogSize);
    }
}

void CallViewController::hideErrorDialog(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    dismissSheet(controller);
}

void CallViewController::showMutedStatusDialog(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (controller && !presents(controller)) {
        // The semi-modal window lays the dialog out at its own size: at least this.
        controller->setMinimumSize(kMutedStatusSize);
        presentSheet(controller, customAppSemiModalPresentationAnimator(this, panelClock()),
                     kMutedStatusSize);
    }
}

void CallViewController::hideMutedStatusDialog(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    dismissSheet(controller);
}

// Puts up the dimming layer for a sheet of this window. Contexts for another presenter, or with
// empty user info, are left alone.
void CallViewController::animatePresentationOfViewController(QWidget* presented,
                                                             QWidget* presenting,
                                                             CustomPresentationContext* context) {
    if (!context || presenting != this) {
        return;
    }
    const QVariantMap info = context->userInfo();
    if (info.isEmpty()) {
        return;
    }
    const bool error = info.value(QString::fromLatin1(kIsErrorKey)).toBool();
    // Records which of the two overlays the sheet lies on. Several sheets can share one, and
    // refreshOverlay needs the pairs to tell whether it is still in use.
    overlaid_.emplace_back(presented, error);
    if (presented) {
        // Deleted before its dismissal ended, it never reports the end.
        connect(presented, &QObject::destroyed, this, [this, error](QObject* gone) {
            // Compared only: its pointers may still be set here.
            std::erase_if(overlaid_, [gone](const auto& sheet) {
                return static_cast<QObject*>(sheet.first.data()) == gone;
            });
            // Both lists drop the widget before refreshOverlay reads them; an entry left in both
            // could keep the overlay up for a sheet that no longer exists.
            std::erase_if(presented_, [gone](const QPointer<QWidget>& shown) {
                return static_cast<QObject*>(shown.data()) == gone;
            });
            refreshOverlay(error);
        });
    }
    // A reference to the member pointer, so the view created on first use is stored in whichever
    // member was picked and found again next time.
    ColoredView*& overlay = error ? errorOverlay_ : overlay_;
    if (!overlay) {
        overlay = new ColoredView(this);
        overlay->setGeometry(QRect());
        overlay->hide();
    }
    overlay->setBackgroundColor(
        info.value(QString::fromLatin1(kBackgroundColorKey)).value<QColor>());
    // Takes the window's size at this moment and goes above its sibling widgets, so sheets shown
    // earlier lie under it too.
    overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
}

void CallViewController::animateDismissalOfViewController(QWidget* presented, QWidget* presenting,
                                                          CustomPresentationContext* context) {
    if (!context || presenting != this) {
        return;
    }
    const QVariantMap info = context->userInfo();
    if (info.isEmpty()) {
        return;
    }
    // Only the pair for this sheet goes; whether the overlay may hide is then decided from those
    // that remain.
    std::erase_if(overlaid_, [presented](const auto& sheet) { return sheet.first == presented; });
    refreshOverlay(info.value(QString::fromLatin1(kIsErrorKey)).toBool());
}

// Only hides, never shows, and keeps the view for reuse. With two ordinary sheets up, ending one
// leaves the overlay, and ending the second hides it. An error sheet does not count, because its
// flag differs.
void CallViewController::refreshOverlay(bool error) {
    std::erase_if(overlaid_, [](const auto& sheet) { return !sheet.first; });
    // Stays while a sheet still presented lies on it.
    const bool used = std::any_of(overlaid_.begin(), overlaid_.end(), [&](const auto& sheet) {
        return sheet.second == error && presents(sheet.first);
    });
    ColoredView* overlay = error ? errorOverlay_ : overlay_;
    if (overlay && !used) {
        overlay->hide();
    }
}

// Takes everything down, oldest first, walking a snapshot because the dismissals change
// presented_. Hint alerts and media controls go through their own paths, which hold state beyond
// the list.
void CallViewController::resetUI() {
    ORVO_DCHECK_GUI_THREAD();
    for (QWidget* controller : presentedViewControllers()) {
        // An earlier dismissal may have taken it.
        if (!presents(controller)) {
            continue;
        }
        if (hintQueue_ && controller == hintQueue_->shownHintAlert()) {
            // Through the queue: its timer goes and no waiting alert follows.
            hideAllHintAlerts();
        } else if (shownMediaControls_ && controller == shownMediaControls_->rootViewController()) {
            // This is a toggle, so it is called only for controls found among the presented
            // widgets.
            toggleShowMediaControls();
        } else {
            dismissSheet(controller);
        }
    }
    // Alerts can be waiting while none is shown; the loop, which goes by presented widgets, would
    // miss those.
    if (hintQueue_ && !hintQueue_->waitingHintAlerts().empty()) {
        hideAllHintAlerts();
    }
}

}  // namespace orvo
