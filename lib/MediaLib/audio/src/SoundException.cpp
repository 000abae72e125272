/*
 * Turns a non-zero status or a false result into a SoundException, which carries the status, or 0
 * where only a boolean is known.
 */
#include "zor/medialib/SoundException.h"

#include "zor/platform/PlatformOpusCoder.h"

namespace zor::medialib {

void ThrowIfFailed(std::int32_t status, std::string_view context) {
    if (status != 0) {
        throw SoundException(zor::platform::GetErrorDescription(status, context), status);
    }
}

void ThrowIfFailedAVFoundation(bool ok, std::string_view context) {
    if (!ok) {
        throw SoundException(std::string(context), 0);
    }
}

}  // namespace zor::medialib
