#pragma once

#include <string>

namespace conference::Utils {

// 16 lower-case hexadecimal digits from two strong 32-bit random values: the
// identifier of conferences, conference calls, participants and requests.
std::string GenerateRandom();

// "True" or "False".
const char* BooleanToString(bool value);

// A URI for a log line: a SIP URI with a password part is printed with the
// password masked, any other text as it stands.
std::string MaskedPassword(const std::string& uri);

}  // namespace conference::Utils
