/*
 * Finds the SIP servers of a domain through DNS SRV records. One lookup per row of a service table
 * is issued, the answers are gathered by row index in m_results, and after each one
 * OnSRVLookupProcessed decides whether enough is known to report. The general resolver waits for
 * all rows and moves to the next DNS server group when nothing was found; the Microsoft variant
 * can finish early. The listener may destroy the resolver from its callback, so reporting is the
 * last thing done.
 */
#include "zor/sip/SRVResolver.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "locator/LocatorCore.h"
#include "zor/base/Random.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::sip {

using zor::net::dns::LookupError;
using zor::net::dns::SRVAnswer;

// A row's position is its key in m_results. Each prefix ends in a dot so that the domain can be
// appended directly, and no prefix is the start of another, which lets FindService take the first
// match.
const SRVResolver::Service SRVResolver::s_ServiceDefs[3] = {
    {"_sips._tcp.", SipTransportType::TLS},
    {"_sip._tcp.", SipTransportType::TCP},
    {"_sip._udp.", SipTransportType::UDP},
};

// Guesses for when no server group has any SRV record. For example.com the first is
// sipinternal.example.com, port 5061, over TLS. The row count is repeated as a literal where the
// table is used.
const SRVResolver::FallbackHost SRVResolver::s_FallbackHosts[6] = {
    {"sipinternal.", 5061, SipTransportType::TLS}, {"sipinternal.", 5060, SipTransportType::TCP},
    {"sipinternal.", 5060, SipTransportType::UDP}, {"sip.", 5061, SipTransportType::TLS},
    {"sip.", 5060, SipTransportType::TCP},         {"sip.", 5060, SipTransportType::UDP},
};

const SRVResolver::Service MSLyncSRVResolver::s_MSLyncServiceDefs[4] = {
    {"_sipinternaltls._tcp.", SipTransportType::TLS},
    {"_sipinternal._tcp.", SipTransportType::TCP},
    {"_sip._tls.", SipTransportType::TLS},
    {"_sip._tcp.", SipTransportType::TCP},
};

// Added after the SRV results on every run of the Microsoft variant, not just when those are
// empty.
const SRVResolver::FallbackHost MSLyncSRVResolver::s_MSLyncFallbackHosts[6] = {
    {"sipinternal.", 443, SipTransportType::TLS}, {"sipinternal.", 5060, SipTransportType::TCP},
    {"sip.", 443, SipTransportType::TLS},         {"sip.", 5060, SipTransportType::TCP},
    {"sipexternal.", 443, SipTransportType::TLS}, {"sipexternal.", 5060, SipTransportType::TCP},
};

namespace {

// The services whose SRV records were indexed (MS: the four Microsoft ones).
enum MSLyncService : std::size_t {
    // These values are row indexes into s_MSLyncServiceDefs and must change together with that
    // table.
    kInternalTls = 0,
    kInternalTcp = 1,
    kSipTls = 2,
    kSipTcp = 3,
};

SipURL MakeURL(const std::string& host, int port, SipTransportType::Type transport) {
    SipURL url;
    url.m_Host = SipHost(SipHost::HOSTNAME, host);
    url.m_Port = SipPort(port);
    url.m_Transport = SipTransportType(transport);
    return url;
}

// RFC 2782 selection within one priority: records in (weight ascending,
// arrival) order; each round draws from 0 to the sum of the remaining
// weights and takes the first record whose running sum reaches the draw.
void SelectByWeight(std::vector<SRVAnswer> records, SipTransportType::Type transport,
                    std::list<SipURL>& out) {
    // Each round moves one record to the output, so every record is listed once and the weights
    // only shape the order. With weights 0, 10 and 30 the sum is 40: a draw of 0 takes the first,
    // 1 to 10 the second and 11 to 40 the third.
    while (!records.empty()) {
        std::uint64_t sum = 0;
        for (const SRVAnswer& record : records) {
            sum += record.weight;
        }
        // The added 1 makes the full sum a possible draw and keeps the divisor above zero when all
        // remaining weights are 0.
        const std::uint64_t draw = zor::base::Random::fast_32() % (sum + 1);
        std::uint64_t running = 0;
        auto chosen = records.begin();
        for (auto it = records.begin(); it != records.end(); ++it) {
            running += it->weight;
            if (running >= draw) {
                chosen = it;
                break;
            }
        }
        out.push_back(MakeURL(chosen->target, chosen->port, transport));
        records.erase(chosen);
    }
}

}  // namespace

void SRVResolver::Service::Resolve(SRVResolver& resolver) const {
    resolver.Start(std::string(m_sPrefix) + resolver.m_sDomain);
}

SRVResolver::SRVResolver(const std::string& domain, SRVResolverListener* listener)
    : SRVResolver(domain, listener, s_ServiceDefs, 3) {}

SRVResolver::SRVResolver(const std::string& domain, SRVResolverListener* listener,
                         const Service* table, std::size_t count)
    : m_log(zor::log::Category::GetInstance("sip.SRVResolver")),
      m_sDomain(domain),
      m_pListener(listener),
      m_nExpectedServices(count),
      m_pServices(table) {}

// Stop() outdates failures that are still posted, and the safety flag keeps their guarded handlers
// from running on a dead object.
SRVResolver::~SRVResolver() {
    Stop();
    m_safety.SetNotAlive();
    m_results.clear();
    m_lookup.reset();
}

void SRVResolver::Start() {
    if (m_bStarted) {
        m_log.Warn("Already started");
        return;
    }
    m_log.Trace("SRV records lookup on domain %s.", m_sDomain.c_str());
    // Must be set before Restart(), because the answer handlers ignore whatever arrives while it
    // is false.
    m_bStarted = true;
    m_results.clear();
    // A lookup handed in through the other overload is used as it is. If none can be had,
    // Restart() still runs and every service is counted as failed.
    if (!m_lookup) {
        try {
            m_lookup = LocatorCore::Get().QueryDnsLookup(true);
        } catch (const zor::net::dns::DNSConfigFailure& e) {
            m_log.Info("exception: (what=%s)", e.what());
        } catch (const std::invalid_argument& e) {
            m_log.Info("exception: (what=%s)", e.what());
        }
    }
    Restart();
}

void SRVResolver::Start(std::shared_ptr<zor::net::dns::IAsyncDNSLookup> lookup) {
    if (!m_bStarted && lookup) {
        m_lookup = std::move(lookup);
    }
    Start();
}

// Asks for one service's records. Either the lookup will answer or a failure is produced here, so
// each row gets its entry in m_results and the wait can end.
void SRVResolver::Start(const std::string& name) {
    m_log.Trace("SRV record lookup on %s.", name.c_str());
    bool issued = false;
    if (m_lookup) {
        try {
            m_lookup->lookup_srv(name, this);
            issued = true;
        } catch (const zor::net::dns::DNSConfigFailure& e) {
            m_log.Info("exception: (what=%s)", e.what());
        }
    }
    if (issued) {
        return;
    }
    // The service counts as failed, on a later turn: the listener may end
    // this resolver, which must not happen inside the loop over services.
    auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    // The round is remembered because Stop(), Restart() and Report() advance it. A failure posted
    // in an earlier round then finds a different number and is dropped instead of being counted in
    // the new one.
    const unsigned round = m_nRound;
    auto fail = m_safety.Guard([this, round, name] {
        if (round == m_nRound) {
            OnSRVLookupFailure(name, LookupError::other);
        }
    });
    if (dispatcher) {
        dispatcher->Post(std::move(fail));
    } else {
        fail();
    }
}

void SRVResolver::Stop() {
    m_bStarted = false;
    ++m_nRound;
}

void SRVResolver::Restart() {
    ++m_nRound;
    for (std::size_t i = 0; i < m_nExpectedServices; ++i) {
        m_pServices[i].Resolve(*this);
    }
}

const SRVResolver::Service* SRVResolver::FindService(const std::string& name) const {
    for (std::size_t i = 0; i < m_nExpectedServices; ++i) {
        if (zor::base::beginsWith(name, m_pServices[i].m_sPrefix)) {
            return &m_pServices[i];
        }
    }
    return nullptr;
}

// An entry means that the service has answered, even when its list is empty. GetResults keeps the
// same difference: null is no answer yet, an empty list is a failure or no usable record.
bool SRVResolver::HasAnswered(std::size_t index) const {
    return m_results.count(index) != 0;
}

const std::list<SipURL>* SRVResolver::GetResults(std::size_t index) const {
    auto it = m_results.find(index);
    return it == m_results.end() ? nullptr : &it->second;
}

std::list<SipURL> SRVResolver::CollectResults() const {
    std::list<SipURL> urls;
    for (const auto& [index, list] : m_results) {
        urls.insert(urls.end(), list.begin(), list.end());
    }
    return urls;
}

void SRVResolver::OnSRVLookupFound(const std::string& name, const std::vector<SRVAnswer>& answers) {
    if (!m_bStarted) {
        return;
    }
    m_log.Trace("SRV records lookup on %s has succeeded.", name.c_str());
    const Service* service = FindService(name);
    if (!service) {
        m_log.Info("Unexpected SRV service resolved: %s", name.c_str());
        OnSRVLookupProcessed();
        return;
    }
    const std::size_t index = static_cast<std::size_t>(service - m_pServices);
    if (name.size() > m_sDomain.size() && zor::base::endsWithIgnoreCase(name, "." + m_sDomain)) {
        std::vector<SRVAnswer> sorted = answers;
        // Lower priority values come first. The sort is stable, so records equal in priority and
        // weight keep their order of arrival.
        std::stable_sort(sorted.begin(), sorted.end(), [](const SRVAnswer& a, const SRVAnswer& b) {
            return a.priority != b.priority ? a.priority < b.priority : a.weight < b.weight;
        });
        std::list<SipURL>& urls = m_results[index];
        urls.clear();
        // Takes one run of equal priority at a time. Priorities 10, 10, 20 give a weighted draw
        // between the first two, followed by the third.
        for (auto begin = sorted.begin(); begin != sorted.end();) {
            auto end = std::find_if(begin, sorted.end(), [&](const SRVAnswer& a) {
                return a.priority != begin->priority;
            });
            SelectByWeight(std::vector<SRVAnswer>(begin, end), service->m_nTransport, urls);
            begin = end;
        }
    } else {
        m_log.Info("Unexpected domain in SRV resolver reply, ignoring: (serviceName=%s)",
                   name.c_str());
        // Creates an empty entry, so a reply for another domain counts as answered and does not
        // hold up the end.
        m_results[index].clear();
    }
    OnSRVLookupProcessed();
}

void SRVResolver::OnSRVLookupFailure(const std::string& name, LookupError /*error*/) {
    if (!m_bStarted) {
        return;
    }
    m_log.Trace("SRV records lookup on %s has failed.", name.c_str());
    if (const Service* service = FindService(name)) {
        // Adds an empty list only if the row has no entry, so a failure does not wipe out records
        // already received.
        m_results.try_emplace(static_cast<std::size_t>(service - m_pServices));
    } else {
        m_log.Info("Unexpected SRV service failed: %s", name.c_str());
    }
    OnSRVLookupProcessed();
}

// Waits until every row has an entry. One URL from any service is enough to report. If all are
// empty, the whole set of queries is repeated on the next server group, and the fallback hosts are
// used once no group is left.
void SRVResolver::OnSRVLookupProcessed() {
    if (m_results.size() < m_nExpectedServices) {
        return;
    }
    m_bStarted = false;
    std::list<SipURL> urls = CollectResults();
    if (!urls.empty()) {
        Report(urls);
        return;
    }
    std::shared_ptr<zor::net::dns::IAsyncDNSLookup> next;
    try {
        next = LocatorCore::Get().QueryDnsLookup(false);
    } catch (const zor::net::dns::DNSConfigFailure& e) {
        m_log.Info("exception: (what=%s)", e.what());
    } catch (const std::invalid_argument& e) {
        m_log.Info("exception: (what=%s)", e.what());
    }
    if (next) {
        // The old lookup may be delivering this very answer; it copes with
        // being destroyed from inside its listener.
        m_lookup = std::move(next);
        m_bStarted = true;
        m_results.clear();
        LocatorCore::Get().SetPreferredDnsServerGroup(m_lookup->get_server_group_key());
        Restart();
        return;
    }
    AppendFallbackHosts(urls, s_FallbackHosts, 6);
    Report(urls);
}

// Skips a host only if transport, port and host all match an entry already listed, so the same
// name on port 5060 stays once for TCP and once for UDP.
void SRVResolver::AppendFallbackHosts(std::list<SipURL>& urls, const FallbackHost* hosts,
                                      std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        SipURL url =
            MakeURL(hosts[i].m_sPrefix + m_sDomain, hosts[i].m_nPort, hosts[i].m_nTransport);
        const bool present = std::any_of(urls.begin(), urls.end(), [&](const SipURL& u) {
            return u.m_Transport == url.m_Transport && SipPortEqual(u.m_Port, url.m_Port) &&
                   u.m_Host == url.m_Host;
        });
        if (!present) {
            urls.push_back(std::move(url));
        }
    }
}

// Closes the run before the call, so late answers and posted failures are ignored. Nothing of this
// object is used after the callback, and the list is a local of the caller, so both hold even if
// the listener destroys the resolver.
void SRVResolver::Report(const std::list<SipURL>& urls) {
    m_bStarted = false;
    ++m_nRound;
    SRVResolverListener* listener = m_pListener;
    if (listener) {
        listener->OnSRVResolvingDone(urls);
    }
}

MSLyncSRVResolver::MSLyncSRVResolver(const std::string& domain, SRVResolverListener* listener)
    : SRVResolver(domain, listener, s_MSLyncServiceDefs, 4) {}

// Waits only as long as a better answer is possible. If both TLS services have records, it reports
// without waiting for TCP. If either is empty, the internal TCP answer is needed, and if that is
// empty too, the _sip._tcp. answer as well.
void MSLyncSRVResolver::OnSRVLookupProcessed() {
    if (!HasAnswered(kInternalTls) || !HasAnswered(kSipTls)) {
        return;
    }
    // The pointers are not null here, because both rows have been found answered above.
    if (GetResults(kInternalTls)->empty() || GetResults(kSipTls)->empty()) {
        if (!HasAnswered(kInternalTcp)) {
            return;
        }
        if (GetResults(kInternalTcp)->empty() && !HasAnswered(kSipTcp)) {
            return;
        }
    }
    m_bStarted = false;
    // Includes TCP records that happen to have arrived, even when the decision did not need them.
    std::list<SipURL> urls = CollectResults();
    AppendFallbackHosts(urls, s_MSLyncFallbackHosts, 6);
    Report(urls);
}

}  // namespace zor::sip
