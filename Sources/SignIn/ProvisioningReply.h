// The provisioning service's documents: the request written from the
// parameters, the account read from a 200 reply and the error of any other.
#pragma once

#include "Core/Base/AppError.h"
#include "SignIn/ProvisioningResult.h"

#include <QString>

#include <optional>

namespace orvo {

// Every reply but a valid 200 is an error of this domain, its code the HTTP
// status (0 without one), its text under kLocalizedDescriptionKey.
inline constexpr const char* kZVProvisioningDomain = "ZVProvisioningDomain";

struct ZVProvisioningParameters {
    QString userName;
    QString userAuthCode;
    QString userAuthEMail;
    QString userAuthPassword;
};

// The request document, without pretty printing; nullopt when a value holds
// a character XML cannot carry.
std::optional<QString> provisioningRequestText(const ZVProvisioningParameters& parameters,
                                               const QString& serialNumber,
                                               const QString& softwareVersion);

// The first three dot-separated parts of the engine's version before its
// first space ("1.2.3.4 x" gives "1.2.3"); fewer when it has fewer.
QString provisioningSoftwareVersion(const QString& engineVersion);

// The account of a 200 reply, or nullopt when the reply is not one: not
// XML, any DTD, no SIP/Line1/URI, a control character in a field, a URI or
// AuthName that is no SIP address. `defaultSIPDomain` completes addresses
// without a domain ("" for none).
std::optional<ZVProvisioningResult> provisioningData(const QString& text,
                                                     const QString& defaultSIPDomain);

// The error of a reply with `statusCode`: the text of its first "message"
// element when it has a readable one, else `fallbackDescription`.
AppError provisioningErrorData(const QString& text, int statusCode,
                               const QString& fallbackDescription);

AppError provisioningError(int statusCode, const QString& description);
// The description of a 200 reply that carries no usable account.
QString provisioningInvalidReplyText();

}  // namespace orvo
