#include "zor/encryption/SRTPSuites.h"

#include <memory>

#include "zor/base/Ascii.h"
#include "zor/base/SecureWipe.h"
#include "zor/sip/SRTPProfile.h"

namespace zor::encryption {

const std::string AES128_SHA1_80 = "AES_CM_128_HMAC_SHA1_80";
const std::string AES128_SHA1_32 = "AES_CM_128_HMAC_SHA1_32";
const std::string DTLS_AES128_SHA1_80 = "SRTP_AES128_CM_SHA1_80";
const std::string DTLS_AES128_SHA1_32 = "SRTP_AES128_CM_SHA1_32";
const std::string SUPPORTED_PROFILES[4] = {AES128_SHA1_80, AES128_SHA1_32, DTLS_AES128_SHA1_80,
                                           DTLS_AES128_SHA1_32};

namespace {

// Base64 text of 30 bytes.
constexpr std::size_t kKeyTextLength = 40;

bool IsSupportedSuite(const std::string& suite) {
    for (const std::string& name : SUPPORTED_PROFILES) {
        if (zor::base::ascii::EqualsIgnoreCase(suite, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsSRTPProfileSupported(const zor::sip::SRTPProfile& profile) {
    if (profile.unauthenticatedSRTP || profile.unencryptedSRTP || profile.unencryptedSRTCP ||
        profile.keyDerivationRate != 0 || !profile.mki.empty() || !profile.key ||
        profile.key->getKeyInBase64().size() != kKeyTextLength) {
        return false;
    }
    // Forty characters that are no Base64 would only fail later, in libsrtp.
    unsigned long length = 0;
    std::unique_ptr<unsigned char[]> bytes(profile.key->getKey(length));
    const bool whole = bytes != nullptr && length == kSRTPKeyAndSaltLength;
    zor::base::SecureWipe(bytes.get(), length);
    return whole && IsSupportedSuite(profile.suite);
}

bool AreSRTPProfilesEquivalent(const zor::sip::SRTPProfile& a, const zor::sip::SRTPProfile& b) {
    if (a.lifetime != b.lifetime || (a.key == nullptr) != (b.key == nullptr)) {
        return false;
    }
    if (a.key && a.key->getKeyInBase64() != b.key->getKeyInBase64()) {
        return false;
    }
    return zor::base::ascii::EqualsIgnoreCase(a.suite, b.suite);
}

}  // namespace zor::encryption
