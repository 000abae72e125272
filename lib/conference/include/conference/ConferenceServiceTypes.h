#pragma once

// The flavour of a conference service, why new conferences are (not)
// possible, and the texts of these and of the SIP compatibility mode.

#include <cstdint>

enum KDConferenceServiceType : std::int32_t {
    KDCST_CSTA = 0,
    KDCST_Lync = 1,
};

enum KDNewConferenceAllowedReasonCode : std::int32_t {
    KDNCARC_Success = 0,
    KDNCARC_SIPNotRegistered = 1,
    KDNCARC_FirewallTraversalNotConnected = 2,
    KDNCARC_ConferenceServiceDataPending = 3,
    KDNCARC_ObtainingConferenceProvisioningDataFailed = 4,
    KDNCARC_NetworkDown = 5,
    KDNCARC_CSTASessionDisabled = 6,
    KDNCARC_ConferenceServicesDisabled = 7,
    KDNCARC_Err = 8,
    KDNCARC_SystemStatusIsDisabled = 9,
    KDNCARC_SystemStatusIsPartiallyDisabled = 10,
    KDNCARC_SystemStatusIsInitializing = 11,
    KDNCARC_SystemStatusIsMessagesLost = 12,
    KDNCARC_SystemStatusIsOverloadImminent = 13,
    KDNCARC_SystemStatusIsOverloadReached = 14,
    KDNCARC_Err_UnexpectedResponse = 15,
};

// The error a conference is ended with; 0 is a plain end.
using KDConferenceError = std::int64_t;

namespace conference {

namespace service {

// The flavour a service belongs to.
class Type {
public:
    explicit Type(KDConferenceServiceType type) : m_type(type) {}
    virtual ~Type() = default;
    Type(const Type&) = default;
    Type& operator=(const Type&) = default;

    virtual const char* GetText() const { return ToString(m_type); }
    KDConferenceServiceType GetValue() const { return m_type; }

    // "KDCST_CSTA", "KDCST_Lync", "" for any other value.
    static const char* ToString(KDConferenceServiceType type);

private:
    KDConferenceServiceType m_type;
};

namespace NewConferenceAllowedReasonCode {
// The enumerator's name; "" above 15 (and below 0).
const char* ToString(KDNewConferenceAllowedReasonCode reason);
}  // namespace NewConferenceAllowedReasonCode

}  // namespace service

namespace SipCompatibilityMode {
// "KDCM_Standard", "KDCM_LyncServer", else "SIP compatibility mode UNKNOWN".
const char* ToString(int mode);
}  // namespace SipCompatibilityMode

}  // namespace conference
