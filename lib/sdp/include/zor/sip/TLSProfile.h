#pragma once

#include <string>

#include "zor/encryption/HashFuncTag.h"

namespace zor::sip {

// One side's DTLS credentials and the fingerprint it announces (RFC 4572).
struct TLSProfile {
    TLSProfile() = default;

    // PEM text.
    std::string certificate;
    // Hex pairs separated by colons.
    std::string fingerprint;
    zor::encryption::HashFuncTag hashFunction = zor::encryption::HASH_FUNC_NONE;
    // PEM text; never logged.
    std::string privateKey;

    bool operator!=(const TLSProfile& other) const {
        return certificate != other.certificate || fingerprint != other.fingerprint ||
               hashFunction != other.hashFunction || privateKey != other.privateKey;
    }
    bool operator==(const TLSProfile& other) const { return !(*this != other); }
};

}  // namespace zor::sip
