/*
 * Runs the recording panel through three cooperating objects: a coordinator that makes and owns
 * the window, the window that draws and forwards clicks, and a model that talks to the call
 * session. A click goes from window to model to session, and the pause image and animation follow
 * only when the session reports its new state back to the model. The model keeps a plain pointer
 * to the window as its view, so the window registers itself once its widgets exist and clears the
 * pointer when destroyed. Opening and closing come through the coordinator and start or end both
 * the time count and the observation of the session.
 */
#include "Call/CallRecordingWindowController.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "App/Bridge/AppLog.h"
#include "Call/CallViewModel.h"
#include "Call/PulsarAnimationView.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/ColoredView.h"
#include "UIControls/PlatformHelpers.h"

namespace orvo {

// View model.

CallRecordingViewModel::CallRecordingViewModel(std::shared_ptr<CallRecordingSession> session,
                                               AppClock& clock)
    : session_(std::move(session)), clock_(clock) {}

// The tick captures this model and the session may outlive it, since it is shared; both ties are
// cut here.
CallRecordingViewModel::~CallRecordingViewModel() {
    clock_.cancel(timer_);
    if (observing_ && session_) {
        session_->removeObserver(this);
    }
}

QString CallRecordingViewModel::recordingDurationText(double seconds) {
    return stringFromDuration(seconds);
}

void CallRecordingViewModel::showDuration() {
    if (view_) {
        view_->setRecordingDurationText(recordingDurationText(duration_));
    }
}

// Runs on view load and again on each opening, so observing_ keeps the model from being added to
// the session twice. The time count starts even without a session.
void CallRecordingViewModel::prepareStartRecording() {
    duration_ = 0;
    showDuration();
    if (session_ && !observing_) {
        session_->addObserver(this);
        observing_ = true;
    }
    startRecordingDurationTimer();
}

// Cancelling first keeps one timer at a time; with two, the time would advance by 2 each second.
// The duration is a count of unpaused ticks, not a difference of clock times: 10 ticks of which 4
// fall in a pause give 6 seconds.
void CallRecordingViewModel::startRecordingDurationTimer() {
    stopRecordingDurationTimer();
    duration_ = 0;
    timer_ = clock_.repeating(std::chrono::seconds(1), this, [this] {
        if (session_ && session_->isRecordingPaused()) {
            return;
        }
        duration_ += 1;
        showDuration();
    });
}

void CallRecordingViewModel::stopRecordingDurationTimer() {
    clock_.cancel(timer_);
    timer_ = 0;
}

void CallRecordingViewModel::didLoadView() {
    prepareStartRecording();
    // Set only after the first preparation; from here on didOpenWindow starts the animation itself
    // instead of leaving a request in needsToStartAnimation_.
    viewLoaded_ = true;
    if (needsToStartAnimation_) {
        needsToStartAnimation_ = false;
        if (view_) {
            view_->startRecordingAnimation();
        }
    }
}

void CallRecordingViewModel::didOpenWindow() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("didOpenWindow"));
    prepareStartRecording();
    if (viewLoaded_) {
        if (view_) {
            view_->startRecordingAnimation();
        }
    } else {
        needsToStartAnimation_ = true;
    }
}

void CallRecordingViewModel::didCloseWindow() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("didCloseWindow"));
    if (!viewLoaded_) {
        return;
    }
    if (observing_ && session_) {
        session_->removeObserver(this);
    }
    // Cleared so that the next opening registers with the session again.
    observing_ = false;
    stopRecordingDurationTimer();
}

// The flag passed to the view picks an image and does not disable the button. With started,
// enabled and paused all true, the button gets the resume image and the animation stops; once
// paused turns false, the pause image and the animation return.
void CallRecordingViewModel::callSessionControllerDidChangeRecordingState(const AppError*) {
    if (!session_ || !view_) {
        return;
    }
    const bool started = session_->isRecordingStarted();
    const bool enabled = session_->isRecordingEnabled();
    const bool paused = session_->isRecordingPaused();
    view_->setPauseButtonEnabled(!paused);
    if (started && enabled && !paused) {
        view_->startRecordingAnimation();
    } else {
        view_->stopRecordingAnimation();
    }
}

// Only passes the request on, without touching the view, so a request that the session does not
// carry out leaves the button as it was. Without an active recording the click does nothing.
void CallRecordingViewModel::didPressPlayPause() {
    ORVO_APP_LOG(6, QStringLiteral("didPressPlayPause"));
    if (!session_ || !session_->isRecordingActive()) {
        return;
    }
    if (session_->isRecordingPaused()) {
        session_->resumeRecording();
    } else {
        session_->pauseRecording();
    }
}

void CallRecordingViewModel::didPressStop() {
    ORVO_APP_LOG(6, QStringLiteral("didPressStop"));
    if (session_) {
        session_->stopRecording();
    }
}

// Window.

CallRecordingWindowController::CallRecordingWindowController(
    std::unique_ptr<CallRecordingViewModel> model)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), model_(std::move(model)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    //% "Recording"
    setAccessibleName(qtTrId("CallRecording_Panel_AccessibleName"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    background_ = new ColoredView(this);
    QColor black(Qt::black);
    black.setAlphaF(0.8);
    background_->setBackgroundColor(black);
    background_->setCornerRadius(8);
    outer->addWidget(background_);
    auto* row = new QHBoxLayout(background_);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    indicatorSlot_ = new QWidget(background_);
    indicatorSlot_->setFixedSize(16, 16);
    auto* slotLayout = new QVBoxLayout(indicatorSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(indicatorSlot_);
    {
        auto* pulse = new PulsarAnimationView(indicatorSlot_);
        if (model_) {
            pulse->setClock(&model_->clock());
        }
        slotLayout->addWidget(pulse);
        ownIndicator_ = pulse;
        // The callbacks hold a bare pointer to the pulse, so they may be called only while
        // indicator_.view is non-null; that QPointer clears itself when the widget is deleted.
        indicator_ = {pulse, [pulse] { pulse->start(); }, [pulse] { pulse->stop(); }};
    }
    duration_ = new QLabel(background_);
    QPalette look = duration_->palette();
    look.setColor(QPalette::WindowText, Qt::white);
    duration_->setPalette(look);
    row->addWidget(duration_);
    extended_ = new QWidget(background_);
    auto* buttons = new QHBoxLayout(extended_);
    buttons->setContentsMargins(0, 0, 0, 0);
    pause_ = new QPushButton(extended_);
    stop_ = new QPushButton(extended_);
    for (QPushButton* button : {pause_, stop_}) {
        button->setFlat(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setIconSize(QSize(16, 16));
        buttons->addWidget(button);
    }
    stop_->setIcon(hvnImageNamed(QStringLiteral("recording_stop_icon")));
    //% "Stop Recording"
    stop_->setAccessibleName(qtTrId("CallRecording_Stop_Button_Title"));
    stop_->setToolTip(stop_->accessibleName());
    row->addWidget(extended_);
    setPauseButtonEnabled(true);
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (model_) {
            // The receiver may destroy the coordinator during this call. The count makes its
            // destructor postpone the window's deletion, so the decrement afterwards still touches
            // a living object.
            ++handling_;
            model_->didPressPlayPause();
            --handling_;
        }
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (model_) {
            ++handling_;
            model_->didPressStop();
            --handling_;
        }
    });
    // Must stay last: didLoadView calls straight back to write the time into duration_, which has
    // to exist by then.
    if (model_) {
        model_->setViewDelegate(this);
        model_->didLoadView();
    }
}

// The model is a member and is destroyed after this body, so its pointer to the window is cleared
// while the window is still whole.
CallRecordingWindowController::~CallRecordingWindowController() {
    if (model_) {
        model_->setViewDelegate(nullptr);
    }
    if (followed_) {
        followed_->removeEventFilter(this);
    }
    if (videoArea_) {
        videoArea_->removeEventFilter(this);
    }
}

// The built-in pulse is deleted when replaced, while a view set from outside is only hidden and
// unparented, which leaves its deletion to whoever supplied it. Passing the view already in place
// just swaps its callbacks; passing no view leaves the slot empty.
void CallRecordingWindowController::setRecordingIndicator(Indicator indicator) {
    if (indicator_.view && indicator_.view != indicator.view) {
        if (indicator_.view == ownIndicator_) {
            delete ownIndicator_.data();
        } else {
            indicator_.view->hide();
            indicator_.view->setParent(nullptr);
        }
    }
    indicator_ = std::move(indicator);
    if (indicator_.view) {
        indicatorSlot_->layout()->addWidget(indicator_.view);
        indicator_.view->show();
    }
}

void CallRecordingWindowController::setRecordingDurationText(const QString& text) {
    // A null string keeps the text shown; an empty but non-null one clears it.
    if (!text.isNull()) {
        duration_->setText(text);
    }
}

void CallRecordingWindowController::setPauseButtonEnabled(bool enabled) {
    pauseImage_ =
        enabled ? QStringLiteral("recording_pause_icon") : QStringLiteral("recording_resume_icon");
    pause_->setIcon(hvnImageNamed(pauseImage_));
    if (enabled) {
        //% "Pause Recording"
        pause_->setAccessibleName(qtTrId("CallRecording_Pause_Button_Title"));
    } else {
        //% "Resume Recording"
        pause_->setAccessibleName(qtTrId("CallRecording_Resume_Button_Title"));
    }
    pause_->setToolTip(pause_->accessibleName());
}

// On a hidden panel the start is only noted, and showEvent carries it out.
void CallRecordingWindowController::startRecordingAnimation() {
    if (isVisible()) {
        if (indicator_.view && indicator_.start) {
            indicator_.start();
        }
        return;
    }
    // Started when the panel shows; one observation however often asked.
    observingVisibility_ = true;
    needsToStartAnimation_ = true;
}

void CallRecordingWindowController::stopRecordingAnimation() {
    if (indicator_.view && indicator_.stop) {
        indicator_.stop();
    }
}

void CallRecordingWindowController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (observingVisibility_) {
        // Both flags are used up before the start, so hiding and showing the panel later does not
        // start the animation a second time.
        observingVisibility_ = false;
        if (needsToStartAnimation_) {
            needsToStartAnimation_ = false;
            if (indicator_.view && indicator_.start) {
                indicator_.start();
            }
        }
    }
}

void CallRecordingWindowController::minimizeUI() {
    extended_->hide();
}

void CallRecordingWindowController::maximizeUI() {
    extended_->show();
}

// Calling again with the same area skips the reparenting and only repositions, shows and raises
// the panel.
void CallRecordingWindowController::attachToVideoArea(QWidget* videoArea) {
    ORVO_DCHECK_GUI_THREAD();
    if (!videoArea) {
        detach();
        return;
    }
    if (videoArea != videoArea_) {
        detach();
        videoArea_ = videoArea;
        followed_ = videoArea->window();
        // The window flags are passed along because setParent without them would turn the panel
        // into an embedded child widget. Reparenting also hides a widget, hence the show() further
        // down.
        setParent(followed_, windowFlags());
        followed_->installEventFilter(this);
        videoArea->installEventFilter(this);
    }
    place();
    show();
    raise();
}

void CallRecordingWindowController::detach() {
    if (followed_) {
        followed_->removeEventFilter(this);
    }
    if (videoArea_) {
        videoArea_->removeEventFilter(this);
    }
    followed_ = nullptr;
    videoArea_ = nullptr;
    hide();
    maximizeUI();
    setParent(nullptr, windowFlags());
}

void CallRecordingWindowController::place() {
    if (videoArea_) {
        // The panel is a window of its own, so its position is in screen coordinates: an area
        // whose corner is at 100, 50 on the screen puts the panel at 108, 58.
        move(videoArea_->mapToGlobal(QPoint(8, 8)));
    }
}

bool CallRecordingWindowController::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == followed_ || watched == videoArea_) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        place();
    }
    // The events are only watched; returning true would keep the video area and its window from
    // handling their own moves and resizes.
    return false;
}

// Coordinator.

CallRecordingCoordinator::~CallRecordingCoordinator() {
    // Deleting the window inside one of its click handlers would destroy the button and model
    // still on the call stack, so it is hidden at once and deleted from the event loop.
    if (window_ && window_->isHandlingButton()) {
        window_->hide();
        window_->deleteLater();
    } else {
        delete window_.data();
    }
}

CallRecordingWindowController* CallRecordingCoordinator::createWindowController() {
    ORVO_DCHECK_GUI_THREAD();
    // While attached, the panel is a Qt child of the video window and is deleted with it; the
    // QPointer is then null and the next call makes a new panel. A panel keeps the session that
    // was set when it was made.
    if (!window_) {
        window_ = new CallRecordingWindowController(
            std::make_unique<CallRecordingViewModel>(session_, clock_));
    }
    return window_;
}

void CallRecordingCoordinator::didOpenWindow() {
    opened_ = true;
    if (window_) {
        window_->viewModel()->didOpenWindow();
    }
}

void CallRecordingCoordinator::didCloseWindow() {
    opened_ = false;
    if (window_) {
        window_->viewModel()->didCloseWindow();
    }
}

void CallRecordingCoordinator::minimizeUI() {
    if (window_) {
        window_->minimizeUI();
    }
}

void CallRecordingCoordinator::maximizeUI() {
    if (window_) {
        window_->maximizeUI();
    }
}

}  // namespace orvo
