// The application's SIP account and registration: display name, transports
// and ports, proxy, media encryption, server type and registration, read
// from and written to the engine at the call. Accepted settings changes are
// announced; registration states are re-posted as a notification. When the
// registrar names a certificate service the client certificate is fetched
// and the account registered again with it. GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ZVMECertificateProvider;
class ZVMEEndpoint;
class ZVMEEndpointEvents;
class ZVMENetworking;
class ZVMESIPRegistration;

namespace orvo {

inline constexpr const char* kZVSIPServiceSettingsChangedNotification =
    "kZVSIPServiceSettingsChangedNotification";
inline constexpr const char* kZVSIPServiceRegistrationStateNotification =
    "ZVSIPServiceRegistrationStateNotification";
inline constexpr const char* kZVSIPServiceStateKey = "ZVSIPServiceState";
inline constexpr const char* kZVSIPServiceReasonCodeKey = "ZVSIPServiceReasonCode";
inline constexpr const char* kZVSIPServiceResponseCodeKey = "ZVSIPServiceResponseCode";
inline constexpr const char* kSIPServiceSettingsException = "SIPServiceSettingsException";
inline constexpr const char* kServerAddressValidationErrorMessage =
    "ServerAddressValidationErrorMessage";

// The transport choice of the screens (0 TLS or TCP, 1 TLS, 2 TCP, 3 UDP)
// as the engine's (SIP transport, secure SIP transport) pair, and back.
std::pair<int, int> sipTransportPair(int transportProtocol);
int sipTransportProtocol(int sipTransport, int secureSipTransport);
// The encryption requirement of the screens (0 required, 1 preferred,
// 2 answer only) as the engine's policy bits, and back.
int mediaEncryptionPolicy(int requirement);
int mediaEncryptionRequirement(int policy);
// Whether a certificate may be asked of `stsURI` for the registrar
// `registrarURL`: https, on the registrar's host or domain or below it.
bool isCertificateServiceOfRegistrar(const QString& stsURI, const QString& registrarURL);

// What the sign-in screens lend the bridge; Shell installs them.
struct SIPServiceHooks {
    // The user name of the stored login data; nullopt or "" when none.
    std::function<std::optional<QString>()> loginUserName;
    // The display name of a server type (0 standard, 1 Lync).
    std::function<QString(int)> serverTypeName;
};
void setSIPServiceHooks(SIPServiceHooks hooks);

class ZVSIPService final : public QObject {
    Q_OBJECT

public:
    // Null (the refusal logged) without an endpoint or one of its parts.
    static std::unique_ptr<ZVSIPService> initWithEndpointProxy(
        std::shared_ptr<ZVMEEndpoint> endpoint);
    ~ZVSIPService() override;

    void terminate();

    // ---- reading; guarded getters log a failure and answer their fallback.
    // The engine never hands out passwords, so there are no password getters.
    QString displayName() const;
    QString sipUri() const;
    QString registrarUrl() const;
    QString username() const;
    QString sipProxy() const;
    QString sipAltProxy() const;
    QString sipCurrentProxy() const;
    QString sipProxyUser() const;
    std::int64_t sipPort() const;
    std::int64_t securedSIPPort() const;
    int secureSIPTransport() const;
    std::int64_t maximumSIPRequestSizeForUDP() const;
    // Fallback 3.
    int sipTransport() const;
    int sipTransportProtocol() const;
    // Unguarded (0 without the engine's registration).
    int registrarState() const;
    int registrarReasonCode() const;
    std::int64_t registrarSIPResponseCode() const;
    // "TLS", "TCP" or "UDP" while registered; "" otherwise.
    QString registeredTransport() const;
    std::int64_t registrationTimeout() const;
    std::int64_t failedRegistrationRetryTimeout() const;
    std::int64_t refreshPeriod() const;
    bool bypassProxyForRegistration() const;
    bool isRegistered() const;
    bool isRegistrationEnabled() const;
    bool isRegistrarReasonSuccess() const;
    bool useSIPProxy() const;
    bool isAutoConfiguration() const;
    // Fallback 1.
    int mediaEncryptionRequired() const;
    bool isBestEffort() const;
    int serverType() const;
    bool isSecuredConnection() const;
    // The registrar's certificate (PEM) while registered.
    std::optional<QString> serverCertificate() const;
    static QString defaultPort() { return QStringLiteral("5060"); }
    static QString defaultTLSPort() { return QStringLiteral("5061"); }

    // ---- setting. Announcing (kZVSIPServiceSettingsChangedNotification
    // once accepted) and raising ("ZVEngineValidationException" on refusal);
    // nullopt leaves a value unchanged.
    void setSIPSettings(std::optional<QString> displayName, std::optional<std::int64_t> sipPort,
                        std::optional<std::int64_t> sipTransport,
                        std::optional<std::int64_t> maximumSipRequestSizeForUDP);
    void setSIPDefaults(std::optional<QString> displayName, std::optional<std::int64_t> sipPort,
                        std::optional<std::int64_t> sipTransport,
                        std::optional<std::int64_t> maximumSipRequestSizeForUDP);
    void setSecureSIPSettings(std::optional<std::int64_t> securePort,
                              std::optional<std::int64_t> secureSIPTransport,
                              std::optional<bool> enableBestEffortIncomingTLS,
                              std::optional<bool> enableBestEffortOutgoingTLS);
    void setSecureSIPDefaults(std::optional<std::int64_t> securePort,
                              std::optional<std::int64_t> secureSIPTransport,
                              std::optional<bool> enableBestEffortIncomingTLS,
                              std::optional<bool> enableBestEffortOutgoingTLS);
    // A mode, proxy, alternative proxy, user or domain-calls-only flag not
    // given is the current one; a password not given keeps the engine's.
    void setSIPProxy(std::optional<std::int64_t> mode, std::optional<QString> sipProxy,
                     std::optional<QString> alternativeSipProxy,
                     std::optional<QString> sipProxyUser, std::optional<QString> sipProxyPassword,
                     std::optional<bool> sipProxyDomainCallsOnly, std::optional<bool> savePassword);
    void setRegistrationOptions(std::optional<QString> sipAOR,
                                std::optional<QString> sipRegistrarURL, std::optional<QString> user,
                                std::optional<QString> password,
                                std::optional<std::int64_t> registrationTimeout,
                                std::optional<std::int64_t> failedRegistrationRetryTimeout,
                                std::optional<std::int64_t> refreshPeriod,
                                std::optional<bool> bypassProxyForRegistration,
                                std::optional<QString> privateKey,
                                std::optional<QString> certificate);

    // Logged on refusal, never raising.
    void setDisplayName(const QString& displayName);
    void setSipTransportProtocol(int transportProtocol);
    void setMediaEncryptionRequired(int requirement);
    void setServerType(int serverType);
    void setIsRegistrationEnabled(bool enabled);
    // Change only what differs (raising on refusal).
    void setUseSIPProxy(bool use);
    void setIsAutoConfiguration(bool automatic);
    void setBestEffort(bool bestEffort);

    // Raising.
    void registerNow();
    void registerEnable();
    void registerDisable();
    // Raise "RequiredFieldValidationErrorMessage" for an empty address and
    // "ServerAddressValidationErrorMessage" for one that does not parse or
    // that the engine refuses.
    void setProxyServerAddress(const QString& address);
    void setProxyServerAddress(const QString& address, std::optional<QString> proxyUser,
                               std::optional<QString> proxyPassword);
    // Mode 2 (automatic) takes the address as given.
    void setProxyServerMode(std::optional<std::int64_t> mode, std::optional<QString> address,
                            std::optional<QString> proxyUser, std::optional<QString> proxyPassword);
    // The account as typed: an empty address of record raises
    // "RequiredFieldValidationErrorMessage"; an address of record or a
    // non-empty registrar that does not parse, or a refusal,
    // "ServerAddressValidationErrorMessage". An empty registrar clears it.
    void setUserRegistration(const QString& addressOfRecord, const QString& username,
                             const std::optional<QString>& password, const QString& registrar);

    // Server type, SIP and secure SIP listeners, proxy mode and media
    // encryption as the application starts them; stops at the first refusal.
    void setDefaultSettings(bool firstTimeSetup);

    // The endpoint's events (delivered on the GUI thread).
    void OnSIPRegistrationState(std::int32_t state, std::int32_t reasonCode,
                                std::int64_t SIPResponseCode, const QString& serverCertificate,
                                const QString& stsURI);
    void OnCertificateRetrievalState(std::int32_t state, std::int32_t reasonCode,
                                     const std::string& privateKey, const std::string& certificate);

private:
    explicit ZVSIPService(std::shared_ptr<ZVMEEndpoint> endpoint);
    std::shared_ptr<ZVMENetworking> networking() const;
    std::shared_ptr<ZVMESIPRegistration> registration() const;
    void announce();
    // A settings change of the engine: its refusal raised, its acceptance
    // announced.
    template <class Change>
    void applyAnnounced(Change&& change);
    void requestCertificate(const QString& stsURI, const QString& serverCertificate);
    void applyProxy(std::optional<std::int64_t> mode, std::optional<QString> address,
                    std::optional<QString> alternative, std::optional<QString> user,
                    std::optional<QString> password);

    std::shared_ptr<ZVMEEndpoint> endpoint_;
    std::shared_ptr<ZVMENetworking> networking_;
    std::shared_ptr<ZVMESIPRegistration> sipRegistration_;
    std::shared_ptr<ZVMECertificateProvider> certProvider_;
    std::shared_ptr<ZVMEEndpointEvents> events_;
    // The registrar password last given, for the certificate service alone.
    std::optional<QString> registrarPassword_;
};

}  // namespace orvo
