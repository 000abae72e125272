/*
 * Small text helpers: a random token, a boolean's name and a URI with its password masked.
 */
#include "conference/Utils.h"

#include <cstdio>

#include "zor/base/Random.h"
#include "zor/sip/SIPRegistrationSettings.h"
#include "zor/sip/SipURL.h"

namespace conference::Utils {

std::string GenerateRandom() {
    char text[17];
    // Two 32-bit values at eight zero-padded hex digits each make 16 characters plus the
    // terminator; 0x1f is written as 0000001f.
    std::snprintf(text, sizeof text, "%08x%08x", zor::base::Random::strong_32(),
                  zor::base::Random::strong_32());
    return text;
}

const char* BooleanToString(bool value) {
    return value ? "True" : "False";
}

std::string MaskedPassword(const std::string& uri) {
    SipURL url;
    // Text that does not parse or has no password is returned as given, not rebuilt.
    if (!url.FromString(uri) || url.m_sPassword.empty()) {
        return uri;
    }
    url.m_sPassword = zor::sip::SIPRegistrationSettings::MASKED_SECRET;
    return url.ToString();
}

}  // namespace conference::Utils
