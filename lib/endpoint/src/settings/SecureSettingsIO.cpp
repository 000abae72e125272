#include "endpoint/SecureSettingsIO.h"

#include <cstdint>
#include <vector>

#include "zor/base/SecureWipe.h"
#include "zor/base/ZvCrypt.h"

namespace endpoint {

namespace {

// Guards against a size that keeps growing.
constexpr int kMaxRounds = 4;

// Runs a protection call with a buffer of `initial` bytes that grows to the
// size it reports. `out` receives the text up to the first zero byte.
template <class Call>
int WithGrowingBuffer(std::string& out, Call call) {
    std::vector<char> buffer(static_cast<std::size_t>(ZvStringCipher::INITIAL_BUFFER_SIZE));
    int status = ZV_CRYPT_INVALID_ARGUMENT;
    for (int round = 0; round < kMaxRounds; ++round) {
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

}  // namespace

int ZvStringCipher::Encrypt(const std::string& clear, std::string& stored) const {
    return WithGrowingBuffer(stored, [&](char* out, std::int32_t* size) {
        std::int32_t algorithm = ALGORITHM;
        return ZvEncryptString(clear.c_str(), nullptr, &algorithm, out, size);
    });
}

int ZvStringCipher::Decrypt(const std::string& stored, std::string& clear) const {
    return WithGrowingBuffer(clear, [&](char* out, std::int32_t* size) {
        return ZvDecryptString(stored.c_str(), nullptr, ALGORITHM, out, size);
    });
}

std::shared_ptr<const ZvStringCipher> ZvStringCipher::Get() {
    static const std::shared_ptr<const ZvStringCipher> cipher =
        std::make_shared<const ZvStringCipher>();
    return cipher;
}

SecureSettingsIO::SecureSettingsIO(const zor::base::SettingsIO& store)
    : zor::sip::SecureSettingsIO(store, ZvStringCipher::Get()) {}

SecureSettingsIO::~SecureSettingsIO() = default;

}  // namespace endpoint
