/*
 * Takes incoming requests for a standalone endpoint, a dialog or a dialog being set up, and passes
 * each one to the service registered for its method. Services enter the server's list from their
 * own constructor and are owned by it. HandleRequest applies the checks in a fixed order: stray
 * ACK, authentication (401), request URI (403), method (405). A dialog server puts a CSeq check
 * and a context update in front of that path. The concrete servers add themselves to UaCore with
 * different calls, and the base destructor takes them out again.
 */
#include "zor/sip/SipServer.h"

#include "ServerSupport.h"
#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

// ---------------------------------------------------------------- SipService

SipService::SipService(SipServer& server) : CallElement(server), m_pServer(&server) {
    // Hands this object to the server, which owns it from here on, so a service has to be created
    // with new and not deleted by its creator. The derived constructor has not run yet:
    // registering may store the pointer but must not call into the derived class.
    server.Register(this);
    auto& log = server.GetLog();
    if (log.IsEnabledFor(zor::log::Priority::Trace)) {
        log.Trace("Service %p created", static_cast<void*>(this));
    }
}

// Logs through the server, which must therefore outlive its services. The server destructor sees
// to that by emptying the list itself while its log pointer is still valid.
SipService::~SipService() {
    auto& log = m_pServer->GetLog();
    if (log.IsEnabledFor(zor::log::Priority::Debug)) {
        log.Debug("Service %p destroyed", static_cast<void*>(this));
    }
}

zor::log::Category& SipService::GetLog() const {
    return m_pServer->GetLog();
}

std::string SipService::GetDescription() const {
    return m_pServer->GetDescription();
}

void SipService::SetGRUU(const std::shared_ptr<const SipContact>& contact) {
    context->local.gruu = contact;
}

// ---------------------------------------------------------------- SipServer

SipServer::SipServer(const std::shared_ptr<SipCallContext>& callContext, bool anyRequestUri_)
    : CallElement(callContext),
      m_pLog(&zor::log::Category::GetInstance("sip.server")),
      anyRequestUri(anyRequestUri_) {}

SipServer::SipServer(const CallElement& element, bool anyRequestUri_)
    : CallElement(element),
      m_pLog(&zor::log::Category::GetInstance("sip.server")),
      anyRequestUri(anyRequestUri_) {}

SipServer::~SipServer() {
    // Comes before the teardown of the services, so that UaCore no longer lists this server while
    // they are being destroyed.
    UaCore::Get().RemoveServer(this);
    // Last registered first.
    while (!m_Services.empty()) {
        // The entry leaves the list before its service is released, so a service destructor that
        // leads back to this server meets no entry for a dying object.
        auto owner = std::move(m_Services.back().second);
        m_Services.pop_back();
        owner.reset();
    }
}

Hop SipServer::GetHop() const {
    return context->remote.hop;
}

void SipServer::SetHop(const Hop& hop) {
    context->remote.setHop(hop);
}

void SipServer::Register(SipService* service) {
    // A failed allocation deletes the service and propagates.
    std::shared_ptr<SipService> owner(service);
    m_Services.emplace_back(service, std::move(owner));
}

void SipServer::OnCoreShutdown() {
    // Set before the base class is told, so that whatever runs from there already sees the
    // shutdown.
    m_bCoreShutdown = true;
    SipRequestHandler::OnCoreShutdown();
}

void SipServer::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    HandleRequest(hop, request);
}

// Has to come before every check that can reply, or a stray ACK would be answered with 401, 403,
// 405 or 500. SipDialogServer::OnRequest calls it ahead of its CSeq check, and HandleRequest calls
// it for the servers that come in directly.
bool SipServer::IsUnanswerable(const SipRequest& request) const {
    // An ACK is never answered (RFC 3261 §17.2.3); one no transaction took
    // is dropped here as the core would.
    if (request.GetMethod().GetMethod() != SipMethod::ACK) {
        return false;
    }
    if (m_pLog->IsEnabledFor(zor::log::Priority::Debug)) {
        m_pLog->Debug("%s ignores a stray ACK", GetDescription().c_str());
    }
    return true;
}

void SipServer::HandleRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    if (!request || IsUnanswerable(*request)) {
        return;
    }
    const bool notice = m_pLog->IsEnabledFor(zor::log::Priority::Notice);
    // A context without authentication skips this check. It precedes the other two, so a request
    // that fails it gets 401 whatever its URI or method.
    if (context->authentication && !servers::VerifyRequest(*context->authentication, request)) {
        if (notice) {
            m_pLog->Notice("%s rejects the request due to authentication failure",
                           GetDescription().c_str());
        }
        ReplyWithStatus(hop, request, SipStatusCode(401));
        return;
    }
    // anyRequestUri turns the identity check off. SipDialogSetupServer passes false, so it applies
    // the check regardless of how the context was created.
    if (!anyRequestUri && !context->local.matchTo(request, true, false)) {
        if (notice) {
            m_pLog->Notice("%s rejects the request due to mistaken identity: %s",
                           GetDescription().c_str(), servers::RequestUriText(*request).c_str());
        }
        ReplyWithStatus(hop, request, SipStatusCode(403));
        return;
    }
    const SipMethod::Method method = request->GetMethod().GetMethod();
    // Searched in order of registration: if two services have the same method, only the one
    // registered first receives requests.
    for (const auto& entry : m_Services) {
        if (entry.first->GetMethod().GetMethod() == method) {
            // The service may end this server (and itself) in its owner's
            // hook: nothing here is touched afterwards.
            entry.first->OnRequest(hop, request);
            return;
        }
    }
    if (notice) {
        m_pLog->Notice("%s does not allow %s", GetDescription().c_str(),
                       request->GetMethod().GetToken().c_str());
    }
    // Reached when no service has the method. A server holding just an INVITE service answers
    // OPTIONS this way, for example.
    ReplyWithStatus(hop, request, SipStatusCode(405));
}

// ---------------------------------------------------------------- standalone

namespace {

// A free function, because the context must exist before the SipServer base is constructed.
// Without endpoint information the two accept settings keep the values the context gave them.
std::shared_ptr<SipCallContext> MakeStandaloneContext(const IEndpointInfo* endpointInfo,
                                                      const SipContact& contact,
                                                      bool anyRequestUri) {
    auto callContext = std::make_shared<SipCallContext>(endpointInfo, contact, "", anyRequestUri);
    if (endpointInfo != nullptr) {
        callContext->acceptCsta = endpointInfo->IsCSTAEnabled();
        callContext->acceptPresentationTokenControl = endpointInfo->IsTollanDualVideoEnabled();
    }
    return callContext;
}

}  // namespace

SipStandaloneServer::SipStandaloneServer(const IEndpointInfo* endpointInfo,
                                         const SipContact& contact, bool anyRequestUri_)
    : SipServer(MakeStandaloneContext(endpointInfo, contact, anyRequestUri_), anyRequestUri_) {
    // Done in the constructor body, when the base is complete and MatchRequest already resolves to
    // this class.
    UaCore::Get().AddServer(this);
}

SipStandaloneServer::~SipStandaloneServer() = default;

void SipStandaloneServer::SetContact(const SipContact& contact) {
    context->local.SetContact(contact);
}

void SipStandaloneServer::SetGRUU(const std::shared_ptr<const SipContact>& contact) {
    // Written directly as well as through the services, so the GRUU is stored even when no service
    // is registered.
    context->local.gruu = contact;
    for (const auto& entry : m_Services) {
        entry.first->SetGRUU(contact);
    }
}

void SipStandaloneServer::RemoveAllIdentities() {
    context->local.RemoveAllIdentities();
}

void SipStandaloneServer::AddIdentity(const SipAddress& address) {
    context->local.AddIdentity(address);
}

void SipStandaloneServer::SetAuthentication(
    const std::shared_ptr<SipAuthentication>& authentication) {
    context->SetAuthentication(authentication);
}

bool SipStandaloneServer::MatchRequest(const std::shared_ptr<SipRequest>& request) {
    if (!request) {
        return false;
    }
    // A catch-all server takes any non-null request, even one whose To tag names a dialog, because
    // the tag test below is not reached.
    if (anyRequestUri) {
        return true;
    }
    // A To tag names a dialog: not ours.
    return servers::ToTagOf(*request).empty() && context->local.matchURL(request, true);
}

std::string SipStandaloneServer::GetDescription() const {
    // The first identity is preferred and the contact stands in when there is none. Either may
    // have no URL, in which case the description ends after the fixed text.
    const SipURLBase* uri = nullptr;
    if (!context->local.identities.empty()) {
        uri = context->local.identities.front().GetURL();
    } else {
        uri = context->local.contact.GetURL();
    }
    return std::string("Standalone server for  ") + (uri ? uri->ToString() : std::string());
}

// ---------------------------------------------------------------- dialog

SipDialogServer::SipDialogServer(const CallElement& element)
    : SipServer(element, element.GetContext()->anyRequestUri) {
    // The base was given the context's anyRequestUri, so the URI check in a dialog follows the
    // setting its call context was created with.
    UaCore::Get().AddDialogServer(this);
}

SipDialogServer::~SipDialogServer() = default;

bool SipDialogServer::MatchRequest(const std::shared_ptr<SipRequest>& request) {
    return request && context->MatchByDialogId(request);
}

void SipDialogServer::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    if (!request || IsUnanswerable(*request)) {
        return;
    }
    // Refuses an out-of-order request before the context or a service sees it. If the last CSeq
    // was 12, a request with 11 ends here with 500.
    if (!context->remote.CheckCSeq(request)) {
        if (m_pLog->IsEnabledFor(zor::log::Priority::Notice)) {
            m_pLog->Notice("%s rejects the request due to wrong CSeq", GetDescription().c_str());
        }
        // RFC 3261 §12.2.2: a lower CSeq than the last one is answered 500.
        ReplyWithStatus(hop, request, SipStatusCode(500));
        return;
    }
    // After the CSeq check and before the dispatch, so that a service finds the context already
    // updated by the request it is given.
    context->OnRequest(request);
    HandleRequest(hop, request);
}

std::string SipDialogServer::GetDescription() const {
    return "Dialog server for call " + context->callId;
}

// ---------------------------------------------------------------- dialog setup

SipDialogSetupServer::SipDialogSetupServer(const CallElement& element) : SipServer(element, false) {
    UaCore::Get().AddDialogSetupServer(this);
}

SipDialogSetupServer::~SipDialogSetupServer() = default;

bool SipDialogSetupServer::MatchRequest(const std::shared_ptr<SipRequest>& request) {
    // Uses the context's general match instead of the dialog id that SipDialogServer relies on,
    // since the id is not complete until both tags are known.
    return request && context->Match(request, true);
}

std::string SipDialogSetupServer::GetDescription() const {
    return "Dialog setup server for call " + context->callId;
}

}  // namespace zor::sip
