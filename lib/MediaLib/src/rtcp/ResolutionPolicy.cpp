#include "zor/medialib/AspectRatio.h"

#include <numeric>

namespace zor::medialib {

AspectRatio GetAspectRatio(const zor::mediadescription::VideoResolution& size) {
    if (size.width == 0 || size.height == 0) {
        return AspectRatio::R0_0;
    }
    const std::uint32_t g = std::gcd(size.width, size.height);
    return {size.width / g, size.height / g};
}

}  // namespace zor::medialib
