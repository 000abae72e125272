/*
 * Converts an account record to and from its settings dictionary, driven by one table that pairs
 * each field with its key in either record kind. Writing, reading, listing the keys and the
 * emptiness test all walk that table, so a field added there reaches all four. The strict
 * comparison keeps its own member list and has to be extended separately.
 */
#include "SignIn/HVNRegistrationInfo.h"

#include <QStringList>

namespace orvo {
namespace {

struct Field {
    const char* manualKey;  // null: not in the manual record
    const char* provisionKey;
    QString HVNRegistrationInfo::*member;
};

const Field kFields[] = {
    {"RegistrationManualDisplayNameKey", "RegistrationProvisionDisplayNameKey",
     &HVNRegistrationInfo::displayName},
    {"RegistrationManualSignInAddressKey", "RegistrationProvisionSignInAddressKey",
     &HVNRegistrationInfo::signinAddress},
    {"RegistrationManualUserNameKey", "RegistrationProvisionUserNameKey",
     &HVNRegistrationInfo::userName},
    {nullptr, kRegistrationProvisionAuthCodeKey, &HVNRegistrationInfo::authCode},
    {"RegistrationManualRegistrarKey", "RegistrationProvisionRegistrarKey",
     &HVNRegistrationInfo::registrar},
    {"RegistrationManualProxyServerKey", "RegistrationProvisionProxyServerKey",
     &HVNRegistrationInfo::proxyServer},
    {"RegistrationManualProxyPortKey", "RegistrationProvisionProxyPortKey",
     &HVNRegistrationInfo::proxyPort},
};

const char* keyOf(const Field& field, HVNRegistrationRecord record) {
    return record == HVNRegistrationRecord::Manual ? field.manualKey : field.provisionKey;
}

}  // namespace

bool HVNRegistrationInfo::isEqualToRegistrationInfo(const HVNRegistrationInfo& other) const {
    for (const QString HVNRegistrationInfo::*member :
         {&HVNRegistrationInfo::displayName, &HVNRegistrationInfo::signinAddress,
          &HVNRegistrationInfo::userName, &HVNRegistrationInfo::registrar,
          &HVNRegistrationInfo::proxyServer, &HVNRegistrationInfo::proxyPort,
          &HVNRegistrationInfo::authCode}) {
        // Two absent fields do not match either: a record whose authCode is null is unequal even
        // to its own copy, while operator== calls the two equal.
        if ((this->*member).isNull() || (other.*member).isNull() ||
            this->*member != other.*member) {
            return false;
        }
    }
    return true;
}

bool HVNRegistrationInfo::isEmpty() const {
    for (const Field& field : kFields) {
        if (!(this->*field.member).isEmpty()) {
            return false;
        }
    }
    return true;
}

QVariantMap registrationInfoDictionary(const HVNRegistrationInfo& info,
                                       HVNRegistrationRecord record) {
    QVariantMap dictionary;
    for (const Field& field : kFields) {
        if (const char* key = keyOf(field, record)) {
            const bool secret = field.member == &HVNRegistrationInfo::authCode;
            const QString& value = info.*field.member;
            // Storing loses the difference between absent and empty: a null proxyPort is written
            // as "" and reads back as an empty text that is not null.
            dictionary.insert(QString::fromLatin1(key),
                              secret || value.isNull() ? QStringLiteral("") : value);
        }
    }
    return dictionary;
}

HVNRegistrationInfo registrationInfoFromDictionary(const QVariantMap& dictionary,
                                                   HVNRegistrationRecord record) {
    HVNRegistrationInfo info;
    for (const Field& field : kFields) {
        if (const char* key = keyOf(field, record)) {
            const QVariant value = dictionary.value(QString::fromLatin1(key));
            // Another type is not converted but leaves the field absent: a proxy port stored as
            // the number 5060 gives a null proxyPort, not "5060".
            if (value.typeId() == QMetaType::QString) {
                info.*field.member = value.toString();
            }
        }
    }
    return info;
}

QStringList registrationInfoKeys(HVNRegistrationRecord record) {
    QStringList keys;
    for (const Field& field : kFields) {
        // The manual record has no key for the auth code, so that row is skipped and six keys
        // remain.
        if (const char* key = keyOf(field, record)) {
            keys << QString::fromLatin1(key);
        }
    }
    return keys;
}

}  // namespace orvo
