// One stored SIP account: the manual one typed on the settings page or the
// one the provisioning service returned. A null QString is an absent field.
// The password is never part of the record.
#pragma once

#include <QString>
#include <QVariantMap>

namespace orvo {

struct HVNRegistrationInfo {
    QString displayName;
    QString signinAddress;
    QString userName;
    // The provisioning authorization code (provisioned record only).
    QString authCode;
    QString registrar;
    QString proxyServer;
    QString proxyPort;

    // Field by field, a null equal to an empty text.
    bool operator==(const HVNRegistrationInfo&) const = default;
    // Equal texts in every field; an absent field on either side makes the
    // records unequal.
    bool isEqualToRegistrationInfo(const HVNRegistrationInfo& other) const;
    // Every field absent or empty.
    bool isEmpty() const;
    void clearAll() { *this = HVNRegistrationInfo{}; }
};

// The records' settings dictionaries and their keys.
inline constexpr const char* kRegistrationManualInfoKey = "RegistrationManualInfo";
inline constexpr const char* kRegistrationProvisionInfoKey = "RegistrationProvisionInfo";
inline constexpr const char* kRegistrationManualPasswordKey = "RegistrationManualPasswordKey";
inline constexpr const char* kRegistrationProvisionPasswordKey =
    "RegistrationProvisionPasswordKey";
inline constexpr const char* kRegistrationProvisionAuthCodeKey =
    "RegistrationProvisionAuthCodeKey";

enum class HVNRegistrationRecord { Manual, Provision };

// The dictionary stored for a record: six entries for the manual one, seven
// for the provisioned one, absent fields as "". The auth code is a secret:
// its entry is always "".
QVariantMap registrationInfoDictionary(const HVNRegistrationInfo& info,
                                       HVNRegistrationRecord record);
// A record from a stored dictionary (or from the older layout's top-level
// values, which share the keys): entries that are missing or not text give
// absent fields. The manual record never takes an auth code.
HVNRegistrationInfo registrationInfoFromDictionary(const QVariantMap& dictionary,
                                                   HVNRegistrationRecord record);
// The thirteen record keys of one record kind (six or seven).
QStringList registrationInfoKeys(HVNRegistrationRecord record);

}  // namespace orvo
