#include "conference/Utils.h"

#include <cstdio>

#include "zor/base/Random.h"

namespace conference::Utils {

std::string GenerateRandom() {
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", zor::base::Random::strong_32(),
                  zor::base::Random::strong_32());
    return text;
}

const char* BooleanToString(bool value) {
    return value ? "True" : "False";
}

}  // namespace conference::Utils
