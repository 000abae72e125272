/*
 * Gives callers host-name and SRV lookups through c-ares, and hands the real work to an
 * implementation object. Construction gathers the system's DNS servers and passes them on together
 * with the group's own list. Each lookup call wraps name and listener in a request object, which
 * the implementation then owns until the listener has been told.
 */
#include "zor/net/dns/AsyncDNSLookup.h"

#include "dns/AsyncDNSLookupImpl.h"
#include "zor/log/Category.h"
#include "zor/net/dns/MacSystemDNSConfig.h"

namespace zor::net::dns {

const char* DNSConfigFailure::what() const noexcept {
    return "Something bad appears to have occured with the DNS configuration.  Bailing out.";
}

namespace AresWrapper {

namespace {

// A configuration that cannot be read is not an error here: the result is then empty, and lookups
// go on with what the group supplies.
std::vector<std::string> SystemServers() {
    std::vector<std::string> servers;
    try {
        zor::AresWrapper::MacSystemDNSConfig config;
        config.GetDNSServers(servers, zor::AresWrapper::MacSystemDNSConfig::sort_by_order);
    } catch (const zor::AresWrapper::SystemDNSConfigException&) {
        servers.clear();  // the group's servers only
    }
    return servers;
}

}  // namespace

AsyncDNSLookup::AsyncDNSLookup(IDNSLookupService::ServerGroupKeys key,
                               const IDNSLookupService::ServerList& servers)
    : m_key(key),
      m_systemServers(SystemServers()),
      m_impl(std::make_unique<AsyncDNSLookupImpl>(m_systemServers, servers)) {}

AsyncDNSLookup::~AsyncDNSLookup() = default;

void AsyncDNSLookup::lookup_host_name(const std::string& name,
                                      HostNameAsyncDNSLookupListener* listener, int family) {
    auto& category = log::Category::GetInstance("net.dnslookup");
    m_impl->Start(std::make_unique<HostNameAsyncDNSLookupRequest>(name, listener, category),
                  family);
}

// SRV requests ignore the address family, so 0 is passed merely to fill the parameter.
void AsyncDNSLookup::lookup_srv(const std::string& name, SRVAsyncDNSLookupListener* listener) {
    auto& category = log::Category::GetInstance("net.dnslookup");
    m_impl->Start(std::make_unique<SRVAsyncDNSLookupRequest>(name, listener, category), 0);
}

IDNSLookupService::ServerGroupKeys AsyncDNSLookup::get_server_group_key() const {
    return m_key;
}

}  // namespace AresWrapper
}  // namespace zor::net::dns
