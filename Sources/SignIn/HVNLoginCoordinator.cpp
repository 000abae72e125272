#include "SignIn/HVNLoginCoordinator.h"

#include "Core/Base/ThreadCheck.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvo {

HVNLoginViewController::HVNLoginViewController(HVNLoginViewModel* model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      address_(new QLineEdit(this)),
      join_(new QPushButton(this)),
      settings_(new QPushButton(this)),
      registration_(new QPushButton(this)),
      addressError_(new QLabel(this)) {
    model_->setParent(this);
    model_->setViewDelegate(this);
    //% "Meeting address"
    address_->setPlaceholderText(qtTrId("DialView_Address_Placeholder"));
    address_->setAccessibleName(address_->placeholderText());
    //% "Join"
    join_->setText(qtTrId("DialView_Join_Button"));
    //% "Settings"
    settings_->setText(qtTrId("DialView_Settings_Button"));
    //% "Sign in"
    registration_->setText(qtTrId("DialView_Registration_Button"));
    addressError_->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(address_);
    layout->addWidget(addressError_);
    layout->addWidget(join_);
    layout->addWidget(registration_);
    layout->addWidget(settings_);
    connect(join_, &QPushButton::clicked, this, &HVNLoginViewController::joinPressed);
    connect(settings_, &QPushButton::clicked, model_, &HVNLoginViewModel::didPressSettingsButton);
    connect(registration_, &QPushButton::clicked, model_,
            &HVNLoginViewModel::didSelectRegistrationButton);
}

void HVNLoginViewController::joinPressed() {
    model_->userName = userName_;
    model_->address = address_->text();
    model_->securityPin = pin_.value_or(QString());
    model_->didPressJoinMeetingButton();
}

void HVNLoginViewController::setUserNameText(const QString& text) {
    userName_ = text;
}

void HVNLoginViewController::setAddressText(const QString& text) {
    address_->setText(text);
}

void HVNLoginViewController::setSecurityPinText(const std::optional<QString>& text) {
    pin_ = text;
}

void HVNLoginViewController::setCallMode(int callMode, bool audioOnly) {
    callMode_ = callMode;
    audioOnly_ = audioOnly;
}

void HVNLoginViewController::setUserNameErrorMessage(const std::optional<QString>&) {}

void HVNLoginViewController::setAddressErrorMessage(const std::optional<QString>& message) {
    addressError_->setText(message.value_or(QString()));
    addressError_->setVisible(message.has_value());
}

void HVNLoginViewController::setSecurityPinErrorMessage(const std::optional<QString>&) {}

HVNLoginCoordinator::HVNLoginCoordinator(AppClock& clock, ZVLoginData& loginData, QObject* parent)
    : QObject(parent), clock_(clock), loginData_(loginData) {}

HVNLoginCoordinator::~HVNLoginCoordinator() {
    // The view's model calls back into this coordinator.
    delete root_.data();
}

HVNLoginViewController* HVNLoginCoordinator::createRootViewController() {
    ORVO_DCHECK_GUI_THREAD();
    Q_ASSERT(settings_);
    delete root_.data();
    auto* model = new HVNLoginViewModel(*settings_, loginData_, clock_);
    model->setCoordinatorDelegate(this);
    model->setCallCenterController(callCenter_);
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
