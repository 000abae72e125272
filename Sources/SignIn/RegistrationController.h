// The driver of SIP account registration: its observer set, the stored
// accounts and the provisioning replies. GUI thread only.
#pragma once

#include "App/Bridge/LaunchRequestObservers.h"
#include "Core/Base/AppError.h"
#include "SignIn/ProvisioningResult.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace orvo {

class NotificationCenter;
struct Notification;

struct HVNRegistrationInfo {
    QString displayName;
    QString signinAddress;
    QString userName;
    QString authCode;
    QString registrar;
    QString proxyServer;
    QString proxyPort;
    bool operator==(const HVNRegistrationInfo&) const = default;
};

// The stored accounts. Passwords are not kept (no secret store yet).
class HVNRegistrationInfoManager {
public:
    const HVNRegistrationInfo& regProvisionInfo() const { return provision_; }
    void setRegProvisionInfo(HVNRegistrationInfo info) { provision_ = std::move(info); }
    const HVNRegistrationInfo& regManualInfo() const { return manual_; }
    void setRegManualInfo(HVNRegistrationInfo info) { manual_ = std::move(info); }

private:
    HVNRegistrationInfo provision_;
    HVNRegistrationInfo manual_;
};

class RegistrationController;

class RegistrationControllerObserver {
public:
    virtual ~RegistrationControllerObserver() = default;
    virtual void registrationControllerDidCompleteProvision(
        RegistrationController& controller, const std::optional<ZVProvisioningResult>& result,
        const std::optional<AppError>& error) = 0;
};

class RegistrationController final : public QObject {
    Q_OBJECT

public:
    // Observes the registration-state and provisioning notifications of
    // `center` (the default center when null).
    explicit RegistrationController(NotificationCenter* center = nullptr,
                                    QObject* parent = nullptr);

    HVNRegistrationInfoManager& registrationInfoManager() { return infoManager_; }
    const HVNRegistrationInfoManager& registrationInfoManager() const { return infoManager_; }

    // Held weakly.
    void addObserver(const std::shared_ptr<RegistrationControllerObserver>& observer);
    void removeObserver(const RegistrationControllerObserver* observer);

    void saveProvisioningData(const ZVProvisioningResult& result);

private:
    void onSIPServiceRegistrationStateNotification(const Notification& notification);
    void onProvisioningDataReceivedNotification(const Notification& notification);

    HVNRegistrationInfoManager infoManager_;
    LaunchRequestObservers<RegistrationControllerObserver> observers_;
};

}  // namespace orvo
