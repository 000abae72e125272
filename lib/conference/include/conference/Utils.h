#pragma once

#include <string>

namespace conference::Utils {

// 16 lower-case hexadecimal digits from two strong 32-bit random values: the
// identifier of conferences, conference calls, participants and requests.
std::string GenerateRandom();

// "True" or "False".
const char* BooleanToString(bool value);

}  // namespace conference::Utils
