/*
 * Turns service enums and mode numbers into constant texts for logging. The texts are string
 * literals, so callers never free them, and an unknown value gives an empty or fixed text instead
 * of a null pointer.
 */
#include "conference/ConferenceServiceTypes.h"

#include <array>

namespace conference {

const char* service::Type::ToString(KDConferenceServiceType type) {
    switch (type) {
        case KDCST_CSTA:
            return "KDCST_CSTA";
        case KDCST_Lync:
            return "KDCST_Lync";
    }
    return "";
}

const char* service::NewConferenceAllowedReasonCode::ToString(
    KDNewConferenceAllowedReasonCode reason) {
    // Position is the enum value, so a new entry must go where its number falls: value 5 reads
    // kTexts[5], "KDNCARC_NetworkDown".
    static constexpr std::array<const char*, 16> kTexts = {
        "KDNCARC_Success",
        "KDNCARC_SIPNotRegistered",
        "KDNCARC_FirewallTraversalNotConnected",
        "KDNCARC_ConferenceServiceDataPending",
        "KDNCARC_ObtainingConferenceProvisioningDataFailed",
        "KDNCARC_NetworkDown",
        "KDNCARC_CSTASessionDisabled",
        "KDNCARC_ConferenceServicesDisabled",
        "KDNCARC_Err",
        "KDNCARC_SystemStatusIsDisabled",
        "KDNCARC_SystemStatusIsPartiallyDisabled",
        "KDNCARC_SystemStatusIsInitializing",
        "KDNCARC_SystemStatusIsMessagesLost",
        "KDNCARC_SystemStatusIsOverloadImminent",
        "KDNCARC_SystemStatusIsOverloadReached",
        "KDNCARC_Err_UnexpectedResponse",
    };
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295, which is not
    // below 16, and gives the empty text.
    const auto index = static_cast<std::uint32_t>(reason);
    return index < kTexts.size() ? kTexts[index] : "";
}

const char* SipCompatibilityMode::ToString(int mode) {
    switch (mode) {
        case 0:
            return "KDCM_Standard";
        case 1:
            return "KDCM_LyncServer";
        default:
            return "SIP compatibility mode UNKNOWN";
    }
}

}  // namespace conference
