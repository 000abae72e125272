// The stored accounts as registration sees them.
#pragma once

#include "SignIn/HVNRegistrationInfo.h"

#include <QString>

#include <optional>

namespace orvo {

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
    // An empty password, or the stored one again, writes nothing.
    virtual void setManualPassword(const QString& password) = 0;
    virtual void deleteManualPassword() = 0;
    virtual std::optional<QString> provisioningPassword() = 0;
    virtual void setProvisioningPassword(const QString& password) = 0;
    virtual void deleteProvisioningPassword() = 0;

    // Writes both records as they are now (a later write wins).
    virtual void synchronize() = 0;
};

}  // namespace orvo
