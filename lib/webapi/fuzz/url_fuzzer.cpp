// Splits arbitrary text as a URL and checks that the parts put back together
// give the text again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zor/webapi/url.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const zor::webapi::url u(text);
    Check(u.url_string() == text);
    if (text.empty()) {
        Check(u.target().empty() && u.host().empty());
        return 0;
    }
    const bool hasScheme = text.find("://") != std::string::npos;
    std::string rebuilt = hasScheme ? u.protocol() + "://" : "";
    rebuilt += u.host();
    const std::string target = u.target();
    const bool hasPath = !(target == "/" && u.path().empty() && u.query().empty());
    // The port's ":" is only recoverable when the text had one before the path.
    const std::size_t hostStart = hasScheme ? text.find("://") + 3 : 0;
    const std::size_t pathStart = std::min(text.find('/', hostStart), text.size());
    const std::size_t colon = text.find(':', hostStart);
    if (colon < pathStart) {
        rebuilt += ":" + u.port();
    } else {
        Check(u.port().empty());
    }
    if (hasPath) {
        Check(target == u.path() + (target.size() > u.path().size() ? "?" + u.query() : ""));
        rebuilt += target;
    }
    // Scheme and host are lowered; everything from the port's ":" on is kept.
    const std::size_t hostEnd = colon < pathStart ? colon : pathStart;
    Check(rebuilt == Lower(text.substr(0, hostEnd)) + text.substr(hostEnd));
    return 0;
}
