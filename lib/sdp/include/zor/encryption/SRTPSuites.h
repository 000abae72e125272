#pragma once

#include <string>

namespace zor::sip {
struct SRTPProfile;
}

namespace zor::encryption {

// The suites the SRTP layer runs: the SDES names of RFC 4568 and the names
// DTLS-SRTP reports for the RFC 5764 protection profiles. A name of either
// family selects the same policy (AES-128 counter mode, HMAC-SHA1 with an
// 80- or 32-bit RTP tag; SRTCP always 80 bits).
extern const std::string AES128_SHA1_80;       // "AES_CM_128_HMAC_SHA1_80"
extern const std::string AES128_SHA1_32;       // "AES_CM_128_HMAC_SHA1_32"
extern const std::string DTLS_AES128_SHA1_80;  // "SRTP_AES128_CM_SHA1_80"
extern const std::string DTLS_AES128_SHA1_32;  // "SRTP_AES128_CM_SHA1_32"
// The four texts above, in that order.
extern const std::string SUPPORTED_PROFILES[4];

// Master key plus master salt of every supported suite, in bytes.
constexpr unsigned kSRTPKeyAndSaltLength = 30;

// True when a context can be made from the profile: authenticated and
// encrypted SRTP and SRTCP, KDR 0, no MKI, a key whose Base64 text is 40
// characters decoding to 30 bytes, and one of the four supported suites
// (case ignored). Lifetime, WSH, FEC_ORDER and the tag are not looked at.
bool IsSRTPProfileSupported(const zor::sip::SRTPProfile& profile);

// True when a new profile would leave the keys and suite in force: equal
// lifetimes, both without a key or both with the same key text (case
// matters), and suite names equal ignoring case.
bool AreSRTPProfilesEquivalent(const zor::sip::SRTPProfile& a, const zor::sip::SRTPProfile& b);

}  // namespace zor::encryption
