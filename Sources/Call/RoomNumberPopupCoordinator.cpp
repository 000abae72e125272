/*
 * Takes a typed room number from the popup to the coordinator's delegate.
 * createRootViewController() builds a widget that owns its view model, and the model points back
 * to the widget as its view. The join button and the field's own action both run onJoinMeeting(),
 * which hands the raw text to the model; the model trims and checks it, reports the result to the
 * view and only then calls the delegate. The delegate is held weakly, so once it is gone a valid
 * number simply goes nowhere.
 */
#include "Call/RoomNumberPopupCoordinator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Call/EntryPopupLooks.h"
#include "Call/SecurityPinPopupCoordinator.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/HVNTextFieldView.h"
#include "UIControls/StyleUtils.h"

namespace orvo {

// Moves in from both ends and leaves the middle alone: " #12 34# " gives "12 34", whose inner
// blank later fails the digit check. Text made only of blanks and "#" gives an empty string, as
// the second loop stops at begin.
QString RoomNumberPopupViewModel::trimmed(const QString& text) {
    const auto trims = [](QChar c) { return c.isSpace() || c == u'#'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trims(text.at(begin))) {
        ++begin;
    }
    while (end > begin && trims(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

void RoomNumberPopupViewModel::didPressAcceptRoomNumber(const QString& text) {
    // The checks below see the trimmed text, and the first that fails decides the message: 80
    // letters are reported as too long, not as a wrong format.
    const QString room = trimmed(text);
    std::optional<QString> error;
    if (room.isEmpty()) {
        //% "Please enter a meeting address"
        error = qtTrId("DialView_Validation_Room_Empty_Message");
    } else if (room.size() > kRoomNumberMaximumLength) {
        //% "The meeting address is too long"
        error = qtTrId("DialView_Validation_Room_Long_Message");
    } else if (!isDigitString(room)) {
        // Digits only, never parsed as a number: no length limit of an integer.
        //% "The room number may contain digits only."
        error = qtTrId("DialView_Validation_Room_Format_Message");
    }
    // Also sent when there is no error, as nullopt, so that a message from an earlier attempt goes
    // away.
    if (viewDelegate_) {
        viewDelegate_->showValidationError(error);
    }
    if (error) {
        return;
    }
    // The locked pointer keeps the delegate alive until its call returns.
    if (const auto d = coordinatorDelegate_.lock()) {
        d->roomNumberDidEnter(room);
    }
}

void RoomNumberPopupViewModel::didPressEndCall() {
    if (const auto d = coordinatorDelegate_.lock()) {
        d->roomNumberPopupDidClose();
    }
}

RoomNumberPopupViewController::RoomNumberPopupViewController(QWidget* parent) : QWidget(parent) {
    entryPopupLightLook(*this);
    auto* column = new QVBoxLayout(this);
    titleLabel_ = new QLabel(this);
    subtitleLabel_ = new QLabel(this);
    subtitleLabel_->setWordWrap(true);
    roomNumberTextField_ = new HVNTextFieldView(this);
    roomNumberTextField_->setMinimumHeight(36);
    errorLabel_ = entryPopupErrorLabel(this);
    roomNumberTextField_->setErrorLabel(errorLabel_);
    joinMeetingButton_ = new HVNFlatButton(this);
    joinMeetingButton_->setMinimumHeight(32);
    hangupButton_ = new QPushButton(this);
    column->addWidget(titleLabel_);
    column->addWidget(subtitleLabel_);
    column->addWidget(roomNumberTextField_);
    column->addWidget(errorLabel_);
    column->addWidget(joinMeetingButton_);
    column->addWidget(hangupButton_);
}

void RoomNumberPopupViewController::setViewModel(
    std::unique_ptr<RoomNumberPopupViewModelType> viewModel) {
    // Destroys any earlier model. With null the widget has no model, and the press handlers then
    // do nothing.
    viewModel_ = std::move(viewModel);
    if (viewModel_) {
        viewDidLoad();
    }
}

void RoomNumberPopupViewController::viewDidLoad() {
    viewModel_->didLoadView();
    roomNumberTextField_->setTextFieldDelegate(this);
    roomNumberTextField_->setTarget(this, [this](QObject*) { onJoinMeeting(); });
    //% "Room number"
    roomNumberTextField_->setPlaceholder(qtTrId("DialView_RoomNumber_Hint"));
    roomNumberTextField_->updateConstraints();
    //% "Welcome"
    titleLabel_->setText(qtTrId("RoomNumberDialogWelcomeTB_Text"));
    //% "Please enter the number of the room to join."
    subtitleLabel_->setText(qtTrId("RoomNumberDialogPleaseEnterTB_Text"));
    makeEntryPopupLink(*hangupButton_, qtTrId("PinDialogEndCallLink_Text"));
    joinMeetingButton_->setText(qtTrId("PinDialogJoinMeetingButton_Text"));
    StyleUtils::setupBlueStyleForHVNFlatButton(*joinMeetingButton_);
    connect(joinMeetingButton_, &QPushButton::clicked, this, [this] { onJoinMeeting(); });
    connect(hangupButton_, &QPushButton::clicked, this, [this] { onHangup(); });
    setTabOrder(roomNumberTextField_->textField(), joinMeetingButton_);
    setTabOrder(joinMeetingButton_, hangupButton_);
}

// The focus is set on each show, so typing can start without a click.
void RoomNumberPopupViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    roomNumberTextField_->textField()->setFocus(Qt::OtherFocusReason);
}

void RoomNumberPopupViewController::onJoinMeeting() {
    ORVO_DCHECK_GUI_THREAD();
    // The edit ends first; the field keeps its text.
    if (QWidget* focused = focusWidget()) {
        focused->clearFocus();
    }
    if (viewModel_) {
        viewModel_->didPressAcceptRoomNumber(roomNumberTextField_->text());
    }
}

void RoomNumberPopupViewController::onHangup() {
    ORVO_DCHECK_GUI_THREAD();
    if (viewModel_) {
        viewModel_->didPressEndCall();
    }
}

void RoomNumberPopupViewController::showValidationError(const std::optional<QString>& error) {
    if (!error || error->isEmpty()) {
        roomNumberTextField_->setErrorMessage(QString());
        return;
    }
    roomNumberTextField_->setErrorMessage(*error);
    // onJoinMeeting() took the focus away before the check, so it is given back here for the
    // correction.
    roomNumberTextField_->textField()->setFocus(Qt::OtherFocusReason);
}

void RoomNumberPopupCoordinator::setDelegate(
    std::weak_ptr<RoomNumberPopupCoordinatorDelegate> delegate) {
    delegate_ = std::move(delegate);
    // root_ turns null when the caller deletes the widget, so the new delegate is passed on only
    // to a popup that still exists.
    if (root_ && root_->viewModel()) {
        root_->viewModel()->setCoordinatorDelegate(delegate_);
    }
}

RoomNumberPopupViewController* RoomNumberPopupCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    auto* controller = new RoomNumberPopupViewController;
    auto model = std::make_unique<RoomNumberPopupViewModel>();
    // Both delegates are set before setViewModel(), because that call runs didLoadView() on the
    // model at once. The raw view pointer holds since the controller owns the model.
    model->setViewDelegate(controller);
    model->setCoordinatorDelegate(delegate_);
    controller->setViewModel(std::move(model));
    root_ = controller;
    return controller;
}

}  // namespace orvo
