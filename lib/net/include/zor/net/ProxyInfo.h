#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zor::net {

// One HTTP or HTTPS proxy the system wants used for a URL.
class ProxyInfo {
public:
    enum Type : std::int32_t {
        HTTP = 1,
        HTTPS = 2,
    };

    using List = std::vector<ProxyInfo>;
    // Shared: the caller hands the list on to its proxy connector.
    using ListPtr = std::shared_ptr<List>;

    // How long one evaluation of a proxy auto-configuration file may take.
    static constexpr std::chrono::milliseconds kPacTimeLimit{5000};

    ProxyInfo() = default;
    ProxyInfo(Type kind, std::string host, std::int32_t port)
        : kind(kind), host(std::move(host)), port(port) {}

    // The system's proxies for kind's URL of host and port (0: none), in the
    // system's order of preference; null when there are none. Synchronous:
    // blocks for up to kPacTimeLimit per PAC evaluation.
    static ListPtr get_system_proxies_for_url(Type kind, const std::string& host,
                                              std::int32_t port);

    // "https://" for HTTPS, "http://" for HTTP, nothing for other kinds;
    // then the host (an IPv6 literal in brackets) and ":port" unless the port
    // is 0.
    static std::string make_url(Type kind, const std::string& host, std::int32_t port);

    bool operator==(const ProxyInfo&) const = default;

    Type kind = HTTP;
    std::string host;
    std::int32_t port = 0;
};

// Turns the system's proxy descriptions into records.
class ProxyInfoExtractor {
public:
    // What a PAC evaluation adds to.
    struct Context {
        ProxyInfo::Type kind;
        std::string url;  // the target
        ProxyInfo::List* proxies;
        int depth = 0;  // PAC files named by PAC results, so far
    };

    // Appends what one description gives: an "http://" or "https://" proxy
    // as a record of the kind asked for (its own port, else 80 for HTTP and
    // 443 for HTTPS); a "pac+" description the results of evaluating that
    // PAC file; nothing for any other ("direct://", "socks://", ...).
    static void add_description(const Context& context, const std::string& description);

    // Completion of a PAC evaluation: nothing when it failed or was
    // abandoned, otherwise each of its descriptions as add_description does.
    static void autoconfig_callback_entry(const Context& context,
                                          const std::optional<std::vector<std::string>>& result);

    // PAC files evaluated within one lookup at most through PAC results.
    static constexpr int kMaxPacDepth = 4;
};

}  // namespace zor::net
