#pragma once

#include <string>

namespace zor::sip {
struct SRTPProfile;
}

namespace zor::encryption {

// Master key plus master salt length in bytes of an SDES crypto suite
// (RFC 4568, RFC 6188, RFC 7714) the SRTP layer runs; 0 for any other suite.
// The suites are those libsrtp2 implements.
int SRTPKeyAndSaltLength(const std::string& suite);

// True when the SRTP layer can run the profile: a known suite whose inline
// key is valid Base64 of exactly the suite's key and salt length.
bool IsSRTPProfileSupported(const zor::sip::SRTPProfile& profile);

}  // namespace zor::encryption
