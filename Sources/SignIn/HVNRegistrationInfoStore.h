// The stored accounts as registration sees them.
#pragma once

#include "SignIn/HVNRegistrationInfo.h"

#include <QString>

#include <functional>
#include <optional>

namespace orvo {

// Where a password went once its write ended.
enum class HVNSecretStorage {
    Keychain,  // the secret store took it
    File,      // the Secret Service did not: the private fallback file holds it
    Memory,    // nothing holds it: it is known for this run only
};
using HVNSecretStored = std::function<void(HVNSecretStorage)>;

// What registration reads and writes of the stored accounts and their
// passwords; the credential store implements it. GUI thread.
class HVNRegistrationInfoStore {
public:
    virtual ~HVNRegistrationInfoStore() = default;

    virtual HVNRegistrationInfo regManualInfo() const = 0;
    // Writes the record when it differs from the stored one.
    virtual void setRegManualInfo(const HVNRegistrationInfo& info) = 0;
    virtual HVNRegistrationInfo regProvisionInfo() const = 0;
    virtual void setRegProvisionInfo(const HVNRegistrationInfo& info) = 0;
    // The records edited in place; synchronize() stores the edits.
    virtual HVNRegistrationInfo& mutableRegManualInfo() = 0;
    virtual HVNRegistrationInfo& mutableRegProvisionInfo() = 0;

    // nullopt when none is stored.
    virtual std::optional<QString> manualPassword() = 0;
    // An empty password, or the stored one again, writes nothing; else
    // `stored`, when given, runs later (on the GUI thread) with where the
    // password went.
    virtual void setManualPassword(const QString& password, HVNSecretStored stored = {}) = 0;
    virtual void deleteManualPassword() = 0;
    virtual std::optional<QString> provisioningPassword() = 0;
    virtual void setProvisioningPassword(const QString& password) = 0;
    virtual void deleteProvisioningPassword() = 0;

    // Writes both records as they are now (a later write wins).
    virtual void synchronize() = 0;
};

}  // namespace orvo
