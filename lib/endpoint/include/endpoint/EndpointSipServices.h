#pragma once

// The services the endpoint puts on its SIP server for requests outside
// dialogs (INVITE, MESSAGE, OPTIONS, message-summary NOTIFY), and the SIP
// networking it gives every new call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "endpoint/IncomingPolicy.h"
#include "endpoint/LocalContact.h"
#include "zor/base/SequenceGuard.h"
#include "zor/sip/SipMessageService.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipOptionsService.h"

class EndpointBase;
class SipAuthentication;

namespace zor::log {
class Category;
}
namespace zor::sip {
class Call;
class SipStandaloneServer;
struct TLSProfile;
}  // namespace zor::sip

namespace endpoint {

// What the services report to the endpoint.
class EndpointSipServicesHost : public IncomingPolicyHost {
public:
    // Instant messages are acknowledged, then handed here.
    virtual void OnIncomingMessage(const std::string& text, const std::string& from,
                                   const std::string& to) = 0;
    virtual void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& request) = 0;
};

class MessageService : public zor::sip::SipMessageService {
public:
    MessageService(zor::sip::SipStandaloneServer& server, EndpointSipServicesHost& host);
    ~MessageService() override;

    // False when the body's content type was missing or not recognised.
    static bool WasContentTypeAccepted(const SipRequest& request);
    // 415 for an unrecognised content type, else 200.
    SipStatusCode AcceptRequest(const zor::sip::Hop& hop,
                                const std::shared_ptr<SipRequest>& request) override;
    void OnIncomingMessage(const std::string& text, const SipAddress& from,
                           const SipAddress& to) override;

private:
    EndpointSipServicesHost& m_host;
    zor::log::Category& m_log;
};

// Every OPTIONS outside a dialog is answered 200.
class OptionsService : public zor::sip::SipOptionsService {
public:
    explicit OptionsService(zor::sip::SipStandaloneServer& server);
    ~OptionsService() override;

    void OnOptions() override;

private:
    zor::log::Category& m_log;
};

// Message-waiting NOTIFYs (Event "message-summary", body
// simple-message-summary); anything else is 405.
class MWIMailboxService : public zor::sip::SipNotifyService {
public:
    MWIMailboxService(zor::sip::SipStandaloneServer& server, EndpointSipServicesHost& host);
    ~MWIMailboxService() override;

    void ReplyResponse(const SipStatusCode& status) override;
    void OnNotify() override;

private:
    EndpointSipServicesHost& m_host;
    zor::log::Category& m_log;
};

// Puts the INVITE, MESSAGE, OPTIONS and MWI services, in that order, on the
// server, which owns them from then on; SDP bodies are parsed as sessions
// from then on.
void InstallEndpointSipServices(zor::sip::SipStandaloneServer& server,
                                EndpointSipServicesHost& host);

// The networking core's proxy settings as a new call takes them.
struct CallProxySettings {
    // KDSIPProxyMode: 0 none, 1 outbound proxy, 2 proxy routing.
    int mode = 0;
    std::string currentProxy;
    std::string user;
    std::string password;
    // The registration's address of record as text.
    std::string aor;
};

// The outbound proxy and the credentials of a new call. Returns the
// authentication given to the call (null for none); the proxy password goes
// only into it.
std::shared_ptr<SipAuthentication> SetupCallNetworking(
    zor::sip::Call& call, const CallProxySettings& proxy,
    const std::shared_ptr<SipAuthentication>& serverAuthentication);

// What the endpoint's services read of its SIP networking and of the
// networking core.
class SipServicesNetworking {
public:
    virtual ~SipServicesNetworking() = default;
    // KDMediaEncryptionPolicyBit values.
    virtual std::uint32_t GetMediaEncryptionPolicy() const = 0;
    // The proxy mode, current proxy and proxy credentials, with the
    // registration's address of record.
    virtual CallProxySettings GetCallProxySettings() const = 0;
    virtual bool GetSIPProxyDomainCallsOnly() const = 0;
    // The resolved addresses of the configured proxy and registrar.
    virtual std::vector<zor::net::inet_address> GetProxyAddresses() const = 0;
    virtual bool IsRegistrationFlow(const zor::sip::Hop& hop) const = 0;
    virtual bool IsNetworkingDown() const = 0;
    virtual bool GetUseSipsSecureUrl() const = 0;
    virtual std::string GetContactUser() const = 0;
    virtual std::string GetSipDisplayName() const = 0;
    virtual SipURL GetContactUrl() const = 0;
    virtual SipURL GetSecureContactUrl() const = 0;
};

// The endpoint's side of its SIP server: the services it installs, the
// answers the incoming policy asks for, the local contact and the SIP
// networking of new calls. Owned by the endpoint, on its dispatcher.
class EndpointSipServices : public EndpointSipServicesHost, public LocalContactSource {
public:
    // A new CSTA session for the INVITE; the acceptor of its call, or null.
    // The session is not reported here: it reports itself once, when its
    // call has the INVITE and has found it is not a call to self.
    using CSTASessionFactory = std::function<std::shared_ptr<zor::sip::SipInviteRequestAcceptor>(
        zor::sip::SipInviteService&, const std::shared_ptr<SipRequest>&)>;

    EndpointSipServices(EndpointBase& endpoint, SipServicesNetworking& networking);

    // Installs the four services on a new server; null only forgets it.
    void SetSipServer(zor::sip::SipStandaloneServer* server);
    zor::sip::SipStandaloneServer* GetSipServer() const { return m_server; }
    void SetServerIdentity(const SipAddress& address);
    // Also to every call of the collection.
    void SetServerAuthentication(const std::shared_ptr<SipAuthentication>& authentication);
    const std::shared_ptr<SipAuthentication>& GetServerAuthentication() const {
        return m_serverAuthentication;
    }
    void SetupCallNetworking(zor::sip::Call* call);
    void SetCSTASessionFactory(CSTASessionFactory factory) { m_cstaSessions = std::move(factory); }
    const LocalContact& GetLocalContact() const { return m_contact; }

    // ---- IncomingPolicyHost
    KDSIPCompatibilityMode GetSIPCompatibilityMode() const override;
    std::uint32_t GetMediaEncryptionPolicy() const override;
    int GetSIPProxyMode() const override;
    bool GetSIPProxyDomainCallsOnly() const override;
    std::vector<zor::net::inet_address> GetProxyAddresses() const override;
    bool IsRegistrationFlow(const zor::sip::Hop& hop) const override;
    bool IsNetworkingDown() const override;
    bool IsCSTASessionEnabled() const override;
    HardwareHandler* GetHardwareHandler() const override;
    IncomingCalls* GetIncomingCalls() override;
    SipStatusCode AcceptNewCall() override;
    SipStatusCode ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) override;
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateCSTASessionForInvite(
        zor::sip::SipInviteService& service, const std::shared_ptr<SipRequest>& request) override;
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> OnConfInvite(
        const zor::sip::Hop& hop, zor::sip::SipInviteService& service,
        const std::shared_ptr<SipRequest>& request) override;
    SipContact CreateLocalContact(const SipURL& url, bool secure) override;

    // ---- EndpointSipServicesHost
    void OnIncomingMessage(const std::string& text, const std::string& from,
                           const std::string& to) override;
    void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& request) override;

    // ---- LocalContactSource
    std::string GetInstanceId() const override;
    std::string GetEPID() const override;
    std::string GetContactUser() const override;
    std::string GetSipDisplayName() const override;
    bool GetUseSipsSecureUrl() const override;
    SipURL GetContactUrl() const override;
    SipURL GetSecureContactUrl() const override;
    std::optional<SipURL> GetRegisteredAor() const override;

private:
    EndpointBase& m_endpoint;
    SipServicesNetworking& m_networking;
    LocalContact m_contact;
    zor::sip::SipStandaloneServer* m_server = nullptr;
    std::shared_ptr<SipAuthentication> m_serverAuthentication;
    CSTASessionFactory m_cstaSessions;
    std::unique_ptr<CollectionIncomingCalls> m_incoming;
    zor::base::SequenceGuard m_sequence;
};

// The process's one self-signed certificate, key and SHA-256 fingerprint for
// WebRTC calls, made on first use; null when it could not be made.
std::shared_ptr<const zor::sip::TLSProfile> GetWebRtcTlsProfile();

}  // namespace endpoint
