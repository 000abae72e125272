#include "SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace zor::base::detail {

bool FillSecureRandom(void* out, std::size_t length) {
    auto* p = static_cast<unsigned char*>(out);
    while (length > 0) {
        const ssize_t got = getrandom(p, length, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Requests above 256 bytes may return short; keep asking.
        p += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace zor::base::detail
