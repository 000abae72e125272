/*
 * Writes bytes as uppercase hex, two digits each with the high half first, so 0x3A becomes "3A";
 * null data or zero length gives an empty string.
 */
#include "zor/base/Hex.h"

namespace zor::base {

std::string bytes2hex(const void* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (data == nullptr || length == 0) {
        return {};
    }
    const auto* in = static_cast<const unsigned char*>(data);
    std::string out(2 * length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[in[i] >> 4];
        out[2 * i + 1] = kDigits[in[i] & 0x0F];
    }
    return out;
}

}  // namespace zor::base
