#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zor/sip/SRTPKey.h"

namespace zor::sip {

// What one a=crypto line (RFC 4568) says about one direction.
struct SRTPProfile {
    SRTPProfile() = default;

    // The crypto-suite name, e.g. AES_CM_128_HMAC_SHA1_80.
    std::string suite;
    std::shared_ptr<SRTPKey> key;
    // The MKI value and length text with its colon, e.g. "1:4"; empty for none.
    std::string mki;
    // The line's tag; 0xFFFFFFFF when there is none.
    std::uint32_t tag = 0xFFFFFFFFu;
    // Key lifetime as a power of two (packets).
    int lifetime = 48;
    // Session parameters; 0 is "not given".
    int windowSizeHint = 0;
    int keyDerivationRate = 0;
    bool unauthenticatedSRTP = false;
    bool unencryptedSRTP = false;
    bool unencryptedSRTCP = false;
    bool fecOrderSRTP_FEC = false;
};

}  // namespace zor::sip
