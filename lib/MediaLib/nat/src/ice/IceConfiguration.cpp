// The ICE settings under the "ICE" subkey, secrets protected with ZvCrypt.

#include "zor/fwt/IceConfiguration.h"

#include <vector>

#include "zor/base/SecureWipe.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/ZvCrypt.h"
#include "zor/log/Category.h"

#ifndef VELMORA_TURN_TOKEN_API_URI
#define VELMORA_TURN_TOKEN_API_URI ""
#endif
#ifndef VELMORA_TURN_TOKEN_USERNAME
#define VELMORA_TURN_TOKEN_USERNAME ""
#endif
#ifndef VELMORA_TURN_TOKEN_PASSWORD
#define VELMORA_TURN_TOKEN_PASSWORD ""
#endif

namespace zor::fwt {

const char* const TURN_TOKEN_API_URI = VELMORA_TURN_TOKEN_API_URI;
const char* const TURN_TOKEN_USERNAME = VELMORA_TURN_TOKEN_USERNAME;
const char* const TURN_TOKEN_PASSWORD = VELMORA_TURN_TOKEN_PASSWORD;

namespace {

constexpr char KEY_STUN_SERVER[] = "StunServer";
constexpr char KEY_TURN_SERVER[] = "TurnServer";
constexpr char KEY_TURN_TOKEN[] = "TurnToken";
constexpr char KEY_TRANSPORT_TYPES[] = "TransportTypes";
constexpr char KEY_USERNAME[] = "Username";
constexpr char KEY_PASSWORD[] = "Password";
constexpr char KEY_ENABLED[] = "Enabled";
constexpr char KEY_TURN_TOKEN_URI[] = "TurnTokenUri";
constexpr char KEY_TURN_TOKEN_USERNAME[] = "TurnTokenUserName";
constexpr char KEY_TURN_TOKEN_PASSWORD[] = "TurnTokenPassword";

constexpr char MASK[] = "********";
// ZvCrypt's AES-256-GCM form.
constexpr std::int32_t PROTECTION_ALGORITHM = 1;
constexpr int MAX_SIZE_ROUNDS = 3;

zor::log::Category& Log() {
    static zor::log::Category& category = zor::log::Category::GetInstance("ice.fwt.config");
    return category;
}

// Runs a ZvCrypt call with a buffer that grows to the size it reports.
template <class Call>
int WithBuffer(std::size_t first, std::string& out, Call call) {
    std::vector<char> buffer(first);
    int status = ZV_CRYPT_INVALID_ARGUMENT;
    for (int round = 0; round < MAX_SIZE_ROUNDS; ++round) {
        auto size = static_cast<std::int32_t>(buffer.size());
        status = call(buffer.data(), &size);
        if (status == ZV_CRYPT_OK) {
            out.assign(buffer.data());
            break;
        }
        if (status != ZV_CRYPT_BUFFER_TOO_SMALL || size <= 0) {
            break;
        }
        zor::base::SecureWipe(buffer.data(), buffer.size());
        buffer.assign(static_cast<std::size_t>(size), '\0');
    }
    zor::base::SecureWipe(buffer.data(), buffer.size());
    return status;
}

// Empty stays empty: there is nothing to protect.
int Protect(const std::string& secret, std::string& stored) {
    if (secret.empty()) {
        stored.clear();
        return ZV_CRYPT_OK;
    }
    return WithBuffer(secret.size() * 2 + 128, stored, [&](char* out, std::int32_t* size) {
        std::int32_t algorithm = PROTECTION_ALGORITHM;
        return ZvEncryptString(secret.c_str(), nullptr, &algorithm, out, size);
    });
}

std::string ReadSecret(const zor::base::SettingsIO& settings, const char* key,
                       const std::string& defaultValue) {
    const std::string stored = settings.ReadString(key, std::string());
    if (stored.empty()) {
        return defaultValue;
    }
    std::string secret;
    const int status = WithBuffer(stored.size() + 64, secret, [&](char* out, std::int32_t* size) {
        return ZvDecryptString(stored.c_str(), nullptr, PROTECTION_ALGORITHM, out, size);
    });
    if (status != ZV_CRYPT_OK) {
        Log().Info("Reading '%s' failed with error %d", key, status);
        return defaultValue;
    }
    return secret;
}

void LogStringFailure(const char* key, const std::string& value, bool masked, long error) {
    Log().Info("Saving '%s' with param '%s' failed with error %d", key,
               masked ? MASK : value.c_str(), static_cast<int>(error));
}

bool WriteText(zor::base::SettingsIO& settings, const char* key, const std::string& value,
               bool masked) {
    long error = 0;
    if (settings.WriteString(key, value, error)) {
        return true;
    }
    LogStringFailure(key, value, masked, error);
    return false;
}

bool WriteSecret(zor::base::SettingsIO& settings, const char* key, const std::string& secret) {
    std::string stored;
    const int status = Protect(secret, stored);
    if (status != ZV_CRYPT_OK) {
        LogStringFailure(key, secret, true, status);
        return false;
    }
    return WriteText(settings, key, stored, true);
}

bool WriteNumber(zor::base::SettingsIO& settings, const char* key, unsigned value) {
    long error = 0;
    if (settings.WriteLong(key, static_cast<long>(value), error)) {
        return true;
    }
    Log().Info("Saving '%s' with param '%u' failed with error %d", key, value,
               static_cast<int>(error));
    return false;
}

}  // namespace

void LoadConfiguration(const zor::base::SettingsIO& settings, IceConfiguration& configuration) {
    configuration.StunServer = settings.ReadString(KEY_STUN_SERVER, std::string());
    configuration.TurnServer = settings.ReadString(KEY_TURN_SERVER, std::string());
    configuration.TurnToken = ReadSecret(settings, KEY_TURN_TOKEN, std::string());
    configuration.TransportTypes =
        static_cast<std::uint8_t>(settings.ReadInt(KEY_TRANSPORT_TYPES, 0, 15, 15));
    configuration.Username = settings.ReadString(KEY_USERNAME, std::string());
    configuration.Password = ReadSecret(settings, KEY_PASSWORD, std::string());
    configuration.Enabled = settings.ReadBoolean(KEY_ENABLED, true);
    configuration.TurnTokenUri = settings.ReadString(KEY_TURN_TOKEN_URI, TURN_TOKEN_API_URI);
    configuration.TurnTokenUserName =
        settings.ReadString(KEY_TURN_TOKEN_USERNAME, TURN_TOKEN_USERNAME);
    configuration.TurnTokenPassword =
        ReadSecret(settings, KEY_TURN_TOKEN_PASSWORD, TURN_TOKEN_PASSWORD);
}

bool SaveConfiguration(const IceConfiguration& configuration, std::uint32_t mask,
                       zor::base::SettingsIO& settings) {
    bool result = true;
    if (mask & ICE_SAVE_STUN_SERVER) {
        WriteText(settings, KEY_STUN_SERVER, configuration.StunServer, false);
    }
    if (mask & ICE_SAVE_TURN_SERVER) {
        WriteText(settings, KEY_TURN_SERVER, configuration.TurnServer, false);
    }
    if (mask & ICE_SAVE_TRANSPORT_TYPES) {
        WriteNumber(settings, KEY_TRANSPORT_TYPES, configuration.TransportTypes);
    }
    if (mask & ICE_SAVE_USERNAME) {
        WriteText(settings, KEY_USERNAME, configuration.Username, true);
    }
    if ((mask & ICE_SAVE_PASSWORD) &&
        !WriteSecret(settings, KEY_PASSWORD, configuration.Password)) {
        result = false;
    }
    if ((mask & ICE_SAVE_ENABLED) &&
        !WriteNumber(settings, KEY_ENABLED, configuration.Enabled ? 1u : 0u)) {
        result = false;
    }
    if ((mask & ICE_SAVE_TURN_TOKEN) &&
        !WriteSecret(settings, KEY_TURN_TOKEN, configuration.TurnToken)) {
        result = false;
    }
    return result;
}

}  // namespace zor::fwt
