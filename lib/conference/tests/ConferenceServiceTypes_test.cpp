/*
 * Pins the texts that service types, new-conference reasons and SIP compatibility modes give for
 * their numbers. Tables pair raw numbers with texts and include numbers outside the known values.
 * Service types and reasons answer those with an empty text, compatibility modes with a fixed text
 * instead. The tests share no state.
 */
#include "conference/ConferenceServiceTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace conference {
namespace {

TEST(ConferenceServiceTypes, ServiceTypeTexts) {
    const std::pair<int, std::string> cases[] = {
        {0, "KDCST_CSTA"}, {1, "KDCST_Lync"}, {2, ""}, {-1, ""}};
    for (const auto& [value, text] : cases) {
        // The cast lets the table hold 2 and -1, which have no text. The static and the object
        // form must agree on them too.
        const auto type = static_cast<KDConferenceServiceType>(value);
        EXPECT_EQ(service::Type::ToString(type), text) << value;
        EXPECT_EQ(service::Type(type).GetText(), text) << value;
    }
}

TEST(ConferenceServiceTypes, NewConferenceAllowedReasonTexts) {
    // The rows take samples, with both ends of the range, 0 and 15, and the numbers just outside
    // it, 16 and -1.
    const std::pair<int, std::string> cases[] = {
        {0, "KDNCARC_Success"},
        {1, "KDNCARC_SIPNotRegistered"},
        {5, "KDNCARC_NetworkDown"},
        {6, "KDNCARC_CSTASessionDisabled"},
        {7, "KDNCARC_ConferenceServicesDisabled"},
        {8, "KDNCARC_Err"},
        {14, "KDNCARC_SystemStatusIsOverloadReached"},
        {15, "KDNCARC_Err_UnexpectedResponse"},
        {16, ""},
        {-1, ""},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(service::NewConferenceAllowedReasonCode::ToString(
                      static_cast<KDNewConferenceAllowedReasonCode>(value)),
                  text)
            << value;
    }
}

TEST(ConferenceServiceTypes, CompatibilityModeTexts) {
    const std::pair<int, std::string> cases[] = {{0, "KDCM_Standard"},
                                                 {1, "KDCM_LyncServer"},
                                                 {2, "SIP compatibility mode UNKNOWN"},
                                                 {3, "SIP compatibility mode UNKNOWN"},
                                                 {-1, "SIP compatibility mode UNKNOWN"}};
    // ToString takes the mode as a plain int, so an unknown mode needs no cast.
    for (const auto& [mode, text] : cases) {
        EXPECT_EQ(SipCompatibilityMode::ToString(mode), text) << mode;
    }
}

}  // namespace
}  // namespace conference
