#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/net/dns/IAsyncDNSLookup.h"

namespace zor::net::dns::AresWrapper {

class AsyncDNSLookupImpl;

// A lookup object over its own c-ares channel and lookup thread. Queries go
// to the system's DNS servers (read anew for every object, see
// zor::AresWrapper::MacSystemDNSConfig) and then to the group's servers.
// Must be made on a thread that runs a dispatcher; answers are delivered on
// that dispatcher.
class AsyncDNSLookup : public IAsyncDNSLookup {
public:
    // Throws DNSConfigFailure when c-ares cannot be set up. Server entries
    // that c-ares refuses are left out with a warning.
    AsyncDNSLookup(IDNSLookupService::ServerGroupKeys key,
                   const IDNSLookupService::ServerList& servers);
    ~AsyncDNSLookup() override;

    AsyncDNSLookup(const AsyncDNSLookup&) = delete;
    AsyncDNSLookup& operator=(const AsyncDNSLookup&) = delete;

    void lookup_host_name(const std::string& name, HostNameAsyncDNSLookupListener* listener,
                          int family) override;
    void lookup_srv(const std::string& name, SRVAsyncDNSLookupListener* listener) override;
    IDNSLookupService::ServerGroupKeys get_server_group_key() const override;

private:
    const IDNSLookupService::ServerGroupKeys m_key;
    std::vector<std::string> m_systemServers;
    std::unique_ptr<AsyncDNSLookupImpl> m_impl;
};

}  // namespace zor::net::dns::AresWrapper
