// A provisioning reply's account and the notification that carries it.
#pragma once

#include <QString>

#include <optional>

namespace orvo {

inline constexpr const char* kZVProvisioningDataReceivedNotification = "ZVProvisioningDataReceived";
inline constexpr const char* kProvisioningResultKey = "ProvisioningResultKey";
inline constexpr const char* kProvisioningErrorKey = "ProvisioningErrorKey";

// The elements of SIP/Line1 (a missing one stays null) and the values
// derived from them when the reply is read.
struct ZVProvisioningResult {
    QString registerDisplayName;
    QString registerURI;
    QString registerAuthName;
    QString registerPassword;
    std::optional<bool> registerProxyAutoMode;
    QString registerProxy1Address;
    // registrarFromURI, proxyServerFrom and proxyPortFrom of the above.
    QString registrar;
    QString registerProxyServer;
    QString registerProxyPort;

    // The part of registerURI before its "@" without a "sip:"/"sips:"
    // scheme; "" unless it holds exactly one "@".
    QString registerDefaultDisplayNameFromURI() const;
    bool operator==(const ZVProvisioningResult&) const = default;

    // The part after the URI's one "@", else `defaultSIPDomain`.
    static QString registrarFromURI(const QString& uri, const QString& defaultSIPDomain);
    // The host of "host:port" (exactly one ":"), else the whole address.
    static QString proxyServerFrom(const QString& proxy1Address);
    // The port of "host:port" when it is 1 to 65535 in digits, else "".
    static QString proxyPortFrom(const QString& proxy1Address);
};

}  // namespace orvo
