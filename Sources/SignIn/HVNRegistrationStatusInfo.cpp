#include "SignIn/HVNRegistrationStatusInfo.h"

#include "UIControls/Utilities.h"

#include <map>

namespace orvo {

namespace {

// One status row; an empty other_ text or an invalid other_ colour takes
// the manual one.
struct StatusRow {
    QString state;
    QString otherState;
    QString description;
    QString otherDescription;
    QColor textColor;
    QColor otherTextColor;
    QColor backgroundColor;
    QColor otherBackgroundColor;
};

// The platform's dark grey: one third white.
QColor darkGrayColor() {
    return QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
}

const std::map<unsigned, StatusRow>& statusTable() {
    static const std::map<unsigned, StatusRow> table = [] {
        std::map<unsigned, StatusRow> rows;
        //% "Not registered"
        const QString disabled = qtTrId("RegistrationState_Disabled");
        //% "Sign in to your SIP account"
        const QString titleLabel = qtTrId("Registration_Title_Label_Text");
        //% "Provisioning in process"
        const QString inProcess = qtTrId("ProvisioningStatus_InProcess");
        //% "Creating your account…"
        const QString creating = qtTrId("Provisioning_AccountCreating_Label_Text");
        //% "Provisioned"
        const QString provisioned = qtTrId("ProvisioningStatus_Provisioned");
        //% "The account settings were received"
        const QString provisionedDescription = qtTrId("ProvisioningDescriptionProvisioned");
        //% "Failed"
        const QString failed = qtTrId("ProvisioningStatus_Failed");
        //% "Registration is off after an error"
        const QString failedDescription = qtTrId("ProvisioningDescriptionError");
        //% "Registering"
        const QString registering = qtTrId("RegistrationState_Registering");
        //% "Registered"
        const QString registered = qtTrId("RegistrationState_Registered");
        //% "Your account is registered"
        const QString registeredDescription = qtTrId("Registration_MadeSuccessfully_Label_Text");
        //% "Registration failed"
        const QString error = qtTrId("Registration_Error");
        // Not registered claims nothing in either mode: whether an account
        // was ever provisioned is not known here.
        rows[0] = {disabled, {}, titleLabel, {}, darkGrayColor(), {}, lightDimGrayColor(), {}};
        rows[1] = {inProcess, {}, creating, {}, blueTextColor(), {}, lightBlueColor(), {}};
        rows[2] = {provisioned,        {}, provisionedDescription, {},
                   greenButtonColor(), {}, lightGreenColor(),      {}};
        rows[3] = {failed, {}, failedDescription, {}, redButtonColor(), {}, lightRedColor(), {}};
        rows[4] = {registering, {}, creating, {}, blueTextColor(), {}, lightBlueColor(), {}};
        rows[5] = {registered,         {}, registeredDescription, {},
                   greenButtonColor(), {}, lightGreenColor(),     {}};
        rows[6] = {error, {}, QString(), {}, redButtonColor(), {}, lightRedColor(), {}};
        return rows;
    }();
    return table;
}

}  // namespace

HVNRegistrationStatusInfo HVNRegistrationStatusInfo::makeWithWithIdentifier(
    unsigned identifier, const std::optional<QString>& detailInfo) {
    return HVNRegistrationStatusInfo(identifier, detailInfo);
}

HVNRegistrationStatusInfo::HVNRegistrationStatusInfo(unsigned identifier,
                                                     const std::optional<QString>& detailInfo)
    : identifier_(identifier), detailInfo_(detailInfo.value_or(QString())) {
    const auto& table = statusTable();
    const auto row = table.find(identifier);
    if (row == table.end()) {
        return;
    }
    const StatusRow& r = row->second;
    localizedStatus_ = r.state;
    localizedDescription_ = r.description;
    textColor_ = r.textColor;
    backgroundColor_ = r.backgroundColor;
    otherLocalizedStatus_ = r.otherState.isEmpty() ? r.state : r.otherState;
    otherLocalizedDescription_ = r.otherDescription.isEmpty() ? r.description : r.otherDescription;
    otherTextColor_ = r.otherTextColor.isValid() ? r.otherTextColor : r.textColor;
    otherBackgroundColor_ =
        r.otherBackgroundColor.isValid() ? r.otherBackgroundColor : r.backgroundColor;
}

QString errorMessageForRegistrationReason(int reasonCode) {
    QString text;
    switch (reasonCode) {
        case 0:
            //% "Success"
            text = qtTrId("Registration_Error_Success_Text");
            break;
        case 1:
            //% "The registrar did not answer in time"
            text = qtTrId("Registration_Error_Timeout_Text");
            break;
        case 2:
            //% "The registration interval is too brief"
            text = qtTrId("Registration_Error_IntervalBrief_Text");
            break;
        case 3:
            //% "Authentication failed: check the user name and password"
            text = qtTrId("Registration_Error_AuthenticationFailed_Text");
            break;
        case 4:
            //% "The registrar refused the registration"
            text = qtTrId("Registration_Error_Forbidden_Text");
            break;
        case 5:
            //% "The sign-in address is not valid"
            text = qtTrId("Registration_Error_InvalidAOR_Text");
            break;
        case 6:
            //% "The registrar found the request invalid"
            text = qtTrId("Registration_Error_InvalidRequest_Text");
            break;
        case 7:
            //% "The registrar reported an error"
            text = qtTrId("Registration_Error_ServerError_Text");
            break;
        case 8:
            //% "The registrar answered with too short an expiry time"
            text = qtTrId("Registration_Error_ShortExpireTimeResponse_Text");
            break;
        case 9:
            //% "The registrar's answer is not valid"
            text = qtTrId("Registration_Error_InvalidServerResponse_Text");
            break;
        case 10:
            //% "No sign-in address is set"
            text = qtTrId("Registration_Error_AORNotDefined_Text");
            break;
        case 11:
            //% "The network is down"
            text = qtTrId("Registration_Error_NetworkDown_Text");
            break;
        case 12:
            //% "The firewall traversal is down"
            text = qtTrId("Registration_Error_FirewallTraversalDown_Text");
            break;
        case 14:
            //% "The registrar's name could not be looked up"
            text = qtTrId("Registration_Error_DnsLookupFailure_Text");
            break;
        case 16:
            //% "The address scheme is not supported"
            text = qtTrId("Registration_Error_UnsupportedURIScheme_Text");
            break;
        case 17:
            //% "A secure connection is not allowed"
            text = qtTrId("Registration_Error_SecureConnectionIsNotAllowed_Text");
            break;
        case 18:
        case 19:
            //% "No secure connection: the certificate was refused or the proxy is not secure"
            text = qtTrId("Registration_Error_ProxyConnectionIsNotSecure_Text");
            break;
        case 20:
            //% "The transport type is not valid"
            text = qtTrId("Registration_Error_InvalidTransportType_Text");
            break;
        case 21:
            //% "The service is unavailable"
            text = qtTrId("Registration_Error_ServiceUnavailable_Text");
            break;
        case 22:
            //% "The network was reset"
            text = qtTrId("Registration_Error_NetworkReset_Text");
            break;
        case 23:
            //% "Authenticating"
            text = qtTrId("Registration_Error_Authenticating_Text");
            break;
        default:
            break;
    }
    if (text.isEmpty()) {
        //% "Unknown reason"
        text = qtTrId("Registration_Error_UnknownReason_Text");
    }
    return text;
}

std::optional<HVNRegistrationStatusInfo> registrationStatusInfoFromState(int state, int reasonCode,
                                                                         const QString& transport) {
    switch (state) {
        case 0:
            return reasonCode == 0 ? HVNRegistrationStatusInfo::makeWithWithIdentifier(
                                         HVNRegistrationStatusNotRegistered)
                                   : HVNRegistrationStatusInfo::makeWithWithIdentifier(
                                         HVNRegistrationStatusOffAfterError,
                                         errorMessageForRegistrationReason(reasonCode));
        case 1:
            return reasonCode == 0 ? HVNRegistrationStatusInfo::makeWithWithIdentifier(
                                         HVNRegistrationStatusNotRegistered)
                                   : HVNRegistrationStatusInfo::makeWithWithIdentifier(
                                         HVNRegistrationStatusFailed,
                                         errorMessageForRegistrationReason(reasonCode));
        case 2:
            return HVNRegistrationStatusInfo::makeWithWithIdentifier(
                HVNRegistrationStatusRegistering, errorMessageForRegistrationReason(reasonCode));
        case 3:
            if (!transport.isEmpty() && transport != QLatin1String("TLS")) {
                //% "Registration submitted successfully (%1, not encrypted)"
                return HVNRegistrationStatusInfo::makeWithWithIdentifier(
                    HVNRegistrationStatusRegistered,
                    qtTrId("RegistrationStatus_Submitted_NotEncrypted").arg(transport));
            }
            //% "Registration submitted successfully"
            return HVNRegistrationStatusInfo::makeWithWithIdentifier(
                HVNRegistrationStatusRegistered,
                qtTrId("RegistrationStatus_Submitted_Successfully"));
        default:
            return std::nullopt;
    }
}

}  // namespace orvo
