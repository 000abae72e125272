// resolv.conf: parse, write the result back as nameserver lines, parse again.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "zor/platform/ResolvConf.h"

// Aborts unless the servers are unique canonical addresses, the skipped entries each carry a '%',
// and both lists survive being written out and parsed again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto result = zor::platform::ParseResolvConf(text);

    std::set<std::string> seen;
    std::string written;
    for (const auto& server : result.servers) {
        unsigned char bytes[16];
        char canonical[INET6_ADDRSTRLEN];
        // A colon occurs in IPv6 text but not in IPv4, so it picks the family. Converting to bytes
        // and back yields the canonical spelling: 0:0:0:0:0:0:0:1 comes back as ::1, so the long
        // form listed as a server would abort.
        int family = server.find(':') == std::string::npos ? AF_INET : AF_INET6;
        if (::inet_pton(family, server.c_str(), bytes) != 1 ||
            !::inet_ntop(family, bytes, canonical, sizeof canonical) || server != canonical ||
            !seen.insert(server).second) {
            std::abort();  // every server is a canonical address, listed once
        }
        written += "nameserver " + server + "\n";
    }
    // The stub address excludes everything else: if it is listed, it must be the sole server and
    // no entry may have been skipped.
    if (seen.count(std::string(zor::platform::kResolvedStubAddress)) &&
        (result.servers.size() != 1 || !result.skipped.empty())) {
        std::abort();
    }
    for (const auto& entry : result.skipped) {
        if (entry.find('%') == std::string::npos) {
            std::abort();
        }
        written += "nameserver " + entry + "\n";
    }
    auto again = zor::platform::ParseResolvConf(written);
    if (again.servers != result.servers || again.skipped != result.skipped) {
        std::abort();
    }
    return 0;
}
