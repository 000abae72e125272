#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace zor::AresWrapper {

class SystemDNSConfigException : public std::exception {
public:
    const char* what() const noexcept override;
};

// The DNS servers the operating system currently uses, system-preferred
// first. On Linux they come from resolv.conf (zor::platform::ReadResolvConf):
// systemd-resolved's stub alone when the file names it, otherwise the
// "nameserver" entries in file order without duplicates; scoped IPv6 entries,
// which c-ares cannot address, are left out with a warning. Nothing is
// cached: every call reads the file again, so a lookup object made after a
// change of network sees the new servers.
class MacSystemDNSConfig {
public:
    enum SortType : std::int32_t {
        no_sort = 0,
        sort_by_order = 1,
    };

    // Never throws on Linux: a missing resolv.conf means no system servers.
    MacSystemDNSConfig();
    virtual ~MacSystemDNSConfig();

    MacSystemDNSConfig(const MacSystemDNSConfig&) = delete;
    MacSystemDNSConfig& operator=(const MacSystemDNSConfig&) = delete;

    // Appends the address texts to `servers`. All entries of resolv.conf
    // share one preference, so both sort types keep the file's order.
    void GetDNSServers(std::vector<std::string>& servers, SortType sort) const;

    // The resolver configuration read by every instance, process-wide;
    // "/etc/resolv.conf" unless set. Tests point it at fixture files.
    static void SetResolvConfPath(const std::string& path);
    static std::string GetResolvConfPath();

private:
    const std::string m_path;
};

}  // namespace zor::AresWrapper
