#pragma once

#include <string>
#include <string_view>

namespace zor::base::detail {

// A 32-byte key on the stack, wiped when it goes out of scope.
struct SealingKey {
    unsigned char bytes[32] = {};
    bool present = false;
    SealingKey() = default;
    ~SealingKey();
    SealingKey(const SealingKey&) = delete;
    SealingKey& operator=(const SealingKey&) = delete;
};

// HKDF-SHA256 of a key text to 32 bytes. False only if the KDF is unusable.
bool DeriveSealingKey(std::string_view keyText, SealingKey& key);

// The key of the configured key file. With `create`, a missing file is made
// with 32 random bytes and mode 0600 (atomically: concurrent first users, also
// in other processes, all end up with the same key). False when no path is
// set, or the file cannot be read or made, or does not hold exactly 32 bytes.
bool LoadKeyFile(bool create, SealingKey& key);

// The configured legacy key ("" when none).
std::string GetLegacyProtectionKey();

}  // namespace zor::base::detail
