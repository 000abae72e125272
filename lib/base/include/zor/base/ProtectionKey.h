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
// The same file as the fallback of the session's Secret Service: the key is
// kept in the protected store's item kProtectionKeyItem of `serviceProfile`
// (zor/platform/ProtectedStore.h) and the file holds it only while the
// service cannot. A key file met beside a service that holds no key moves
// into it and goes once the service holds it; beside a service holding
// another key it stays, and its key still opens values (the service's seals).
// Without a session bus, or while the service does not answer, the file
// serves as above. The service is asked once per setting, on first use.
void SetProtectionKeyFile(std::string path, std::string serviceProfile);
std::string GetProtectionKeyFile();

inline constexpr const char* kProtectionKeyItem = "ProtectionKey";

// Key of the older unauthenticated scrambled form. Unmarked values are read
// only while this is non-empty (the default is empty). Never logged.
void SetLegacyProtectionKey(std::string_view key);

}  // namespace zor::base
