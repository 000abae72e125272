#pragma once

// A settings handle that keeps selected texts encrypted. The key and the
// cipher belong to the endpoint; it plugs them in as a Cipher.

#include <memory>
#include <string>

#include "zor/base/SettingsIO.h"

namespace zor::sip {

class SecureSettingsIO : public zor::base::SettingsIO {
public:
    // Turns clear texts into stored texts and back; 0 on success, else the
    // cipher's error number.
    class Cipher {
    public:
        virtual ~Cipher() = default;
        virtual int Encrypt(const std::string& clear, std::string& stored) const = 0;
        virtual int Decrypt(const std::string& stored, std::string& clear) const = 0;
    };

    SecureSettingsIO(const zor::base::SettingsIO& store, std::shared_ptr<const Cipher> cipher);

    // The decrypted text; the default when nothing is stored, empty when
    // decryption fails.
    std::string ReadEncryptedString(const std::string& key,
                                    const std::string& defaultValue = std::string()) const;
    // False when encryption (lastError is then the cipher's error) or the
    // write fails.
    bool WriteEncryptedString(const std::string& key, const std::string& text, long& lastError);

    const std::shared_ptr<const Cipher>& GetCipher() const { return m_cipher; }

private:
    std::shared_ptr<const Cipher> m_cipher;
};

}  // namespace zor::sip
