#pragma once

#include <optional>
#include <string>

#include "endpoint/EndpointEventHandlerTypes.h"

// The endpoint's H.323 gatekeeper registration as the facade sees it. The
// desktop endpoint has none: it hands out an empty pointer. An endpoint that
// has one implements every operation; state changes are reported with the
// endpoint's H.323 registration-state event.
class H323Registration {
public:
    virtual ~H323Registration() = 0;

    virtual bool Enable() = 0;
    virtual bool Disable() = 0;
    virtual bool RegisterNow() = 0;
    // A value not given leaves that setting unchanged.
    virtual bool SetRegistration(
        const std::optional<std::string>& gatekeeperHost, std::optional<long> gatekeeperPort,
        const std::optional<std::string>& alias, const std::optional<std::string>& extension,
        const std::optional<std::string>& gatekeeperId, std::optional<bool> usePassword,
        const std::optional<std::string>& password, std::optional<bool> savePassword,
        std::optional<long> timeToLive) = 0;
    virtual bool IsEnabled() const = 0;
    virtual KDH323RegistrationState GetState() const = 0;
    virtual KDH323RegistrationReasonCode GetReasonCode() const = 0;
    virtual std::string GetGatekeeperHost() const = 0;
    virtual long GetGatekeeperPort() const = 0;
    virtual std::string GetGatekeeperAlias() const = 0;
    virtual std::string GetExtension() const = 0;
    virtual std::string GetGatekeeperID() const = 0;
    virtual bool GetUsePassword() const = 0;
    // Seconds.
    virtual long GetTTL() const = 0;
};

inline H323Registration::~H323Registration() = default;
