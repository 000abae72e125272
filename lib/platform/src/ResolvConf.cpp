#include "zor/platform/ResolvConf.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "FileRead.h"

namespace zor::platform {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The canonical text of an address, or empty when `text` is none.
std::string Canonical(const std::string& text) {
    unsigned char bytes[16];
    char out[INET6_ADDRSTRLEN];
    if (text.find('\0') != std::string::npos) {
        return {};
    }
    if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        return ::inet_ntop(AF_INET, bytes, out, sizeof out) ? out : "";
    }
    if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
        return ::inet_ntop(AF_INET6, bytes, out, sizeof out) ? out : "";
    }
    return {};
}

}  // namespace

SystemDnsServers ParseResolvConf(std::string_view text) {
    constexpr std::string_view keyword = "nameserver";
    SystemDnsServers result;
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);

        if (line.size() <= keyword.size() || line.substr(0, keyword.size()) != keyword ||
            !IsBlank(line[keyword.size()])) {
            continue;  // comments, other options, "nameservers ..." and the like
        }
        std::size_t start = keyword.size();
        while (start < line.size() && IsBlank(line[start])) {
            ++start;
        }
        std::size_t end = start;
        while (end < line.size() && !IsBlank(line[end]) && line[end] != '#' && line[end] != ';') {
            ++end;
        }
        std::string entry(line.substr(start, end - start));
        if (entry.empty()) {
            continue;
        }

        auto percent = entry.find('%');
        if (percent != std::string::npos) {
            // Only IPv6 addresses carry a scope; anything else is no address.
            if (percent > 0 && !Canonical(entry.substr(0, percent)).empty() &&
                entry.find(':') < percent && percent + 1 < entry.size() &&
                std::find(result.skipped.begin(), result.skipped.end(), entry) ==
                    result.skipped.end()) {
                result.skipped.push_back(entry);
            }
            continue;
        }
        std::string address = Canonical(entry);
        if (address.empty()) {
            continue;
        }
        if (address == kResolvedStubAddress) {
            result.servers.assign(1, address);
            result.skipped.clear();
            return result;
        }
        if (std::find(result.servers.begin(), result.servers.end(), address) ==
            result.servers.end()) {
            result.servers.push_back(std::move(address));
        }
    }
    return result;
}

SystemDnsServers ReadResolvConf(const std::string& path) {
    auto text = detail::ReadFile(path, 256 * 1024);
    if (!text) {
        return {};
    }
    return ParseResolvConf(*text);
}

}  // namespace zor::platform
