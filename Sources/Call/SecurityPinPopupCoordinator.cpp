/*
 * Runs the PIN popup: the widget passes presses to its view model, the model decides, and answers
 * come back through the view delegate. A join press empties the field and sends the text to the
 * model, which either shows an error or clears it and passes the PIN to the coordinator's
 * delegate. The show/hide button works the same way round: the model flips its flag and tells the
 * widget, which switches the field between secure and plain. Such a switch can replace the inner
 * text field, so the widget wires it again each time.
 */
#include "Call/SecurityPinPopupCoordinator.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Call/EntryPopupLooks.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/StyleUtils.h"
#include "UIControls/Utilities.h"

namespace orvo {

// "007" passes; an empty string, "12 3" and Arabic-Indic digits do not, although QChar::isDigit()
// would accept the last. The room number check uses this as well.
bool isDigitString(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    // ASCII only: other scripts' digits are not tones.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
}

// The flag is flipped before the view is told, so the view receives the new state. Without a view
// the flag still changes.
void SecurityPinPopupViewModel::didToggleVisiblityOfSecurityPin() {
    isShowSecurityPin_ = !isShowSecurityPin_;
    if (viewDelegate_) {
        viewDelegate_->toggleVisiblityButtonState(isShowSecurityPin_);
    }
}

void SecurityPinPopupViewModel::didPressJoinWithPin(const QString& pin) {
    // The PIN is taken as typed, with no trimming, so "1234 " with a trailing blank is refused.
    if (!isDigitString(pin)) {
        if (viewDelegate_) {
            //% "Invalid PIN format"
            viewDelegate_->showValidationError(qtTrId("DialView_Validation_PIN_Format_Message"));
        }
        return;
    }
    // The old error is cleared ahead of the delegate call, since that call may end the popup.
    if (viewDelegate_) {
        viewDelegate_->showValidationError(std::nullopt);
    }
    if (const auto d = coordinatorDelegate_.lock()) {
        d->securityPinDidEnter(pin);
    }
}

void SecurityPinPopupViewModel::didPressEndCall() {
    if (const auto d = coordinatorDelegate_.lock()) {
        d->securityPinPopupDidClose();
    }
}

namespace {

// The show/hide button's artwork: an eye.
QImage eyeImage() {
    // Both ellipses share the centre (10, 10): 2 + 16 / 2 and 6 + 8 / 2 for the outline, 7.5 + 5 /
    // 2 for the pupil.
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawEllipse(QRectF(2, 6, 16, 8));
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(7.5, 7.5, 5, 5));
    return image;
}

}  // namespace

// Only creates the widgets and lays them out; texts, handlers and tab order wait for
// viewDidLoad(), which needs a model.
SecurityPinPopupViewController::SecurityPinPopupViewController(QWidget* parent) : QWidget(parent) {
    entryPopupLightLook(*this);
    auto* column = new QVBoxLayout(this);
    titleLabel_ = new QLabel(this);
    subtitleLabel_ = new QLabel(this);
    subtitleLabel_->setWordWrap(true);
    securityPinTextField_ = new HVNTextFieldView(this);
    securityPinTextField_->setMinimumHeight(36);
    errorLabel_ = entryPopupErrorLabel(this);
    securityPinTextField_->setErrorLabel(errorLabel_);
    showHidePasswordButton_ = new HVNFlatButton(this);
    showHidePasswordButton_->setCheckable(true);
    showHidePasswordButton_->setMomentary(false);
    joinMeetingButton_ = new HVNFlatButton(this);
    joinMeetingButton_->setMinimumHeight(32);
    hangupButton_ = new QPushButton(this);
    column->addWidget(titleLabel_);
    column->addWidget(subtitleLabel_);
    auto* row = new QHBoxLayout;
    // The stretch of 1 gives the field the width that the fixed-size button leaves over.
    row->addWidget(securityPinTextField_, 1);
    row->addWidget(showHidePasswordButton_);
    column->addLayout(row);
    column->addWidget(errorLabel_);
    column->addWidget(joinMeetingButton_);
    column->addWidget(hangupButton_);
}

void SecurityPinPopupViewController::setViewModel(
    std::unique_ptr<SecurityPinPopupViewModelDelegate> viewModel) {
    viewModel_ = std::move(viewModel);
    if (viewModel_) {
        viewDidLoad();
    }
}

void SecurityPinPopupViewController::wireField() {
    // A secure switch makes a new field without placeholder or action.
    //% "Meeting PIN"
    securityPinTextField_->setPlaceholder(qtTrId("DialView_SecurePIN_Hint"));
    securityPinTextField_->setTextFieldDelegate(this);
    securityPinTextField_->setTarget(this, [this](QObject*) { joinMeetingAction(); });
}

void SecurityPinPopupViewController::viewDidLoad() {
    viewModel_->didLoadView();
    wireField();
    securityPinTextField_->updateConstraints();
    // Starts with the PIN hidden, matching the model's initial flag. It comes before the tab order
    // below, which has to name the inner field that this switch leaves in place.
    toggleVisiblityButtonState(false);
    //% "Welcome to the meeting"
    titleLabel_->setText(qtTrId("PinDialogWelcomeTB_Text"));
    //% "Please enter the meeting PIN."
    subtitleLabel_->setText(qtTrId("PinDialogPleaseEnterTB_Text"));
    //% "End Call"
    makeEntryPopupLink(*hangupButton_, qtTrId("PinDialogEndCallLink_Text"));
    //% "Join Meeting"
    joinMeetingButton_->setText(qtTrId("PinDialogJoinMeetingButton_Text"));
    StyleUtils::setupBlueStyleForHVNFlatButton(*joinMeetingButton_);
    //% "Show PIN"
    showHidePasswordButton_->setAccessibleName(qtTrId("CallUI_Show_PIN"));
    showHidePasswordButton_->setIconColor(Qt::black);
    showHidePasswordButton_->setActiveIconColor(waterBlueColor());
    showHidePasswordButton_->setImage(eyeImage());
    showHidePasswordButton_->setImagePosition(HVNFlatButton::ImagePosition::ImageOnly);
    showHidePasswordButton_->setFixedSize(32, 32);
    connect(showHidePasswordButton_, &QPushButton::clicked, this,
            [this] { showHidePasswordAction(); });
    connect(joinMeetingButton_, &QPushButton::clicked, this, [this] { joinMeetingAction(); });
    connect(hangupButton_, &QPushButton::clicked, this, [this] { didPressEndCall(); });
    setTabOrder(securityPinTextField_->textField(), showHidePasswordButton_);
    setTabOrder(showHidePasswordButton_, joinMeetingButton_);
    setTabOrder(joinMeetingButton_, hangupButton_);
}

void SecurityPinPopupViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    securityPinTextField_->textField()->setFocus(Qt::OtherFocusReason);
}

void SecurityPinPopupViewController::joinMeetingAction() {
    ORVO_DCHECK_GUI_THREAD();
    // The text is copied out before the field is emptied. A refused PIN is gone from the field too
    // and has to be typed again, while the room number popup keeps its text.
    const QString pin = securityPinTextField_->text();
    // Emptied first: the entry may end the popup.
    securityPinTextField_->setText(QString());
    if (viewModel_) {
        viewModel_->didPressJoinWithPin(pin);
    }
}

void SecurityPinPopupViewController::didPressEndCall() {
    ORVO_DCHECK_GUI_THREAD();
    if (viewModel_) {
        viewModel_->didPressEndCall();
    }
}

// Changes nothing on screen itself; the model answers through toggleVisiblityButtonState().
void SecurityPinPopupViewController::showHidePasswordAction() {
    ORVO_DCHECK_GUI_THREAD();
    if (viewModel_) {
        viewModel_->didToggleVisiblityOfSecurityPin();
    }
}

void SecurityPinPopupViewController::toggleVisiblityButtonState(bool show) {
    // A click has already flipped the checkable button, so both of its states are set from `show`
    // to keep it in step with the model's flag.
    showHidePasswordButton_->setChecked(show);
    showHidePasswordButton_->setState(show ? 1 : 0);
    // Read before setSecure(), because a replaced inner field would no longer tell whether the
    // user was typing in it.
    const bool hadFocus = securityPinTextField_->textField()->hasFocus();
    securityPinTextField_->setSecure(!show);
    // Placeholder, delegate and action go onto the current inner field before it gets the focus
    // back.
    wireField();
    if (hadFocus) {
        securityPinTextField_->textField()->setFocus(Qt::OtherFocusReason);
    }
}

void SecurityPinPopupViewController::showValidationError(const std::optional<QString>& error) {
    securityPinTextField_->setErrorMessage(error ? *error : QString());
}

SecurityPinPopupViewController* SecurityPinPopupCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    // Created without a parent, so it lives until the caller deletes it or gives it one.
    auto* controller = new SecurityPinPopupViewController;
    auto model = std::make_unique<SecurityPinPopupViewModel>();
    // The model must know its view and delegate before setViewModel(), which starts using the
    // model immediately.
    model->setViewDelegate(controller);
    model->setCoordinatorDelegate(delegate_);
    controller->setViewModel(std::move(model));
    root_ = controller;
    return controller;
}

}  // namespace orvo
