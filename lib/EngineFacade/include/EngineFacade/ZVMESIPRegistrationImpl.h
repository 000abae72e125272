/*
 * Configures the endpoint's SIP registration, switches it on and off and reports how it stands.
 * New settings arrive together in setSIPRegistration, whose argument checks live in the static
 * CheckRegistration; being static, they need no engine object. The getters then answer the
 * settings held, the registration state and the certificates involved.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMESIPRegistration.h"

namespace zor::log {
class Category;
}
namespace zor::sip {
class SIPRegistration;
}
namespace facade {
// Used only by reference in this header, so a declaration is enough.
class ValidationErrorsBase;
}

// The SIP registration facade over the endpoint's zor::sip::SIPRegistration.
class ZVMESIPRegistrationImpl final : public ZVMESIPRegistration,
                                      public facade::FacadeObject<zor::sip::SIPRegistration> {
public:
    static const facade::FacadeIdentity kIdentity;
    // What SIPRegistrarPassword answers while a password is held.
    static constexpr const char* kPasswordMask = "******";

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMESIPRegistrationImpl> CreateFromSIPRegistration(
        std::shared_ptr<zor::sip::SIPRegistration> engine,
        std::shared_ptr<const facade::FacadeContext> context);

    // setSIPRegistration's argument checks, one entry per refused argument
    // (1 sipAOR, 2 sipRegistrarURL, 5, 6 and 7 the timers); refreshPeriod's
    // upper bound is 30 s below `refreshTimeout`, the timeout given or else
    // the stored one.
    static void CheckRegistration(facade::ValidationErrorsBase& errors, zor::log::Category& log,
                                  const std::optional<std::string>& sipAOR,
                                  const std::optional<std::string>& sipRegistrarURL,
                                  const std::optional<std::int64_t>& registrationTimeout,
                                  const std::optional<std::int64_t>& failedRegistrationRetryTimeout,
                                  const std::optional<std::int64_t>& refreshPeriod,
                                  std::int64_t refreshTimeout);

    ZVMESIPRegistrationImpl(std::shared_ptr<zor::sip::SIPRegistration> engine,
                            std::shared_ptr<const facade::FacadeContext> context);

    // setSIPRegistration has no argument for on or off, so the enabled state is changed only
    // through this pair of calls.
    ZVMEErrorPtr enable() override;
    ZVMEErrorPtr disable() override;
    ZVMEErrorPtr registerNow() override;
    // CheckRegistration counts these arguments from 1, so entry 7 is refreshPeriod; user, password
    // and the last four get no entry. Its refreshTimeout has to be settled first: with a
    // registrationTimeout of 600 the refresh period may reach 570, and with none given and 3600
    // stored, 3570. Several parameters share a getter's name, so in a body that keeps these names
    // the stored value needs this->.
    ZVMEErrorPtr setSIPRegistration(
        const std::optional<std::string>& sipAOR, const std::optional<std::string>& sipRegistrarURL,
        const std::optional<std::string>& user, const std::optional<std::string>& password,
        const std::optional<std::int64_t>& registrationTimeout,
        const std::optional<std::int64_t>& failedRegistrationRetryTimeout,
        const std::optional<std::int64_t>& refreshPeriod,
        const std::optional<bool>& bypassProxyForRegistration,
        const std::optional<bool>& savePassword, const std::optional<std::string>& privateKey,
        const std::optional<std::string>& clientCertificate) override;

    std::int32_t state() const override;
    std::int32_t reasonCode() const override;
    std::int64_t SIPResponseCode() const override;
    bool isEnabled() const override;
    std::string SIPAddressOfRecord() const override;
    std::string SIPRegistrarURL() const override;
    std::string SIPRegistrarUser() const override;
    // Not a value to hand back to setSIPRegistration: while a password is held this answers six
    // asterisks, not the password.
    std::string SIPRegistrarPassword() const override;
    std::int64_t registrationTimeout() const override;
    std::int64_t failedRegistrationRetryTimeout() const override;
    std::int64_t refreshPeriod() const override;
    bool bypassProxyForRegistration() const override;
    std::shared_ptr<ZVMECertificate> serverCertificate() const override;
    // The setter takes the client certificate as a string, but this answers a certificate object,
    // so the two can't be compared directly.
    std::shared_ptr<ZVMECertificate> clientCertificate() const override;
    std::string MSSecurityTokenServiceURI() const override;
    std::string registeredTransport() const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};
