#include "zor/base/ZvCrypt.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "ProtectionKey.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/ZvCryptProvider.h"

namespace {

using zor::base::AesGcmProvider;
using zor::base::DummyProvider;
using zor::base::ZvCryptProvider;
using zor::base::detail::SealingKey;

// Algorithm 0 tries the numbers from 1 up to (not including) this one.
constexpr std::int32_t kAutomaticLimit = 7;

// A string that wipes its bytes when it goes out of scope.
struct SecretString {
    std::string value;
    SecretString() = default;
    explicit SecretString(std::string v) : value(std::move(v)) {}
    ~SecretString() { zor::base::SecureWipe(value); }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
};

// The key of the sealed form: an explicit key text stretched with HKDF, or the
// default key (and, when `other` is given, a second default key that opens
// values). An empty key text leaves the key absent, like no key at all.
void ResolveSealingKey(const char* key, bool createKeyFile, SealingKey& out,
                       SealingKey* other = nullptr) {
    if (key != nullptr) {
        if (*key != '\0') {
            zor::base::detail::DeriveSealingKey(std::string_view(key), out);
        }
        return;
    }
    zor::base::detail::LoadDefaultKey(createKeyFile, out, other);
}

int InitializeWith(ZvCryptProvider& provider, const SealingKey& key) {
    return key.present ? provider.Initialize(key.bytes, sizeof(key.bytes))
                       : provider.Initialize(nullptr, 0);
}

// Copies `block` and a terminating zero, or reports the size needed. The
// output is touched only when everything fits.
int Deliver(const std::string& block, char* output, std::int32_t* outputSize) {
    if (block.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    const std::int32_t capacity = *outputSize;
    const std::int32_t needed = static_cast<std::int32_t>(block.size() + 1);
    *outputSize = needed;
    // A null buffer holds nothing, whatever capacity the caller claims.
    if (output == nullptr || needed > capacity) {
        return ZV_CRYPT_BUFFER_TOO_SMALL;
    }
    std::memcpy(output, block.data(), block.size());
    output[block.size()] = '\0';
    return ZV_CRYPT_OK;
}

// A protected block is the text, its NUL and zero padding up to the block
// size; anything else did not come from a protection with this key.
bool IsPaddedText(const std::string& block, std::size_t blockSize) {
    const std::size_t end = block.find('\0');
    if (end == std::string::npos) {
        return false;
    }
    for (std::size_t i = end + 1; i < block.size(); ++i) {
        if (block[i] != '\0') {
            return false;
        }
    }
    return block.size() == (end + blockSize) / blockSize * blockSize;
}

bool IsSealed(const char* text) {
    return std::strncmp(text, AesGcmProvider::PREFIX, std::strlen(AesGcmProvider::PREFIX)) == 0;
}

// The older unauthenticated form, read only with the configured legacy key.
int DecryptLegacy(const char* protectedText, char* output, std::int32_t* outputSize) {
    SecretString legacyKey(zor::base::detail::GetLegacyProtectionKey());
    if (legacyKey.value.empty() ||
        legacyKey.value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return ZV_CRYPT_AUTHENTICATION_FAILED;
    }
    DummyProvider provider;
    int status = provider.Initialize(reinterpret_cast<const unsigned char*>(legacyKey.value.data()),
                                     static_cast<int>(legacyKey.value.size()));
    if (status != ZV_CRYPT_OK) {
        return status;
    }
    SecretString block;
    status = provider.Decrypt(std::string(protectedText), block.value);
    if (status != ZV_CRYPT_OK) {
        return status;
    }
    if (!IsPaddedText(block.value, DummyProvider::BLOCKSIZE)) {
        return ZV_CRYPT_AUTHENTICATION_FAILED;
    }
    return Deliver(block.value, output, outputSize);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ZvEncryptString(
    const char* text, const char* key, int32_t* algorithm, char* output, int32_t* outputSize) {
    if (text == nullptr || algorithm == nullptr || outputSize == nullptr) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    std::unique_ptr<ZvCryptProvider> provider;
    std::int32_t chosen = *algorithm;
    if (chosen != 0) {
        provider = ZvCryptProvider::Create(chosen);
        if (!provider) {
            return ZV_CRYPT_NO_PROVIDER;
        }
    }
    // Only now, so an unknown algorithm never makes a key file.
    SealingKey sealingKey;
    ResolveSealingKey(key, true, sealingKey);
    if (provider) {
        // Used even when initialisation fails: the protection step then
        // reports the missing key.
        InitializeWith(*provider, sealingKey);
    } else {
        for (chosen = 1; chosen < kAutomaticLimit; ++chosen) {
            provider = ZvCryptProvider::Create(chosen);
            if (provider && InitializeWith(*provider, sealingKey) == ZV_CRYPT_OK) {
                break;
            }
            provider.reset();
        }
        if (!provider) {
            return ZV_CRYPT_NO_PROVIDER;
        }
    }
    *algorithm = chosen;

    const SecretString plain{std::string(text)};
    std::string protectedText;
    const int status = provider->Encrypt(plain.value, protectedText);
    if (status != ZV_CRYPT_OK) {
        return status;
    }
    return Deliver(protectedText, output, outputSize);
}

extern "C" __attribute__((visibility("default"))) int ZvDecryptString(const char* protectedText,
                                                                      const char* key,
                                                                      int32_t algorithm,
                                                                      char* output,
                                                                      int32_t* outputSize) {
    if (protectedText == nullptr || outputSize == nullptr) {
        return ZV_CRYPT_INVALID_ARGUMENT;
    }
    std::unique_ptr<ZvCryptProvider> provider = ZvCryptProvider::Create(algorithm);
    if (!provider) {
        return ZV_CRYPT_NO_PROVIDER;
    }
    if (key != nullptr && *key == '\0') {
        return ZV_CRYPT_INVALID_ARGUMENT;  // an empty key cannot initialise any provider
    }
    if (!IsSealed(protectedText)) {
        return DecryptLegacy(protectedText, output, outputSize);
    }

    SealingKey sealingKey;
    SealingKey otherKey;
    // Reading never makes a key file: a missing one cannot hold the right key.
    ResolveSealingKey(key, false, sealingKey, &otherKey);
    if (!sealingKey.present) {
        return ZV_CRYPT_NO_KEY;
    }
    int status = InitializeWith(*provider, sealingKey);
    if (status != ZV_CRYPT_OK) {
        return status;
    }
    SecretString block;
    status = provider->Decrypt(std::string(protectedText), block.value);
    if (status == ZV_CRYPT_AUTHENTICATION_FAILED && otherKey.present) {
        // Sealed with the other default key: authentication tells them apart.
        std::unique_ptr<ZvCryptProvider> second = ZvCryptProvider::Create(algorithm);
        status = InitializeWith(*second, otherKey);
        if (status == ZV_CRYPT_OK) {
            status = second->Decrypt(std::string(protectedText), block.value);
        }
    }
    if (status != ZV_CRYPT_OK) {
        return status;
    }
    if (!IsPaddedText(block.value, AesGcmProvider::BLOCKSIZE)) {
        return ZV_CRYPT_AUTHENTICATION_FAILED;
    }
    return Deliver(block.value, output, outputSize);
}
