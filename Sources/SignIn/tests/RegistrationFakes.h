// Fakes of what registration talks to: a SIP service that records its calls
// (and refuses one when told), a credential store in memory and a
// provisioning client that records its requests.
#pragma once

#include "App/Bridge/EngineErrors.h"
#include "Core/Base/ZVException.h"
#include "SignIn/RegistrationController.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvo::test {

// Stands in for the SIP service, the credential store and the provisioning client, so that a
// RegistrationController runs in a test with only memory behind it. make() builds the service and
// the store, keeps raw pointers to both and hands their ownership on, while the provisioning fake
// stays a member of FakeRegistration. A test seeds the public fields, drives the controller, then
// reads the recorded calls, the counters and the fields. The service's recording methods log first
// and change their fields afterwards, so a refused call is logged but leaves the held values as
// they were. sip and store are null until make() has run.
class FakeSIPService final : public RegistrationSIPService {
public:
    // What the service holds.
    int state = 1;
    QString name = QStringLiteral("Before");
    QString uri = QStringLiteral("sip:before@old.example.com");
    QString user = QStringLiteral("before");
    QString registrar = QStringLiteral("sip:old.example.com");
    bool automatic = false;
    QString proxy = QStringLiteral("sip:oldproxy.example.com:5060");
    int transport = 0;
    // The call that raises (by its log prefix), once.
    QString refuse;
    // One entry per recorded call, in call order: the method's name, then a space and its
    // arguments, joined by bars where there are several.
    QStringList calls;

    int registrarState() const override { return state; }
    QString displayName() const override { return name; }
    QString sipUri() const override { return uri; }
    QString username() const override { return user; }
    QString registrarUrl() const override { return registrar; }
    bool isAutoConfiguration() const override { return automatic; }
    QString sipProxy() const override { return proxy; }
    int sipTransportProtocol() const override { return transport; }

    void registerDisable() override {
        record(QStringLiteral("registerDisable"));
        state = 0;
    }
    void registerEnable() override {
        record(QStringLiteral("registerEnable"));
        state = 1;
    }
    void registerNow() override { record(QStringLiteral("registerNow")); }
    void setDisplayName(const QString& displayName) override {
        record(QStringLiteral("setDisplayName ") + displayName);
        name = displayName;
    }
    void setUserRegistration(const QString& signinAddress, const QString& userName,
                             const std::optional<QString>& password,
                             const QString& registrarAddress) override {
        // A missing password is logged as "(kept)" and an empty one as nothing between its bars,
        // so a|b|(kept)|r and a|b||r tell the two apart. No field holds the password, so the log
        // is where a test finds it.
        record(QStringLiteral("setUserRegistration %1|%2|%3|%4")
                   .arg(signinAddress, userName, password.value_or(QStringLiteral("(kept)")),
                        registrarAddress));
        uri = signinAddress;
        user = userName;
        registrar = registrarAddress;
    }
    void setProxyServerMode(int mode, const QString& address, const QString& proxyUser,
                            const QString& proxyPassword) override {
        record(QStringLiteral("setProxyServerMode %1|%2|%3|%4")
                   .arg(QString::number(mode), address, proxyUser, proxyPassword));
        // Mode 2 alone turns automatic on and any other mode turns it off; proxy takes the address
        // in both cases, even an empty one.
        automatic = mode == 2;
        proxy = address;
    }
    void setIsAutoConfiguration(bool value) override {
        record(QStringLiteral("setIsAutoConfiguration ") + (value ? "1" : "0"));
        automatic = value;
    }
    void setSipTransportProtocol(int value) override {
        record(QStringLiteral("setSipTransportProtocol ") + QString::number(value));
        transport = value;
    }

private:
    // The refusal matches the start of the whole entry: "setUserRegistration" catches that call
    // with any arguments, and "register" catches whichever of the three register calls comes
    // first. An empty refuse is ruled out first, because every string starts with the empty one.
    void record(const QString& call) {
        calls << call;
        if (!refuse.isEmpty() && call.startsWith(refuse)) {
            // Cleared before the throw, so a second try of the same call goes through.
            refuse.clear();
            throw validationExceptionWithReason(QStringLiteral("refused by the engine"));
        }
    }
};

class FakeInfoStore final : public HVNRegistrationInfoStore {
public:
    HVNRegistrationInfo manual;
    HVNRegistrationInfo provision;
    std::optional<QString> manualSecret;
    std::optional<QString> provisionSecret;
    int synchronized = 0;
    int manualWrites = 0;
    int provisionWrites = 0;
    int manualPasswordWrites = 0;

    HVNRegistrationInfo regManualInfo() const override { return manual; }
    void setRegManualInfo(const HVNRegistrationInfo& info) override {
        // Setting an equal record is no write, so manualWrites counts changes and not calls.
        if (info != manual) {
            manual = info;
            ++manualWrites;
        }
    }
    HVNRegistrationInfo regProvisionInfo() const override { return provision; }
    void setRegProvisionInfo(const HVNRegistrationInfo& info) override {
        if (info != provision) {
            provision = info;
            ++provisionWrites;
        }
    }
    // Hands out the record itself: edits made through this reference do not count in manualWrites.
    HVNRegistrationInfo& mutableRegManualInfo() override { return manual; }
    HVNRegistrationInfo& mutableRegProvisionInfo() override { return provision; }
    std::optional<QString> manualPassword() override { return manualSecret; }
    // Where the next manual password write ends.
    HVNSecretStorage manualStorage = HVNSecretStorage::Keychain;
    void setManualPassword(const QString& password, HVNSecretStored stored = {}) override {
        // An empty password or one equal to the stored secret is dropped: nothing is counted and
        // the callback does not run. While there is no secret, the empty optional differs from any
        // password, so the first non-empty one is written.
        if (!password.isEmpty() && password != manualSecret) {
            manualSecret = password;
            ++manualPasswordWrites;
            if (stored) {
                stored(manualStorage);
            }
        }
    }
    void deleteManualPassword() override { manualSecret.reset(); }
    std::optional<QString> provisioningPassword() override { return provisionSecret; }
    void setProvisioningPassword(const QString& password) override {
        // An empty password leaves the old secret in place; removing it takes
        // deleteProvisioningPassword().
        if (!password.isEmpty()) {
            provisionSecret = password;
        }
    }
    void deleteProvisioningPassword() override { provisionSecret.reset(); }
    void synchronize() override { ++synchronized; }
};

class FakeProvisioning final : public RegistrationProvisioningClient {
public:
    QStringList requests;
    void sendProvisioningRequest(const QString& authCode) override { requests << authCode; }
};

// A controller over the fakes, which it owns; the pointers stay valid.
struct FakeRegistration {
    FakeSIPService* sip = nullptr;
    FakeInfoStore* store = nullptr;
    // The controller gets only this member's address, so the struct must stay where it is and
    // outlive the controller's use of it.
    FakeProvisioning provisioning;

    std::unique_ptr<RegistrationController> make(NotificationCenter* center) {
        auto sipService = std::make_unique<FakeSIPService>();
        auto infoStore = std::make_unique<FakeInfoStore>();
        // Taken before the moves below, which leave both local pointers null.
        sip = sipService.get();
        store = infoStore.get();
        RegistrationController::Parts parts;
        parts.center = center;
        parts.sipService = std::move(sipService);
        parts.infoStore = std::move(infoStore);
        parts.provisioning = &provisioning;
        return std::make_unique<RegistrationController>(std::move(parts));
    }
};

}  // namespace orvo::test
