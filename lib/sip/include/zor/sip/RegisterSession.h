#pragma once

// Keeps one address of record registered with one registrar: sends REGISTER
// through a fresh REGISTER client each time, answers challenges, follows
// Min-Expires and (Lync server mode) redirects, refreshes the binding before
// it expires and reports through abstract hooks. Runs on the SIP core's
// dispatcher thread; nothing is locked.

#include <cstdint>
#include <memory>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

class SipAddress;
class SipAuthentication;
class SipContact;
class SipHeader;
class SipRequest;
class SipResponse;

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
struct CertificateWrapper;
}  // namespace zor::net

namespace zor::sip {

class IEndpointInfo;
class SipCallContext;

class RegisterSession {
public:
    enum SIP_SESSION_ERROR : std::int32_t {
        NO_SESSION_ERROR = 0,
        SHORT_EXPIRE_TIME_RESPONSE = 1,
        NO_EXPIRE_TIME_RESPONSE = 2,
        DNS_LOOKUP_FAILURE = 3,
        DNS_LOOKUP_REFUSED = 4,
        NO_SECURE_CONNECTION = 20,
        PROXY_IS_NOT_SECURE = 21,
        INVALID_TRANSPORT_TYPE = 22,
        AUTHENTICATING = 23,
    };

    class RefreshTimer;
    class RegisterClient;

    RegisterSession(IEndpointInfo* endpointInfo, const SipAddress& aor, const SipAddress& registrar,
                    std::shared_ptr<SipAuthentication> authentication);
    virtual ~RegisterSession();
    RegisterSession(const RegisterSession&) = delete;
    RegisterSession& operator=(const RegisterSession&) = delete;

    // ---- configuration
    void SetAutodiscoverProxy(bool on);
    void AddOutboundProxy(const SipURL& url);
    void AddOutboundProxy(const SipURL* url);
    void RemoveAllOutboundProxies();
    const std::vector<SipURL>& GetOutboundProxies() const;
    // The remote URI of the registrar hop while registered; empty otherwise.
    const SipURL& GetCurrentOutboundProxy() const;
    // While registered over a plain hop taken because TLS could not be
    // reached: the remote URI of that TLS hop; empty otherwise.
    const SipURL& GetCurrentFallbackFromTls() const { return m_RegistrarFallbackFromTls; }
    std::shared_ptr<SipAuthentication> GetAuthentication() const;
    void SetAuthentication(std::shared_ptr<SipAuthentication> authentication);

    std::uint32_t m_nExpires = 3600;
    std::uint32_t m_nRetryInterval = 60;
    std::uint32_t m_nTransactionRetryInterval = 10;
    std::uint32_t m_nRefreshInterval = 60;

    // ---- driving
    void MarkForTermination();
    // The first REGISTER goes out from the refresh timer on the next turn.
    void Start();
    bool SendRegisterRequest();
    void StartRefreshTimer(std::uint32_t seconds);
    // Drops the refresh timer; nothing is sent.
    void Stop();
    bool Unregister(bool force, bool localOnly);

    // ---- state
    bool IsRegistered() const { return m_bRegistered; }
    bool IsTerminating() const { return m_bTerminating; }
    void SetRegistered(bool registered);
    bool HasRegisterClient() const { return m_pClient != nullptr; }
    const std::shared_ptr<RegisterClient>& GetRegisterClient() const { return m_pClient; }
    SIP_SESSION_ERROR GetSessionError() const { return m_nSessionError; }
    const SipStatusCode& GetLastStatus() const { return m_LastStatus; }
    const std::shared_ptr<SipCallContext>& GetCallContext() const { return m_pContext; }
    bool HasRefreshTimer() const { return m_pRefreshTimer != nullptr; }
    bool IsRefreshTimerStarted() const;

    const SipContact& GetLocalContact() const;
    // Makes `contact` the local contact and the only Contact of `request`,
    // appended at its end.
    void SetLocalContact(const SipContact& contact, const std::shared_ptr<SipRequest>& request);
    std::shared_ptr<const SipContact> GetGRUU() const { return m_pGRUU; }

    bool GetHopForRegisterChannel(Hop& hop) const;
    bool CreateServerCertificate(std::shared_ptr<zor::net::CertificateWrapper>& certificate) const;
    std::shared_ptr<zor::net::CertificateWrapper> GetServerCertificate();

    // ---- events of the current REGISTER client
    void OnRegisterClientResponse(const std::shared_ptr<SipResponse>& response);
    void OnRegisterClientSuccessfulResponse(const std::shared_ptr<SipResponse>& response);
    void OnRegisterClientFailResponse(const std::shared_ptr<SipResponse>& response);
    void OnRegisterClientFailed();
    void OnRegisterClientConnectionError(int error);
    void OnRegisterClientRetransmitted();
    void SetOutboundProxiesFromContacts(const std::vector<SipHeader*>& contactHeaders);
    void HandleRegistrationError(std::uint32_t retrySeconds);

    // The session error of a full client's connection error.
    static SIP_SESSION_ERROR ConnectionErrorToSessionError(int error);

    // ---- hooks
    virtual void OnRegistrationRequestSent() = 0;
    virtual void OnRegistered(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnUnregistered(const std::shared_ptr<SipResponse>& response) = 0;
    virtual void OnRegisterFailed() = 0;
    virtual void onSipTransportSelected(const Hop& hop,
                                        const std::shared_ptr<SipRequest>& request) = 0;
    virtual void onSipLocalAddressSelected(const Hop& hop) = 0;
    virtual void RestartRegistration() = 0;
    virtual void SetRegistrationEvent(bool unregistering) = 0;
    // Closes the registrar channel; a subclass may extend it.
    virtual void Terminate();
    // Whether a proxy named by a redirect may be used; all by default.
    virtual bool AcceptRedirectProxy(const SipURL& url);
    // The un-REGISTER of a terminating session went out again (its answer,
    // if any, was lost or is late).
    virtual void OnUnregisterRetransmitted() {}

protected:
    // The hop of the last REGISTER is TLS and its peer presented a
    // certificate that the core's acceptor took.
    bool IsRegistrarChannelTrusted() const;

    zor::log::Category& m_log;

private:
    void ReleaseClient();
    void FailureTail(std::uint32_t retrySeconds);
    void ResetRemoteHop();
    bool HandleRedirect(const std::shared_ptr<SipResponse>& response);

    // Dead from the start of the destructor; hooks may end the session.
    zor::base::SafetyFlag m_safety;

    bool m_bTerminating = false;
    std::shared_ptr<RegisterClient> m_pClient;
    Hop m_RegistrarHop;
    SipURL m_RegistrarFallbackFromTls;
    // The hop the last REGISTER went out on; kept when the context's hop is
    // reset after a failure.
    Hop m_LastRequestHop;
    std::shared_ptr<SipCallContext> m_pContext;
    std::shared_ptr<const SipContact> m_pGRUU;
    std::unique_ptr<RefreshTimer> m_pRefreshTimer;
    SipStatusCode m_LastStatus{200};
    SIP_SESSION_ERROR m_nSessionError = NO_SESSION_ERROR;
    bool m_bRegistered = false;
    zor::net::IOChannelDispatcher* m_pDispatcher = nullptr;
    std::shared_ptr<zor::net::CertificateWrapper> m_pServerCertificate;
};

}  // namespace zor::sip
