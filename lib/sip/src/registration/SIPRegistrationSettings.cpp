#include "zor/sip/SIPRegistrationSettings.h"

#include "zor/base/json/Value.h"
#include "zor/log/Category.h"
#include "zor/sip/SipURL.h"

namespace zor::sip {

const char* const SIPRegistrationSettings::SRS_AOR = "AOR";
const char* const SIPRegistrationSettings::SRS_REGISTRAR = "Registrar";
const char* const SIPRegistrationSettings::SRS_USER = "RegistrarUser";
const char* const SIPRegistrationSettings::SRS_PASSWORD = "RegistrarPassword";
const char* const SIPRegistrationSettings::SRS_TIMEOUT = "RegistrationTimeout";
const char* const SIPRegistrationSettings::SRS_RETRY_TIMEOUT = "RegistrationRetryTimeout";
const char* const SIPRegistrationSettings::SRS_REFRESH_TIMEOUT = "RegistrationRefreshInterval";
const char* const SIPRegistrationSettings::SRS_BYPASSPROXY = "BypassProxyForRegistration";
const char* const SIPRegistrationSettings::SRS_ENABLED = "Enabled";
const char* const SIPRegistrationSettings::SRS_PRIVATE_KEY = "PrivateKey";
const char* const SIPRegistrationSettings::SRS_CLIENT_CERTIFICATE = "ClientCertificate";
const char* const SIPRegistrationSettings::SRS_STS_URI = "STS_URI";
const char* const SIPRegistrationSettings::MASKED_SECRET = "********";

namespace {

constexpr long kTimeoutDefault = 3600, kTimeoutMin = 300, kTimeoutMax = 86400;
constexpr long kRetryDefault = 60, kRetryMin = 30, kRetryMax = 3600;
constexpr long kRefreshDefault = 60, kRefreshMin = 60, kRefreshMax = 86370;

std::unique_ptr<SipURL> ParseURL(const std::string& text) {
    if (text.empty()) {
        return nullptr;
    }
    auto url = std::make_unique<SipURL>();
    if (!url->FromString(text)) {
        return nullptr;
    }
    return url;
}

bool IsMasked(const std::string& text) {
    return text == SIPRegistrationSettings::MASKED_SECRET;
}

}  // namespace

SIPRegistrationSettings::SIPRegistrationSettings(const SecureSettingsIO& store,
                                                 bool persistPassword)
    : SecureSettingsIO(store),
      m_log(zor::log::Category::GetInstance("endpoint.SIPRegistrationSettings")),
      m_bPersistPassword(persistPassword) {}

std::unique_ptr<SipURL> SIPRegistrationSettings::GetAOR() const {
    return ParseURL(GetAORStr());
}

std::string SIPRegistrationSettings::GetAORStr() const {
    return ReadString(SRS_AOR, "");
}

std::unique_ptr<SipURL> SIPRegistrationSettings::GetRegistrar() const {
    return ParseURL(GetRegistrarStr());
}

std::string SIPRegistrationSettings::GetRegistrarStr() const {
    return ReadString(SRS_REGISTRAR, "");
}

std::string SIPRegistrationSettings::GetRegistrarUser() const {
    return ReadString(SRS_USER, "");
}

std::string SIPRegistrationSettings::GetRegistrarPassword() const {
    return m_bPersistPassword ? ReadEncryptedString(SRS_PASSWORD) : m_sPassword;
}

std::string SIPRegistrationSettings::GetClientCertificate() const {
    return ReadEncryptedString(SRS_CLIENT_CERTIFICATE);
}

std::string SIPRegistrationSettings::GetPrivateKey() const {
    return ReadEncryptedString(SRS_PRIVATE_KEY);
}

std::int64_t SIPRegistrationSettings::GetRegistrationTimeout() const {
    return ReadLong(SRS_TIMEOUT, kTimeoutMin, kTimeoutMax, kTimeoutDefault);
}

std::int64_t SIPRegistrationSettings::GetRegistrationRetryTimeout() const {
    return ReadLong(SRS_RETRY_TIMEOUT, kRetryMin, kRetryMax, kRetryDefault);
}

std::int64_t SIPRegistrationSettings::GetRegistrationRefreshPeriod() const {
    return ReadLong(SRS_REFRESH_TIMEOUT, kRefreshMin, kRefreshMax, kRefreshDefault);
}

bool SIPRegistrationSettings::GetBypassProxyForRegistration() const {
    return ReadBoolean(SRS_BYPASSPROXY, false);
}

bool SIPRegistrationSettings::GetEnabled() const {
    return ReadBoolean(SRS_ENABLED, false);
}

std::string SIPRegistrationSettings::GetMSSecurityTokenServiceURI() const {
    return ReadString(SRS_STS_URI, "");
}

void SIPRegistrationSettings::GetSettings(zor::base::json::Object& object) const {
    using zor::base::json::Boolean;
    using zor::base::json::Integer;
    using zor::base::json::String;
    auto putText = [&object](const char* name, const std::string& text) {
        if (!text.empty()) {
            object.put(name, String(text), "");
        }
    };
    auto putSecret = [&object](const char* name, const std::string& text) {
        if (!text.empty()) {
            object.put(name, String(MASKED_SECRET), "");
        }
    };
    putText(SRS_AOR, GetAORStr());
    putText(SRS_REGISTRAR, GetRegistrarStr());
    putText(SRS_USER, GetRegistrarUser());
    putSecret(SRS_PASSWORD, GetRegistrarPassword());
    if (const auto value = GetRegistrationTimeout(); value != kTimeoutDefault) {
        object.put(SRS_TIMEOUT, Integer(value), "");
    }
    if (const auto value = GetRegistrationRetryTimeout(); value != kRetryDefault) {
        object.put(SRS_RETRY_TIMEOUT, Integer(value), "");
    }
    if (const auto value = GetRegistrationRefreshPeriod(); value != kRefreshDefault) {
        object.put(SRS_REFRESH_TIMEOUT, Integer(value), "");
    }
    if (GetBypassProxyForRegistration()) {
        object.put(SRS_BYPASSPROXY, Boolean(true), "");
    }
    putSecret(SRS_PRIVATE_KEY, GetPrivateKey());
    putText(SRS_CLIENT_CERTIFICATE, GetClientCertificate());
}

bool SIPRegistrationSettings::IsRegistrationSettingsChanging(
    const std::string& aor, const std::string& registrar, const std::string& user,
    const std::string& password, std::int64_t registrationTimeout, std::int64_t retryTimeout,
    std::int64_t refreshPeriod, bool bypassProxy, const std::string& privateKey,
    const std::string& clientCertificate, std::uint32_t mask) const {
    if ((mask & MASK_AOR) && aor != GetAORStr()) {
        return true;
    }
    if ((mask & MASK_REGISTRAR) && registrar != GetRegistrarStr()) {
        return true;
    }
    if ((mask & MASK_USER) && user != GetRegistrarUser()) {
        return true;
    }
    if ((mask & MASK_PASSWORD) && !IsMasked(password) && password != GetRegistrarPassword()) {
        return true;
    }
    if ((mask & MASK_TIMEOUT) && registrationTimeout != GetRegistrationTimeout()) {
        return true;
    }
    if ((mask & MASK_RETRY_TIMEOUT) && retryTimeout != GetRegistrationRetryTimeout()) {
        return true;
    }
    if ((mask & MASK_REFRESH_PERIOD) && refreshPeriod != GetRegistrationRefreshPeriod()) {
        return true;
    }
    if ((mask & MASK_BYPASS) && bypassProxy != GetBypassProxyForRegistration()) {
        return true;
    }
    if ((mask & MASK_CLIENT_CERTIFICATE) && clientCertificate != GetClientCertificate()) {
        return true;
    }
    if ((mask & MASK_PRIVATE_KEY) && !IsMasked(privateKey) && privateKey != GetPrivateKey()) {
        return true;
    }
    return false;
}

void SIPRegistrationSettings::LogFailure(const char* operation, long lastError) const {
    m_log.Debug("%s: Failed! LastError : %d", operation, static_cast<int>(lastError));
}

bool SIPRegistrationSettings::WriteText(const char* operation, const char* key,
                                        const std::string& text) {
    long lastError = 0;
    if (!WriteString(key, text, lastError)) {
        LogFailure(operation, lastError);
        return false;
    }
    return true;
}

bool SIPRegistrationSettings::WriteNumber(const char* operation, const char* key,
                                          std::int64_t value) {
    long lastError = 0;
    if (!WriteLong(key, static_cast<long>(value), lastError)) {
        LogFailure(operation, lastError);
        return false;
    }
    return true;
}

bool SIPRegistrationSettings::WriteFlag(const char* operation, const char* key, bool value) {
    long lastError = 0;
    if (!WriteBoolean(key, value, lastError)) {
        LogFailure(operation, lastError);
        return false;
    }
    return true;
}

bool SIPRegistrationSettings::WriteSecret(const char* operation, const char* key,
                                          const std::string& text) {
    long lastError = 0;
    if (!WriteEncryptedString(key, text, lastError)) {
        LogFailure(operation, lastError);
        return false;
    }
    return true;
}

bool SIPRegistrationSettings::SetAOR(const std::string& aor) {
    return WriteText("SetAOR", SRS_AOR, aor);
}

bool SIPRegistrationSettings::SetAOR(const SipURL* aor) {
    return aor != nullptr && SetAOR(aor->ToString());
}

bool SIPRegistrationSettings::SetRegistrar(const std::string& registrar) {
    return WriteText("SetRegistrar", SRS_REGISTRAR, registrar);
}

bool SIPRegistrationSettings::SetRegistrar(const SipURL* registrar) {
    return registrar != nullptr && SetRegistrar(registrar->ToString());
}

bool SIPRegistrationSettings::SetRegistrarUser(const std::string& user) {
    return WriteText("SetRegistrarUser", SRS_USER, user);
}

bool SIPRegistrationSettings::SetRegistrarPassword(const std::string& password, bool persist) {
    // The masked text is what GetSettings showed: keep the stored secret.
    if (IsMasked(password)) {
        return true;
    }
    m_bPersistPassword = persist;
    if (persist) {
        return WriteSecret("SetRegistrarPassword", SRS_PASSWORD, password);
    }
    m_sPassword = password;
    if (IsValueExist(SRS_PASSWORD)) {
        long lastError = 0;
        if (!DeleteValue(SRS_PASSWORD, lastError)) {
            m_log.Debug("%s: Failed to DeleteValue. (Error=%d)", "SetRegistrarPassword",
                        static_cast<int>(lastError));
        }
    }
    return true;
}

bool SIPRegistrationSettings::SetRegistrationTimeout(std::int64_t seconds) {
    return WriteNumber("SetRegistrationTimeout", SRS_TIMEOUT, seconds);
}

bool SIPRegistrationSettings::SetRegistrationRetryTimeout(std::int64_t seconds) {
    return WriteNumber("SetRegistrationRetryTimeout", SRS_RETRY_TIMEOUT, seconds);
}

bool SIPRegistrationSettings::SetRegistrationRefreshPeriod(std::int64_t seconds) {
    return WriteNumber("SetRegistrationRefreshPeriod", SRS_REFRESH_TIMEOUT, seconds);
}

bool SIPRegistrationSettings::SetBypassProxyForRegistration(bool bypass) {
    return WriteFlag("SetBypassProxyForRegistration", SRS_BYPASSPROXY, bypass);
}

bool SIPRegistrationSettings::SetEnabled(bool enabled) {
    return WriteFlag("SetEnabled", SRS_ENABLED, enabled);
}

bool SIPRegistrationSettings::SetPrivateKey(const std::string& privateKey) {
    if (IsMasked(privateKey)) {
        return true;
    }
    return WriteSecret("SetPrivateKey", SRS_PRIVATE_KEY, privateKey);
}

bool SIPRegistrationSettings::SetClientCertificate(const std::string& certificate) {
    return WriteSecret("SetClientCertificate", SRS_CLIENT_CERTIFICATE, certificate);
}

bool SIPRegistrationSettings::SetMSSecurityTokenServiceURI(const std::string& uri) {
    return WriteText("SetMSSecurityTokenServiceURI", SRS_STS_URI, uri);
}

}  // namespace zor::sip
