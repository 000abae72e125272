/*
 * Picks the default registrar domain: the one saved by the last manual or provisioned
 * registration, else the domain set at build time.
 */
#include <QVariantMap>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVSipAddress.h"

#ifndef ORVO_DEFAULT_REGISTRAR_DOMAIN
// A build's own definition must be a string literal, since QStringLiteral takes it below.
#define ORVO_DEFAULT_REGISTRAR_DOMAIN ""
#endif

namespace orvo {

namespace {

std::optional<QString> productDomain() {
    // An empty domain becomes null, so callers need to test only for a missing value.
    const QString domain = QStringLiteral(ORVO_DEFAULT_REGISTRAR_DOMAIN);
    return domain.isEmpty() ? std::nullopt : std::optional<QString>(domain);
}

}  // namespace

std::optional<QString> HVNCoreConfig::defaultRegistrarDomain() {
    return defaultRegistrarDomain(AppSettings::sharedInstance());
}

std::optional<QString> HVNCoreConfig::defaultRegistrarDomain(const AppSettings& settings) {
    const int type = settings.lastRegistrationType();
    QString dictionary;
    QString key;
    if (type == HVNRegistrationTypeManual) {
        dictionary = QStringLiteral("RegistrationManualInfo");
        key = QStringLiteral("RegistrationManualRegistrarKey");
    } else if (type == HVNRegistrationTypeProvisioned) {
        dictionary = QStringLiteral("RegistrationProvisionInfo");
        key = QStringLiteral("RegistrationProvisionRegistrarKey");
    } else {
        return productDomain();
    }
    const QVariantMap info = settings.mapForKey(dictionary);
    const QVariant entry = info.value(key);
    // A missing entry, an empty one and one that does not convert to text all fall back to the
    // product domain.
    if (!entry.isValid() || entry.toString().isEmpty()) {
        return productDomain();
    }
    return entry.toString();
}

}  // namespace orvo
