#pragma once

// The system's proxy settings on Linux: the proxy environment variables
// (http_proxy, https_proxy, no_proxy and their upper-case forms, read the way
// libproxy's environment module reads them), and evaluation of the PAC file
// they name in a short-lived helper process that runs libproxy. Only a PAC
// URL named by the settings is ever evaluated; there is no WPAD discovery.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zor::platform {

// An absolute http or https URL reduced to what proxy choice needs:
// "scheme://" [userinfo "@"] host [":" port] ["/"]. The host is a DNS name
// (letters, digits, "-", ".", "_") or an IPv6 literal in brackets (kept
// without them); the port is 0 when absent or given as 0.
struct ProxyUrl {
    std::string scheme;  // "http" or "https", lower case
    std::string host;
    int port = 0;

    // "scheme://host[:port]", the host bracketed when it holds a ":".
    std::string ToString() const;
    bool operator==(const ProxyUrl&) const = default;
};

// Parses the strict form above; nothing for any other text, including other
// schemes ("socks://", "direct://"), paths other than "/", queries, spaces or
// control characters, and ports above 65535.
std::optional<ProxyUrl> ParseProxyUrl(std::string_view text);

// Longest text taken as a proxy or PAC URL.
inline constexpr std::size_t kMaxProxyUrlLength = 2048;

// Reads one environment variable; nothing when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> ReadProcessEnvironment(const char* name);

// The proxy descriptions the settings give for a target, in order: empty when
// no variable applies or no_proxy excludes the host, otherwise the one
// configured text as it stands ("http://p:3128", "pac+http://h/x.pac",
// "direct://", ...). An https target reads https_proxy (then HTTPS_PROXY) and
// falls back to http_proxy (then HTTP_PROXY).
//
// no_proxy entries, comma separated: "name" matches that host, ".name" and
// "*.name" match hosts below it, "name:port" matches that host and port.
std::vector<std::string> ConfiguredProxiesForUrl(const ProxyUrl& target,
                                                 const EnvironmentReader& environment);

// Prefix of a description that names a PAC file ("pac+http://host/x.pac").
inline constexpr std::string_view kPacPrefix = "pac+";

// The proxy helper program: the override setting (environment variable
// VELMORA_PROXY_HELPER) when set, else "velmora-proxy-helper" next to the
// library when it is there, else the one the build made.
std::string ProxyHelperPath();

// Evaluates the PAC file at pacUrl for targetUrl in a helper process, both
// passed as arguments (no shell). The helper is killed (its whole process
// group) when it has not finished within `limit`. Nothing when it was killed,
// failed, or printed anything that ParseProxyHelperOutput refuses; otherwise
// its proxy descriptions in libproxy's form and order.
std::optional<std::vector<std::string>> EvaluatePacFile(
    const std::string& pacUrl, const std::string& targetUrl, std::chrono::milliseconds limit,
    const std::string& helperPath = ProxyHelperPath());

// Limits on the helper's output.
inline constexpr std::size_t kMaxHelperOutput = 16 * 1024;
inline constexpr std::size_t kMaxHelperLines = 64;

// The helper prints one description per line, each ended by "\n": at least
// one line, none empty, only printable ASCII without spaces, each at most
// kMaxProxyUrlLength bytes, at most kMaxHelperLines lines and
// kMaxHelperOutput bytes. Anything else is refused as a whole.
std::optional<std::vector<std::string>> ParseProxyHelperOutput(std::string_view output);

}  // namespace zor::platform
