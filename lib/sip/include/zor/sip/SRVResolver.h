#pragma once

// Discovery of the SIP servers of a domain by DNS SRV (RFC 3263 section 4.1,
// RFC 2782): one query per service of a table, every answer turned into SIP
// URIs and ordered by priority and weight, one list reported to the listener.

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/NonCopyable.h"
#include "zor/base/SafetyFlag.h"
#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/sip/SipURL.h"

namespace zor::log {
class Category;
}

namespace zor::sip {

class SRVResolverListener {
public:
    virtual ~SRVResolverListener() = default;
    // The servers found, in the order to try them.
    virtual void OnSRVResolvingDone(const std::list<SipURL>& urls) = 0;
};

class SRVResolver : private zor::net::dns::SRVAsyncDNSLookupListener,
                    private zor::base::NonCopyable {
public:
    // One entry of a service table: the query-name prefix ("_sip._tcp.")
    // and the transport of the servers it finds.
    struct Service {
        const char* m_sPrefix;
        SipTransportType::Type m_nTransport;

        // Starts the query prefix + domain on the resolver.
        void Resolve(SRVResolver& resolver) const;
    };

    // "_sips._tcp." TLS, "_sip._tcp." TCP, "_sip._udp." UDP.
    static const Service s_ServiceDefs[3];

    SRVResolver(const std::string& domain, SRVResolverListener* listener);
    SRVResolver(const std::string& domain, SRVResolverListener* listener, const Service* table,
                std::size_t count);
    // Stops; pending queries are dropped with the lookup.
    ~SRVResolver() override;

    // One query per service, on the lookup given earlier or a new one from the
    // SIP core. Logs "Already started" while queries are outstanding.
    void Start();
    // Uses `lookup` unless already started, then Start().
    void Start(std::shared_ptr<zor::net::dns::IAsyncDNSLookup> lookup);
    // One SRV query for a full service name. A query that cannot be issued
    // is reported as a failure of its service on a later loop turn.
    void Start(const std::string& name);
    // Answers still arriving are ignored.
    void Stop();

    bool IsStarted() const { return m_bStarted; }
    const std::string& GetDomain() const { return m_sDomain; }

protected:
    // A host tried when SRV gives nothing: prefix + domain, port, transport.
    struct FallbackHost {
        const char* m_sPrefix;
        int m_nPort;
        SipTransportType::Type m_nTransport;
    };
    static const FallbackHost s_FallbackHosts[6];

    void OnSRVLookupFound(const std::string& name,
                          const std::vector<zor::net::dns::SRVAnswer>& answers) override;
    void OnSRVLookupFailure(const std::string& name, zor::net::dns::LookupError error) override;
    // Runs after every answer or failure; reports once the search is complete.
    virtual void OnSRVLookupProcessed();

    // The table entry whose prefix begins the name, or null.
    const Service* FindService(const std::string& name) const;
    // Whether the service at this table position has answered, and its URIs.
    bool HasAnswered(std::size_t index) const;
    const std::list<SipURL>* GetResults(std::size_t index) const;
    // The result lists of the answered services, in table order.
    std::list<SipURL> CollectResults() const;
    // Appends prefix + domain for each row unless an equal URI is present.
    void AppendFallbackHosts(std::list<SipURL>& urls, const FallbackHost* hosts,
                             std::size_t count) const;
    // started = false, then the listener; nothing of this object is touched
    // afterwards (the listener may delete the resolver).
    void Report(const std::list<SipURL>& urls);
    // Queries every service again (next DNS server group).
    void Restart();

    zor::log::Category& m_log;
    std::string m_sDomain;
    SRVResolverListener* m_pListener;
    bool m_bStarted = false;
    std::shared_ptr<zor::net::dns::IAsyncDNSLookup> m_lookup;
    std::map<std::size_t, std::list<SipURL>> m_results;
    std::size_t m_nExpectedServices;
    const Service* m_pServices;

private:
    // Dead with the resolver; deferred failures are guarded by it.
    zor::base::SafetyFlag m_safety;
    // Advanced at every (re)start, stop and report; a deferred failure of an
    // earlier round is dropped.
    unsigned m_nRound = 0;
};

// The variant of the Microsoft-compatibility mode: its own service table,
// completion rule and fallback hosts; never moves to another DNS server group.
class MSLyncSRVResolver : public SRVResolver {
public:
    // "_sipinternaltls._tcp." TLS, "_sipinternal._tcp." TCP, "_sip._tls." TLS,
    // "_sip._tcp." TCP.
    static const Service s_MSLyncServiceDefs[4];

    MSLyncSRVResolver(const std::string& domain, SRVResolverListener* listener);

protected:
    static const FallbackHost s_MSLyncFallbackHosts[6];

    void OnSRVLookupProcessed() override;
};

}  // namespace zor::sip
