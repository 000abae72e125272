#include "SignIn/HVNLoginCoordinator.h"

#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvo {

HVNLoginViewController::HVNLoginViewController(HVNLoginViewModel* model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      userNameField_(new QLineEdit(this)),
      userNameError_(new QLabel(this)),
      address_(new QLineEdit(this)),
      addressError_(new QLabel(this)),
      pinField_(new QLineEdit(this)),
      pinError_(new QLabel(this)),
      join_(new QPushButton(this)),
      settings_(new QPushButton(this)),
      registration_(new QPushButton(this)) {
    model_->setParent(this);
    model_->setViewDelegate(this);
    //% "Your name"
    userNameField_->setPlaceholderText(qtTrId("DialView_UserName_Placeholder"));
    userNameField_->setAccessibleName(userNameField_->placeholderText());
    //% "Meeting address"
    address_->setPlaceholderText(qtTrId("DialView_Address_Placeholder"));
    address_->setAccessibleName(address_->placeholderText());
    //% "Meeting PIN"
    pinField_->setPlaceholderText(qtTrId("DialView_PIN_Placeholder"));
    pinField_->setAccessibleName(pinField_->placeholderText());
    pinField_->setEchoMode(QLineEdit::Password);
    //% "Join"
    join_->setText(qtTrId("DialView_Join_Button"));
    //% "Settings"
    settings_->setText(qtTrId("DialView_Settings_Button"));
    //% "Sign in"
    registration_->setText(qtTrId("DialView_Registration_Button"));
    for (QLabel* error : {userNameError_, addressError_, pinError_}) {
        error->setVisible(false);
    }
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : std::initializer_list<QWidget*>{userNameField_, userNameError_, address_,
                                                      addressError_, pinField_, pinError_, join_,
                                                      registration_, settings_}) {
        layout->addWidget(w);
    }
    connect(join_, &QPushButton::clicked, this, &HVNLoginViewController::joinPressed);
    connect(settings_, &QPushButton::clicked, model_, &HVNLoginViewModel::didPressSettingsButton);
    connect(registration_, &QPushButton::clicked, model_,
            &HVNLoginViewModel::didSelectRegistrationButton);
    connect(pinField_, &QLineEdit::textEdited, model_, &HVNLoginViewModel::validatePINFromUserInput);
}

void HVNLoginViewController::joinPressed() {
    model_->userName = userNameField_->text();
    model_->address = address_->text();
    model_->securityPin = pinField_->text();
    model_->didPressJoinMeetingButton();
}

QString HVNLoginViewController::userNameText() const {
    return userNameField_->text();
}

std::optional<QString> HVNLoginViewController::securityPinText() const {
    const QString text = pinField_->text();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

void HVNLoginViewController::setUserNameText(const QString& text) {
    userNameField_->setText(text);
}

void HVNLoginViewController::setAddressText(const QString& text) {
    address_->setText(text);
}

void HVNLoginViewController::setSecurityPinText(const std::optional<QString>& text) {
    pinField_->setText(text.value_or(QString()));
}

void HVNLoginViewController::setCallMode(int callMode, bool audioOnly) {
    callMode_ = callMode;
    audioOnly_ = audioOnly;
}

void HVNLoginViewController::selectAddressAtIndex(qint64 index) {
    if (const auto info = model_->addressInfoAtIndex(index)) {
        address_->setText(info->address);
        pinField_->setText(info->pinCode.value_or(QString()));
    }
}

void HVNLoginViewController::setJoinMeetingButtonEnabled(bool enabled) {
    join_->setEnabled(enabled);
}

namespace {

void showMessage(QLabel* label, const std::optional<QString>& message) {
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

}  // namespace

void HVNLoginViewController::setUserNameErrorMessage(const std::optional<QString>& message) {
    showMessage(userNameError_, message);
}

void HVNLoginViewController::setAddressErrorMessage(const std::optional<QString>& message) {
    showMessage(addressError_, message);
}

void HVNLoginViewController::setSecurityPinErrorMessage(const std::optional<QString>& message) {
    showMessage(pinError_, message);
}

HVNLoginCoordinator::HVNLoginCoordinator(AppClock& clock, ZVLoginData& loginData, QObject* parent)
    : QObject(parent), clock_(clock), loginData_(loginData) {}

HVNLoginCoordinator::~HVNLoginCoordinator() {
    // The view's model calls back into this coordinator.
    delete root_.data();
}

namespace {

void deleteExecutorLater(GuiExecutor* executor) {
    executor->deleteLater();
}

}  // namespace

HVNLoginViewController* HVNLoginCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    Q_ASSERT(settings_);
    delete root_.data();
    auto* model = new HVNLoginViewModel(*settings_, loginData_, clock_);
    model->setCoordinatorDelegate(this);
    model->setCallCenterController(callCenter_);
    if (!executor_ && !ownExecutor_) {
        ownExecutor_ = std::unique_ptr<GuiExecutor, void (*)(GuiExecutor*)>(new GuiExecutor,
                                                                      &deleteExecutorLater);
    }
    model->setExecutor(executor_ ? executor_ : ownExecutor_.get());
    model->setMediaAccess(access_ ? access_ : systemJoinMediaAccess(*settings_));
    root_ = new HVNLoginViewController(model);
    model->didLoadView();
    if (pendingLaunch_) {
        const ZVLaunchParameters parameters = std::move(*pendingLaunch_);
        pendingLaunch_.reset();
        model->didReceiveLaunchingParameters(parameters);
    }
    return root_;
}

void HVNLoginCoordinator::resetUI() {
    if (root_) {
        root_->setAddressErrorMessage(std::nullopt);
    }
}

void HVNLoginCoordinator::didCloseSettings() {
    if (root_) {
        root_->viewModel().didCloseSettings();
    }
}

void HVNLoginCoordinator::didReceiveError(const AppError& error) {
    if (root_) {
        root_->viewModel().didReceiveError(error);
    }
}

void HVNLoginCoordinator::sipRegistrationStateDidChange(int state, int reasonCode,
                                                        int responseCode) {
    if (root_) {
        root_->viewModel().sipRegistrationStateDidChange(state, reasonCode, responseCode);
    }
}

void HVNLoginCoordinator::didReceiveLaunchingParameters(const ZVLaunchParameters& parameters) {
    ORVO_DCHECK_GUI_THREAD();
    if (root_) {
        root_->viewModel().didReceiveLaunchingParameters(parameters);
    } else {
        pendingLaunch_ = parameters;
    }
}

#define ORVO_TELL_DELEGATE(call)           \
    if (const auto d = delegate_.lock()) { \
        d->call;                           \
    }

void HVNLoginCoordinator::didSelectShowPreview() {
    ORVO_TELL_DELEGATE(didSelectShowPreview());
}
void HVNLoginCoordinator::didSelectHidePreview() {
    ORVO_TELL_DELEGATE(didSelectHidePreview());
}
void HVNLoginCoordinator::didSelectSettings(int pageType) {
    ORVO_TELL_DELEGATE(didSelectSettings(pageType));
}
void HVNLoginCoordinator::didSelectJoinMeeting() {
    ORVO_TELL_DELEGATE(didSelectJoinMeeting());
}
void HVNLoginCoordinator::showNetworkDownMessage() {
    ORVO_TELL_DELEGATE(showNetworkDownMessage());
}
void HVNLoginCoordinator::makeWindowFrontRegardless() {
    ORVO_TELL_DELEGATE(makeWindowFrontRegardless());
}

#undef ORVO_TELL_DELEGATE

}  // namespace orvo
