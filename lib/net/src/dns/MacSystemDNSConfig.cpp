/*
 * Reads the system's DNS servers from a resolv.conf file whose path is shared by the whole process
 * and guarded by a mutex. Each object copies the path when it is made, so a later
 * SetResolvConfPath affects only objects made afterwards.
 */
#include "zor/net/dns/MacSystemDNSConfig.h"

#include <mutex>

#include "zor/log/Category.h"
#include "zor/platform/ResolvConf.h"

namespace zor::AresWrapper {

namespace {

std::mutex g_pathMutex;
std::string g_path = "/etc/resolv.conf";  // guarded by g_pathMutex

}  // namespace

const char* SystemDNSConfigException::what() const noexcept {
    return "DynamicStore object could not be created";
}

MacSystemDNSConfig::MacSystemDNSConfig() : m_path(GetResolvConfPath()) {}

MacSystemDNSConfig::~MacSystemDNSConfig() = default;

// Appends to servers without clearing it. The sort type is ignored: entries keep the order in
// which the file reader returned them.
void MacSystemDNSConfig::GetDNSServers(std::vector<std::string>& servers, SortType) const {
    auto found = platform::ReadResolvConf(m_path);
    auto& category = log::Category::GetInstance("net.dnslookup");
    for (const auto& entry : found.skipped) {
        category.Warn("Skipping system DNS server '%s' of %s: c-ares cannot use a scoped address",
                      entry.c_str(), m_path.c_str());
    }
    servers.insert(servers.end(), found.servers.begin(), found.servers.end());
}

void MacSystemDNSConfig::SetResolvConfPath(const std::string& path) {
    std::lock_guard lock(g_pathMutex);
    g_path = path;
}

std::string MacSystemDNSConfig::GetResolvConfPath() {
    std::lock_guard lock(g_pathMutex);
    return g_path;
}

}  // namespace zor::AresWrapper
