// The two stored SIP accounts: their records in AppSettings, their secrets
// (both passwords and the provisioning auth code) in the Keychain, never in
// the settings file. Data of the older layout (the record keys at the top
// level, plain passwords) is read, and each plain secret leaves the file once
// the Keychain holds it.
//
// Secrets are read from the Keychain when the manager is made; until they
// have arrived the getters answer what is known (whenSecretsLoaded waits).
// A secret that cannot be written stays in memory for the run only.
// synchronize() takes a snapshot of the records (edited in place) and writes
// it at most once per kSynchronizeInterval, the latest snapshot winning.
// GUI thread only.
#pragma once

#include "SignIn/HVNRegistrationInfoStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvo {

class AppClock;
class AppSettings;
class Keychain;

class HVNRegistrationInfoManager final : public QObject, public HVNRegistrationInfoStore {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSynchronizeInterval{100};

    // Null members: AppSettings::sharedInstance(), Keychain::sharedKeychain()
    // and a clock of the manager's own. Each given one outlives the manager.
    struct Services {
        AppSettings* settings = nullptr;
        Keychain* keychain = nullptr;
        AppClock* clock = nullptr;
    };

    explicit HVNRegistrationInfoManager(QObject* parent = nullptr);
    explicit HVNRegistrationInfoManager(Services services, QObject* parent = nullptr);
    // Writes a pending snapshot.
    ~HVNRegistrationInfoManager() override;

    HVNRegistrationInfo regManualInfo() const override { return manual_; }
    HVNRegistrationInfo regProvisionInfo() const override { return provision_; }
    // The cached records, edited in place; synchronize() stores the edits.
    HVNRegistrationInfo& mutableRegManualInfo() override { return manual_; }
    HVNRegistrationInfo& mutableRegProvisionInfo() override { return provision_; }
    // Replace and store the record when it differs (isEqualToRegistrationInfo).
    void setRegManualInfo(const HVNRegistrationInfo& info) override;
    void setRegProvisionInfo(const HVNRegistrationInfo& info) override;

    // The password known for the run; nullopt when none (or not read yet).
    // A read that failed is tried again here.
    std::optional<QString> manualPassword() override;
    std::optional<QString> provisioningPassword() override;
    // A non-empty password that differs from the known one is kept for the
    // run and written to the Keychain.
    void setManualPassword(const QString& password, HVNSecretStored stored = {}) override;
    void setProvisioningPassword(const QString& password) override;
    // Removes the Keychain item; the password is forgotten once it is gone.
    void deleteManualPassword() override;
    void deleteProvisioningPassword() override;

    // Whether every secret's first read has finished (found or not).
    bool secretsLoaded() const;
    // `done` runs on the GUI thread once secretsLoaded() (later, never
    // inside this call), unless `context` is gone.
    void whenSecretsLoaded(QObject* context, std::function<void()> done);

    // Stores the records' edits (snapshot now, write at most every
    // kSynchronizeInterval, the last snapshot always written).
    void synchronize() override;
    // Writes a pending snapshot now.
    void flush();
    // Removes the older layout's keys, except plain secrets the Keychain
    // does not hold yet.
    void cleanOldUserDefaults();

    // The Keychain service of the items.
    static QString bundleId();

private:
    struct Secret;
    struct Snapshot {
        QVariantMap manual;
        QVariantMap provision;
        QString authCode;
    };

    Secret& secret(const char* account);
    void loadRecords();
    void readSecret(Secret& secret);
    void writeSecret(Secret& secret, const QString& value, HVNSecretStored stored = {});
    void deleteSecret(Secret& secret);
    void secretSettled();
    Snapshot snapshot() const;
    void write(const Snapshot& snapshot);
    // Writes or removes the auth code's item when it differs from the
    // Keychain's (as far as known).
    void storeAuthCode(const QString& authCode);
    void scheduleWrite();

    AppSettings& settings_;
    Keychain& keychain_;
    std::unique_ptr<AppClock> ownClock_;
    AppClock& clock_;
    HVNRegistrationInfo manual_;
    HVNRegistrationInfo provision_;
    std::vector<std::unique_ptr<Secret>> secrets_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> loadWaiters_;
    std::optional<Snapshot> pending_;
    std::optional<std::chrono::milliseconds> lastWrite_;
    quint64 writeTimer_ = 0;
    // Keys of the older layout are (or may be) in the file.
    bool oldKeysSeen_ = false;
};

}  // namespace orvo
