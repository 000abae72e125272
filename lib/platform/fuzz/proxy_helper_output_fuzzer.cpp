// The PAC helper's output and the proxy URLs in it: parse the lines, parse
// each as a proxy URL, write both back and parse again. The first byte also
// picks a no_proxy reading of the rest against a fixed target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "zor/platform/SystemProxies.h"

using namespace zor::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 * kMaxHelperOutput) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = ParseProxyHelperOutput(text);
    if (lines) {
        if (lines->empty() || lines->size() > kMaxHelperLines) {
            std::abort();
        }
        std::string written;
        for (const auto& line : *lines) {
            written += line + "\n";
            const auto url = ParseProxyUrl(line);
            if (!url) {
                continue;
            }
            if ((url->scheme != "http" && url->scheme != "https") || url->host.empty() ||
                url->port < 0 || url->port > 65535) {
                std::abort();
            }
            if (ParseProxyUrl(url->ToString()) != url) {
                std::abort();  // the canonical text reads back as the same value
            }
        }
        if (written != text) {
            std::abort();
        }
    }
    // One proxy URL as a whole.
    if (const auto url = ParseProxyUrl(text)) {
        if (ParseProxyUrl(url->ToString()) != url) {
            std::abort();
        }
    }
    // The settings with the input as http_proxy and as no_proxy.
    const std::string value(text);
    const EnvironmentReader environment = [&value](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "http_proxy" || std::string_view(name) == "no_proxy") {
            return value;
        }
        return std::nullopt;
    };
    const ProxyUrl target{"https", "relay.example", 443};
    const auto configured = ConfiguredProxiesForUrl(target, environment);
    if (configured.size() > 1 || (configured.size() == 1 && configured.front() != value)) {
        std::abort();
    }
    return 0;
}
