/*
 * Checks how registration codes turn into what the user reads: status objects with texts and
 * colours, messages for failure reasons, and the display text of optional account values. Most
 * tests walk a table of inputs and expected results, so covering a new code means adding a row.
 * The status test builds objects straight from an identifier, while the state test goes through
 * registrationStatusInfoFromState, which picks the identifier and the detail text from a state and
 * a reason. No catalogue is installed here, so localized texts are expected to come back as their
 * keys.
 */
#include "SignIn/HVNRegistrationStatusInfo.h"

#include "SignIn/ZVServerRegistartionProxyAddressTransformer.h"
#include "SignIn/ZVServerRegistartionURITransformer.h"
#include "SignIn/ZVUserNameTransformer.h"
#include "UIControls/Utilities.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

QColor rgb(const char* hex, double alpha = 1.0) {
    QColor color(QString::fromLatin1(hex));
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Colours as the eye sees them: 8-bit channels and alpha.
std::string described(const QColor& c) {
    // QColor's own comparison looks at the colour spec and at 16-bit channels, so two colours that
    // look the same can differ by rounding; comparing these strings avoids that. An invalid colour
    // needs its own word because name() would give it the text of opaque black.
    return c.isValid() ? c.name(QColor::HexArgb).toStdString() : std::string("invalid");
}

TEST(HVNRegistrationStatusInfo, TheStatusTableInBothModes) {
    // A third of full intensity is 85 of 255 in each channel, so this reads as "#ff555555".
    const QColor darkGray = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    // Each row holds two sets of texts and colours, one per mode. The sets agree in all seven
    // rows, but both are spelled out so that a change to one mode alone shows up as a failure.
    const struct {
        unsigned id;
        const char* state;
        const char* description;
        QColor text, background;
        const char* otherState;
        const char* otherDescription;
        QColor otherText, otherBackground;
    } rows[] = {
        // Not registered claims no provisioning in either mode.
        {0, "RegistrationState_Disabled", "Registration_Title_Label_Text", darkGray,
         rgb("#868C9B", 0.08), "RegistrationState_Disabled", "Registration_Title_Label_Text",
         darkGray, rgb("#868C9B", 0.08)},
        {1, "ProvisioningStatus_InProcess", "Provisioning_AccountCreating_Label_Text",
         rgb("#1590D4"), rgb("#1590D4", 0.08), "ProvisioningStatus_InProcess",
         "Provisioning_AccountCreating_Label_Text", rgb("#1590D4"), rgb("#1590D4", 0.08)},
        {2, "ProvisioningStatus_Provisioned", "ProvisioningDescriptionProvisioned", rgb("#00A07A"),
         rgb("#00A07A", 0.08), "ProvisioningStatus_Provisioned",
         "ProvisioningDescriptionProvisioned", rgb("#00A07A"), rgb("#00A07A", 0.08)},
        {3, "ProvisioningStatus_Failed", "ProvisioningDescriptionError", rgb("#F93B3D"),
         rgb("#F93B3D", 0.08), "ProvisioningStatus_Failed", "ProvisioningDescriptionError",
         rgb("#F93B3D"), rgb("#F93B3D", 0.08)},
        {4, "RegistrationState_Registering", "Provisioning_AccountCreating_Label_Text",
         rgb("#1590D4"), rgb("#1590D4", 0.08), "RegistrationState_Registering",
         "Provisioning_AccountCreating_Label_Text", rgb("#1590D4"), rgb("#1590D4", 0.08)},
        {5, "RegistrationState_Registered", "Registration_MadeSuccessfully_Label_Text",
         rgb("#00A07A"), rgb("#00A07A", 0.08), "RegistrationState_Registered",
         "Registration_MadeSuccessfully_Label_Text", rgb("#00A07A"), rgb("#00A07A", 0.08)},
        {6, "Registration_Error", "", rgb("#F93B3D"), rgb("#F93B3D", 0.08), "Registration_Error",
         "", rgb("#F93B3D"), rgb("#F93B3D", 0.08)},
    };
    for (const auto& row : rows) {
        // The checks below are shared by all rows, so a failure needs the identifier to tell which
        // row it came from.
        SCOPED_TRACE(row.id);
        const auto info = HVNRegistrationStatusInfo::makeWithWithIdentifier(row.id);
        EXPECT_EQ(info.curentRegistrationStatus(), row.id);
        EXPECT_EQ(info.localizedStatus(), QLatin1String(row.state));
        EXPECT_EQ(info.localizedDescription(), QLatin1String(row.description));
        EXPECT_EQ(described(info.textColor()), described(row.text));
        EXPECT_EQ(described(info.backgroundColor()), described(row.background));
        EXPECT_EQ(info.otherLocalizedStatus(), QLatin1String(row.otherState));
        EXPECT_EQ(info.otherLocalizedDescription(), QLatin1String(row.otherDescription));
        EXPECT_EQ(described(info.otherTextColor()), described(row.otherText));
        EXPECT_EQ(described(info.otherBackgroundColor()), described(row.otherBackground));
        // No detail given: the empty text.
        EXPECT_TRUE(info.detailInfo().isEmpty());
    }
    // The palette's own colours.
    EXPECT_EQ(described(lightDimGrayColor()), described(rgb("#868C9B", 0.08)));
    // The same opaque green as the text of statuses 2 and 5, whereas the grey above is the
    // background of status 0 with its 0.08 alpha.
    EXPECT_EQ(described(greenButtonColor()), described(rgb("#00A07A")));

    // Identifier 7 is one past the table. An object is still built and keeps the detail it was
    // given, but its texts are empty and its colours invalid, so a caller has to check isValid()
    // before painting with them.
    const auto unknown =
        HVNRegistrationStatusInfo::makeWithWithIdentifier(7, QStringLiteral("detail"));
    EXPECT_EQ(unknown.detailInfo(), QStringLiteral("detail"));
    EXPECT_TRUE(unknown.localizedStatus().isEmpty());
    EXPECT_FALSE(unknown.textColor().isValid());
    EXPECT_FALSE(unknown.otherBackgroundColor().isValid());
}

// The mapping has an answer for any number tried: 13, 15, 24, 40 and -1 share the text for an
// unknown reason. Reasons 18 and 19 also share one text, so a text can't be turned back into its
// reason.
TEST(HVNRegistrationStatusInfo, ReasonTexts) {
    const struct {
        int reason;
        const char* key;
    } rows[] = {
        {0, "Registration_Error_Success_Text"},
        {1, "Registration_Error_Timeout_Text"},
        {2, "Registration_Error_IntervalBrief_Text"},
        {3, "Registration_Error_AuthenticationFailed_Text"},
        {4, "Registration_Error_Forbidden_Text"},
        {5, "Registration_Error_InvalidAOR_Text"},
        {6, "Registration_Error_InvalidRequest_Text"},
        {7, "Registration_Error_ServerError_Text"},
        {8, "Registration_Error_ShortExpireTimeResponse_Text"},
        {9, "Registration_Error_InvalidServerResponse_Text"},
        {10, "Registration_Error_AORNotDefined_Text"},
        {11, "Registration_Error_NetworkDown_Text"},
        {12, "Registration_Error_FirewallTraversalDown_Text"},
        {13, "Registration_Error_UnknownReason_Text"},
        {14, "Registration_Error_DnsLookupFailure_Text"},
        {15, "Registration_Error_UnknownReason_Text"},
        {16, "Registration_Error_UnsupportedURIScheme_Text"},
        {17, "Registration_Error_SecureConnectionIsNotAllowed_Text"},
        {18, "Registration_Error_ProxyConnectionIsNotSecure_Text"},
        {19, "Registration_Error_ProxyConnectionIsNotSecure_Text"},
        {20, "Registration_Error_InvalidTransportType_Text"},
        {21, "Registration_Error_ServiceUnavailable_Text"},
        {22, "Registration_Error_NetworkReset_Text"},
        {23, "Registration_Error_Authenticating_Text"},
        {24, "Registration_Error_UnknownReason_Text"},
        {40, "Registration_Error_UnknownReason_Text"},
        {-1, "Registration_Error_UnknownReason_Text"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorMessageForRegistrationReason(row.reason), QLatin1String(row.key))
            << row.reason;
    }
}

// The state is looked at first. States 0 and 1 without a reason give status 0; with one, state 0
// gives 3 and state 1 gives 6, so {1, 14} becomes status 6 with the DNS text. State 2 gives 4 and
// carries the reason's text even for reason 0, while state 3 gives 5 with a fixed text whatever
// the reason. Other states give no status.
TEST(HVNRegistrationStatusInfo, StatesAndReasonsMapToStatuses) {
    const struct {
        int state;
        int reason;
        // Identifier 0 is a real status, so "no status" needs nullopt and can't be written as
        // zero.
        std::optional<unsigned> id;
        const char* detail;
    } rows[] = {
        {0, 0, 0u, ""},
        {0, 3, 3u, "Registration_Error_AuthenticationFailed_Text"},
        {0, 40, 3u, "Registration_Error_UnknownReason_Text"},
        {1, 0, 0u, ""},
        {1, 3, 6u, "Registration_Error_AuthenticationFailed_Text"},
        {1, 14, 6u, "Registration_Error_DnsLookupFailure_Text"},
        {1, 15, 6u, "Registration_Error_UnknownReason_Text"},
        {1, 19, 6u, "Registration_Error_ProxyConnectionIsNotSecure_Text"},
        {2, 0, 4u, "Registration_Error_Success_Text"},
        {2, 23, 4u, "Registration_Error_Authenticating_Text"},
        {2, 18, 4u, "Registration_Error_ProxyConnectionIsNotSecure_Text"},
        {3, 0, 5u, "RegistrationStatus_Submitted_Successfully"},
        {3, 7, 5u, "RegistrationStatus_Submitted_Successfully"},
        {4, 0, std::nullopt, ""},
        {5, 3, std::nullopt, ""},
        {-1, 0, std::nullopt, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.state) + "/" + std::to_string(row.reason));
        const auto status = registrationStatusInfoFromState(row.state, row.reason);
        // Stops here on a mismatch, so that *row.id below is read only when it holds a value.
        ASSERT_EQ(status.has_value(), row.id.has_value());
        if (status) {
            EXPECT_EQ(status->curentRegistrationStatus(), *row.id);
            EXPECT_EQ(status->detailInfo(), QLatin1String(row.detail));
        }
    }
}

// Separates a value that was never set from one that is set but empty. The user name treats both
// as "Not set"; the proxy and the URI use their placeholder only for a missing value and pass an
// empty one through as empty text.
TEST(HVNRegistrationStatusInfo, ValueTransformers) {
    const std::optional<QString> none;
    // This optional does hold a value, a null QString, so it takes a different path from none. Qt
    // compares a null string as equal to an empty one.
    const std::optional<QString> empty = QString();
    const std::optional<QString> value = QStringLiteral("alice@example.com");
    const struct {
        const char* what;
        // The three static functions share one signature, which lets a single loop run them all.
        QString (*transform)(const std::optional<QString>&);
        const char* none;
        const char* empty;
    } rows[] = {
        {"user name", ZVUserNameTransformer::userName, "Not set", "Not set"},
        {"proxy", ZVServerRegistartionProxyAddressTransformer::serverRegistartionProxyAddress,
         "Automatic", ""},
        {"URI", ZVServerRegistartionURITransformer::serverRegistartionURI, "Not set", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.transform(none), QLatin1String(row.none));
        EXPECT_EQ(row.transform(empty), QLatin1String(row.empty));
        // A real value must come back unchanged.
        EXPECT_EQ(row.transform(value), *value);
    }
}

}  // namespace
}  // namespace orvo
