// The driver of SIP account registration: its observer set, the stored
// accounts and the provisioning replies. GUI thread only.
#pragma once

#include "App/Bridge/LaunchRequestObservers.h"
#include "Core/Base/AppError.h"
#include "SignIn/HVNRegistrationInfoManager.h"
#include "SignIn/ProvisioningResult.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace orvo {

class NotificationCenter;
struct Notification;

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
