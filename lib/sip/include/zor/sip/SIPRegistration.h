#pragma once

// The endpoint's registration: keeps the address of record registered with
// the registrar through one register session per attempt, chooses outbound
// proxies, and reports every state change to the endpoint. Everything runs on
// the engine's default dispatcher thread.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "zor/base/SettingsIO.h"
#include "zor/sip/KDSIPRegistrationState.h"
#include "zor/sip/SIPProxyCache.h"
#include "zor/sip/SIPRegistrationSettings.h"
#include "zor/sip/SecureSettingsIO.h"

class SipAddress;
class SipAuthentication;
class SipContact;
class SipHost;
class SipURL;

namespace zor::base {
class Timer;
}
namespace zor::log {
class Category;
}
namespace zor::net {
struct CertificateWrapper;
}

namespace zor::sip {

class IRegistrationEndpoint;
class INetworkingCore;

// Told once when the next un-registration has finished.
class IUnRegistrationEventSubscriber {
public:
    virtual void OnUnRegistrationFinished() = 0;
    virtual ~IUnRegistrationEventSubscriber() = default;
};

class SIPRegistration {
public:
    class RegistrationSession;

    class UnRegistrationEventListener : public IUnRegistrationEventSubscriber {
    public:
        explicit UnRegistrationEventListener(SIPRegistration* registration)
            : m_pRegistration(registration) {}
        void OnUnRegistrationFinished() override;

        // Set while a settings change waits for its un-registration.
        static bool m_bInProgress;

    private:
        SIPRegistration* m_pRegistration;
    };

    class Context {
    public:
        explicit Context(const SecureSettingsIO& store);
        ~Context();
        void InitProxyCache(const zor::base::SettingsIO& store);

        KDSIPRegistrationReasonCode m_nReasonCode = KDSR_Success;
        std::int64_t m_nSipStatus = 0;
        std::unique_ptr<SIPRegistrationSettings> m_pSettings;
        std::unique_ptr<SIPProxyCache> m_pProxyCache;
        KDSIPRegistrationState m_nState = KD_NotRegistered;
        std::shared_ptr<zor::net::CertificateWrapper> m_pServerCertificate;
        std::shared_ptr<zor::net::CertificateWrapper> m_pClientCertificate;
        std::string m_sSTSURI;
    };

    SIPRegistration(IRegistrationEndpoint* endpoint, const SecureSettingsIO& settingsStore);
    ~SIPRegistration();
    SIPRegistration(const SIPRegistration&) = delete;
    SIPRegistration& operator=(const SIPRegistration&) = delete;

    bool Enable();
    bool Disable();
    bool IsEnabled() const;
    bool IsRegistered() const;
    bool IsInProgress() const;
    void Start();
    bool RegisterNow();
    void Stop(bool force, bool skipUnregister);
    void Shutdown();
    // The endpoint's shut-down: when registered LaunchUnRegistration(null,
    // true), else Shutdown(). `ended` (may be empty) is called once, on this
    // thread, when no session set aside has a REGISTER at work any more (its
    // un-REGISTER answered, or given up), or when an un-REGISTER went out a
    // second time (its answer lost or late), whichever comes first; at once
    // when nothing is at work.
    void ShutdownByEndpoint(std::function<void()> ended);
    void TerminateRegistration();
    void LaunchStartTimer(std::uint32_t seconds);
    void SetState(KDSIPRegistrationState state, KDSIPRegistrationReasonCode reason);
    static std::string GetStateString(KDSIPRegistrationState state);
    void LaunchUnRegistration(IUnRegistrationEventSubscriber* subscriber, bool stopRecovery);
    void ContinueLaunchUnregistration();
    void SetRegistrationEvent(bool fire);

    bool SetRegistrationSettings(const std::string& aor, const std::string& registrar,
                                 const std::string& user, const std::string& password,
                                 std::int64_t registrationTimeout, std::int64_t retryTimeout,
                                 std::int64_t refreshPeriod, bool bypassProxy, bool savePassword,
                                 const std::string& privateKey,
                                 const std::string& clientCertificate, std::uint32_t mask);
    bool SetSIPRegistration(
        const std::optional<std::string>& aor, const std::optional<std::string>& registrar,
        const std::optional<std::string>& user, const std::optional<std::string>& password,
        const std::optional<std::int64_t>& registrationTimeout,
        const std::optional<std::int64_t>& retryTimeout,
        const std::optional<std::int64_t>& refreshPeriod, const std::optional<bool>& bypassProxy,
        const std::optional<bool>& savePassword, const std::optional<std::string>& privateKey,
        const std::optional<std::string>& clientCertificate);
    // Throws zor::base::InvalidStringParameterException for an unparsable
    // AOR (parameter 1, "sipAOR") or registrar (2, "sipRegistrarURL").
    static void SetSIPRegistration_Validate(const std::optional<std::string>& aor,
                                            const std::optional<std::string>& registrar);

    std::shared_ptr<zor::net::CertificateWrapper> GetClientCertificate();
    std::shared_ptr<zor::net::CertificateWrapper> GetServerCertificate();
    SipAddress GetAOR() const;
    SipAddress GetRegistrar() const;
    SipContact GetLocalContact() const;
    std::shared_ptr<const SipContact> GetGRUU() const;
    std::string GetLocalAddress() const;
    // The transport of the registered connection ("UDP", "TCP", "TLS");
    // empty while not registered.
    std::string GetRegisteredTransport() const;
    std::unique_ptr<SipURL> GetOutboundProxy() const;
    void ResetProxyCache();
    void RemoveTerminatedSession(const RegistrationSession* session);
    // From a terminating session whose un-REGISTER went out again.
    void OnUnregisterRetransmitted();

    // ---- outbound proxies of an attempt
    void SetupCachedProxy(const SipURL& aor);
    bool SetupConfiguredProxy();
    bool AddOutboundProxy(const SipURL& url);
    bool AddOutboundTLSProxy(const SipURL& url);
    bool AddOutboundTCPProxy(const SipURL& url);
    bool AddOutboundUDPProxy(const SipURL& url);
    // AddOutboundProxy's security checks without their report: 0 when the
    // proxy may be used, else the reason that refuses it.
    KDSIPRegistrationReasonCode CheckOutboundProxy(const SipURL& url) const;

    // ---- read by the session adaptor, the endpoint and the facade
    Context& GetContext() { return m_Context; }
    const Context& GetContext() const { return m_Context; }
    IRegistrationEndpoint* GetEndpoint() const { return m_pEndpoint; }
    const std::shared_ptr<RegistrationSession>& GetSession() const { return m_pSession; }
    const std::list<std::shared_ptr<RegistrationSession>>& GetTerminatingSessions() const {
        return m_TerminatingSessions;
    }
    const std::shared_ptr<SipAuthentication>& GetAuthentication() const { return m_pAuth; }
    bool IsProxyDiscoveryUsed() const { return m_bProxyDiscoveryUsed; }
    // Reports the context's values to the endpoint.
    void ReportState(const std::shared_ptr<zor::net::CertificateWrapper>& certificate);
    void ReportState(std::int64_t sipStatus,
                     const std::shared_ptr<zor::net::CertificateWrapper>& certificate);
    void OnRecoveryTimerExpired();
    void OnUnregisterTimerExpired();
    void DoSetRegistrationEvent();
    bool HasRecoveryTimer() const { return m_pRecoveryTimer != nullptr; }
    bool HasUnregisterTimer() const { return m_pUnregisterTimer != nullptr; }

private:
    static INetworkingCore* NetworkingCore();
    bool NetworkingActive(KDSIPRegistrationReasonCode& reason) const;
    // The host the attempt's REGISTER goes to first: the configured proxy
    // (proxy mode 1 without bypass), else the registrar.
    SipHost FirstHopHost(const SipURL& registrar) const;
    // Networking on loopback alone, and that host is not on it.
    bool LoopbackRefuses(const SipURL& registrar, const char* operation) const;
    void MoveSessionToTerminating();
    void FireRegistrationEvent();
    bool WriteSettings(const std::optional<std::string>& aor,
                       const std::optional<std::string>& registrar,
                       const std::optional<std::string>& user,
                       const std::optional<std::string>& password, bool savePassword,
                       const std::optional<std::int64_t>& registrationTimeout,
                       const std::optional<std::int64_t>& retryTimeout,
                       const std::optional<std::int64_t>& refreshPeriod,
                       const std::optional<bool>& bypassProxy,
                       const std::optional<std::string>& privateKey,
                       const std::optional<std::string>& clientCertificate);
    void StartReRegistrationCycle();
    // Calls the shut-down's `ended` once no session has a REGISTER at work.
    void TellShutdownEndedWhenIdle();

    std::unique_ptr<UnRegistrationEventListener> m_pListener;
    std::shared_ptr<RegistrationSession> m_pSession;
    std::list<std::shared_ptr<RegistrationSession>> m_TerminatingSessions;
    IRegistrationEndpoint* m_pEndpoint;
    zor::log::Category& m_log;
    Context m_Context;
    std::shared_ptr<SipAuthentication> m_pAuth;
    std::set<IUnRegistrationEventSubscriber*> m_Subscribers;
    bool m_bProxyDiscoveryUsed = false;
    std::unique_ptr<zor::base::Timer> m_pRecoveryTimer;
    std::unique_ptr<zor::base::Timer> m_pUnregisterTimer;
    std::unique_ptr<zor::base::Timer> m_pRegistrationEventTimer;
    // What the endpoint's shut-down waits on; empty once called.
    std::function<void()> m_shutdownEnded;
};

}  // namespace zor::sip
