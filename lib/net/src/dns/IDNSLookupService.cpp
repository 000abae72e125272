/*
 * Splits a configured server list at semicolons, commas, blanks and tabs, and keeps the pieces
 * that parse as addresses.
 */
#include "zor/net/dns/IDNSLookupService.h"

#include "zor/net/inet_address.h"

namespace zor::net::dns {

IDNSLookupService::ServerList IDNSLookupService::parse_server_list(const std::string& text) const {
    ServerList servers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(";, \t", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            std::string piece = text.substr(start, end - start);
            bool failed = false;
            if (inet_address::from_string(piece, failed)) {
                servers.push_back(std::move(piece));
            }
        }
        start = end + 1;
    }
    return servers;
}

}  // namespace zor::net::dns
