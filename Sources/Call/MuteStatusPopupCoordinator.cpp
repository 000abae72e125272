/*
 * Builds the popup that reports muted media and runs its life from load to close. The coordinator
 * makes a view and a view model for each popup, fills the model with the call's mute flags and
 * hands it to the view, which owns it from then on. Loading makes the model push title and button
 * states back through its view delegate. Show and hide events start and stop a dismiss timer and a
 * key filter. Timer, keys and close button end in the same request to the coordinator's delegate;
 * nothing here hides or deletes the popup itself.
 */
#include "Call/MuteStatusPopupCoordinator.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include "App/Bridge/AppSettings.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/Utilities.h"

namespace orvo {

MuteStatusPopupViewModel::MuteStatusPopupViewModel(AppSettings& settings, AppClock& clock,
                                                   std::shared_ptr<AppClock> keepClock)
    : settings_(settings), clock_(clock), keepClock_(std::move(keepClock)) {}

// The view can be destroyed while shown, so the timer and filter are ended here too. keepClock_ is
// still held while this body runs, so a clock it owns can take the cancel.
MuteStatusPopupViewModel::~MuteStatusPopupViewModel() {
    willDissapear();
}

// Reads the flags once, so they and the view delegate must be set before the view loads the model.
// Audio-only wins over the camera flag: with both muted and audioOnly_ true, the title names the
// microphone alone.
void MuteStatusPopupViewModel::didLoadView() {
    if (!viewDelegate_) {
        return;
    }
    QString title;
    if (!videoIsMuted_ || audioOnly_) {
        //% "Your microphone is muted"
        title = qtTrId("Muted_State_Alert_Mic_Message");
    } else if (audioIsMuted_) {
        //% "Your microphone and camera are muted"
        title = qtTrId("Muted_State_Alert_Mic_Video_Message");
    } else {
        //% "Your camera is muted"
        title = qtTrId("Muted_State_Alert_Video_Message");
    }
    // One text under each title: it names no device, so it reads right for
    // one muted device and for two.
    //% "You can change this at any time with the buttons of the call window."
    viewDelegate_->setTitle(title, qtTrId("Muted_State_Alert_Mic_Video_Subnote"));
    if (audioOnly_) {
        // The model stores muted, the view takes on, hence the negation: audioIsMuted_ true gives
        // status false.
        viewDelegate_->setSingleButtonStatus(!audioIsMuted_);
    } else {
        viewDelegate_->setButton1Status(!audioIsMuted_, !videoIsMuted_);
    }
}

// A repeated show cancels the running timer and starts the full 60 s again.
void MuteStatusPopupViewModel::didShowView() {
    ORVO_DCHECK_GUI_THREAD();
    clock_.cancel(dismissTimer_);
    // Both hold the view model weakly: the timer by its context, the filter
    // is removed when it goes.
    dismissTimer_ = clock_.singleShot(kDismissAfter, this, [this] {
        // Cleared before the close request, as the timer has fired and the request may lead to
        // willDissapear() or to the end of this model.
        dismissTimer_ = 0;
        didPressClose();
    });
    if (!monitoring_) {
        // A filter on the application sees the events of its other objects too, so eventFilter()
        // must pass on whatever is not meant for the popup.
        qApp->installEventFilter(this);
        monitoring_ = true;
    }
}

// Runs on each hide and again from the destructor; a second run finds the id at 0 and the filter
// already removed.
void MuteStatusPopupViewModel::willDissapear() {
    clock_.cancel(dismissTimer_);
    dismissTimer_ = 0;
    stopMonitoring();
}

void MuteStatusPopupViewModel::stopMonitoring() {
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
}

// The lock keeps the delegate alive during the call. If it has expired, nothing happens and the
// popup stays up. The delegate may drop the popup in this call, so callers must not touch members
// afterwards.
void MuteStatusPopupViewModel::didPressClose() {
    if (const auto d = coordinatorDelegate_.lock()) {
        d->muteStatusPopupShouldClose();
    }
}

bool MuteStatusPopupViewModel::skipMediaMutedWarning() const {
    return settings_.isSkipMediaMutedWarning();
}

void MuteStatusPopupViewModel::setSkipMediaMutedWarning(bool skip) {
    settings_.setSkipMediaMutedWarning(skip);
}

bool MuteStatusPopupViewModel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyRelease) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter is Qt::Key_Enter, a different key, and is passed on.
    const bool closing =
        key->key() == Qt::Key_Escape || key->key() == Qt::Key_Space || key->key() == Qt::Key_Return;
    const bool plain =
        !(key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
    if (!closing || !plain || !viewDelegate_ || !viewDelegate_->sharesWindowWith(watched)) {
        return QObject::eventFilter(watched, event);
    }
    didPressClose();
    // Stops the release here. Qt hands a key to the window first and then to the focused widget,
    // so one release asks for closing once.
    return true;
}

MuteStatusPopupViewController::MuteStatusPopupViewController(QWidget* parent)
    : ColoredView(parent) {
    // A fixed light palette, inherited by the child widgets, keeps the text black on the white
    // background under a dark theme.
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::ButtonText, Qt::black);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    setPalette(light);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 0, 20, 12);
    closeButton_ = new QPushButton(this);
    closeButton_->setFlat(true);
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(closeButton_);
    body->addLayout(top);
    titleLabel_ = new QLabel(this);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setWordWrap(true);
    QFont bold = titleLabel_->font();
    bold.setBold(true);
    titleLabel_->setFont(bold);
    messageLabel_ = new QLabel(this);
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setWordWrap(true);
    body->addWidget(titleLabel_);
    body->addWidget(messageLabel_);
    auto* buttons = new QHBoxLayout;
    audioButton_ = new QPushButton(this);
    videoButton_ = new QPushButton(this);
    for (QPushButton* b : {audioButton_, videoButton_}) {
        // They show the state only.
        b->setFlat(true);
        // Keeps the two status buttons out of the tab order and stops a click from moving focus to
        // them.
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
    }
    body->addLayout(buttons);
    // The stretch of 1 gives spare height to the body, so the footer stays at the bottom.
    column->addLayout(body, 1);
    footerView_ = new ColoredView(this);
    footerView_->setMinimumHeight(48);
    auto* footer = new QHBoxLayout(footerView_);
    footer->setContentsMargins(20, 8, 20, 8);
    skipMediaMutedWarningButton_ = new QCheckBox(footerView_);
    footer->addWidget(skipMediaMutedWarningButton_);
    column->addWidget(footerView_);
    setTabOrder(closeButton_, skipMediaMutedWarningButton_);
}

// Call this before the view is shown, because showEvent() starts the timer and filter only if a
// model is there. Give a view one model: each non-null call adds its own connections. Null just
// drops the current model, whose destructor ends its timer and filter.
void MuteStatusPopupViewController::setViewModel(
    std::unique_ptr<MuteStatusPopupViewModelType> viewModel) {
    viewModel_ = std::move(viewModel);
    if (!viewModel_) {
        return;
    }
    setBackgroundColor(Qt::white);
    setCornerRadius(16);
    footerView_->setBackgroundColor(customAlertFooterColor());
    // The footer follows the view's rounded bottom corners.
    footerView_->setCornerRadius(16);
    footerView_->setCornersMask(ColoredView::MinXMaxY | ColoredView::MaxXMaxY);
    //% "Don't show this again"
    skipMediaMutedWarningButton_->setText(qtTrId("Muted_State_Alert_Dont_Show_Again_Title"));
    skipMediaMutedWarningButton_->setChecked(viewModel_->skipMediaMutedWarning());
    //% "Close"
    closeButton_->setText(qtTrId("CallUI_Muted_State_Close"));
    closeButton_->setAccessibleName(closeButton_->text());
    connect(closeButton_, &QPushButton::clicked, this, [this] { onClose(); });
    // Uses clicked, which setChecked() does not emit, so loading the stored value above does not
    // write it back.
    connect(skipMediaMutedWarningButton_, &QCheckBox::clicked, this,
            [this] { toggleSkipMediaMutedWarning(); });
    // Comes last because the model calls straight back into setTitle() and the button status
    // setters.
    viewModel_->didLoadView();
}

void MuteStatusPopupViewController::onClose() {
    ORVO_DCHECK_GUI_THREAD();
    if (viewModel_) {
        viewModel_->didPressClose();
    }
}

void MuteStatusPopupViewController::toggleSkipMediaMutedWarning() {
    ORVO_DCHECK_GUI_THREAD();
    if (viewModel_) {
        viewModel_->setSkipMediaMutedWarning(skipMediaMutedWarningButton_->isChecked());
    }
}

void MuteStatusPopupViewController::setAudioStatus(bool on) {
    audioImageName_ =
        on ? QStringLiteral("unmuted_status_audio") : QStringLiteral("muted_status_audio");
    //% "Microphone on"
    const QString onText = qtTrId("Muted_State_Alert_Audio_On_Button_Title");
    //% "Microphone off"
    const QString offText = qtTrId("Muted_State_Alert_Audio_Off_Button_Title");
    audioButton_->setIcon(hvnImageNamed(audioImageName_));
    audioButton_->setText(on ? onText : offText);
    audioButton_->setAccessibleName(audioButton_->text());
}

void MuteStatusPopupViewController::setVideoStatus(bool on) {
    videoImageName_ =
        on ? QStringLiteral("unmuted_status_video") : QStringLiteral("muted_status_video");
    //% "Camera on"
    const QString onText = qtTrId("Muted_State_Alert_Video_On_Button_Title");
    //% "Camera off"
    const QString offText = qtTrId("Muted_State_Alert_Video_Off_Button_Title");
    videoButton_->setIcon(hvnImageNamed(videoImageName_));
    videoButton_->setText(on ? onText : offText);
    videoButton_->setAccessibleName(videoButton_->text());
}

void MuteStatusPopupViewController::setSingleButtonStatus(bool status) {
    setAudioStatus(status);
    videoButton_->hide();
}

void MuteStatusPopupViewController::setButton1Status(bool status1, bool status2) {
    setAudioStatus(status1);
    setVideoStatus(status2);
    // Undoes the hide() of an earlier setSingleButtonStatus().
    videoButton_->show();
}

void MuteStatusPopupViewController::setTitle(const QString& title, const QString& message) {
    titleLabel_->setText(title);
    messageLabel_->setText(message);
}

// Accepts both kinds of receiver, since a key event passes through the QWindow and then a widget.
// The comparison is by top-level window, so when the popup sits inside a larger window, keys for
// that whole window count. Before a native window exists windowHandle() is null and matches no
// receiver.
bool MuteStatusPopupViewController::sharesWindowWith(const QObject* receiver) const {
    const QWidget* own = window();
    if (receiver->isWidgetType()) {
        return static_cast<const QWidget*>(receiver)->window() == own;
    }
    return receiver->isWindowType() && own->windowHandle() == receiver;
}

void MuteStatusPopupViewController::showEvent(QShowEvent* event) {
    ColoredView::showEvent(event);
    if (viewModel_) {
        viewModel_->didShowView();
    }
}

void MuteStatusPopupViewController::hideEvent(QHideEvent* event) {
    if (viewModel_) {
        viewModel_->willDissapear();
    }
    ColoredView::hideEvent(event);
}

// A clock passed in is not owned and must outlive the popups. The coordinator's own clock is
// shared with each model, so a popup can outlive the coordinator.
MuteStatusPopupCoordinator::MuteStatusPopupCoordinator(AppSettings* settings, AppClock* clock)
    : settings_(settings ? settings : &AppSettings::sharedInstance()), clock_(clock) {
    if (!clock_) {
        ownClock_ = std::make_shared<QtAppClock>();
        clock_ = ownClock_.get();
    }
}

MuteStatusPopupCoordinator::~MuteStatusPopupCoordinator() = default;

MuteStatusPopupViewController* MuteStatusPopupCoordinator::createRootViewController(
    bool audioMute, bool videoMute, bool audioOnly) {
    ORVO_DCHECK_GUI_THREAD();
    auto* controller = new MuteStatusPopupViewController;
    auto model = std::make_unique<MuteStatusPopupViewModel>(*settings_, *clock_, ownClock_);
    model->setAudioIsMuted(audioMute);
    model->setVideoIsMuted(videoMute);
    model->setAudioOnly(audioOnly);
    // A raw pointer is enough, as the view owns the model and so outlives it.
    model->setViewDelegate(controller);
    model->setCoordinatorDelegate(delegate_);
    // Taken before the move below empties the unique_ptr.
    rootModel_ = model.get();
    controller->setViewModel(std::move(model));
    root_ = controller;
    return controller;
}

void MuteStatusPopupCoordinator::setDelegate(
    std::weak_ptr<MuteStatusPopupCoordinatorDelegate> delegate) {
    delegate_ = std::move(delegate);
    // root_ turns null when the widget is deleted, and the model goes with it, so root_ must be
    // tested before rootModel_ is used. Popups older than the root keep the delegate they were
    // made with.
    if (root_ && rootModel_) {
        rootModel_->setCoordinatorDelegate(delegate_);
    }
}

}  // namespace orvo
