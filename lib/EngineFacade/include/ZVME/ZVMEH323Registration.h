#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The endpoint's H.323 gatekeeper registration. State and reason code are
// the engine's, unchanged; their changes arrive as the endpoint's
// OnH323RegistrationState. Actions answer null when the engine took them,
// else the code-0 error. The password is never read back.
class ZVMEH323Registration : public virtual ZVMEObject {
public:
    virtual ZVMEErrorPtr enable() = 0;
    virtual ZVMEErrorPtr disable() = 0;
    virtual ZVMEErrorPtr registerNow() = 0;
    // A value not given leaves that setting unchanged; nothing is checked
    // here.
    virtual ZVMEErrorPtr setH323Registration(
        const std::optional<std::string>& host, std::optional<std::int64_t> port,
        const std::optional<std::string>& alias, const std::optional<std::string>& extension,
        const std::optional<std::string>& ID, std::optional<bool> usePassword,
        const std::optional<std::string>& password, std::optional<bool> savePassword,
        std::optional<std::int64_t> TTL) = 0;
    virtual std::int32_t state() const = 0;
    virtual std::int32_t reasonCode() const = 0;
    virtual bool enabled() const = 0;
    virtual std::string gatekeeperHost() const = 0;
    virtual std::int64_t gatekeeperPort() const = 0;
    virtual std::string gatekeeperAlias() const = 0;
    virtual std::string extension() const = 0;
    virtual std::string gatekeeperID() const = 0;
    virtual bool usePassword() const = 0;
    // Seconds.
    virtual std::int64_t TTL() const = 0;
};
