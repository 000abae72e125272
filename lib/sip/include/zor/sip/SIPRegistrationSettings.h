#pragma once

// The persisted configuration of the endpoint registration, a typed view on
// the registration's settings subkey. Secrets are stored encrypted.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/sip/SecureSettingsIO.h"

class SipURL;

namespace zor::base::json {
class Object;
}
namespace zor::log {
class Category;
}

namespace zor::sip {

class SIPRegistrationSettings : public SecureSettingsIO {
public:
    static const char* const SRS_AOR;
    static const char* const SRS_REGISTRAR;
    static const char* const SRS_USER;
    static const char* const SRS_PASSWORD;
    static const char* const SRS_TIMEOUT;
    static const char* const SRS_RETRY_TIMEOUT;
    static const char* const SRS_REFRESH_TIMEOUT;
    static const char* const SRS_BYPASSPROXY;
    static const char* const SRS_ENABLED;
    static const char* const SRS_PRIVATE_KEY;
    static const char* const SRS_CLIENT_CERTIFICATE;
    static const char* const SRS_STS_URI;

    // What GetSettings shows for a stored secret; a setter given exactly this
    // text keeps the stored secret.
    static const char* const MASKED_SECRET;

    // Bits of the mask of IsRegistrationSettingsChanging.
    enum Mask : std::uint32_t {
        MASK_AOR = 0x1,
        MASK_REGISTRAR = 0x2,
        MASK_USER = 0x4,
        MASK_PASSWORD = 0x8,
        MASK_TIMEOUT = 0x10,
        MASK_RETRY_TIMEOUT = 0x20,
        MASK_REFRESH_PERIOD = 0x40,
        MASK_BYPASS = 0x80,
        MASK_SAVE_PASSWORD = 0x100,
        MASK_CLIENT_CERTIFICATE = 0x200,
        MASK_PRIVATE_KEY = 0x400,
    };

    SIPRegistrationSettings(const SecureSettingsIO& store, bool persistPassword);

    // A new URL owned by the caller, or null when empty or unparsable.
    std::unique_ptr<SipURL> GetAOR() const;
    std::string GetAORStr() const;
    std::unique_ptr<SipURL> GetRegistrar() const;
    std::string GetRegistrarStr() const;
    std::string GetRegistrarUser() const;
    std::string GetRegistrarPassword() const;
    std::string GetClientCertificate() const;
    std::string GetPrivateKey() const;
    std::int64_t GetRegistrationTimeout() const;
    std::int64_t GetRegistrationRetryTimeout() const;
    std::int64_t GetRegistrationRefreshPeriod() const;
    bool GetBypassProxyForRegistration() const;
    bool GetEnabled() const;
    std::string GetMSSecurityTokenServiceURI() const;
    // Secrets appear as MASKED_SECRET.
    void GetSettings(zor::base::json::Object& object) const;
    bool IsRegistrationSettingsChanging(const std::string& aor, const std::string& registrar,
                                        const std::string& user, const std::string& password,
                                        std::int64_t registrationTimeout, std::int64_t retryTimeout,
                                        std::int64_t refreshPeriod, bool bypassProxy,
                                        const std::string& privateKey,
                                        const std::string& clientCertificate,
                                        std::uint32_t mask) const;

    bool SetAOR(const std::string& aor);
    bool SetAOR(const SipURL* aor);
    bool SetRegistrar(const std::string& registrar);
    bool SetRegistrar(const SipURL* registrar);
    bool SetRegistrarUser(const std::string& user);
    bool SetRegistrarPassword(const std::string& password, bool persist);
    bool SetRegistrationTimeout(std::int64_t seconds);
    bool SetRegistrationRetryTimeout(std::int64_t seconds);
    bool SetRegistrationRefreshPeriod(std::int64_t seconds);
    bool SetBypassProxyForRegistration(bool bypass);
    bool SetEnabled(bool enabled);
    bool SetPrivateKey(const std::string& privateKey);
    bool SetClientCertificate(const std::string& certificate);
    bool SetMSSecurityTokenServiceURI(const std::string& uri);

    bool IsPasswordPersisted() const { return m_bPersistPassword; }

private:
    bool WriteText(const char* operation, const char* key, const std::string& text);
    bool WriteNumber(const char* operation, const char* key, std::int64_t value);
    bool WriteFlag(const char* operation, const char* key, bool value);
    bool WriteSecret(const char* operation, const char* key, const std::string& text);
    void LogFailure(const char* operation, long lastError) const;

    zor::log::Category& m_log;
    bool m_bPersistPassword;
    std::string m_sPassword;
};

}  // namespace zor::sip
