#pragma once

// The services the endpoint puts on its SIP server for requests outside
// dialogs (INVITE, MESSAGE, OPTIONS, message-summary NOTIFY), and the SIP
// networking it gives every new call.

#include <memory>
#include <string>

#include "endpoint/IncomingPolicy.h"
#include "zor/sip/SipMessageService.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipOptionsService.h"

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
// server, which owns them from then on.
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

// The process's one self-signed certificate, key and SHA-256 fingerprint for
// WebRTC calls, made on first use; null when it could not be made.
std::shared_ptr<const zor::sip::TLSProfile> GetWebRtcTlsProfile();

}  // namespace endpoint
