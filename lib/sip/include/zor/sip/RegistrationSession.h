#pragma once

// The register session of the endpoint registration: turns every outcome of
// the session into the registration's state, reason, SIP status, server
// certificate and STS URI and reports them to the endpoint; puts the local
// contact into each REGISTER and keeps the proxy cache.

#include <memory>

#include "zor/sip/KDSIPRegistrationState.h"
#include "zor/sip/RegisterSession.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipAddress.h"

namespace zor::sip {

class SIPRegistration::RegistrationSession : public RegisterSession {
public:
    RegistrationSession(SIPRegistration* owner, const SipAddress& identity,
                        const SipAddress& registrar,
                        std::shared_ptr<SipAuthentication> authentication);
    ~RegistrationSession() override;

    static KDSIPRegistrationReasonCode GetReasonCode(const SipStatusCode& status);
    static KDSIPRegistrationReasonCode session_error_to_registartion_reason(
        SIP_SESSION_ERROR error);

    void OnRegistrationRequestSent() override;
    void OnRegistered(const std::shared_ptr<SipResponse>& response) override;
    void OnUnregistered(const std::shared_ptr<SipResponse>& response) override;
    void OnRegisterFailed() override;
    void onSipTransportSelected(const Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override;
    void onSipLocalAddressSelected(const Hop& hop) override;
    void RestartRegistration() override;
    void SetRegistrationEvent(bool fire) override;
    void Terminate() override;
    void OnUnregisterRetransmitted() override;
    // Redirect targets pass the same checks as configured proxies.
    bool AcceptRedirectProxy(const SipURL& url) override;

    // Hides the base's: also reports KD_NotRegistered while registering or
    // registered.
    void MarkForTermination();

    const SipAddress& GetIdentity() const { return m_Identity; }
    const SipAddress& GetRegistrarAddress() const { return m_Registrar; }

    // The STS URI is taken only from a registrar reached over TLS with a
    // certificate, and only when its host is the registrar's domain or below.
    bool IsTrustedSTSURI(const std::string& uri) const;

private:
    SIPRegistration* m_pOwner;
    SipAddress m_Identity;
    SipAddress m_Registrar;
    zor::log::Category& m_sessionLog;
};

}  // namespace zor::sip
