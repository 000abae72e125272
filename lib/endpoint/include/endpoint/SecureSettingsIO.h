#pragma once

// A settings handle whose secret texts are kept protected with the engine's
// string protection (ZvEncryptString / ZvDecryptString with the configured
// key, authenticated "zv1:" form).

#include <memory>
#include <string>

#include "zor/base/SettingsIO.h"
#include "zor/sip/SecureSettingsIO.h"

namespace endpoint {

// The cipher of the handle below: protects with algorithm 1 and the process
// key; reads the older scrambled form only while a legacy key is configured.
// Errors are the ZvCryptStatus numbers. Never logs.
class ZvStringCipher : public zor::sip::SecureSettingsIO::Cipher {
public:
    static constexpr int ALGORITHM = 1;
    // First size of the work buffer; it grows to the size the functions ask.
    static constexpr int INITIAL_BUFFER_SIZE = 256;

    int Encrypt(const std::string& clear, std::string& stored) const override;
    // `clear` is the text up to the first zero byte.
    int Decrypt(const std::string& stored, std::string& clear) const override;

    // One shared instance; the cipher has no state.
    static std::shared_ptr<const ZvStringCipher> Get();
};

class SecureSettingsIO : public zor::sip::SecureSettingsIO {
public:
    // Copies the handle: both refer to the same store and subkey.
    explicit SecureSettingsIO(const zor::base::SettingsIO& store);
    ~SecureSettingsIO() override;

    SecureSettingsIO(const SecureSettingsIO&) = default;
    SecureSettingsIO& operator=(const SecureSettingsIO&) = default;
};

}  // namespace endpoint
