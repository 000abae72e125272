#include "zor/base/SecureWipe.h"

#include <openssl/crypto.h>

namespace zor::base {

void SecureWipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0) {
        OPENSSL_cleanse(data, size);
    }
}

}  // namespace zor::base
