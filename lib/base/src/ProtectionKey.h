#pragma once

#include <string>
#include <string_view>

namespace zor::base::detail {

// A 32-byte key, wiped when it goes out of scope.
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

// The default key: the Secret Service's when one is configured and holds it,
// else the configured key file's. With `create`, a missing key is made (32
// random bytes): in the service when it takes it, else as a file of mode 0600
// (atomically: concurrent first users, also in other processes, all end up
// with the same key). False when no path is set, or no key can be read or
// made (a file not holding exactly 32 bytes is neither used nor replaced).
// `other`, when given, receives a second key that opens values: a key file
// left beside a service holding another key.
bool LoadDefaultKey(bool create, SealingKey& key, SealingKey* other = nullptr);

// The configured legacy key ("" when none).
std::string GetLegacyProtectionKey();

}  // namespace zor::base::detail
