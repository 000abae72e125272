#include "zor/net/HostUtils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <resolv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "AddressText.h"
#include "ResolverLimits.h"
#include "zor/base/Ascii.h"
#include "zor/base/Clock.h"
#include "zor/log/LogInterface.h"

namespace zor::net {

namespace {

constexpr const char* kCategory = "net.hostutils";

struct Answer {
    std::string canonicalName;
    std::vector<std::uint32_t> addresses;
};

// A blocking IPv4 lookup through the system resolver (hosts file, DNS).
std::optional<Answer> LookupIPv4(const char* name) {
    details::ExpectBlockingLookup();
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;  // one entry per address
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0) {
        return std::nullopt;
    }
    Answer answer;
    answer.canonicalName =
        result->ai_canonname != nullptr ? result->ai_canonname : std::string(name);
    for (const addrinfo* a = result; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in v4;
            std::memcpy(&v4, a->ai_addr, sizeof v4);
            answer.addresses.push_back(v4.sin_addr.s_addr);
        }
    }
    freeaddrinfo(result);
    if (answer.addresses.empty()) {
        answer.addresses.push_back(0);
    }
    return answer;
}

std::string LocalHostName() {
    char name[1025];
    if (gethostname(name, sizeof name - 1) != 0) {
        const int error = errno;
        LogError(kCategory, "gethostname() failed: %d", error);
        throw HostUtilsException("gethostname", error);
    }
    name[sizeof name - 1] = '\0';
    return name;
}

long SecondsSince(base::Clock::duration start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(base::MonotonicNow() - start).count());
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetterOrDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// 1 to 5 digits, value 1 to 65535.
bool IsPort(std::string_view text) {
    const auto port = details::parse_port(text);
    return port && *port != 0;
}

// RFC 1123 section 2.1 host names: labels of 1-63 letters, digits and
// hyphens, neither beginning nor ending with a hyphen, at most 253
// characters; a last label of digits only would read as an IPv4 address.
bool IsHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) {
        return false;
    }
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', begin), text.size());
        const std::string_view label = text.substr(begin, end - begin);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        bool digitsOnly = true;
        for (char c : label) {
            if (!IsLetterOrDigit(c) && c != '-') {
                return false;
            }
            digitsOnly = digitsOnly && IsDigit(c);
        }
        if (end == text.size()) {
            return !digitsOnly;
        }
        begin = end + 1;
    }
}

// Four decimal octets 0-255 without leading zeros.
bool IsDottedQuad(std::string_view text) {
    int octets = 0;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', begin), text.size());
        const std::string_view octet = text.substr(begin, end - begin);
        if (octet.empty() || octet.size() > 3 || (octet.size() > 1 && octet.front() == '0')) {
            return false;
        }
        const auto value = details::decimal_value(octet);
        if (!value || *value > 255 || ++octets > 4) {
            return false;
        }
        if (end == text.size()) {
            return octets == 4;
        }
        begin = end + 1;
    }
}

bool IsIPv6Literal(std::string_view text) {
    char buffer[INET6_ADDRSTRLEN];
    if (text.empty() || text.size() >= sizeof buffer || text.find('\0') != std::string_view::npos) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    in6_addr address;
    return inet_pton(AF_INET6, buffer, &address) == 1;
}

}  // namespace

void GetHostByName(const char* name, std::string& canonicalName,
                   std::vector<std::uint32_t>& addresses) {
    const base::Clock::duration start = base::MonotonicNow();
    const in_addr_t dotted = inet_addr(name);
    if (dotted == 0) {
        canonicalName = GetCanonicalHostName();
        addresses.push_back(0);
    } else if (dotted != INADDR_NONE) {
        canonicalName = name;
        addresses.push_back(dotted);
    } else if (std::strcmp(name, "255.255.255.255") == 0) {
        canonicalName = "Broadcast";
        addresses.push_back(INADDR_BROADCAST);
    } else if (auto answer = LookupIPv4(name)) {
        canonicalName = answer->canonicalName;
        addresses.insert(addresses.end(), answer->addresses.begin(), answer->addresses.end());
    } else {
        LogError(kCategory, "[%s] Hostname lookup failed (%ld seconds)", name, SecondsSince(start));
        return;
    }
    const long seconds = SecondsSince(start);
    if (seconds > 2) {
        LogWarn(kCategory, "[%s] Long hostname lookup time, %ld seconds", name, seconds);
    }
}

std::string GetCanonicalHostName() {
    const std::string local = LocalHostName();
    if (auto answer = LookupIPv4(local.c_str())) {
        return answer->canonicalName;
    }
    LogError(kCategory, "[%s] canonical name lookup failed - using local name instead",
             local.c_str());
    return local;
}

std::string GetSimpleHostName() {
    const std::string local = LocalHostName();
    return local.substr(0, local.find('.'));
}

std::vector<inet_address> ResolveInetAddresses(const std::string& text) {
    std::vector<inet_address> result;
    bool error = false;
    if (auto address = inet_address::from_string(text, error)) {
        result.push_back(*address);
        return result;
    }
    std::string canonicalName;
    std::vector<std::uint32_t> addresses;
    GetHostByName(text.c_str(), canonicalName, addresses);
    for (std::uint32_t a : addresses) {
        result.push_back(inet_address::net_addr_to_ipv4(a, 0));
    }
    return result;
}

bool isValidHostName(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || !IsIPv6Literal(text.substr(1, close - 1))) {
            return false;
        }
        const std::string_view rest = text.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)));
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
        return IsIPv6Literal(text);
    }
    std::string_view host = text;
    if (colon != std::string_view::npos) {
        if (!IsPort(text.substr(colon + 1))) {
            return false;
        }
        host = text.substr(0, colon);
    }
    return IsDottedQuad(host) || IsHostName(host);
}

namespace {

// Walks the list; false at the first invalid entry.
bool ValidateEntries(const std::string& list, std::string* joined) {
    if (list.empty()) {
        return false;
    }
    std::size_t begin = 0;
    while (begin <= list.size()) {
        const std::size_t end = std::min(list.find(',', begin), list.size());
        std::string entry = list.substr(begin, end - begin);
        trimSpace(entry);
        if (!entry.empty()) {
            if (!isValidHostName(entry)) {
                return false;
            }
            if (joined != nullptr) {
                if (!joined->empty()) {
                    *joined += ',';
                }
                *joined += entry;
            }
        }
        begin = end + 1;
    }
    return true;
}

}  // namespace

bool HostNameListValidate(const std::string& list) {
    return ValidateEntries(list, nullptr);
}

bool HostNameListValidate(const std::string& list, std::string& normalised) {
    std::string joined;
    if (!ValidateEntries(list, &joined) || joined.empty()) {
        return false;
    }
    normalised = std::move(joined);
    return true;
}

void trimSpace(std::string& text) {
    base::ascii::TrimInPlace(text, " ");
}

}  // namespace zor::net
