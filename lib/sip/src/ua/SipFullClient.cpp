#include "zor/sip/SipFullClient.h"

#include <algorithm>

#include "transaction/TransactionEnvironment.h"
#include "ua/UaMessageUtil.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipTransaction.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/UaCore.h"

namespace zor::sip {

// ---- ClientLocator

SipFullClient::ClientLocator::ClientLocator(const IEndpointInfo* endpointInfo,
                                            SipFullClient* client,
                                            std::weak_ptr<SipClient> weakClient)
    : Locator(endpointInfo, nullptr), m_pClient(client), m_weakClient(std::move(weakClient)) {}

SipFullClient::ClientLocator::~ClientLocator() {
    // The search may still point at the destinations this object owns.
    stop();
}

void SipFullClient::ClientLocator::AddDestinationCopy(const SipURLBase& url) {
    m_destinations.emplace_back(url.Clone());
    addDestination(m_destinations.back().get());
}

void SipFullClient::ClientLocator::onMoreHops() {
    if (auto client = Lock()) {
        m_pClient->onMoreHops();
    }
}

void SipFullClient::ClientLocator::onLocatorFinished() {
    if (auto client = Lock()) {
        m_pClient->onLocatorFinished();
    }
}

void SipFullClient::ClientLocator::onDNSFailure(zor::net::dns::LookupError error) {
    if (auto client = Lock()) {
        m_pClient->onDNSFailure(error);
    }
}

bool SipFullClient::ClientLocator::doesBestEffortTLSUseDefaultTCPPort() const {
    if (auto client = Lock()) {
        return m_pClient->doesBestEffortTLSUseDefaultTCPPort();
    }
    return false;
}

void SipFullClient::ClientLocator::onConnected(const Hop& hop) {
    if (auto client = Lock()) {
        m_pClient->onConnected(hop);
    }
}

void SipFullClient::ClientLocator::onConnectFailed(const Hop& hop) {
    if (auto client = Lock()) {
        m_pClient->onConnectFailed(hop);
    }
}

void SipFullClient::ClientLocator::onSecureConnectRefused(const Hop& hop) {
    if (auto client = Lock()) {
        m_pClient->onSecureConnectRefused(hop);
    }
}

void SipFullClient::ClientLocator::onDisconnected(const Hop& hop) {
    if (auto client = Lock()) {
        m_pClient->onDisconnected(hop);
    }
}

// ---- AsyncRetryTimer

SipFullClient::AsyncRetryTimer::AsyncRetryTimer(boost::asio::io_context& loop,
                                                SipFullClient* client)
    : Timer(loop), m_pClient(client) {}

SipFullClient::AsyncRetryTimer::~AsyncRetryTimer() {
    Shutdown();
}

void SipFullClient::AsyncRetryTimer::OnExpired() {
    // The client owns this timer and destroys it in OnRetryTimer.
    m_pClient->OnRetryTimer();
}

// ---- SipFullClient

SipFullClient::SipFullClient(std::shared_ptr<SipCallContext> sharedContext)
    : SipClient(std::move(sharedContext)),
      m_log(zor::log::Category::GetInstance("sip.fullClient")) {}

SipFullClient::~SipFullClient() {
    m_pRetryTimer.reset();
    CleanUpLocator();
}

void SipFullClient::AddTransaction(SipTransaction* transaction) {
    if (transaction == nullptr || std::find(m_Transactions.begin(), m_Transactions.end(),
                                            transaction) != m_Transactions.end()) {
        return;
    }
    m_Transactions.push_back(transaction);
}

void SipFullClient::RemoveTransaction(SipTransaction* transaction) {
    auto it = std::find(m_Transactions.begin(), m_Transactions.end(), transaction);
    if (it != m_Transactions.end()) {
        m_Transactions.erase(it);
    }
}

void SipFullClient::CleanUpLocator() {
    if (!m_pLocator) {
        return;
    }
    // Moved out first: unregistering or destroying must not reach this
    // client through a locator it is about to drop.
    std::unique_ptr<ClientLocator> locator = std::move(m_pLocator);
    UaCore& core = UaCore::Get();
    if (core.Exists()) {
        core.RemoveClientLocator(locator.get());
    }
}

SipFullClient::ConnectionError SipFullClient::ExhaustedSearchError(const Hop& lastHop) const {
    if (m_bSecureOnly) {
        return ERR_NO_SECURE_CONNECTION;
    }
    return lastHop.getTransport().GetType() == SipTransportType::TLS ? ERR_NO_SECURE_CONNECTION
                                                                     : ERR_NO_CONNECTION;
}

void SipFullClient::ObtainFirstHop(const Hop* hop) {
    m_log.Debug("ObtainFirstHop");
    m_nState = OBTAINING_FIRST_HOP;
    SipRemoteEndpoint& remote = context->remote;
    if (remote.hop.isRemoteDefined() && isFirstHopValid()) {
        onFirstHopAvailable();
        return;
    }
    if (m_pLocator) {
        if (m_pLocator->hopCount() > 0) {
            onMoreHops();
            return;
        }
        if (m_pLocator->isActive()) {
            return;
        }
        m_log.Trace("Locator has tried all the hops.");
        CleanUpLocator();
        onConnectionError(hop != nullptr ? ExhaustedSearchError(*hop) : ERR_NO_CONNECTION);
        return;
    }
    if (hop != nullptr) {
        onConnectionError(ERR_NO_CONNECTION);
        return;
    }
    m_log.Trace("ObtainFirstHop: Create the ClientLocator.");
    std::weak_ptr<SipClient> weakSelf = weak_from_this();
    if (weakSelf.expired()) {
        // The locator reaches its client only through a weak reference; a
        // client nobody holds by shared pointer cannot be searched for.
        m_log.Error("ObtainFirstHop: the client is not owned by a shared pointer");
        onConnectionError(ERR_NO_CONNECTION);
        return;
    }
    m_pLocator = std::make_unique<ClientLocator>(context->endpointInfo, this, std::move(weakSelf));
    for (const SipURL& proxy : remote.outboundProxies) {
        m_pLocator->AddDestinationCopy(proxy);
    }
    const SipURL* identityUrl = remote.identity.GetSipURL();
    if (identityUrl != nullptr && m_bAutodiscoverProxy &&
        identityUrl->GetHost().GetType() == SipHost::HOSTNAME &&
        !identityUrl->GetHost().GetHost().empty()) {
        m_pLocator->setAutodiscoveryDomain(identityUrl->GetHost().GetHost());
    } else if (remote.outboundProxies.empty()) {
        if (const SipURLBase* target = remote.GetRequestURL()) {
            m_pLocator->AddDestinationCopy(*target);
        }
    }
    m_pLocator->start();
}

void SipFullClient::onMoreHops() {
    m_log.Trace("SipFullClient::onMoreHops");
    SipRemoteEndpoint& remote = context->remote;
    if (remote.hop.isRemoteDefined()) {
        return;
    }
    while (m_pLocator && m_pLocator->hopCount() > 0) {
        Hop hop = *m_pLocator->nextHop();
        const bool secure = hop.getTransport().GetType() == SipTransportType::TLS;
        if (m_bSecureOnly && !secure) {
            m_log.Info("%s: %s not tried: a TLS peer of this request was refused", "onMoreHops",
                       hop.toString().c_str());
            continue;
        }
        m_lastHop = hop;
        if (m_log.IsEnabledFor(zor::log::Priority::Trace)) {
            m_log.Trace("SipFullClient::onMoreHops: %s", hop.toString().c_str());
        }
        context->fallbackFromTls = SipURL();
        if (!m_unreachedTlsHops.empty() && !secure) {
            m_log.Warn("No TLS connection could be made; falling back to %s to %s, not encrypted",
                       hop.getTransport().get_token(true).c_str(),
                       hop.getRemoteAddress().to_string().c_str());
            context->fallbackFromTls = UnreachedTlsHopBefore(hop).getRemoteUrl();
        }
        bool pending = false;
        if (m_pLocator->GetChannel(hop, pending)) {
            remote.setHop(hop);
            if (!pending) {
                onFirstHopAvailable();
            }
            return;
        }
        m_log.Warn("Locator didn't find the channel and failed to create one.");
        remote.resetHop();
    }
    // Every queued hop failed at once; a finished search will not report
    // again, so end it here instead of waiting forever.
    if (m_pLocator && !m_pLocator->isActive()) {
        onLocatorFinished();
    }
}

void SipFullClient::onLocatorFinished() {
    m_log.Trace("SipFullClient::onLocatorFinished");
    SipRemoteEndpoint& remote = context->remote;
    if (remote.hop.isRemoteDefined()) {
        return;
    }
    CleanUpLocator();
    const Hop& basis = remote.hop.isUndefined() ? m_lastHop : remote.hop;
    ConnectionError error = ERR_NO_CONNECTION;
    if (m_bSecureOnly) {
        error = ERR_NO_SECURE_CONNECTION;
    } else if (basis.getTransport().GetType() == SipTransportType::TLS) {
        error = remote.outboundProxies.empty() || remote.HasSecureOutboundProxy()
                    ? ERR_NO_SECURE_CONNECTION
                    : ERR_PROXY_NOT_SECURE;
    } else {
        const SipURL* target = remote.contact.GetSipURL();
        const UaCore::Settings settings = UaCore::Get().GetSettings();
        if (target != nullptr && !target->IsSecure() && settings.m_nSecureTransport != 0 &&
            !settings.m_bBestEffortOutgoingTLS) {
            error = ERR_NO_SIPS_SCHEME;
        }
    }
    onConnectionError(error);
}

void SipFullClient::onDNSFailure(zor::net::dns::LookupError error) {
    if (context->remote.hop.isRemoteDefined()) {
        return;
    }
    CleanUpLocator();
    onConnectionError(dns_lookup_err_to_connection_error(error));
}

bool SipFullClient::isFirstHopValid() {
    Hop hop = context->remote.hop;
    bool pending = false;
    if (UaCore::Get().GetChannel(m_pLocator.get(), hop, pending, false)) {
        return true;
    }
    m_log.Debug("SipFullClient didn't find the channel and reset current Hop.");
    context->remote.resetHop();
    return false;
}

void SipFullClient::onConnected(const Hop& hop) {
    m_log.Trace("onConnected");
    context->remote.setHop(hop);
    onFirstHopAvailable();
}

void SipFullClient::onConnectFailed(const Hop& hop) {
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("SipFullClient::onConnectFailed: local(%s), remote(%s).",
                    hop.getLocalAddress().to_string().c_str(),
                    hop.getRemoteAddress().to_string().c_str());
    }
    if (hop.getTransport().GetType() == SipTransportType::TLS) {
        m_unreachedTlsHops.push_back(hop);
    }
    onDisconnected(hop);
}

const Hop& SipFullClient::UnreachedTlsHopBefore(const Hop& plain) const {
    // The same host over TLS when it was tried, else the latest TLS hop.
    const std::string host = plain.getRemoteAddress().to_address_string();
    for (auto it = m_unreachedTlsHops.rbegin(); it != m_unreachedTlsHops.rend(); ++it) {
        if (it->getRemoteAddress().to_address_string() == host) {
            return *it;
        }
    }
    return m_unreachedTlsHops.back();
}

void SipFullClient::onSecureConnectRefused(const Hop& hop) {
    m_log.Warn("The TLS peer %s was refused; this request is not sent without TLS",
               hop.getRemoteAddress().to_string().c_str());
    m_bSecureOnly = true;
    onConnectFailed(hop);
}

void SipFullClient::onDisconnected(const Hop& hop) {
    bool inRequest = false;
    switch (m_nState) {
        case OBTAINING_FIRST_HOP:
        case REQUEST_SENT:
        case CANCEL_PENDING:
        case PROCEEDING:
        case CANCELLING:
        case NEGATIVE_FINISHED:
            inRequest = true;
            break;
        default:
            break;
    }
    if (inRequest) {
        m_log.Trace("switch to NEGATIVE_FINISHED");
        m_nState = NEGATIVE_FINISHED;
    }
    if (m_pLocator && UaCore::Get().Exists()) {
        UaCore::Get().RemoveClientLocator(m_pLocator.get());
    }
    if (inRequest) {
        notifyTransactionOnDisconnected(hop);
        if (m_nState == NEGATIVE_FINISHED) {
            ObtainAnotherFirstHop();
        }
        return;
    }
    m_log.Debug("%s: ConnectionError - ERR_NO_CONNECTION", "onDisconnected");
    onConnectionError(ERR_NO_CONNECTION);
}

void SipFullClient::notifyTransactionOnDisconnected(const Hop& hop) {
    const std::vector<SipTransaction*> transactions = m_Transactions;
    for (SipTransaction* transaction : transactions) {
        // One that ended during an earlier notice is gone from the list.
        if (std::find(m_Transactions.begin(), m_Transactions.end(), transaction) ==
            m_Transactions.end()) {
            continue;
        }
        transaction->onDisconnected(hop);
    }
}

void SipFullClient::ObtainAnotherFirstHop() {
    m_log.Trace("SipFullClient::ObtainAnotherFirstHop.");
    m_nState = IDLE;
    const Hop remembered = context->remote.hop;
    context->remote.resetHop();
    if (m_pCancelRequest) {
        CleanUpLocator();
        onConnectionError(ERR_CANCELLED);
        return;
    }
    ObtainFirstHop(&remembered);
}

void SipFullClient::Retry() {
    if (m_nState == IDLE) {
        ObtainFirstHop(nullptr);
        return;
    }
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("%s: m_nState is not IDLE!", "Retry");
    }
}

void SipFullClient::Cancel() {
    switch (m_nState) {
        case OBTAINING_FIRST_HOP:
            m_nState = NEGATIVE_FINISHED;
            CleanUpLocator();
            onConnectionError(ERR_CANCELLED);
            break;
        case REQUEST_SENT:
            m_nState = CANCEL_PENDING;
            m_pCancelRequest = CreateCancel(m_request);
            break;
        case PROCEEDING:
            m_nState = CANCELLING;
            m_pCancelRequest = CreateCancel(m_request);
            if (m_pCancelRequest) {
                SinkRequest(m_pCancelRequest, nullptr);
            }
            break;
        default:
            break;
    }
}

void SipFullClient::SwitchToClientState(ClientState next) {
    if (next == CANCELLING && m_nState == CANCEL_PENDING && m_pCancelRequest) {
        SinkRequest(m_pCancelRequest, nullptr);
    }
    m_nState = next;
}

bool SipFullClient::IsStateSwitchAllowed(ClientState next) const {
    static const bool allowed[9][9] = {
        // IDLE OBT  SENT CPND PROC CING ACC  POSF NEGF
        {true, true, false, false, false, false, false, false, false},  // IDLE
        {false, true, true, false, false, false, false, false, true},   // OBTAINING_FIRST_HOP
        {false, false, true, true, true, false, true, false, true},     // REQUEST_SENT
        {false, false, false, true, false, true, true, false, true},    // CANCEL_PENDING
        {false, false, false, true, true, true, true, false, true},     // PROCEEDING
        {false, false, false, false, false, true, true, false, true},   // CANCELLING
        {false, false, false, false, false, false, true, true, false},  // ACCEPTED
        {true, false, false, false, false, false, false, true, false},  // POSITIVE_FINISHED
        {true, false, false, false, false, false, false, false, true},  // NEGATIVE_FINISHED
    };
    const int from = static_cast<int>(m_nState);
    const int to = static_cast<int>(next);
    if (from < 0 || from > 8 || to < 0 || to > 8) {
        return false;
    }
    return allowed[from][to];
}

bool SipFullClient::isActive() const {
    return m_nState == OBTAINING_FIRST_HOP || m_nState == REQUEST_SENT || m_nState == PROCEEDING;
}

void SipFullClient::UpdateLocalAddress(const SipAddress& address) {
    context->local.RemoveAllIdentities();
    context->local.AddIdentity(address);
}

void SipFullClient::OnUnhandledRedirect(const std::shared_ptr<SipResponse>& response) {
    OnGenericFailure(response);
}

void SipFullClient::OnRequestFailure(const std::shared_ptr<SipResponse>& response) {
    OnGenericFailure(response);
}

void SipFullClient::OnUnauthorized(const std::shared_ptr<SipResponse>& response) {
    if (context->authentication && context->authentication->OnAuthFailedResponse(response)) {
        m_nState = IDLE;
        ObtainFirstHop(nullptr);
        return;
    }
    OnGenericFailure(response);
}

bool SipFullClient::doesBestEffortTLSUseDefaultTCPPort() const {
    return false;
}

bool SipFullClient::RetryOnIncompatibleTransportProtocol() const {
    return false;
}

std::vector<std::string> SipFullClient::GetConfiguredServerHosts() const {
    std::vector<std::string> hosts;
    for (const SipURL& proxy : context->remote.outboundProxies) {
        if (proxy.GetHost().IsSet()) {
            hosts.push_back(proxy.GetHost().GetHost());
        }
    }
    if (context->currentOutboundProxy.GetHost().IsSet()) {
        hosts.push_back(context->currentOutboundProxy.GetHost().GetHost());
    }
    return hosts;
}

void SipFullClient::ResetRedirects() {
    m_nRedirects = 0;
    m_triedTargets.clear();
}

namespace {

bool HostIn(const SipURL& url, const std::vector<std::string>& hosts) {
    return std::any_of(hosts.begin(), hosts.end(), [&url](const std::string& host) {
        return SipUtils::EqualIgnoreCase(host, url.GetHost().GetHost());
    });
}

}  // namespace

bool SipFullClient::AcceptRedirect(int code, const SipAddress& target) {
    const SipURL* url = target.GetSipURL();
    if (url == nullptr || url->GetHost().GetHost().empty()) {
        m_log.Info("Redirect %d to a target that is not a SIP URI is not followed", code);
        return false;
    }
    if (m_nRedirects >= MAX_REDIRECTS) {
        m_log.Info("Redirect %d not followed: %u redirects already", code, m_nRedirects);
        return false;
    }
    const SipURLBase* current =
        m_request ? m_request->GetRequestURI() : context->remote.GetRequestURL();
    if (m_triedTargets.empty() && current != nullptr) {
        m_triedTargets.push_back(current->ToString());
    }
    const std::string text = url->ToString();
    if (std::find(m_triedTargets.begin(), m_triedTargets.end(), text) != m_triedTargets.end()) {
        m_log.Info("Redirect %d to %s not followed: target already tried", code, text.c_str());
        return false;
    }
    // A request that asked for a secure path never falls back to sip:.
    if (current != nullptr && current->IsSipURL() &&
        static_cast<const SipURL*>(current)->IsSecure() && !url->IsSecure()) {
        m_log.Info("Redirect %d from sips: to %s not followed", code, text.c_str());
        return false;
    }
    if (code == 305 && !HostIn(*url, GetConfiguredServerHosts())) {
        m_log.Info("Redirect 305 to %s not followed: not a configured proxy", text.c_str());
        return false;
    }
    ++m_nRedirects;
    m_triedTargets.push_back(text);
    return true;
}

void SipFullClient::OnNegative(const std::shared_ptr<SipResponse>& response) {
    m_log.Trace("OnNegative");
    const SipStatusCode& status = response->GetStatus();
    const int code = status.GetCode();
    switch (status.GetClass()) {
        case 4: {
            if (code == 401 || code == 407) {
                OnUnauthorized(response);
                return;
            }
            if (code == 488) {
                const auto* warning =
                    ua::FindHeader<SipHdrWarning>(*response, SipHeader::HDR_WARNING);
                if (warning != nullptr && warning->m_WarnCode.GetCode() == 302 &&
                    RetryOnIncompatibleTransportProtocol()) {
                    m_nState = IDLE;
                    ObtainFirstHop(nullptr);
                } else {
                    OnGenericFailure(response);
                }
                return;
            }
            OnRequestFailure(response);
            return;
        }
        case 3: {
            const SipContact* best = response->GetBestContact();
            if (best == nullptr || best->GetURL() == nullptr) {
                OnUnhandledRedirect(response);
                return;
            }
            const SipAddress target(static_cast<const SipAddress&>(*best));
            if ((code < 300 || code > 302) && code != 305) {
                OnUnhandledRedirect(response);
                return;
            }
            if (!AcceptRedirect(code, target)) {
                OnUnhandledRedirect(response);
                return;
            }
            SipRemoteEndpoint& remote = context->remote;
            if (code == 305) {
                remote.InsertRoute(target);
            } else {
                const bool toConfiguredHost =
                    HostIn(*target.GetSipURL(), GetConfiguredServerHosts());
                remote.SetIdentity(target);
                if (code == 301) {
                    if (context->authentication) {
                        context->authentication->Reset();
                    }
                } else {
                    remote.SetContact(target);
                    // Challenges of one server are no answer to another's.
                    if (context->authentication && !toConfiguredHost) {
                        context->authentication->Reset();
                    }
                }
                remote.resetHop();
                CleanUpLocator();
            }
            m_nState = IDLE;
            ScheduleRetry();
            return;
        }
        default:
            OnGenericFailure(response);
            return;
    }
}

void SipFullClient::ScheduleRetry() {
    boost::asio::io_context* loop = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (loop == nullptr) {
        if (transaction::Environment* environment = transaction::GetEnvironment()) {
            loop = &environment->Loop();
        }
    }
    if (loop == nullptr) {
        m_log.Warn("No event loop for the retry; retrying at once");
        Retry();
        return;
    }
    m_pRetryTimer = std::make_unique<AsyncRetryTimer>(*loop, this);
    m_pRetryTimer->expires_from_now(0ULL);
}

void SipFullClient::OnRetryTimer() {
    // Destroyed when this returns, after Retry; Retry may end in the owner
    // dropping the client, which then no longer owns the timer.
    std::unique_ptr<AsyncRetryTimer> timer = std::move(m_pRetryTimer);
    Retry();
}

SipFullClient::ConnectionError SipFullClient::dns_lookup_err_to_connection_error(
    zor::net::dns::LookupError error) {
    switch (error) {
        case zor::net::dns::LookupError::connection_refused:
        case zor::net::dns::LookupError::timeout:
            return ERR_DNS_UNREACHABLE;
        default:
            return ERR_DNS_LOOKUP_FAILED;
    }
}

const char* SipFullClient::GetConnectionErrorName(ConnectionError error) {
    switch (error) {
        case ERR_NO_CONNECTION:
            return "ERR_NO_CONNECTION";
        case ERR_DNS_LOOKUP_FAILED:
            return "ERR_DNS_LOOKUP_FAILED";
        case ERR_DNS_UNREACHABLE:
            return "ERR_DNS_UNREACHABLE";
        case ERR_CANCELLED:
            return "ERR_CANCELLED";
        case ERR_NO_SECURE_CONNECTION:
            return "ERR_NO_SECURE_CONNECTION";
        case ERR_PROXY_NOT_SECURE:
            return "ERR_PROXY_NOT_SECURE";
        case ERR_NO_SIPS_SCHEME:
            return "ERR_NO_SIPS_SCHEME";
    }
    return "UNKNOWN";
}

const char* SipFullClient::GetClientStateName(ClientState state) {
    switch (state) {
        case IDLE:
            return "IDLE";
        case OBTAINING_FIRST_HOP:
            return "OBTAINING_FIRST_HOP";
        case REQUEST_SENT:
            return "REQUEST_SENT";
        case CANCEL_PENDING:
            return "CANCEL_PENDING";
        case PROCEEDING:
            return "PROCEEDING";
        case CANCELLING:
            return "CANCELLING";
        case ACCEPTED:
            return "ACCEPTED";
        case POSITIVE_FINISHED:
            return "POSITIVE_FINISHED";
        case NEGATIVE_FINISHED:
            return "NEGATIVE_FINISHED";
    }
    return "UNKNOWN";
}

}  // namespace zor::sip
