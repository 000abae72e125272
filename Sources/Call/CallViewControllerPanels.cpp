// The call window's side panels, popups, hint alerts, flash message and
// device popover.
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>

#include <ZVControls/ZVBevelButton.h>

#include "App/Bridge/AppLog.h"
#include "Call/CallViewController.h"
#include "Call/HVNVideoView.h"
#include "Call/IBackgroundImageCoordinator.h"
#include "Call/MediaControlsCoordinator.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/Base/ZVException.h"
#include "UIControls/ColoredView.h"
#include "UIControls/PresentationContexts.h"

namespace orvo {

namespace {

// Divides the slide time: the last step lands on its end.
constexpr std::chrono::milliseconds kSlideStep{10};
// The flash message keeps this fixed size whatever its text; layoutPanels centres it, so in a
// window of 872 x 600 it lies at x = (872 - 264) / 2 = 304 and y = (600 - 40) / 2 = 280.
constexpr int kFlashWidth = 264;
constexpr int kFlashHeight = 40;

// Hands the popover's close to the window.
class PopoverCloses final : public QObject, public CustomPopoverPresentationContextDelegate {
public:
    // The window is the QObject parent, so this object lives as long as the window that `closed`
    // calls into, and one instance serves each opening of the popover.
    PopoverCloses(CallViewController* view, std::function<void(QWidget*)> closed)
        : QObject(view), closed_(std::move(closed)) {}
    void popoverDidCloseForController(QWidget* controller) override { closed_(controller); }

private:
    std::function<void(QWidget*)> closed_;
};

// Presents the alerts as the non-modal presenter does, telling `note` what
// is presented (true) and what goes (false).
class NotingHintPresenter final : public HintAlertPresenter {
public:
    // `note` runs before the inner presenter on both paths, so the window's list of what it
    // presents is already up to date when the alert is laid out or taken down.
    NotingHintPresenter(QWidget* presenting, QWidget* bottomBar, AppClock& clock,
                        std::function<void(QWidget*, bool)> note)
        : inner_(presenting, bottomBar, clock), note_(std::move(note)) {}
    QPointF hintAlertOrigin(QWidget* alert) override { return inner_.hintAlertOrigin(alert); }
    void presentHintAlert(QWidget* alert) override {
        note_(alert, true);
        // An alert that could not be presented must not stay in the window's list, so the note is
        // taken back before the exception goes on to the caller.
        try {
            inner_.presentHintAlert(alert);
        } catch (...) {
            note_(alert, false);
            throw;
        }
    }
    void dismissHintAlert(QWidget* alert) override {
        note_(alert, false);
        inner_.dismissHintAlert(alert);
    }

private:
    NonModalHintAlertPresenter inner_;
    std::function<void(QWidget*, bool)> note_;
};

// Dismisses and turns an exception into a log entry. Callers have changed their own state by then,
// and this lets them finish the rest of their work.
void dismissLogged(QWidget* presenting, QWidget* presented) {
    try {
        dismissViewController(presenting, presented);
    } catch (...) {
        ORVO_APP_LOG(
            6, QStringLiteral("exception while dismissing: ") + reasonOf(std::current_exception()));
    }
}

}  // namespace

// Falls back to a Qt clock on first use and keeps it from then on. Timer ids mean something only
// to the clock that gave them, so the clock must not change once something has been scheduled.
AppClock& CallViewController::panelClock() {
    if (!clock_) {
        ownClock_ = std::make_unique<QtAppClock>();
        clock_ = ownClock_.get();
    }
    return *clock_;
}

// Places what this file lays over the window, from the current size and the slots' offsets. It
// runs on each step of a slide, so it only reads the offsets and can be called at any time. In a
// window 872 wide a panel in place starts at x = 872 - 272 + 0 = 600, and one fully out at 872,
// just past the right edge.
void CallViewController::layoutPanels() {
    for (PanelSlot* slot : {&sideSlot_, &backgroundSlot_}) {
        // A panel may have been deleted, which empties the QPointer, or given another parent; in
        // either case its geometry is no longer this window's to set.
        if (QWidget* panel = slot->controller; panel && panel->parent() == this) {
            panel->setGeometry(width() - kSidePanelWidth + slot->offset, 0, kSidePanelWidth,
                               height());
        }
    }
    for (QWidget* overlay :
         {static_cast<QWidget*>(overlay_), static_cast<QWidget*>(errorOverlay_)}) {
        if (overlay) {
            overlay->setGeometry(rect());
        }
    }
    for (const QPointer<QWidget>& overlay : overlays_) {
        if (overlay && overlay->parentWidget() == this) {
            overlay->setGeometry(rect());
        }
    }
    layoutSideBar();
    flashMessage_->setGeometry((width() - kFlashWidth) / 2, (height() - kFlashHeight) / 2,
                               kFlashWidth, kFlashHeight);
    flashMessageLabel_->setGeometry(flashMessage_->rect());
    keepAboveBars();
}

bool CallViewController::isOverBars(const QWidget* child) const {
    return child == sideSlot_.controller || child == backgroundSlot_.controller ||
           child == flashMessage_ || child == sttContent_ || child == sttToggle_ ||
           isOverWindow(child);
}

bool CallViewController::isOverWindow(const QWidget* child) const {
    if (child == overlay_ || child == errorOverlay_ || presents(child)) {
        return true;
    }
    const auto isChild = [child](const QPointer<QWidget>& overlay) { return overlay == child; };
    // A floating panel counts only while it is shown, since it stays listed after it is hidden.
    // isVisibleTo asks about the panel's own state, so the answer is the same while the window
    // itself is not on screen.
    return std::any_of(overlays_.begin(), overlays_.end(), isChild) ||
           (child->isVisibleTo(this) && std::any_of(floating_.begin(), floating_.end(), isChild));
}

void CallViewController::keepAboveBars(bool panelsToo) {
    // Raised in their own order, which stays among them.
    const QObjectList stack = children();
    // The loop walks a copy because raise() moves a widget to the end of the parent's child list,
    // which would upset a walk over the list itself. Child windows are left out: raising one would
    // bring it before other top-level windows.
    for (QObject* child : stack) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() &&
            (panelsToo ? isOverBars(widget) : isOverWindow(widget))) {
            widget->raise();
        }
    }
}

// Side panel

AppClock::TimerId CallViewController::animate(std::chrono::milliseconds duration, bool eased,
                                              std::function<void(double)> apply,
                                              std::function<void()> done) {
    // A Qt animation never started: the clock sets its time.
    QPointer<QVariantAnimation> animation = new QVariantAnimation(this);
    // The animation serves only as a calculator from time to progress: it runs from 0 to 1 and is
    // linear unless a curve is set.
    animation->setDuration(int(duration.count()));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    if (eased) {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        animation->setEasingCurve(curve);
    }
    AppClock& clock = panelClock();
    const auto start = clock.now();
    // Shared because the step has to cancel its own timer, but the id is known only after the step
    // has been handed to repeating().
    auto id = std::make_shared<AppClock::TimerId>(0);
    auto step = [this, duration, start, id, animation, apply = std::move(apply),
                 done = std::move(done)] {
        // Progress follows the clock and not the number of ticks, so late ticks shorten nothing
        // and stretch nothing. A tick at 507 ms of a 500 ms slide counts as 500 and ends it.
        const auto elapsed = std::min(duration, panelClock().now() - start);
        if (!animation) {
            return;
        }
        animation->setCurrentTime(int(elapsed.count()));
        // The end is given as exactly 1.0, so `apply` lands on its target without rounding.
        apply(elapsed >= duration ? 1.0 : animation->currentValue().toDouble());
        if (elapsed >= duration) {
            // The timer is cancelled before `done` runs, so `done` may start another animation. If
            // the caller cancels the returned id earlier, neither a further `apply` nor `done`
            // comes.
            panelClock().cancel(*id);
            animation->deleteLater();
            if (done) {
                done();
            }
        }
    };
    *id = clock.repeating(kSlideStep, this, std::move(step));
    return *id;
}

// Starts from the offset the panel has now, so a slide that replaces a running one continues from
// where the panel is. The slot is held by reference, which works because both slots are members of
// the window that the timer is tied to.
void CallViewController::slidePanel(PanelSlot& slot, int to, std::function<void()> done) {
    panelClock().cancel(slot.timer);
    const int from = slot.offset;
    slot.timer = animate(
        kPanelSlide, false,
        [this, &slot, from, to](double progress) {
            // The conversion drops the fraction: sliding out from 0 to 272, at 100 of 500 ms the
            // progress is 0.2 and the offset int(54.4) = 54. At progress 1 it is exactly `to`.
            slot.offset = from + int((to - from) * progress);
            layoutPanels();
        },
        [&slot, done = std::move(done)] {
            slot.timer = 0;
            if (done) {
                done();
            }
        });
}

// Puts the panel just beyond the right edge and slides it in after a short delay. The slot must be
// empty; the callers check that.
void CallViewController::showInSlot(PanelSlot& slot, QWidget* controller) {
    slot.controller = controller;
    slot.offset = kSidePanelWidth;
    slot.hiding = false;
    controller->setParent(this);
    // Laid out at the full offset before show(), so the panel does not appear in place for a
    // moment. The show() is needed because setParent() hides a widget.
    layoutPanels();
    controller->show();
    controller->raise();
    const QPointer<QWidget> weak(controller);
    // The id goes into slot.timer like that of a slide, so hiding the panel within the delay
    // cancels the slide in.
    slot.timer = panelClock().singleShot(kPanelDelay, this, [this, &slot, weak] {
        slot.timer = 0;
        // The slot may have been emptied or filled with another panel during the delay; then this
        // slide has nothing to move.
        if (weak && weak == slot.controller) {
            slidePanel(slot, 0, nullptr);
        }
    });
}

// Slides the panel out and only then lets go of it. Until the end the slot still holds the
// controller, so requests to show another are ignored, and `hiding` keeps a second hide from
// starting the slide again.
void CallViewController::hideSlot(PanelSlot& slot) {
    const QPointer<QWidget> panel = slot.controller;
    slot.hiding = true;
    slidePanel(slot, kSidePanelWidth, [&slot, panel] {
        if (panel) {
            panel->hide();
            // Without a parent the panel is no longer deleted along with the window; it is its
            // holder's again.
            panel->setParent(nullptr);
        }
        if (slot.controller == panel) {
            slot.controller = nullptr;
        }
        slot.offset = kSidePanelWidth;
        slot.hiding = false;
    });
}

void CallViewController::showMeetingInfoController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || sideSlot_.controller) {
        return;
    }
    showInSlot(sideSlot_, controller);
}

void CallViewController::hideParticipantsController(QWidget*) {
    ORVO_DCHECK_GUI_THREAD();
    if (!sideSlot_.controller || sideSlot_.hiding) {
        return;
    }
    hideSlot(sideSlot_);
}

void CallViewController::showBackgroundImageController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || backgroundSlot_.controller) {
        return;
    }
    // Sent only after the checks above, so a request that is ignored leaves the self view as it
    // is.
    send([](CallViewModelType& m) { m.didUpdateViewVideoState(PreviewStateUserOff); });
    showInSlot(backgroundSlot_, controller);
}

void CallViewController::hideBackgroundImageController(QWidget*) {
    ORVO_DCHECK_GUI_THREAD();
    if (!backgroundSlot_.controller || backgroundSlot_.hiding) {
        return;
    }
    // The slot holds a plain widget, so the interface is looked for at run time. A panel without
    // it, or without a view model, closes just the same and no preview state is sent.
    const auto* panel =
        dynamic_cast<IBackgroundImageViewController*>(backgroundSlot_.controller.data());
    if (IBackgroundImageViewModel* model = panel ? panel->viewModel() : nullptr) {
        // The state is read and sent before the slide starts, so the self view need not wait the
        // 500 ms until the panel is gone.
        const PreviewState state = model->previewStateCallViewController();
        send([state](CallViewModelType& m) { m.didUpdateViewVideoState(state); });
    }
    hideSlot(backgroundSlot_);
}

void CallViewController::keepSidePanelInFront(HVNDisplayedView* surface) {
    // Only the picture-in-picture surface matters here; other surfaces, or an empty side slot,
    // change nothing in the stacking.
    if (sideSlot_.controller && surface && surface == videoView_->pipView()) {
        sideSlot_.controller->raise();
    }
}

// Popups laid over the window

void CallViewController::showFloatingPanel(QWidget* panel) {
    ORVO_DCHECK_GUI_THREAD();
    if (!panel) {
        return;
    }
    // Hiding a panel does not take it off the list, so showing it again adds no second entry.
    // Entries of deleted panels are dropped here.
    std::erase_if(floating_, [](const QPointer<QWidget>& shown) { return !shown; });
    if (panel->parentWidget() != this) {
        panel->setParent(this);
    }
    if (std::find(floating_.begin(), floating_.end(), panel) == floating_.end()) {
        floating_.emplace_back(panel);
    }
    panel->show();
    panel->raise();
}

void CallViewController::showViewController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    // Being a child of this window already is what marks a controller as shown, so a second
    // request neither lists nor raises it again.
    if (!controller || controller->parentWidget() == this) {
        return;
    }
    controller->setParent(this);
    overlays_.emplace_back(controller);
    controller->setGeometry(rect());
    controller->show();
    controller->raise();
}

void CallViewController::hideViewController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || controller->parentWidget() != this) {
        return;
    }
    // Entries whose widget has been deleted are dropped along with this one.
    std::erase_if(overlays_, [controller](const QPointer<QWidget>& overlay) {
        return !overlay || overlay == controller;
    });
    controller->hide();
    controller->setParent(nullptr);
}

// Hint alerts

HintAlertQueue& CallViewController::hintAlertQueue() {
    if (!hintQueue_) {
        // The presenter is made first and kept in a member declared before the queue, since the
        // queue works through a reference to it; members go in reverse order, so the queue goes
        // first.
        hintPresenter_ = std::make_unique<NotingHintPresenter>(
            this, bottomBar_->view(), panelClock(), [this](QWidget* alert, bool shown) {
                if (shown) {
                    notePresented(alert);
                } else {
                    notePresentationEnded(alert);
                }
            });
        hintQueue_ = std::make_unique<HintAlertQueue>(*hintPresenter_, panelClock());
    }
    return *hintQueue_;
}

void CallViewController::showHintAlert(QWidget* alert) {
    ORVO_DCHECK_GUI_THREAD();
    hintAlertQueue().showHintAlert(alert);
}

void CallViewController::hideHintAlert(QWidget* alert) {
    ORVO_DCHECK_GUI_THREAD();
    hintAlertQueue().hideHintAlert(alert);
}

void CallViewController::hideAllHintAlerts() {
    ORVO_DCHECK_GUI_THREAD();
    hintAlertQueue().hideAllHintAlerts();
}

// Flash message

void CallViewController::showFlashMessageWithText(const QString& text) {
    ORVO_DCHECK_GUI_THREAD();
    // A message still on screen is not replaced and the new text is dropped. This covers the
    // closing time too: after a message shown for its full time, the next is accepted 3000 + 500 =
    // 3500 ms after it came.
    if (isFlashMessageVisible()) {
        return;
    }
    flashMessageLabel_->setText(text);
    layoutPanels();
    flashMessage_->show();
    flashMessage_->raise();
    flashHiding_ = false;
    panelClock().cancel(flashTimer_);
    flashTimer_ = panelClock().singleShot(kFlashShown, this, [this] {
        flashTimer_ = 0;
        hideFlashMessage();
    });
}

void CallViewController::hideFlashMessage() {
    ORVO_DCHECK_GUI_THREAD();
    if (!isFlashMessageVisible() || flashHiding_) {
        return;
    }
    // The message stays visible for another kPanelSlide. The flag keeps further calls in that time
    // from starting the wait again, and the cancel below stops the 3 s timer when the message is
    // hidden early.
    flashHiding_ = true;
    panelClock().cancel(flashTimer_);
    flashTimer_ = panelClock().singleShot(kPanelSlide, this, [this] {
        flashTimer_ = 0;
        flashHiding_ = false;
        flashMessage_->hide();
    });
}

bool CallViewController::isFlashMessageVisible() const {
    // Asks whether the message itself is shown, so the answer does not change when the window is
    // hidden.
    return flashMessage_->isVisibleTo(this);
}

// Media controls

void CallViewController::toggleShowMediaControls() {
    ORVO_DCHECK_GUI_THREAD();
    if (shownMediaControls_) {
        // Held here: the popover's close may drop the stored one.
        const auto coordinator = std::move(shownMediaControls_);
        // The weak copy goes as well, so that nothing reached through it stops this coordinator a
        // second time.
        mediaControls_.reset();
        coordinator->stop();
        if (QWidget* root = coordinator->rootViewController(); root && presents(root)) {
            // The note is removed before the dismissal. If that reports the close back to
            // popoverDidCloseForController, the popover no longer counts as presented and is not
            // dismissed twice.
            notePresentationEnded(root);
            dismissLogged(this, root);
        }
        return;
    }
    if (!makeMediaControls_) {
        return;
    }
    if (!popoverDelegate_) {
        popoverDelegate_ = new PopoverCloses(
            this, [this](QWidget* closed) { popoverDidCloseForController(closed); });
    }
    auto context = std::make_shared<CustomPopoverPresentationContext>(popoverDelegate_);
    QWidget* button = bottomBar_->mediaControlsToggleButton();
    context->setSourceView(button);
    // The rectangle is in the button's own coordinates, so the popover is anchored to the whole
    // button.
    context->setSourceRect(button->rect());
    context->setBackgroundColor(backgroundEndColor());
    context->setContentInsets(QMargins(8, 8, 8, 8));
    shownMediaControls_ = makeMediaControls_();
    if (!shownMediaControls_) {
        return;
    }
    mediaControls_ = shownMediaControls_;
    QWidget* root = shownMediaControls_->createRootViewController();
    try {
        // Noted before it is presented, as with the hint alerts, and taken back if presenting
        // throws.
        notePresented(root);
        presentViewController(this, root, context);
    } catch (...) {
        notePresentationEnded(root);
        ORVO_APP_LOG(
            6, QStringLiteral("exception while presenting: ") + reasonOf(std::current_exception()));
    }
    shownMediaControls_->start();
}

void CallViewController::hideMediaControls() {
    ORVO_DCHECK_GUI_THREAD();
    if (!shownMediaControls_ || !shownMediaControls_->rootViewController()) {
        return;
    }
    // A copy, not a move: the stored coordinator stays, while this one keeps the object alive
    // should the dismissal lead to popoverDidCloseForController, which drops the stored one.
    const auto coordinator = shownMediaControls_;
    coordinator->stop();
    if (QWidget* root = coordinator->rootViewController(); presents(root)) {
        notePresentationEnded(root);
        dismissLogged(this, root);
    }
}

// Handles a close reported by the popover itself. The coordinator is stopped and dropped only if
// the closed widget is its root, so a late report about another popover leaves the current one
// alone; the toggle button is unchecked in either case.
void CallViewController::popoverDidCloseForController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    // Kept until the popover is dismissed: the coordinator may own it.
    std::shared_ptr<MediaControlsCoordinator> closed;
    if (shownMediaControls_ && controller &&
        controller == shownMediaControls_->rootViewController()) {
        closed = std::move(shownMediaControls_);
        mediaControls_.reset();
        closed->stop();
    }
    if (controller && presents(controller)) {
        notePresentationEnded(controller);
        dismissLogged(this, controller);
    }
    if (auto* button = bottomBar_->mediaControlsToggleButton()) {
        button->setChecked(false);
    }
}

// Speech-to-text side bar

QAbstractButton* CallViewController::rightSideBarShowHideToggleButton() {
    if (!sttToggle_) {
        auto* toggle = new QToolButton(this);
        toggle->setAutoRaise(true);
        toggle->setFocusPolicy(Qt::StrongFocus);
        toggle->setEnabled(false);
        toggle->hide();
        QObject::connect(toggle, &QToolButton::clicked, this, [this] {
            send([](CallViewModelType& m) { m.didPressShowHideSpeechToTextButton(); });
        });
        // Stored before setToggleShowsContent, which fetches the button through this very method
        // and would otherwise make another one without end.
        sttToggle_ = toggle;
        setToggleShowsContent(true);
    }
    return sttToggle_;
}

QWidget* CallViewController::rightSideBarContentView() {
    if (!sttContent_) {
        sttContent_ = new QWidget(this);
        sttContent_->hide();
    }
    return sttContent_;
}

// `show` is what a press would do, not the present state: true while the content is closed. The
// cast holds because the button is made in one place only, as a QToolButton.
void CallViewController::setToggleShowsContent(bool show) {
    auto* toggle = static_cast<QToolButton*>(rightSideBarShowHideToggleButton());
    toggle->setArrowType(show ? Qt::LeftArrow : Qt::RightArrow);
    //% "Show transcript"
    const QString showText = qtTrId("CallUI_SpeechToText_Show");
    //% "Hide transcript"
    const QString hideText = qtTrId("CallUI_SpeechToText_Hide");
    toggle->setAccessibleName(show ? showText : hideText);
    toggle->setToolTip(toggle->accessibleName());
}

// Does nothing until both the content and the toggle exist. With a panel 300 wide open in a window
// of 872 x 600, the content lies at x = 572, y = 72 and measures 300 x 456, and the toggle at x =
// 872 - 300 - 16 - 24 = 532, y = 72 + (456 - 48) / 2 = 276.
void CallViewController::layoutSideBar() {
    if (!sttContent_ || !sttToggle_) {
        return;
    }
    // A closed side bar keeps its full width in sttWidth_, so whether the content is hidden
    // decides and not the width. Closed, the toggle lies at width() - 8 - 24.
    const int shown = sttContent_->isHidden() ? 0 : int(sttWidth_);
    const int top = 72;
    // In a window less than 144 high the area would be negative, so it stops at 0.
    const int area = std::max(0, height() - 2 * top);
    sttContent_->setGeometry(width() - shown, top, shown, area);
    if (sttPanel_) {
        // Its left edge on the content's: it is uncovered as the content widens.
        sttPanel_->setGeometry(0, 0, int(sttPanelWidth_), area);
    }
    sttToggle_->setGeometry(width() - shown + int(sttTrailing_) - 24, top + (area - 48) / 2, 24,
                            48);
    sttContent_->raise();
    sttToggle_->raise();
}

void CallViewController::showSpeechToTextController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || controller == sttPanel_) {
        return;
    }
    if (sttPanel_) {
        sttPanel_->hide();
        sttPanel_->setParent(nullptr);
    }
    // A slide still running for the former panel would go on writing the width and trailing set
    // below.
    panelClock().cancel(sttTimer_);
    sttTimer_ = 0;
    sttPanel_ = controller;
    QWidget* content = rightSideBarContentView();
    // The width the controller arrives with becomes the open width, so it has to be sized before
    // it is handed over; later layouts set the panel to this width.
    sttPanelWidth_ = controller->width();
    controller->setParent(content);
    controller->show();
    // A new panel starts closed, with only the toggle showing, now enabled.
    content->hide();
    sttWidth_ = sttPanelWidth_;
    sttTrailing_ = -8;
    setToggleShowsContent(true);
    rightSideBarShowHideToggleButton()->setEnabled(true);
    sttToggle_->show();
    layoutSideBar();
}

void CallViewController::hideSpeechToTextController(QWidget* controller) {
    ORVO_DCHECK_GUI_THREAD();
    if (!controller || controller != sttPanel_) {
        return;
    }
    panelClock().cancel(sttTimer_);
    sttTimer_ = 0;
    controller->hide();
    controller->setParent(nullptr);
    sttPanel_ = nullptr;
    rightSideBarContentView()->show();
    sttWidth_ = 0;
    sttTrailing_ = -8;
    setToggleShowsContent(true);
    // The toggle keeps its place at the edge but cannot be pressed while there is no panel to
    // open.
    rightSideBarShowHideToggleButton()->setEnabled(false);
    layoutSideBar();
}

bool CallViewController::isSpeechToTextPanelVisible() const {
    // isHidden() tells the content's own state, so an open side bar counts as open even while the
    // window is not on screen. It also counts as open until a closing slide has ended.
    return sttContent_ && !sttContent_->isHidden();
}

void CallViewController::setSpeechToTextPanelVisible(bool visible) {
    ORVO_DCHECK_GUI_THREAD();
    // Since the content is hidden only at the end of a closing slide, a request to open during
    // that slide matches the present state and is ignored.
    if (!sttPanel_ || sttPanel_->parentWidget() != sttContent_ ||
        visible == isSpeechToTextPanelVisible()) {
        return;
    }
    const Qt::KeyboardModifiers modifiers =
        modifiers_ ? modifiers_() : QGuiApplication::queryKeyboardModifiers();
    const std::chrono::milliseconds duration{(modifiers & Qt::ShiftModifier) ? 1500 : 300};
    const double full = sttPanelWidth_;
    send([visible](CallViewModelType& m) { m.willChangeSpeechToTextViewStateTo(visible); });
    // Closing starts from the present width, not the full one: if opening has reached 120 of 300,
    // closing runs from 120 to 0. The trailing space is treated the same way.
    const double fromWidth = visible ? 0 : sttWidth_;
    const double toWidth = visible ? full : 0;
    const double fromTrailing = visible ? -8 : sttTrailing_;
    const double toTrailing = visible ? -16 : -8;
    if (visible) {
        // The width is set to 0 before the content is shown, so it grows from the edge instead of
        // appearing at full width first.
        sttWidth_ = 0;
        sttTrailing_ = -8;
        sttContent_->show();
    }
    panelClock().cancel(sttTimer_);
    sttTimer_ = animate(
        duration, true,
        [=, this](double progress) {
            // The curve is symmetric, so halfway through the time an opening panel of 300 shows
            // 150 and the trailing space is -12.
            sttWidth_ = fromWidth + (toWidth - fromWidth) * progress;
            sttTrailing_ = fromTrailing + (toTrailing - fromTrailing) * progress;
            layoutSideBar();
        },
        [this, visible, full] {
            sttTimer_ = 0;
            if (!visible) {
                sttContent_->hide();
            }
            // The full width is restored after closing too; with the content hidden it does not
            // show, and layoutSideBar counts it as 0.
            sttWidth_ = full;
            sttTrailing_ = visible ? -16 : -8;
            setToggleShowsContent(!visible);
            layoutSideBar();
            // Sent from a timer of its own, so the view model hears of the change after this step
            // has returned, with the layout and the toggle already in their final state.
            panelClock().singleShot(std::chrono::milliseconds(0), this, [this] {
                send([](CallViewModelType& m) { m.didChangeSpeechToTextViewState(); });
            });
        });
}

}  // namespace orvo
