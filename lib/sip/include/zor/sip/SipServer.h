#pragma once

// The user-agent server side of the dialog layer: request handlers of the SIP
// core bound to one call context, each owning the method services that answer
// the requests it routes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/sip/CallElement.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipCoreHandler.h"
#include "zor/sip/SipValues.h"

class SipAddress;
class SipAuthentication;
class SipContact;
class SipRequest;

namespace zor::log {
class Category;
}

namespace zor::sip {

class IEndpointInfo;
class SipServer;

// One SIP method of a server. A service registers itself with its server from
// its constructor; the server owns it from then on and releases it when the
// server goes away, so a service never outlives its server.
class SipService : public CallElement {
public:
    explicit SipService(SipServer& server);
    ~SipService() override;

    virtual SipMethod GetMethod() const = 0;
    virtual void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) = 0;

    zor::log::Category& GetLog() const;
    std::string GetDescription() const;
    SipServer& GetServer() const { return *m_pServer; }
    // The GRUU of the context's local endpoint.
    void SetGRUU(const std::shared_ptr<const SipContact>& contact);

protected:
    SipServer* m_pServer;
};

class SipServer : public CallElement, public SipRequestHandler {
public:
    SipServer(const std::shared_ptr<SipCallContext>& context, bool anyRequestUri);
    SipServer(const CallElement& element, bool anyRequestUri);
    // Leaves the core, then releases the services, last registered first.
    ~SipServer() override;

    SipServer(const SipServer&) = delete;
    SipServer& operator=(const SipServer&) = delete;

    // The remote endpoint's hop of the context.
    Hop GetHop() const;
    void SetHop(const Hop& hop);
    Hop getHop() const override { return GetHop(); }
    void setHop(const Hop& hop) override { SetHop(hop); }

    bool MatchRequest(const std::shared_ptr<SipRequest>& request) override = 0;
    // Authentication, identity, then the first service of the method.
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;
    virtual std::string GetDescription() const = 0;

    // Takes ownership of the service.
    void Register(SipService* service);
    // Tells the observers of the core's shut-down, then deletes this server;
    // services then send nothing on their way out.
    void OnCoreShutdown() override;
    bool IsCoreShuttingDown() const { return m_bCoreShutdown; }

    zor::log::Category& GetLog() const { return *m_pLog; }
    bool IsAnyRequestUri() const { return anyRequestUri; }
    std::size_t GetServiceCount() const { return m_Services.size(); }

protected:
    // True for a request that gets no answer at all (a stray ACK).
    bool IsUnanswerable(const SipRequest& request) const;
    // Steps 1 to 4 of the request handling, after any dialog check.
    void HandleRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request);

    zor::log::Category* m_pLog;
    bool anyRequestUri;
    bool m_bCoreShutdown = false;
    std::vector<std::pair<SipService*, std::shared_ptr<SipService>>> m_Services;
};

// The endpoint's server for requests outside any dialog.
class SipStandaloneServer : public SipServer {
public:
    SipStandaloneServer(const IEndpointInfo* endpointInfo, const SipContact& contact,
                        bool anyRequestUri);
    ~SipStandaloneServer() override;

    void SetContact(const SipContact& contact);
    // The context's local endpoint and that of every service.
    void SetGRUU(const std::shared_ptr<const SipContact>& contact);
    void RemoveAllIdentities();
    void AddIdentity(const SipAddress& address);
    void SetAuthentication(const std::shared_ptr<SipAuthentication>& authentication);

    bool MatchRequest(const std::shared_ptr<SipRequest>& request) override;
    std::string GetDescription() const override;
};

// The server of one early or established dialog.
class SipDialogServer : public SipServer {
public:
    explicit SipDialogServer(const CallElement& element);
    ~SipDialogServer() override;

    bool MatchRequest(const std::shared_ptr<SipRequest>& request) override;
    // The CSeq order check first (RFC 3261 §12.2.2), then the common steps.
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;
    std::string GetDescription() const override;
};

// The server of a sent INVITE's dialog while it is being set up.
class SipDialogSetupServer : public SipServer {
public:
    explicit SipDialogSetupServer(const CallElement& element);
    ~SipDialogSetupServer() override;

    bool MatchRequest(const std::shared_ptr<SipRequest>& request) override;
    std::string GetDescription() const override;
};

}  // namespace zor::sip
