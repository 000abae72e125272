// Feeds "Set-Cookie" values into a jar, then checks that what a request would
// send is well formed and respects the jar's bounds; also parses the input as
// a cookie date.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zor/webapi/cookie_jar.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    using zor::webapi::cookie_jar;
    const cookie_jar::time_point now = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};

    if (const auto date = cookie_jar::parse_cookie_date(input)) {
        Check(*date >= std::chrono::sys_days{std::chrono::year{1601} / 1 / 1});
    }

    cookie_jar jar;
    // One field per line, the first byte of a line choosing the request.
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view line = input.substr(start, end - start);
        const bool sub = !line.empty() && (line[0] & 1) != 0;
        jar.set_cookie(line, sub ? "a.example.com" : "example.com", sub ? "/d/p" : "/", now);
        start = end + 1;
    }

    for (const auto& c : jar.cookies()) {
        Check(!c.name.empty());
        Check(!c.path.empty() && c.path[0] == '/');
        Check(!c.persistent || c.expiry <= now + cookie_jar::kMaxLifetime);
        Check(c.name.size() + c.value.size() <= cookie_jar::kMaxCookieSize);
    }
    for (bool secure : {false, true}) {
        for (const auto& pair : jar.cookies_for("a.example.com", "/d/p", secure, now)) {
            Check(pair.find_first_of(";\r\n") == std::string::npos);
            Check(pair.find('=') != std::string::npos);
        }
    }
    return 0;
}
