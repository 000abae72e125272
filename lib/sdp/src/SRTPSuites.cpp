#include "zor/encryption/SRTPSuites.h"

#include <memory>

#include "zor/base/SecureWipe.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::encryption {

namespace {

struct Suite {
    const char* name;
    int keyAndSalt;
};

// 128-bit AES counter mode: 16-byte key, 14-byte salt; 256-bit: 32 + 14;
// AES-GCM (RFC 7714): 16 or 32 + 12.
constexpr Suite kSuites[] = {
    {"AES_CM_128_HMAC_SHA1_80", 30}, {"AES_CM_128_HMAC_SHA1_32", 30},
    {"AES_256_CM_HMAC_SHA1_80", 46}, {"AES_256_CM_HMAC_SHA1_32", 46},
    {"AEAD_AES_128_GCM", 28},        {"AEAD_AES_256_GCM", 44},
};

}  // namespace

int SRTPKeyAndSaltLength(const std::string& suite) {
    for (const Suite& s : kSuites) {
        if (suite == s.name) {
            return s.keyAndSalt;
        }
    }
    return 0;
}

bool IsSRTPProfileSupported(const zor::sip::SRTPProfile& profile) {
    const int expected = SRTPKeyAndSaltLength(profile.suite);
    if (expected == 0 || !profile.key) {
        return false;
    }
    unsigned long length = 0;
    std::unique_ptr<unsigned char[]> bytes(profile.key->getKey(length));
    const bool supported = bytes != nullptr && length == static_cast<unsigned long>(expected);
    zor::base::SecureWipe(bytes.get(), length);
    return supported;
}

}  // namespace zor::encryption
