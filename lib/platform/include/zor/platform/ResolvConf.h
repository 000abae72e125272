#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zor::platform {

// The DNS servers the system resolver uses, read from resolv.conf(5).
struct SystemDnsServers {
    // Address texts in canonical form (inet_ntop), system-preferred first.
    std::vector<std::string> servers;
    // "nameserver" entries that were left out because they carry an IPv6
    // scope ("fe80::1%eth0"): the asynchronous resolver cannot address them.
    // The caller reports them.
    std::vector<std::string> skipped;
};

// systemd-resolved's local stub listener.
inline constexpr std::string_view kResolvedStubAddress = "127.0.0.53";

// The "nameserver" lines of a resolv.conf text, in file order with
// duplicates removed. A line is a "nameserver" line when it starts with that
// keyword followed by a blank, as glibc reads it; lines starting with '#' or
// ';' are comments and an address text ends at the first blank, '#' or ';'.
// Entries that are no IPv4 or IPv6 address are ignored. When the file names
// systemd-resolved's stub, the stub alone is the result: resolved already
// forwards to the link's servers, and asking those behind its back would
// bypass its per-link routing.
SystemDnsServers ParseResolvConf(std::string_view text);

// The servers of the resolv.conf at `path`; empty when it cannot be read (a
// system without a resolver configuration has no system servers).
SystemDnsServers ReadResolvConf(const std::string& path);

}  // namespace zor::platform
