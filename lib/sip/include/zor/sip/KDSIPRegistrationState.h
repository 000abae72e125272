#pragma once

#include <cstdint>

namespace zor::sip {

enum KDSIPRegistrationState : std::int32_t {
    KD_RegistrationDisabled = 0,
    KD_NotRegistered = 1,
    KD_Registering = 2,
    KD_Registered = 3,
};

enum KDSIPRegistrationReasonCode : std::int32_t {
    KDSR_Success = 0,
    KDSR_Timeout = 1,
    KDSR_IntervalBrief = 2,
    KDSR_AuthenticationFailed = 3,
    KDSR_Forbidden = 4,
    KDSR_InvalidAOR = 5,
    KDSR_InvalidRequest = 6,
    KDSR_ServerError = 7,
    KDSR_ShortExpireTimeResponse = 8,
    KDSR_InvalidServerResponse = 9,
    KDSR_AORNotDefined = 10,
    KDSR_NetworkDown = 11,
    KDSR_FirewallTraversalDown = 12,
    KDSR_UnknownReason = 13,
    KDSR_DnsLookupFailure = 14,
    KDSR_DnsLookupRefused = 15,
    KDSR_UnsupportedURIScheme = 16,
    KDSR_SecureConnectionIsNotAllowed = 17,
    KDSR_ProxyConnectionIsNotSecure = 18,
    KDSR_NoSecureConnection = 19,
    KDSR_InvalidTransportType = 20,
    KDSR_ServiceUnavailable = 21,
    KDSR_NetworkReset = 22,
    KDSR_Authenticating = 23,
};

}  // namespace zor::sip
