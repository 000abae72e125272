#include "SignIn/RegistrationController.h"

#include "App/Bridge/AppLog.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVSIPService.h"
#include "App/Bridge/ZVSipAddress.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/HVNRegistrationInfoManager.h"
#include "SignIn/ProvisioningReply.h"
#include "SignIn/ZVProvisioning.h"
#include "UIControls/AIObservable.h"
#include "UIControls/StringHelpers.h"

#include <QVariant>

#include <exception>

namespace orvo {

namespace {

class SIPServiceAdapter final : public RegistrationSIPService {
public:
    explicit SIPServiceAdapter(std::function<ZVSIPService*()> service)
        : service_(std::move(service)) {}

    int registrarState() const override { return read(0, &ZVSIPService::registrarState); }
    QString displayName() const override { return read(QString(), &ZVSIPService::displayName); }
    QString sipUri() const override { return read(QString(), &ZVSIPService::sipUri); }
    QString username() const override { return read(QString(), &ZVSIPService::username); }
    QString registrarUrl() const override { return read(QString(), &ZVSIPService::registrarUrl); }
    bool isAutoConfiguration() const override {
        return read(false, &ZVSIPService::isAutoConfiguration);
    }
    QString sipProxy() const override { return read(QString(), &ZVSIPService::sipProxy); }
    int sipTransportProtocol() const override {
        return read(0, &ZVSIPService::sipTransportProtocol);
    }

    void registerDisable() override {
        change([](ZVSIPService& s) { s.registerDisable(); });
    }
    void registerEnable() override {
        change([](ZVSIPService& s) { s.registerEnable(); });
    }
    void registerNow() override {
        change([](ZVSIPService& s) { s.registerNow(); });
    }
    void setDisplayName(const QString& displayName) override {
        change([&](ZVSIPService& s) { s.setDisplayName(displayName); });
    }
    void setUserRegistration(const QString& signinAddress, const QString& userName,
                             const std::optional<QString>& password,
                             const QString& registrar) override {
        change([&](ZVSIPService& s) {
            s.setUserRegistration(signinAddress, userName, password, registrar);
        });
    }
    void setProxyServerMode(int mode, const QString& address, const QString& proxyUser,
                            const QString& proxyPassword) override {
        change([&](ZVSIPService& s) {
            s.setProxyServerMode(mode, address, proxyUser, proxyPassword);
        });
    }
    void setIsAutoConfiguration(bool automatic) override {
        change([&](ZVSIPService& s) { s.setIsAutoConfiguration(automatic); });
    }
    void setSipTransportProtocol(int transportProtocol) override {
        change([&](ZVSIPService& s) { s.setSipTransportProtocol(transportProtocol); });
    }

private:
    template <class T, class Getter>
    T read(T fallback, Getter getter) const {
        ZVSIPService* service = service_();
        return service ? (service->*getter)() : fallback;
    }
    template <class F>
    void change(F&& f) const {
        ZVSIPService* service = service_();
        if (!service) {
            throw ZVException(QString::fromLatin1(kZVEngineException),
                              QStringLiteral("Engine is not initialized"));
        }
        f(*service);
    }

    std::function<ZVSIPService*()> service_;
};

ZVException serverAddressException() {
    return validationExceptionWithReason(QString::fromLatin1(kServerAddressValidationErrorMessage));
}

// The checks the SIP service makes of the account, made before anything of
// it is touched.
void checkAccount(const QString& signinAddress, const QString& registrar, int proxyMode,
                  const QString& proxyAddress) {
    if (signinAddress.isEmpty()) {
        throw requiredFieldIsEmptyException();
    }
    if (!ZVSipAddress::parseSipAddress(signinAddress.trimmed())) {
        throw serverAddressException();
    }
    if (!registrar.trimmed().isEmpty() && !ZVSipAddress::parseSipAddress(registrar.trimmed())) {
        throw serverAddressException();
    }
    if (proxyMode != 2 && !ZVSipAddress::parseSipAddress(proxyAddress)) {
        throw serverAddressException();
    }
}

// What the SIP service held before an account was applied.
struct AccountSnapshot {
    QString displayName;
    QString sipUri;
    QString username;
    QString registrarUrl;
    bool automaticProxy = true;
    QString proxy;
    bool enabled = false;
};

AccountSnapshot snapshotOf(const RegistrationSIPService& service) {
    return {service.displayName(),
            service.sipUri(),
            service.username(),
            service.registrarUrl(),
            service.isAutoConfiguration(),
            service.sipProxy(),
            service.registrarState() != 0};
}

template <class F>
void tryRestoring(const char* what, F&& step) {
    try {
        step();
    } catch (...) {
        ORVO_APP_LOG(2, QStringLiteral("restoring the %1 failed: %2")
                            .arg(QLatin1String(what), reasonOf(std::current_exception())));
    }
}

class ProvisioningAdapter final : public RegistrationProvisioningClient {
public:
    explicit ProvisioningAdapter(ZVProvisioning& provisioning) : provisioning_(provisioning) {}

    void sendProvisioningRequest(const QString& authCode) override {
        ZVProvisioningParameters parameters;
        parameters.userAuthCode = authCode;
        // The reply reaches the controller as the notification.
        provisioning_.sendRequestWithParameters(
            parameters, [](const std::optional<ZVProvisioningResult>& result,
                           const std::optional<AppError>& error) {
                ORVO_APP_LOG(6, QStringLiteral("provisioning request completed: %1")
                                    .arg(error    ? QStringLiteral("error")
                                         : result ? QStringLiteral("account")
                                                  : QStringLiteral("nothing")));
            });
    }

private:
    ZVProvisioning& provisioning_;
};

}  // namespace

std::unique_ptr<RegistrationProvisioningClient> provisioningClientOver(
    ZVProvisioning& provisioning) {
    return std::make_unique<ProvisioningAdapter>(provisioning);
}

std::unique_ptr<RegistrationSIPService> registrationSIPServiceOver(
    std::function<ZVSIPService*()> service) {
    return std::make_unique<SIPServiceAdapter>(std::move(service));
}

std::unique_ptr<RegistrationSIPService> sharedEngineRegistrationSIPService() {
    return registrationSIPServiceOver([]() -> ZVSIPService* {
        ZVEngine* engine = ZVEngine::sharedEngine();
        return engine ? engine->sipService() : nullptr;
    });
}

RegistrationController::RegistrationController(NotificationCenter* center, QObject* parent)
    : RegistrationController(Parts{center, nullptr, nullptr, nullptr, nullptr}, parent) {}

RegistrationController::RegistrationController(Parts parts, QObject* parent)
    : QObject(parent),
      sipService_(parts.sipService ? std::move(parts.sipService)
                                   : sharedEngineRegistrationSIPService()),
      infoStore_(parts.infoStore ? std::move(parts.infoStore)
                                 : std::make_unique<HVNRegistrationInfoManager>()),
      provisioning_(parts.provisioning) {
    if (parts.executor) {
        executor_ = parts.executor;
    } else {
        ownExecutor_ = std::make_unique<GuiExecutor>();
        executor_ = ownExecutor_.get();
    }
    observable_ = std::make_unique<AIObservable>(*executor_);
    NotificationCenter& notifications =
        parts.center ? *parts.center : NotificationCenter::defaultCenter();
    notifications.observe(
        QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), this,
        [this](const Notification& n) { onSIPServiceRegistrationStateNotification(n); });
    notifications.observe(
        QString::fromLatin1(kZVProvisioningDataReceivedNotification), this,
        [this](const Notification& n) { onProvisioningDataReceivedNotification(n); });
}

RegistrationController::~RegistrationController() = default;

void RegistrationController::addObserver(QObject* observer) {
    ORVO_DCHECK_GUI_THREAD();
    observable_->addObserver(observer);
}

void RegistrationController::removeObserver(QObject* observer) {
    ORVO_DCHECK_GUI_THREAD();
    observable_->removeObserver(observer);
}

void RegistrationController::registerUserWithDisplayName(
    const QString& displayName, const QString& username, const QString& password,
    const QString& registrar, const QString& signinAddress, const QString& proxyServerAddress,
    const QString& proxyServerPort) {
    registerUser({displayName, username, password, registrar, signinAddress, proxyServerAddress,
                  proxyServerPort});
}

void RegistrationController::registerUser(const RegistrationAccount& account) {
    ORVO_DCHECK_GUI_THREAD();
    RegistrationSIPService& service = *sipService_;
    int proxyMode = 2;
    QString proxyAddress;
    if (!IsBlankString(account.proxyServerAddress)) {
        proxyMode = 1;
        proxyAddress = account.proxyServerAddress;
        if (!IsBlankString(account.proxyServerPort)) {
            proxyAddress += u':' + account.proxyServerPort;
        }
    }
    checkAccount(account.signinAddress, account.registrar, proxyMode, proxyAddress);

    const AccountSnapshot before = snapshotOf(service);
    bool disabled = false;
    try {
        if (service.registrarState() != 1) {
            service.registerDisable();
            disabled = true;
        }
        service.setDisplayName(account.displayName);
        service.setUserRegistration(account.signinAddress, account.userName, account.password,
                                    account.registrar);
        service.setProxyServerMode(proxyMode, proxyAddress, QString(), QString());
        service.registerEnable();
        service.registerNow();
    } catch (...) {
        const std::exception_ptr refusal = std::current_exception();
        ORVO_APP_LOG(2, QStringLiteral("the account was refused (%1); the previous one is restored")
                            .arg(reasonOf(refusal)));
        tryRestoring("display name", [&] { service.setDisplayName(before.displayName); });
        if (!before.sipUri.isEmpty()) {
            tryRestoring("account", [&] {
                service.setUserRegistration(before.sipUri, before.username, lastPassword_,
                                            before.registrarUrl);
            });
        }
        tryRestoring("proxy", [&] {
            if (before.automaticProxy || before.proxy.isEmpty()) {
                service.setProxyServerMode(2, QString(), QString(), QString());
            } else {
                service.setProxyServerMode(1, before.proxy, QString(), QString());
            }
        });
        if (disabled && before.enabled && !before.sipUri.isEmpty()) {
            tryRestoring("registration", [&] {
                service.registerEnable();
                service.registerNow();
            });
        }
        std::rethrow_exception(refusal);
    }
    lastPassword_ = account.password;
}

void RegistrationController::unregisterUser() {
    ORVO_DCHECK_GUI_THREAD();
    sipService_->registerDisable();
    sipService_->setIsAutoConfiguration(true);
}

void RegistrationController::startProvision() {
    ORVO_DCHECK_GUI_THREAD();
    if (!provisioning_) {
        ownProvisioning_ = provisioningClientOver(ZVProvisioning::sharedProvisioning());
        provisioning_ = ownProvisioning_.get();
    }
    provisioning_->sendProvisioningRequest(infoStore_->regProvisionInfo().authCode);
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
    notifyObserversOnCompleteProvision(result, error);
}

void RegistrationController::notifyObserversOnCompleteProvision(
    const std::optional<ZVProvisioningResult>& result, const std::optional<AppError>& error) {
    observable_->notifyObservers(AIInvocation::invocationWithProtocol(
        &RegistrationControllerObserver::registrationControllerDidCompleteProvision, this, result,
        error));
}

void RegistrationController::saveProvisioningData(const ZVProvisioningResult& result) {
    HVNRegistrationInfo info;
    info.displayName = IsBlankString(result.registerDisplayName)
                           ? result.registerDefaultDisplayNameFromURI()
                           : result.registerDisplayName;
    info.signinAddress = result.registerURI;
    info.userName = result.registerAuthName;
    info.registrar = result.registrar;
    info.proxyServer = result.registerProxyServer;
    info.proxyPort = result.registerProxyPort;
    infoStore_->setRegProvisionInfo(info);
    // An empty one leaves the stored password.
    infoStore_->setProvisioningPassword(result.registerPassword);
}

}  // namespace orvo
