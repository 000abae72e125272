#include "SignIn/RegistrationController.h"

#include "App/Bridge/AppLog.h"
#include "App/Bridge/ZVSIPService.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

#include <QPointer>
#include <QVariant>

namespace orvo {

RegistrationController::RegistrationController(NotificationCenter* center, QObject* parent)
    : QObject(parent) {
    NotificationCenter& notifications = center ? *center : NotificationCenter::defaultCenter();
    notifications.observe(
        QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), this,
        [this](const Notification& n) { onSIPServiceRegistrationStateNotification(n); });
    notifications.observe(
        QString::fromLatin1(kZVProvisioningDataReceivedNotification), this,
        [this](const Notification& n) { onProvisioningDataReceivedNotification(n); });
}

void RegistrationController::addObserver(
    const std::shared_ptr<RegistrationControllerObserver>& observer) {
    ORVO_DCHECK_GUI_THREAD();
    observers_.add(observer);
}

void RegistrationController::removeObserver(const RegistrationControllerObserver* observer) {
    ORVO_DCHECK_GUI_THREAD();
    observers_.remove(observer);
}

void RegistrationController::onSIPServiceRegistrationStateNotification(const Notification&) {
    // The registration state reaches the screens through the call controller.
}

void RegistrationController::onProvisioningDataReceivedNotification(
    const Notification& notification) {
    const QVariant resultValue =
        notification.userInfo.value(QString::fromLatin1(kProvisioningResultKey));
    const QVariant errorValue =
        notification.userInfo.value(QString::fromLatin1(kProvisioningErrorKey));
    std::optional<ZVProvisioningResult> result;
    if (resultValue.canConvert<ZVProvisioningResult>()) {
        result = resultValue.value<ZVProvisioningResult>();
    }
    std::optional<AppError> error;
    if (errorValue.canConvert<AppError>()) {
        error = errorValue.value<AppError>();
    }
    if (!error && result) {
        saveProvisioningData(*result);
    }
    // Observers hear the reply after the save, on a later pass.
    QMetaObject::invokeMethod(
        this,
        [this, result, error] {
            observers_.forEach([&](RegistrationControllerObserver& observer) {
                observer.registrationControllerDidCompleteProvision(*this, result, error);
            });
        },
        Qt::QueuedConnection);
}

void RegistrationController::saveProvisioningData(const ZVProvisioningResult& result) {
    HVNRegistrationInfo info;
    info.displayName = result.registerDisplayName.trimmed().isEmpty()
                           ? result.registerDefaultDisplayNameFromURI()
                           : result.registerDisplayName;
    info.signinAddress = result.registerURI;
    info.userName = result.registerAuthName;
    info.registrar = result.registrar;
    info.proxyServer = result.registerProxyServer;
    info.proxyPort = result.registerProxyPort;
    infoManager_.setRegProvisionInfo(std::move(info));
    // Into the Keychain; an empty one leaves the stored password.
    infoManager_.setProvisioningPassword(result.registerPassword);
}

}  // namespace orvo
