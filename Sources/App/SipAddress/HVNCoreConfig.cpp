/*
 * Picks the registrar domain to assume: the one stored for the last kind of registration, else the
 * one set at build time.
 */
#include <QSettings>
#include <QVariantMap>

#include "App/SipAddress/ZVSipAddress.h"

#ifndef ORVO_DEFAULT_REGISTRAR_DOMAIN
#define ORVO_DEFAULT_REGISTRAR_DOMAIN ""
#endif

namespace orvo {

namespace {

std::optional<QString> productDomain() {
    const QString domain = QStringLiteral(ORVO_DEFAULT_REGISTRAR_DOMAIN);
    return domain.isEmpty() ? std::nullopt : std::optional<QString>(domain);
}

}  // namespace

std::optional<QString> HVNCoreConfig::defaultRegistrarDomain() {
    // A default QSettings depends on the application's organization and name, so those must be set
    // before this call.
    return defaultRegistrarDomain(QSettings());
}

std::optional<QString> HVNCoreConfig::defaultRegistrarDomain(const QSettings& settings) {
    // A missing or non-numeric value reads as 0 and so takes the product domain.
    const int type = settings.value(QStringLiteral("lastRegistrationType")).toInt();
    QString dictionary;
    QString key;
    if (type == 2) {
        dictionary = QStringLiteral("RegistrationManualInfo");
        key = QStringLiteral("RegistrationManualRegistrarKey");
    } else if (type == 1) {
        dictionary = QStringLiteral("RegistrationProvisionInfo");
        key = QStringLiteral("RegistrationProvisionRegistrarKey");
    } else {
        return productDomain();
    }
    const QVariantMap info = settings.value(dictionary).toMap();
    const QVariant entry = info.value(key);
    // A registrar stored as an empty string counts as not stored.
    if (!entry.isValid() || entry.toString().isEmpty()) {
        return productDomain();
    }
    return entry.toString();
}

}  // namespace orvo
