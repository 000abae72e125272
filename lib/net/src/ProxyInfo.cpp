/*
 * Finds the proxies configured for a target and returns them as a list, or null when there are
 * none. The target becomes a URL, the platform layer gives proxy descriptions for it, and
 * ProxyInfoExtractor turns these into entries. A description may name a PAC file, whose results go
 * back through the same extractor.
 */
#include "zor/net/ProxyInfo.h"

#include "zor/platform/SystemProxies.h"

namespace zor::net {

std::string ProxyInfo::make_url(Type kind, const std::string& host, std::int32_t port) {
    std::string url;
    if (kind == HTTPS) {
        url = "https://";
    } else if (kind == HTTP) {
        url = "http://";
    }
    // The search for a colon comes first, so front() is not called on an empty host.
    if (host.find(':') != std::string::npos && host.front() != '[') {
        url += "[" + host + "]";
    } else {
        url += host;
    }
    if (port != 0) {
        url += ':';
        url += std::to_string(port);
    }
    return url;
}

ProxyInfo::ListPtr ProxyInfo::get_system_proxies_for_url(Type kind, const std::string& host,
                                                         std::int32_t port) {
    const std::string url = make_url(kind, host, port);
    const auto target = zor::platform::ParseProxyUrl(url);
    if (!target) {
        return nullptr;
    }
    const auto descriptions =
        zor::platform::ConfiguredProxiesForUrl(*target, zor::platform::ReadProcessEnvironment);
    if (descriptions.empty()) {
        return nullptr;
    }
    auto proxies = std::make_shared<List>();
    const ProxyInfoExtractor::Context context{kind, url, proxies.get()};
    for (const auto& description : descriptions) {
        ProxyInfoExtractor::add_description(context, description);
    }
    if (proxies->empty()) {
        return nullptr;
    }
    return proxies;
}

void ProxyInfoExtractor::add_description(const Context& context, const std::string& description) {
    const std::string_view prefix = zor::platform::kPacPrefix;
    if (description.size() > prefix.size() && description.compare(0, prefix.size(), prefix) == 0) {
        // A PAC result may name another PAC file, even the same one; the limit ends such a chain.
        if (context.depth >= kMaxPacDepth) {
            return;
        }
        const auto result = zor::platform::EvaluatePacFile(description.substr(prefix.size()),
                                                           context.url, ProxyInfo::kPacTimeLimit);
        // The copy deepens only the nested results, while its `proxies` pointer still leads to the
        // shared list.
        Context inner = context;
        ++inner.depth;
        autoconfig_callback_entry(inner, result);
        return;
    }
    const auto proxy = zor::platform::ParseProxyUrl(description);
    if (!proxy || (context.kind != ProxyInfo::HTTP && context.kind != ProxyInfo::HTTPS)) {
        return;
    }
    // The port and kind follow the target, not the proxy's scheme: an HTTPS target gives 443 when
    // the description has no port.
    const std::int32_t defaultPort = context.kind == ProxyInfo::HTTPS ? 443 : 80;
    context.proxies->emplace_back(context.kind, proxy->host,
                                  proxy->port > 0 ? proxy->port : defaultPort);
}

void ProxyInfoExtractor::autoconfig_callback_entry(
    const Context& context, const std::optional<std::vector<std::string>>& result) {
    if (!result) {
        return;
    }
    for (const auto& description : *result) {
        add_description(context, description);
    }
}

}  // namespace zor::net
