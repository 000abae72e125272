// The driver of SIP account registration: it hands an account to the SIP
// service in order, withdraws it, asks the provisioning service for one and
// stores the reply. Its observers hear of provisioning replies later, on the
// GUI thread. GUI thread only.
#pragma once

#include "Core/Base/AppError.h"
#include "SignIn/HVNRegistrationInfoStore.h"
#include "SignIn/ProvisioningResult.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvo {

class AIObservable;
class GuiExecutor;
class NotificationCenter;
class ZVProvisioning;
class ZVSIPService;
struct Notification;

// The SIP service calls registration makes. Raising ones throw ZVException.
class RegistrationSIPService {
public:
    virtual ~RegistrationSIPService() = default;

    // 0 disabled, 1 not registered, 2 registering, 3 registered.
    virtual int registrarState() const = 0;
    virtual QString displayName() const = 0;
    virtual QString sipUri() const = 0;
    virtual QString username() const = 0;
    virtual QString registrarUrl() const = 0;
    virtual bool isAutoConfiguration() const = 0;
    virtual QString sipProxy() const = 0;
    virtual int sipTransportProtocol() const = 0;

    virtual void registerDisable() = 0;
    virtual void registerEnable() = 0;
    virtual void registerNow() = 0;
    virtual void setDisplayName(const QString& displayName) = 0;
    // nullopt keeps the password the engine holds.
    virtual void setUserRegistration(const QString& signinAddress, const QString& userName,
                                     const std::optional<QString>& password,
                                     const QString& registrar) = 0;
    // 1 the given proxy, 2 automatic.
    virtual void setProxyServerMode(int mode, const QString& address, const QString& proxyUser,
                                    const QString& proxyPassword) = 0;
    virtual void setIsAutoConfiguration(bool automatic) = 0;
    virtual void setSipTransportProtocol(int transportProtocol) = 0;
};

// Over the service `service` answers at each call; while it answers null
// (no engine) reads give 0 or "" and changes raise "ZVEngineException".
std::unique_ptr<RegistrationSIPService> registrationSIPServiceOver(
    std::function<ZVSIPService*()> service);
// Over the shared engine's SIP service.
std::unique_ptr<RegistrationSIPService> sharedEngineRegistrationSIPService();

// The provisioning request registration sends. The reply is posted as
// "ZVProvisioningDataReceived".
class RegistrationProvisioningClient {
public:
    virtual ~RegistrationProvisioningClient() = default;
    // A request with this auth code and an empty user name, e-mail and
    // password.
    virtual void sendProvisioningRequest(const QString& authCode) = 0;
};

// Over `provisioning`, which outlives it.
std::unique_ptr<RegistrationProvisioningClient> provisioningClientOver(
    ZVProvisioning& provisioning);

class RegistrationController;

// Observers are QObjects that also derive from this.
class RegistrationControllerObserver {
public:
    virtual ~RegistrationControllerObserver() = default;
    virtual void registrationControllerDidCompleteProvision(
        RegistrationController* controller, const std::optional<ZVProvisioningResult>& result,
        const std::optional<AppError>& error) = 0;
};

// The account registerUser hands on.
struct RegistrationAccount {
    QString displayName;
    QString userName;
    QString password;
    QString registrar;
    QString signinAddress;
    QString proxyServerAddress;
    QString proxyServerPort;
};

class RegistrationController final : public QObject {
    Q_OBJECT

public:
    struct Parts {
        // The default center when null.
        NotificationCenter* center = nullptr;
        // Its own when null.
        GuiExecutor* executor = nullptr;
        // The shared engine's when null.
        std::unique_ptr<RegistrationSIPService> sipService;
        // The shared credentials store (HVNRegistrationInfoManager) when null.
        std::unique_ptr<HVNRegistrationInfoStore> infoStore;
        // The shared ZVProvisioning when null.
        RegistrationProvisioningClient* provisioning = nullptr;
    };

    // Observes the registration-state and provisioning notifications.
    explicit RegistrationController(NotificationCenter* center = nullptr,
                                    QObject* parent = nullptr);
    explicit RegistrationController(Parts parts, QObject* parent = nullptr);
    ~RegistrationController() override;

    HVNRegistrationInfoStore& registrationInfoManager() { return *infoStore_; }
    const HVNRegistrationInfoStore& registrationInfoManager() const { return *infoStore_; }
    RegistrationSIPService& sipService() { return *sipService_; }

    // Held weakly; `observer` derives from RegistrationControllerObserver.
    void addObserver(QObject* observer);
    void removeObserver(QObject* observer);

    // Checks the sign-in address, registrar and proxy first (raising
    // "RequiredFieldValidationErrorMessage" or
    // "ServerAddressValidationErrorMessage" with the engine untouched), then
    // withdraws a current registration (state other than 1) and applies the
    // account. When the service refuses a step the account it had before
    // is applied again, a withdrawn registration enabled again, and the
    // refusal raised.
    void registerUser(const RegistrationAccount& account);
    void registerUserWithDisplayName(const QString& displayName, const QString& username,
                                     const QString& password, const QString& registrar,
                                     const QString& signinAddress,
                                     const QString& proxyServerAddress,
                                     const QString& proxyServerPort);
    // Withdraws the registration and returns to the automatic proxy.
    void unregisterUser();
    // Asks the provisioning service with the stored auth code.
    void startProvision();
    void saveProvisioningData(const ZVProvisioningResult& result);

    int sipTransportProtocol() const { return sipService_->sipTransportProtocol(); }
    void setSipTransportProtocol(int protocol) { sipService_->setSipTransportProtocol(protocol); }

private:
    void notifyObserversOnCompleteProvision(const std::optional<ZVProvisioningResult>& result,
                                            const std::optional<AppError>& error);
    void onSIPServiceRegistrationStateNotification(const Notification& notification);
    void onProvisioningDataReceivedNotification(const Notification& notification);

    std::unique_ptr<GuiExecutor> ownExecutor_;
    GuiExecutor* executor_ = nullptr;
    std::unique_ptr<RegistrationSIPService> sipService_;
    std::unique_ptr<HVNRegistrationInfoStore> infoStore_;
    RegistrationProvisioningClient* provisioning_ = nullptr;
    std::unique_ptr<RegistrationProvisioningClient> ownProvisioning_;
    std::unique_ptr<AIObservable> observable_;
    // The password last handed to the SIP service, to restore it.
    std::optional<QString> lastPassword_;
};

}  // namespace orvo
