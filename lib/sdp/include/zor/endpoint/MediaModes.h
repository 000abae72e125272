#pragma once

// Media modes of a stream and the SIP compatibility modes that change how a
// stream negotiates.

#include <cstdint>

// A single mode, or a set of modes as an OR of the bits.
enum KDMediaMode : std::uint32_t {
    KDMM_NONE = 0,
    KDMM_RECVONLY = 1,
    KDMM_SENDONLY = 2,
    KDMM_SENDRECV = 4,
    KDMM_INACTIVE = 8,
    KDMM_ALL = 15,
};

constexpr KDMediaMode operator|(KDMediaMode a, KDMediaMode b) {
    return static_cast<KDMediaMode>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr KDMediaMode operator&(KDMediaMode a, KDMediaMode b) {
    return static_cast<KDMediaMode>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr KDMediaMode operator~(KDMediaMode a) {
    return static_cast<KDMediaMode>(~static_cast<std::uint32_t>(a) & KDMM_ALL);
}

// "recvonly", "sendonly", "sendrecv", "inactive"; "none" for 0; a set prints
// its modes joined by "|".
const char* ToString(KDMediaMode mode);

enum KDSIPCompatibilityMode : std::int32_t {
    KDCM_Standard = 0,
    KDCM_LyncServer = 1,
    KDCM_PresentationOnly = 2,
    KDCM_ViewOnly = 3,
};
