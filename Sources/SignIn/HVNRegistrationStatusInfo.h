// How a SIP registration state and its reason are shown: the status, its
// texts and colours in the manual and the provisioning variant of the
// registration page, and the reason texts. GUI thread.
#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace orvo {

// The status identifiers.
enum HVNRegistrationStatus : unsigned {
    HVNRegistrationStatusNotRegistered = 0,
    HVNRegistrationStatusProvisioning = 1,
    HVNRegistrationStatusProvisioned = 2,
    HVNRegistrationStatusOffAfterError = 3,
    HVNRegistrationStatusRegistering = 4,
    HVNRegistrationStatusRegistered = 5,
    HVNRegistrationStatusFailed = 6,
};

class HVNRegistrationStatusInfo {
public:
    // The texts are those of the first status made in the process. An
    // identifier without a row leaves every text empty and colour invalid.
    static HVNRegistrationStatusInfo makeWithWithIdentifier(
        unsigned identifier, const std::optional<QString>& detailInfo = std::nullopt);

    unsigned curentRegistrationStatus() const { return identifier_; }
    const QString& localizedStatus() const { return localizedStatus_; }
    const QString& localizedDescription() const { return localizedDescription_; }
    const QColor& backgroundColor() const { return backgroundColor_; }
    const QColor& textColor() const { return textColor_; }
    const QString& detailInfo() const { return detailInfo_; }
    const QString& otherLocalizedStatus() const { return otherLocalizedStatus_; }
    const QString& otherLocalizedDescription() const { return otherLocalizedDescription_; }
    const QColor& otherBackgroundColor() const { return otherBackgroundColor_; }
    const QColor& otherTextColor() const { return otherTextColor_; }

    bool operator==(const HVNRegistrationStatusInfo&) const = default;

private:
    HVNRegistrationStatusInfo(unsigned identifier, const std::optional<QString>& detailInfo);

    unsigned identifier_ = 0;
    QString localizedStatus_;
    QString localizedDescription_;
    QColor backgroundColor_;
    QColor textColor_;
    QString detailInfo_;
    QString otherLocalizedStatus_;
    QString otherLocalizedDescription_;
    QColor otherBackgroundColor_;
    QColor otherTextColor_;
};

// The text of a registration reason code; unknown codes give the text of
// "Registration_Error_UnknownReason_Text".
QString errorMessageForRegistrationReason(int reasonCode);
// The status of a registration state (0..3) with its reason; none for any
// other state. A registration over a `transport` other than "TLS" says in
// its detail that it is not encrypted ("" when the transport is unknown).
std::optional<HVNRegistrationStatusInfo> registrationStatusInfoFromState(
    int state, int reasonCode, const QString& transport = QString());

}  // namespace orvo
