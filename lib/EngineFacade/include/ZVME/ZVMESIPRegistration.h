#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMECertificate.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The endpoint's SIP registration: its account, its switch and its state.
// Changes of state arrive as the endpoint's registration-state event; read
// this object then.
class ZVMESIPRegistration : public virtual ZVMEObject {
public:
    // Null when the engine took the step; else the code-0 error (reasonCode()
    // then says why).
    virtual ZVMEErrorPtr enable() = 0;
    virtual ZVMEErrorPtr disable() = 0;
    virtual ZVMEErrorPtr registerNow() = 0;

    // The account in one call; a value not given leaves its setting as it
    // is. The address of record and the registrar must be SIP URLs (empty
    // and "h323:" texts are left to the engine); registrationTimeout
    // 300-86400 s, failedRegistrationRetryTimeout 30-3600 s, refreshPeriod
    // from 60 s to 30 s below the timeout given, else below the stored one.
    // Rejected values give the code -1 error and change nothing. The
    // password is kept stored only with savePassword true; pass nullopt to
    // keep the one the registration holds.
    virtual ZVMEErrorPtr setSIPRegistration(
        const std::optional<std::string>& sipAOR, const std::optional<std::string>& sipRegistrarURL,
        const std::optional<std::string>& user, const std::optional<std::string>& password,
        const std::optional<std::int64_t>& registrationTimeout,
        const std::optional<std::int64_t>& failedRegistrationRetryTimeout,
        const std::optional<std::int64_t>& refreshPeriod,
        const std::optional<bool>& bypassProxyForRegistration,
        const std::optional<bool>& savePassword, const std::optional<std::string>& privateKey,
        const std::optional<std::string>& clientCertificate) = 0;

    // KDSIPRegistrationState: 0 disabled, 1 not registered, 2 registering,
    // 3 registered.
    virtual std::int32_t state() const = 0;
    // KDSIPRegistrationReasonCode of the last step: 0 success, 1 408,
    // 2 423, 3 401/407, 4 403, 5 404, 6 400, 7 other 5xx, 8 shorter expiry
    // granted, 9 no expiry granted, 10 no address of record, 11 network
    // down, 12 firewall traversal down, 13 unknown, 14/15 DNS, 16 416,
    // 17 secure connection not allowed, 18/19 proxy not secure, 20 invalid
    // transport, 21 503, 22 network reset, 23 authenticating.
    virtual std::int32_t reasonCode() const = 0;
    // The status of the last response to a REGISTER; 0 before any.
    virtual std::int64_t SIPResponseCode() const = 0;
    virtual bool isEnabled() const = 0;
    virtual std::string SIPAddressOfRecord() const = 0;
    virtual std::string SIPRegistrarURL() const = 0;
    virtual std::string SIPRegistrarUser() const = 0;
    // "******" when the registration holds a password, else ""; the secret
    // itself never leaves the engine.
    virtual std::string SIPRegistrarPassword() const = 0;
    // Seconds.
    virtual std::int64_t registrationTimeout() const = 0;
    virtual std::int64_t failedRegistrationRetryTimeout() const = 0;
    virtual std::int64_t refreshPeriod() const = 0;
    virtual bool bypassProxyForRegistration() const = 0;
    // The registrar's TLS certificate of the current registration; null
    // without one. A new object on each call.
    virtual std::shared_ptr<ZVMECertificate> serverCertificate() const = 0;
    // The client certificate in use (or the stored key and certificate);
    // null without one.
    virtual std::shared_ptr<ZVMECertificate> clientCertificate() const = 0;
    // The security-token-service address of the last challenge; "" without.
    virtual std::string MSSecurityTokenServiceURI() const = 0;
    // The transport of the current registration's connection: "TLS" (the
    // only encrypted one), "TCP" or "UDP"; "" while not registered.
    virtual std::string registeredTransport() const = 0;
};
