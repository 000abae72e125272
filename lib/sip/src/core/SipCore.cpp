/*
 * Keeps the process-wide state of the SIP stack, reached through g_pCore: registries of
 * transactions and servers, channels, certificate and DNS services, and generators for tags and
 * Call-IDs. Init() has to run first. The registries hold raw pointers that the core does not own,
 * so a handler must be removed before it is destroyed. Removing one also asks for a cleanup of the
 * channel behind its hop, while IsUsingChannel() tells whether a handler still needs that channel.
 * Registry access is checked against the dispatcher's sequence.
 */
#include "zor/sip/SipCore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SipCoreTimers.h"
#include "zor/base/Random.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"

SipCore* SipCore::g_pCore = nullptr;

const std::uint32_t SipCore::FatalNetworkErrorTimer::FATAL_NETWORK_ERROR_DELAY = 50;

namespace zor::sip::detail {

boost::asio::io_context* TimerLoop(SipCore& core) {
    // Timers run on the loop of the calling thread if it has a dispatcher, otherwise on the core's
    // own.
    if (auto* current = zor::net::IOChannelDispatcher::GetCurrentDispatcher()) {
        return current;
    }
    return core.m_pDispatcher;
}

}  // namespace zor::sip::detail

namespace {

// The engine's products for User-Agent: the added tokens, then name/version.
std::vector<std::shared_ptr<SipProduct>> CoreProducts() {
    std::vector<std::shared_ptr<SipProduct>> products;
    if (SipCore* core = SipCore::g_pCore) {
        // The list has its own shared pointers, so it stays valid when m_products changes later.
        // Without a core it is empty.
        products.assign(core->m_products.begin(), core->m_products.end());
        products.push_back(
            std::make_shared<SipProduct>(core->m_sProductName, core->m_sProductVersion));
    }
    return products;
}

}  // namespace

// ---------------------------------------------------------------- life

void SipCore::Init(zor::net::IOChannelDispatcher* dispatcher, const std::string& productName,
                   const std::string& productVersion,
                   std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                   std::shared_ptr<zor::net::CertificateProvider> certificateProvider) {
    // A second call is ignored, arguments included, and the running core stays as it is.
    if (g_pCore != nullptr) {
        return;
    }
    g_pCore = new SipCore(dispatcher, productName, productVersion, std::move(certificateAcceptor),
                          std::move(certificateProvider));
}

SipCore::SipCore(zor::net::IOChannelDispatcher* dispatcher, const std::string& productName,
                 const std::string& productVersion,
                 std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                 std::shared_ptr<zor::net::CertificateProvider> certificateProvider)
    : m_pLog(&zor::log::Category::GetInstance("sip.core")),
      m_pDispatcher(dispatcher),
      m_sProductName(productName),
      m_sProductVersion(productVersion),
      m_certificateAcceptor(std::move(certificateAcceptor)),
      m_certificateProvider(std::move(certificateProvider)),
      m_sequence(dispatcher) {
    m_pLog->Trace("Starting up");
    // GenerateCallID() appends this id to each Call-ID, so it has to exist before the first call
    // is made.
    m_sInstanceId = GenerateRandom();
    m_sProductVersion = SanitizeProductVersion(m_sProductVersion);
    // CoreProducts() reads the core through g_pCore, so it gives an empty list until Init() has
    // stored the pointer.
    SipHdrUserAgent::SetProductSource(&CoreProducts);
}

SipCore::~SipCore() {
    m_pLog->Trace("Shutting down\n");

    // Each handler unregisters itself from its destructor; one that does not
    // is erased here so the loop ends.
    auto shutDown = [](auto& registry) {
        // Takes begin() afresh in each round, because OnCoreShutdown() can remove entries from the
        // set and would invalidate a running iterator. The pointer is copied first and erased by
        // value, which has no effect if the handler has already removed itself.
        while (!registry.empty()) {
            auto* handler = *registry.begin();
            handler->OnCoreShutdown();
            registry.erase(handler);
        }
    };
    // Handlers go before the services, timers and channels below, since a handler that unregisters
    // itself still calls DispatchCleanupChannelCommand().
    shutDown(m_serverTransactions);
    // These indexes hold the same raw pointers. The lambda erases from m_serverTransactions alone,
    // so entries could otherwise be left here.
    m_serverTransactionsByCallId.clear();
    m_serverTransactionCallIds.clear();
    m_unfiledServerTransactions.clear();
    shutDown(m_dialogServers);
    shutDown(m_dialogSetupServers);
    shutDown(m_servers);
    shutDown(m_clientTransactions);
    CleanupLocators();

    m_dnsLookupService.reset();
    m_certificateProvider.reset();
    m_certificateAcceptor.reset();
    m_pFatalNetworkErrorTimer.reset();
    m_pCleanupTlsChannelTimer.reset();
    m_pCleanupTcpChannelTimer.reset();
    m_products.clear();
    m_sProductName.clear();
    m_sProductVersion.clear();
    m_tlsChannels.clear();
    m_tcpChannels.clear();
    m_tcpServers.clear();
    m_udpChannels.clear();
    // Deleting an instance that is not the global one leaves the User-Agent source in place.
    if (g_pCore == this) {
        SipHdrUserAgent::SetProductSource(nullptr);
    }
}

// ---------------------------------------------------------------- registries

void SipCore::LogRegistry(const char* what, const char* action, const void* object) {
    // The first figure adds dialog and dialog setup servers, the second counts m_servers: with 2
    // dialog servers, 1 setup server and 4 others the log says 3/4.
    m_pLog->Debug("%s %p %s: %d/%d servers, %d server and %d client transactions", what, object,
                  action, static_cast<int>(m_dialogServers.size() + m_dialogSetupServers.size()),
                  static_cast<int>(m_servers.size()), static_cast<int>(m_serverTransactions.size()),
                  static_cast<int>(m_clientTransactions.size()));
}

namespace {

// The Call-ID a server transaction is filed under; empty for none.
std::string FilingCallId(const SipRequestHandler* handler) {
    // A null handler, a handler without a request and a request without a Call-ID all end in the
    // empty string, which AddServerTransaction() treats as unfiled.
    const SipRequest* request = handler != nullptr ? handler->GetHandledRequest() : nullptr;
    const auto* header = request != nullptr ? static_cast<const SipHdrCallID*>(SipHeader::Find(
                                                  SipHeader::HDR_CALL_ID, request->m_Headers))
                                            : nullptr;
    return header != nullptr ? header->m_CallID.GetText() : std::string();
}

}  // namespace

void SipCore::AddServerTransaction(SipRequestHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Filing happens on the first insertion, so adding a handler twice changes nothing. A
    // registered handler is either in a Call-ID bucket with an entry in
    // m_serverTransactionCallIds, or in m_unfiledServerTransactions.
    if (m_serverTransactions.insert(handler).second) {
        std::string callId = FilingCallId(handler);
        if (callId.empty()) {
            m_unfiledServerTransactions.insert(handler);
        } else {
            m_serverTransactionsByCallId[callId].insert(handler);
            // Remembers the Call-ID so that RemoveServerTransaction() finds the bucket without
            // asking the handler for its request again. The string is moved here, after its use as
            // the bucket key.
            m_serverTransactionCallIds.emplace(handler, std::move(callId));
        }
    }
    LogRegistry("Server transaction", "added", handler);
}

void SipCore::AddDialogServer(SipRequestHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_dialogServers.insert(handler);
    LogRegistry("Dialog server", "added", handler);
}

void SipCore::AddDialogSetupServer(SipRequestHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_dialogSetupServers.insert(handler);
    LogRegistry("Dialog server", "added", handler);
}

void SipCore::AddServer(SipRequestHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_servers.insert(handler);
    LogRegistry("Server", "added", handler);
}

void SipCore::AddClientTransaction(SipResponseHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_clientTransactions.insert(handler);
    LogRegistry("Client transaction", "added", handler);
}

void SipCore::RemoveServerTransaction(SipRequestHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_serverTransactions.erase(handler);
    if (auto filed = m_serverTransactionCallIds.find(handler);
        filed != m_serverTransactionCallIds.end()) {
        auto bucket = m_serverTransactionsByCallId.find(filed->second);
        if (bucket != m_serverTransactionsByCallId.end()) {
            bucket->second.erase(handler);
            // An empty bucket is dropped, or the index would grow with each Call-ID seen.
            if (bucket->second.empty()) {
                m_serverTransactionsByCallId.erase(bucket);
            }
        }
        // Erased last, because filed->second is the key for the bucket lookup above.
        m_serverTransactionCallIds.erase(filed);
    } else {
        m_unfiledServerTransactions.erase(handler);
    }
    LogRegistry("Server transaction", "removed", handler);
    // getHop() is called on the handler, so it must still be valid at this point. The cleanup
    // request follows the erase, so IsUsingChannel() no longer counts this handler.
    if (handler != nullptr) {
        DispatchCleanupChannelCommand(handler->getHop());
    }
}

void SipCore::RemoveServer(SipRequestHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The caller need not know which of the three sets holds the handler; erasing from a set
    // without it does nothing.
    m_dialogServers.erase(handler);
    m_dialogSetupServers.erase(handler);
    m_servers.erase(handler);
    LogRegistry("Server", "removed", handler);
    if (handler != nullptr) {
        DispatchCleanupChannelCommand(handler->getHop());
    }
}

void SipCore::RemoveClientTransaction(SipResponseHandler* handler) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_clientTransactions.erase(handler);
    LogRegistry("Client transaction", "removed", handler);
    if (handler != nullptr) {
        DispatchCleanupChannelCommand(handler->getHop());
    }
}

// Drops the client transactions on this hop without telling the handlers and without asking for a
// channel cleanup.
void SipCore::RemoveClientTransactions(const zor::sip::Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (auto it = m_clientTransactions.begin(); it != m_clientTransactions.end();) {
        if ((*it)->getHop() == hop) {
            // erase() returns the next element, so the iterator is not advanced again in this
            // branch.
            it = m_clientTransactions.erase(it);
        } else {
            ++it;
        }
    }
}

// Scans all five registries for an equal hop; one match is enough to keep the channel in use.
bool SipCore::IsUsingChannel(const zor::sip::Hop& hop) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    auto uses = [&hop](const auto& registry) {
        for (const auto* handler : registry) {
            if (handler->getHop() == hop) {
                return true;
            }
        }
        return false;
    };
    return uses(m_serverTransactions) || uses(m_dialogServers) || uses(m_dialogSetupServers) ||
           uses(m_servers) || uses(m_clientTransactions);
}

void SipCore::update_transactions_local_port(unsigned oldPort, unsigned newPort) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Port 0 means that no local port is known; accepting it would give newPort to each handler
    // whose local end is still undefined.
    if (oldPort == 0 || oldPort == newPort) {
        return;
    }
    auto update = [oldPort, newPort](const auto& registry) {
        for (auto* handler : registry) {
            // Works on a copy that setHop() writes back. For a change from 5060 to 5062, a handler
            // on local port 5060 gets 5062 and one on 5070 is left alone. setLocal() renews host,
            // port and address together, so they stay in step.
            zor::sip::Hop hop = handler->getHop();
            if (hop.getLocalAddress().port() == oldPort) {
                zor::net::inet_address local = hop.getLocalAddress();
                local.port(newPort);
                hop.setLocal(local);
                handler->setHop(hop);
            }
        }
    };
    update(m_serverTransactions);
    update(m_dialogServers);
    update(m_dialogSetupServers);
    update(m_servers);
    update(m_clientTransactions);
}

// ---------------------------------------------------------------- security and DNS

std::shared_ptr<zor::net::CertificateAcceptor> SipCore::GetCertificateAcceptor() {
    return m_certificateAcceptor;
}

std::shared_ptr<zor::net::CertificateProvider> SipCore::GetCertificateProvider() const {
    return m_certificateProvider;
}

void SipCore::SetDnsLookupService(std::shared_ptr<zor::net::dns::IDNSLookupService> service) {
    if (m_dnsLookupService != service) {
        m_dnsLookupService = std::move(service);
    }
}

std::shared_ptr<zor::net::dns::IDNSLookupService> SipCore::GetDnsLookupService() const {
    return m_dnsLookupService;
}

std::shared_ptr<zor::net::dns::IAsyncDNSLookup> SipCore::query_dns_lookup(bool fromStart) {
    // Without a core or a DNS service the result is an empty pointer, which callers have to check
    // for.
    if (g_pCore == nullptr || !g_pCore->m_dnsLookupService) {
        return {};
    }
    auto& service = *g_pCore->m_dnsLookupService;
    // fromStart begins a new lookup at the default server group; otherwise the lookup goes on with
    // the next group.
    return fromStart ? service.new_lookup(true, zor::net::dns::IDNSLookupService::default_group)
                     : service.lookup_on_next_group();
}

void SipCore::set_preferred_dns_server_group(
    zor::net::dns::IDNSLookupService::ServerGroupKeys group) {
    if (g_pCore != nullptr && g_pCore->m_dnsLookupService) {
        g_pCore->m_dnsLookupService->set_preferred_server_group(group);
    }
}

// ---------------------------------------------------------------- identifiers

std::string SipCore::FormatRandom(std::uint32_t first, std::uint32_t second) {
    // Room for 16 hex digits and the terminator. Zero padding fixes the length: 1 and 255 give
    // 00000001000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(first),
                  static_cast<unsigned>(second));
    return text;
}

std::string SipCore::GenerateRandom() {
    // One read of the strong source, where two 32-bit reads cost two calls.
    const std::uint64_t both = zor::base::Random::strong_64();
    // The low half is printed first, so the value 0x0000000100000002 becomes 0000000200000001.
    return FormatRandom(static_cast<std::uint32_t>(both), static_cast<std::uint32_t>(both >> 32));
}

std::string SipCore::GenerateTag() {
    return GenerateRandom();
}

std::string SipCore::GenerateCallID() {
    // The result has 33 characters: 16 random hex digits, a hyphen and the 16 digits of the
    // instance id.
    return GenerateRandom() + "-" + m_sInstanceId;
}

std::uint32_t SipCore::GenerateCSeq() {
    // A fixed start is enough, as a CSeq has to rise within its own dialog and need not be unique
    // beyond it.
    return 1;
}

std::uint32_t SipCore::GenerateSDPSessionID() {
    const auto first = static_cast<std::uint32_t>(std::rand());
    const auto second = static_cast<std::uint32_t>(std::rand());
    // Unsigned arithmetic, so a large product wraps modulo 2^32 instead of overflowing. For 2 and
    // 5 the result is 2 * 8192 + 5 = 16389.
    return first * 8192U + second;
}

void SipCore::AddSipProduct(SipProduct* product) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The list takes ownership of the raw pointer, so a product must not be added twice or deleted
    // by the caller.
    m_products.emplace_back(product);
}

std::string SipCore::GetSipProductString() const {
    std::string text;
    for (const auto& product : m_products) {
        // Same order as in CoreProducts(): the added products first, each followed by a space, and
        // the core's own at the end without one.
        text += product->ToString();
        text += ' ';
    }
    text += SipProduct(m_sProductName, m_sProductVersion).ToString();
    return text;
}

// Removes what would break a product token in a header: spaces turn into hyphens, while separators
// and control characters below 0x20 are dropped. "2.1 (beta)" becomes "2.1-beta".
std::string SipCore::SanitizeProductVersion(const std::string& version) {
    static constexpr const char* kSeparators = "@()<>,;:\\\"/[]?={}";
    std::string out;
    out.reserve(version.size());
    for (const char c : version) {
        // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test;
        // as unsigned values they are kept, so UTF-8 text survives. A NUL byte is caught by that
        // same test before strchr() could match it against the terminator.
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '-';
        } else if (byte < 0x20 || (byte < 0x80 && std::strchr(kSeparators, c) != nullptr)) {
            continue;
        } else {
            out += c;
        }
    }
    return out;
}
