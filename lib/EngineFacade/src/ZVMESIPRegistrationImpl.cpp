#include "EngineFacade/ZVMESIPRegistrationImpl.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "EngineFacade/ZVMECertificateImpl.h"
#include "zor/base/Exception.h"
#include "zor/net/Certificate.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SIPRegistrationSettings.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURLParser.h"

using zor::sip::SIPRegistration;

const facade::FacadeIdentity ZVMESIPRegistrationImpl::kIdentity = {
    "ZVMESIPRegistrationImpl", "SIPRegistration", "SIPRegistration", "ZVMESIPRegistration",
    "007EF2F7-0D1C-4ab6-BBC9-D436A09D7F2F"};

namespace {

constexpr const char* kSetter =
    "-[ZVMESIPRegistrationImpl setSIPRegistration:sipRegistrarURL:user:password:"
    "registrationTimeout:failedRegistrationRetryTimeout:refreshPeriod:"
    "bypassProxyForRegistration:savePassword:privateKey:clientCertificate:]";

constexpr std::int64_t kTimeoutMin = 300;
constexpr std::int64_t kTimeoutMax = 86400;
constexpr std::int64_t kRetryMin = 30;
constexpr std::int64_t kRetryMax = 3600;
constexpr std::int64_t kRefreshMin = 60;
// The refresh comes at least this long before the registration runs out.
constexpr std::int64_t kRefreshMargin = 30;

const zor::sip::SIPRegistrationSettings& Settings(const SIPRegistration& engine) {
    return *engine.GetContext().m_pSettings;
}

// A SIP URL argument: empty and "h323:" texts are left to the engine.
void CheckURL(facade::ValidationErrorsBase& errors, zor::log::Category& log,
              const std::optional<std::string>& text, unsigned index, const char* name,
              const char* otherKind) {
    if (!text || text->empty() || text->rfind("h323:", 0) == 0) {
        return;
    }
    try {
        zor::sip::SipURLParser parser(*text);
    } catch (const SipParsingException& e) {
        log.Debug("Unexpected SIP URL parsing error for <%s>", text->c_str());
        const zor::base::InvalidStringParameterException entry(
            zor::base::InvalidParameterException::InvalidSyntax, index, name, *text, nullptr,
            zor::base::InvalidStringParameterException::NoMaximumLength,
            static_cast<std::uint64_t>(std::max(0, e.GetColumn())), true);
        errors.AddInvalidArg(&entry);
    } catch (const zor::base::InvalidParameterException& e) {
        log.Debug("%s", otherKind);
        errors.AddInvalidArg(&e);
    }
}

// `value` within [minimum, maximum], compared as given (no narrowing, no
// unsigned wrap); false when an entry was added.
bool CheckRange(facade::ValidationErrorsBase& errors, const std::optional<std::int64_t>& value,
                unsigned index, const char* name, std::int64_t minimum, std::int64_t maximum) {
    if (!value || (*value >= minimum && *value <= maximum)) {
        return true;
    }
    const zor::base::InvalidIntegerParameterException entry(
        zor::base::InvalidParameterException::IntegerOutOfRange, index, name,
        static_cast<std::uint64_t>(*value), static_cast<std::uint64_t>(minimum),
        static_cast<std::uint64_t>(maximum));
    errors.AddInvalidArg(&entry);
    return false;
}

}  // namespace

std::shared_ptr<ZVMESIPRegistrationImpl> ZVMESIPRegistrationImpl::CreateFromSIPRegistration(
    std::shared_ptr<SIPRegistration> engine, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMESIPRegistrationImpl>(std::move(engine), std::move(context));
}

ZVMESIPRegistrationImpl::ZVMESIPRegistrationImpl(
    std::shared_ptr<SIPRegistration> engine, std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(engine), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMESIPRegistrationImpl::enable() {
    return Act("-[ZVMESIPRegistrationImpl enable]",
               [](SIPRegistration& engine) { return engine.Enable(); });
}

ZVMEErrorPtr ZVMESIPRegistrationImpl::disable() {
    return Act("-[ZVMESIPRegistrationImpl disable]",
               [](SIPRegistration& engine) { return engine.Disable(); });
}

ZVMEErrorPtr ZVMESIPRegistrationImpl::registerNow() {
    return Act("-[ZVMESIPRegistrationImpl registerNow]",
               [](SIPRegistration& engine) { return engine.RegisterNow(); });
}

void ZVMESIPRegistrationImpl::CheckRegistration(
    facade::ValidationErrorsBase& errors, zor::log::Category& log,
    const std::optional<std::string>& sipAOR, const std::optional<std::string>& sipRegistrarURL,
    const std::optional<std::int64_t>& registrationTimeout,
    const std::optional<std::int64_t>& failedRegistrationRetryTimeout,
    const std::optional<std::int64_t>& refreshPeriod, std::int64_t refreshTimeout) {
    CheckURL(errors, log, sipAOR, 1, "sipAOR", "sipAOR is NULL");
    CheckURL(errors, log, sipRegistrarURL, 2, "sipRegistrarURL", "sipRegistrarURL is NULL");
    if (!CheckRange(errors, registrationTimeout, 5, "registrationTimeout", kTimeoutMin,
                    kTimeoutMax)) {
        log.Error("%s: invalid registrationTimeout argument", kSetter);
    }
    if (!CheckRange(errors, failedRegistrationRetryTimeout, 6, "failedRegistrationRetryTimeout",
                    kRetryMin, kRetryMax)) {
        log.Error("%s: invalid failedRegistrationRetryTimeout argument", kSetter);
    }
    // Held at the smallest value rather than overflowing.
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t bound =
        refreshTimeout < kLowest + kRefreshMargin ? kLowest : refreshTimeout - kRefreshMargin;
    if (!CheckRange(errors, refreshPeriod, 7, "refreshPeriod", kRefreshMin, bound)) {
        log.Error("%s: invalid refreshPeriod argument", kSetter);
    }
}

ZVMEErrorPtr ZVMESIPRegistrationImpl::setSIPRegistration(
    const std::optional<std::string>& sipAOR, const std::optional<std::string>& sipRegistrarURL,
    const std::optional<std::string>& user, const std::optional<std::string>& password,
    const std::optional<std::int64_t>& registrationTimeout,
    const std::optional<std::int64_t>& failedRegistrationRetryTimeout,
    const std::optional<std::int64_t>& refreshPeriod,
    const std::optional<bool>& bypassProxyForRegistration, const std::optional<bool>& savePassword,
    const std::optional<std::string>& privateKey,
    const std::optional<std::string>& clientCertificate) {
    if (!Impl()) {
        return facade::MakeFailure(0, facade::kNoEngineObject);
    }
    if (RootGone()) {
        return facade::EngineTerminated();
    }
    // Set when the stored timeout the refresh bound needs could not be read.
    ZVMEErrorPtr readFailure;
    const auto check = [&](facade::ValidationErrorsBase& errors) {
        // The bound is the timeout given (even one refused), else the
        // stored one.
        std::int64_t timeout = registrationTimeout.value_or(0);
        if (refreshPeriod && !registrationTimeout) {
            std::shared_ptr<SIPRegistration> engine = Impl();
            readFailure =
                Run(kSetter, [&] { timeout = Settings(*engine).GetRegistrationTimeout(); });
        }
        // Without the bound the refresh goes unchecked (the read's failure
        // is the answer unless another argument is refused).
        CheckRegistration(errors, m_log, sipAOR, sipRegistrarURL, registrationTimeout,
                          failedRegistrationRetryTimeout,
                          readFailure ? std::nullopt : refreshPeriod, timeout);
    };
    return Validate(kSetter, check, [&]() -> ZVMEErrorPtr {
        if (readFailure) {
            return readFailure;
        }
        return Act(kSetter, [&](SIPRegistration& engine) {
            return engine.SetSIPRegistration(sipAOR, sipRegistrarURL, user, password,
                                             registrationTimeout, failedRegistrationRetryTimeout,
                                             refreshPeriod, bypassProxyForRegistration,
                                             savePassword, privateKey, clientCertificate);
        });
    });
}

std::int32_t ZVMESIPRegistrationImpl::state() const {
    return GetValue<std::int32_t>("-[ZVMESIPRegistrationImpl state]",
                                  [](SIPRegistration& e) { return e.GetContext().m_nState; });
}

std::int32_t ZVMESIPRegistrationImpl::reasonCode() const {
    return GetValue<std::int32_t>("-[ZVMESIPRegistrationImpl reasonCode]",
                                  [](SIPRegistration& e) { return e.GetContext().m_nReasonCode; });
}

std::int64_t ZVMESIPRegistrationImpl::SIPResponseCode() const {
    return GetValue<std::int64_t>("-[ZVMESIPRegistrationImpl SIPResponseCode]",
                                  [](SIPRegistration& e) { return e.GetContext().m_nSipStatus; });
}

bool ZVMESIPRegistrationImpl::isEnabled() const {
    return GetValue<bool>("-[ZVMESIPRegistrationImpl isEnabled]",
                          [](SIPRegistration& e) { return Settings(e).GetEnabled(); });
}

std::string ZVMESIPRegistrationImpl::SIPAddressOfRecord() const {
    return GetText("-[ZVMESIPRegistrationImpl SIPAddressOfRecord]",
                   [](SIPRegistration& e) { return Settings(e).GetAORStr(); });
}

std::string ZVMESIPRegistrationImpl::SIPRegistrarURL() const {
    return GetText("-[ZVMESIPRegistrationImpl SIPRegistrarURL]",
                   [](SIPRegistration& e) { return Settings(e).GetRegistrarStr(); });
}

std::string ZVMESIPRegistrationImpl::SIPRegistrarUser() const {
    return GetText("-[ZVMESIPRegistrationImpl SIPRegistrarUser]",
                   [](SIPRegistration& e) { return Settings(e).GetRegistrarUser(); });
}

std::string ZVMESIPRegistrationImpl::SIPRegistrarPassword() const {
    return GetText("-[ZVMESIPRegistrationImpl SIPRegistrarPassword]", [](SIPRegistration& e) {
        std::string secret = Settings(e).GetRegistrarPassword();
        const bool held = !secret.empty();
        std::fill(secret.begin(), secret.end(), '\0');
        return std::string(held ? kPasswordMask : "");
    });
}

std::int64_t ZVMESIPRegistrationImpl::registrationTimeout() const {
    return GetValue<std::int64_t>(
        "-[ZVMESIPRegistrationImpl registrationTimeout]",
        [](SIPRegistration& e) { return Settings(e).GetRegistrationTimeout(); });
}

std::int64_t ZVMESIPRegistrationImpl::failedRegistrationRetryTimeout() const {
    return GetValue<std::int64_t>(
        "-[ZVMESIPRegistrationImpl failedRegistrationRetryTimeout]",
        [](SIPRegistration& e) { return Settings(e).GetRegistrationRetryTimeout(); });
}

std::int64_t ZVMESIPRegistrationImpl::refreshPeriod() const {
    return GetValue<std::int64_t>(
        "-[ZVMESIPRegistrationImpl refreshPeriod]",
        [](SIPRegistration& e) { return Settings(e).GetRegistrationRefreshPeriod(); });
}

bool ZVMESIPRegistrationImpl::bypassProxyForRegistration() const {
    return GetValue<bool>(
        "-[ZVMESIPRegistrationImpl bypassProxyForRegistration]",
        [](SIPRegistration& e) { return Settings(e).GetBypassProxyForRegistration(); });
}

std::shared_ptr<ZVMECertificate> ZVMESIPRegistrationImpl::serverCertificate() const {
    return GetObject(
        "-[ZVMESIPRegistrationImpl serverCertificate]",
        [](SIPRegistration& e) { return e.GetServerCertificate(); },
        [this](std::shared_ptr<zor::net::CertificateWrapper> certificate)
            -> std::shared_ptr<ZVMECertificate> {
            return facade::MakeFacade<ZVMECertificateImpl>(std::move(certificate), Context());
        });
}

std::shared_ptr<ZVMECertificate> ZVMESIPRegistrationImpl::clientCertificate() const {
    return GetObject(
        "-[ZVMESIPRegistrationImpl clientCertificate]",
        [](SIPRegistration& e) { return e.GetClientCertificate(); },
        [this](std::shared_ptr<zor::net::CertificateWrapper> certificate)
            -> std::shared_ptr<ZVMECertificate> {
            return facade::MakeFacade<ZVMECertificateImpl>(std::move(certificate), Context());
        });
}

std::string ZVMESIPRegistrationImpl::MSSecurityTokenServiceURI() const {
    return GetText("-[ZVMESIPRegistrationImpl MSSecurityTokenServiceURI]",
                   [](SIPRegistration& e) { return e.GetContext().m_sSTSURI; });
}

std::string ZVMESIPRegistrationImpl::registeredTransport() const {
    return GetText("-[ZVMESIPRegistrationImpl registeredTransport]",
                   [](SIPRegistration& e) { return e.GetRegisteredTransport(); });
}
