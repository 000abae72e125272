#pragma once

namespace zor::encryption {

// Digest of a certificate fingerprint (RFC 4572 hash names).
enum HashFuncTag : int {
    HASH_FUNC_NONE = 0,
    HASH_FUNC_SHA1 = 1,
    HASH_FUNC_SHA224 = 2,
    HASH_FUNC_SHA256 = 3,
    HASH_FUNC_SHA384 = 4,
    HASH_FUNC_SHA512 = 5,
    HASH_FUNC_MD2 = 6,
    HASH_FUNC_MD5 = 7,
};

}  // namespace zor::encryption
