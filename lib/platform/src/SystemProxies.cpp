#include "zor/platform/SystemProxies.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>

#include "HelperProcess.h"

#ifndef VELMORA_PROXY_HELPER_BUILD_PATH
#define VELMORA_PROXY_HELPER_BUILD_PATH ""
#endif

namespace zor::platform {

namespace {

constexpr const char* kHelperName = "velmora-proxy-helper";
constexpr const char* kHelperOverride = "VELMORA_PROXY_HELPER";

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != Lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Printable ASCII without the space.
bool IsGraphic(char c) {
    return c > 0x20 && c < 0x7f;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// 1 to 5 digits, at most 65535.
std::optional<int> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value > 65535) {
        return std::nullopt;
    }
    return value;
}

// host [":" port], the host a name or a bracketed IPv6 literal.
bool ParseHostPort(std::string_view text, std::string& host, int& port) {
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string literal(text.substr(1, close - 1));
        in6_addr address{};
        if (literal.empty() || ::inet_pton(AF_INET6, literal.c_str(), &address) != 1) {
            return false;
        }
        host = literal;
        rest = text.substr(close + 1);
    } else {
        const auto colon = text.find(':');
        const std::string_view name = text.substr(0, colon);
        if (name.empty() || name.size() > 253) {
            return false;
        }
        for (char c : name) {
            if (!IsNameChar(c)) {
                return false;
            }
        }
        host = std::string(name);
        rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
    }
    port = 0;
    if (rest.empty()) {
        return true;
    }
    if (rest.front() != ':') {
        return false;
    }
    const auto value = ParsePort(rest.substr(1));
    if (!value) {
        return false;
    }
    port = *value;
    return true;
}

}  // namespace

std::string ProxyUrl::ToString() const {
    std::string text = scheme + "://";
    if (host.find(':') != std::string::npos) {
        text += "[" + host + "]";
    } else {
        text += host;
    }
    if (port != 0) {
        text += ":" + std::to_string(port);
    }
    return text;
}

std::optional<ProxyUrl> ParseProxyUrl(std::string_view text) {
    if (text.empty() || text.size() > kMaxProxyUrlLength) {
        return std::nullopt;
    }
    for (char c : text) {
        if (!IsGraphic(c)) {
            return std::nullopt;
        }
    }
    ProxyUrl url;
    if (StartsWithNoCase(text, "http://")) {
        url.scheme = "http";
        text.remove_prefix(7);
    } else if (StartsWithNoCase(text, "https://")) {
        url.scheme = "https";
        text.remove_prefix(8);
    } else {
        return std::nullopt;
    }
    // The path may only be the root.
    const auto slash = text.find('/');
    if (slash != std::string_view::npos) {
        if (slash + 1 != text.size()) {
            return std::nullopt;
        }
        text = text.substr(0, slash);
    }
    // Credentials are not ours to use; the host follows the last "@".
    const auto at = text.rfind('@');
    if (at != std::string_view::npos) {
        text.remove_prefix(at + 1);
    }
    if (!ParseHostPort(text, url.host, url.port)) {
        return std::nullopt;
    }
    return url;
}

std::optional<std::string> ReadProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

namespace {

std::optional<std::string> ReadEither(const EnvironmentReader& environment, const char* lower,
                                      const char* upper) {
    auto value = environment(lower);
    if (!value) {
        value = environment(upper);
    }
    return value;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int EffectivePort(const ProxyUrl& url) {
    if (url.port != 0) {
        return url.port;
    }
    return url.scheme == "https" ? 443 : 80;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IgnoreEntryMatches(std::string_view entry, const std::string& host, int port) {
    std::string pattern = LowerText(entry);
    if (pattern.empty()) {
        return false;
    }
    if (pattern.rfind("*.", 0) == 0) {
        pattern.erase(0, 1);
    }
    if (pattern.front() == '.') {
        return pattern.size() > 1 && EndsWith(host, pattern);
    }
    // "name:port" (an IPv6 literal only in brackets).
    std::string name = pattern;
    std::optional<int> wantedPort;
    const auto colon = pattern.rfind(':');
    const auto close = pattern.rfind(']');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        wantedPort = ParsePort(std::string_view(pattern).substr(colon + 1));
        if (!wantedPort) {
            return false;
        }
        name = pattern.substr(0, colon);
    }
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    return name == host && (!wantedPort || *wantedPort == port);
}

bool IsIgnored(const ProxyUrl& target, const EnvironmentReader& environment) {
    const auto list = ReadEither(environment, "no_proxy", "NO_PROXY");
    if (!list) {
        return false;
    }
    const std::string host = LowerText(target.host);
    const int port = EffectivePort(target);
    std::string_view rest = *list;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view entry = Trim(rest.substr(0, comma));
        if (IgnoreEntryMatches(entry, host, port)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::vector<std::string> ConfiguredProxiesForUrl(const ProxyUrl& target,
                                                 const EnvironmentReader& environment) {
    std::optional<std::string> value;
    if (target.scheme == "https") {
        value = ReadEither(environment, "https_proxy", "HTTPS_PROXY");
    }
    if (!value) {
        value = ReadEither(environment, "http_proxy", "HTTP_PROXY");
    }
    // A variable set to nothing configures nothing; it does not fall back.
    if (!value || value->empty() || IsIgnored(target, environment)) {
        return {};
    }
    return {*value};
}

std::string ProxyHelperPath() {
    return FindHelperProgram(kHelperName, kHelperOverride, VELMORA_PROXY_HELPER_BUILD_PATH);
}

std::optional<std::vector<std::string>> ParseProxyHelperOutput(std::string_view output) {
    if (output.empty() || output.size() > kMaxHelperOutput || output.back() != '\n') {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = output.find('\n', start);  // present: the text ends with one
        const std::string_view line = output.substr(start, end - start);
        if (line.empty() || line.size() > kMaxProxyUrlLength || lines.size() == kMaxHelperLines) {
            return std::nullopt;
        }
        for (char c : line) {
            if (!IsGraphic(c)) {
                return std::nullopt;
            }
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::optional<std::vector<std::string>> EvaluatePacFile(const std::string& pacUrl,
                                                        const std::string& targetUrl,
                                                        std::chrono::milliseconds limit,
                                                        const std::string& helperPath) {
    if (helperPath.empty() || pacUrl.empty() || pacUrl.size() > kMaxProxyUrlLength ||
        !ParseProxyUrl(targetUrl)) {
        return std::nullopt;
    }
    for (char c : pacUrl) {
        if (!IsGraphic(c)) {
            return std::nullopt;
        }
    }
    // Its environment is empty: it takes nothing of ours, and its libproxy
    // sees no setting but the one it is given.
    HelperCommand command;
    command.path = helperPath;
    command.arguments = {pacUrl, targetUrl};
    command.maxOutput = kMaxHelperOutput;
    const HelperResult run =
        RunHelperProcess(command, std::chrono::steady_clock::now() + limit);
    if (!run.finished || run.exitCode != 0) {
        return std::nullopt;
    }
    return ParseProxyHelperOutput(run.output);
}

}  // namespace zor::platform
