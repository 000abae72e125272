#include "SecureRandom.h"

#include <cstdint>

#include "zor/base/Random.h"

namespace zor::base::detail {

bool FillSecureRandom(void* out, std::size_t length) {
    try {
        Random::strong(out, static_cast<std::uint32_t>(length));
        return true;
    } catch (const RandomDeviceException&) {
        return false;
    }
}

}  // namespace zor::base::detail
