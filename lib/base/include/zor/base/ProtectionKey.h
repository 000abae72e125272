#pragma once

#include <string>
#include <string_view>

namespace zor::base {

// Process-wide key sources of ZvEncryptString / ZvDecryptString when the
// caller passes no key. Both may be changed at any time from any thread.

// File that holds the 32-byte protection key (mode 0600, made on the first
// protection that needs it). Set per profile by the engine root; empty (the
// default) means no default key is available.
void SetProtectionKeyFile(std::string path);
std::string GetProtectionKeyFile();

// Key of the older unauthenticated scrambled form. Unmarked values are read
// only while this is non-empty (the default is empty). Never logged.
void SetLegacyProtectionKey(std::string_view key);

}  // namespace zor::base
