#include "zor/sip/SecureSettingsIO.h"

#include "zor/log/Category.h"

namespace zor::sip {

namespace {
zor::log::Category& Log() {
    static zor::log::Category& category =
        zor::log::Category::GetInstance("endpoint.SecureSettingsIO");
    return category;
}
}  // namespace

SecureSettingsIO::SecureSettingsIO(const zor::base::SettingsIO& store,
                                   std::shared_ptr<const Cipher> cipher)
    : zor::base::SettingsIO(store), m_cipher(std::move(cipher)) {}

std::string SecureSettingsIO::ReadEncryptedString(const std::string& key,
                                                  const std::string& defaultValue) const {
    if (!IsValueExist(key)) {
        return defaultValue;
    }
    const std::string stored = ReadString(key, std::string());
    if (stored.empty()) {
        return std::string();
    }
    std::string clear;
    const int error = m_cipher ? m_cipher->Decrypt(stored, clear) : -1;
    if (error != 0) {
        Log().Error("Failed to decrypt %s, error %d", key.c_str(), error);
        return std::string();
    }
    return clear;
}

bool SecureSettingsIO::WriteEncryptedString(const std::string& key, const std::string& text,
                                            long& lastError) {
    std::string stored;
    const int error = m_cipher ? m_cipher->Encrypt(text, stored) : -1;
    if (error != 0) {
        Log().Error("Failed to encrypt password, error %d", error);
        lastError = error;
        return false;
    }
    return WriteString(key, stored, lastError);
}

}  // namespace zor::sip
