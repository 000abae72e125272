#include "SignIn/HVNLoginViewModel.h"

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/StringUtils.h"
#include "App/Bridge/ZVLaunchParameters.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/SignInCallCenter.h"
#include "SignIn/ZVLoginData.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace orvo {

namespace {

bool hasOnly(const QString& text, bool lettersToo) {
    for (const QChar c : text) {
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!(c.isDigit() || (lettersToo && letter))) {
            return false;
        }
    }
    return true;
}

std::optional<QString> entry(const QVariantMap& messages, const char* key) {
    const QVariant value = messages.value(QString::fromLatin1(key));
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace

std::optional<AppError> JoinValidation::error() const {
    QVariantMap messages;
    if (userName) {
        messages.insert(QString::fromLatin1(kUserNameParamValidationErrorMessageKey), *userName);
    }
    if (address) {
        messages.insert(QString::fromLatin1(kAddressParamValidationErrorMessageKey), *address);
    }
    if (securityPin) {
        messages.insert(QString::fromLatin1(kSecurityPinParamValidationErrorMessageKey),
                        *securityPin);
    }
    if (messages.isEmpty()) {
        return std::nullopt;
    }
    //% "Validation Error"
    const QString description = qtTrId("Validation Error");
    //% "Invalid parameters"
    const QString reason = qtTrId("Invalid parameters");
    return AppError{QString::fromLatin1(kZVAppErrorDomain),
                    3,
                    {{QStringLiteral("NSLocalizedDescription"), description},
                     {QStringLiteral("NSLocalizedFailureReason"), reason},
                     {QString::fromLatin1(kParamValidationErrorsKey), messages}}};
}

JoinValidation validateCall(const QString& userName, const QString& address,
                            const QString& securityPin) {
    JoinValidation result;
    if (userName.isEmpty()) {
        //% "Please enter your name"
        result.userName = qtTrId("DialView_Validation_UserName_Empty_Message");
    } else if (userName.size() > 100) {
        //% "The name is too long"
        result.userName = qtTrId("DialView_Validation_UserName_Long_Message");
    }
    if (address.isEmpty()) {
        //% "Please enter a meeting address"
        result.address = qtTrId("DialView_Validation_Room_Empty_Message");
    } else if (address.size() > 75) {
        //% "The meeting address is too long"
        result.address = qtTrId("DialView_Validation_Room_Long_Message");
    }
    if (!securityPin.isEmpty() && !hasOnly(securityPin, true)) {
        //% "The PIN may hold digits only"
        result.securityPin = qtTrId("DialView_Validation_PIN_Format_Message");
    }
    return result;
}

QString launchRequestAddress(const std::optional<QString>& room,
                             const std::optional<QString>& givenHost,
                             const std::optional<QString>& port) {
    const bool blankHost = !givenHost || IsBlankString(*givenHost);
    const bool blankRoom = !room || IsBlankString(*room);
    if (blankHost) {
        return room.value_or(QString());
    }
    const QString host =
        port && !port->isEmpty() ? *givenHost + QLatin1Char(':') + *port : *givenHost;
    if (blankRoom) {
        static const QRegularExpression ipv4(
            QStringLiteral("(^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$)|"
                           "(^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}(\\:[0-9]+)$)"));
        return ipv4.match(host).hasMatch() ? host : QString();
    }
    return QStringLiteral("%1@%2").arg(*room, host);
}

int loginRegistrationState(int sipRegistrationState, int reasonCode) {
    switch (sipRegistrationState) {
        case 2:
        case 3:
            return sipRegistrationState;
        default:
            return reasonCode == 0 || reasonCode == 23 ? 0 : 1;
    }
}

HVNLoginViewModel::HVNLoginViewModel(AppSettings& settings, ZVLoginData& loginData, AppClock& clock,
                                     QObject* parent)
    : QObject(parent), settings_(settings), loginData_(loginData), clock_(clock) {}

void HVNLoginViewModel::didLoadView() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    userName = loginData_.userName().value_or(QString());
    if (view_) {
        view_->setUserNameText(userName);
        if (const auto recent = loginData_.addressAtIndex(0)) {
            view_->setAddressText(*recent);
            view_->setSecurityPinText(loginData_.pinCodeAtIndex(0));
        }
    }
}

void HVNLoginViewModel::didPressHidePreviewButton() {
    ORVO_APP_LOG(6, QString());
    if (coordinator_) {
        coordinator_->didSelectHidePreview();
    }
}

void HVNLoginViewModel::didPressSettingsButton() {
    ORVO_APP_LOG(6, QString());
    if (coordinator_) {
        coordinator_->didSelectSettings(0);
    }
}

void HVNLoginViewModel::didSelectRegistrationButton() {
    if (coordinator_) {
        coordinator_->didSelectSettings(4);
    }
}

bool HVNLoginViewModel::startCall() {
    std::optional<AppError> error;
    bool placed = false;
    if (callCenter_ && callCenter_->networkStatus() == 2) {
        if (coordinator_) {
            coordinator_->showNetworkDownMessage();
        }
    } else {
        didPressHidePreviewButton();
        error = validateCall(userName, address, securityPin).error();
        if (!error) {
            // Camera and microphone access are granted on this platform.
            const bool workingAudioOnly = callMode == 1 ? false : audioOnly;
            JoinCallRequest request{
                userName,
                address,
                securityPin,
                callMode,
                workingAudioOnly,
                !settings_.isJoinAudioMutedDisabled(),
                workingAudioOnly ? false : !settings_.isJoinVideoMutedDisabled()};
            if (callCenter_) {
                AppError callError;
                placed = callCenter_->startCall(request, &callError);
                if (!placed) {
                    error = callError;
                }
            }
        }
    }
    if (view_) {
        const QVariantMap messages =
            error ? error->userInfo.value(QString::fromLatin1(kParamValidationErrorsKey)).toMap()
                  : QVariantMap();
        view_->setUserNameErrorMessage(entry(messages, kUserNameParamValidationErrorMessageKey));
        view_->setAddressErrorMessage(entry(messages, kAddressParamValidationErrorMessageKey));
        view_->setSecurityPinErrorMessage(
            entry(messages, kSecurityPinParamValidationErrorMessageKey));
    }
    if (placed && coordinator_) {
        coordinator_->didSelectJoinMeeting();
    }
    return placed;
}

void HVNLoginViewModel::didPressJoinMeetingButton() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QString());
    if (!startCall()) {
        return;
    }
    if (const auto normalised = ZVSipAddress::parseSipAddress(address)) {
        loginData_.setUserName(userName);
        loginData_.setAddressAndPinCode(normalised->address(), securityPin);
        loginData_.saveToDefaults();
    }
}

void HVNLoginViewModel::didReceiveError(const AppError& error) {
    if (error.domain == QLatin1String(kZVAppErrorDomain) && error.code == 5 && view_) {
        //% "Invalid address"
        view_->setAddressErrorMessage(qtTrId("Invalid address"));
    }
}

void HVNLoginViewModel::didReceiveLaunchingParameters(const ZVLaunchParameters& parameters) {
    ORVO_DCHECK_GUI_THREAD();
    const auto now = clock_.now();
    if (lastReceiveLaunchParametersTime_ &&
        now - *lastReceiveLaunchParametersTime_ < std::chrono::seconds(1)) {
        ORVO_APP_LOG(6, QStringLiteral("Ignore launch parameters ") + parameters.description());
        return;
    }
    QString name;
    if (parameters.userName()) {
        name = *parameters.userName();
    } else if (callCenter_) {
        name = callCenter_->sipServiceDisplayName().value_or(QString());
    }
    const QString dialled =
        launchRequestAddress(parameters.room(), parameters.host(), parameters.port());
    const QString pin = parameters.pin().value_or(QString());
    if (view_) {
        view_->setAddressText(dialled);
        view_->setUserNameText(name);
        view_->setSecurityPinText(parameters.pin());
        view_->setCallMode(parameters.startCallMode(), parameters.audioOnly());
    }
    userName = name;
    address = dialled;
    securityPin = pin;
    callMode = parameters.startCallMode();
    audioOnly = parameters.audioOnly();
    ORVO_APP_LOG(6, QStringLiteral("Starting call"));
    startCall();
    lastReceiveLaunchParametersTime_ = clock_.now();
    if (coordinator_) {
        coordinator_->makeWindowFrontRegardless();
    }
}

}  // namespace orvo
