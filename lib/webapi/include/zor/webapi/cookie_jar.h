#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zor::webapi {

// One stored cookie (RFC 6265 section 5.3).
struct cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading dot
    std::string path;
    bool host_only = true;  // no Domain attribute: sent to `domain` only
    bool secure = false;
    bool http_only = false;
    bool persistent = false;            // has an expiry
    std::chrono::sys_seconds expiry{};  // meaningful when persistent
    std::uint64_t creation = 0;         // order of first storage; kept on replacement
};

// The cookies that the responses of one HTTP client manager set, and the
// selection a request sends (RFC 6265 sections 5.2 to 5.4):
// - name=value is the cookie; Path, Domain, Expires, Max-Age, Secure and
//   HttpOnly are its attributes (last occurrence wins, unknown ones ignored);
// - a cookie replaces the one of the same name, domain and path;
// - a request gets the unexpired cookies whose domain and path match its URL,
//   Secure ones only over TLS, longer paths first, then oldest first.
// Without a public suffix list, a Domain attribute of a single label ("com")
// is refused unless it is the request host itself. Expiry is capped at 400
// days ahead (RFC 6265bis), which also keeps the arithmetic in range.
//
// Not thread-safe; the manager locks around it.
class cookie_jar {
public:
    using time_point = std::chrono::sys_seconds;

    // Name plus value longer than this: the field is ignored.
    static constexpr std::size_t kMaxCookieSize = 4096;
    // When full, the oldest cookie of the domain (or of the jar) makes room.
    static constexpr std::size_t kMaxCookiesPerDomain = 50;
    static constexpr std::size_t kMaxCookies = 3000;
    static constexpr std::chrono::days kMaxLifetime{400};

    // Applies one "Set-Cookie" field value received for a request to
    // `request_host` (lower case) and `request_path`. Returns false when the
    // field was ignored. A cookie that arrives already expired removes its
    // stored namesake.
    bool set_cookie(std::string_view field_value, std::string_view request_host,
                    std::string_view request_path, time_point now);

    // The "name=value" pairs a request to host and path sends, in sending
    // order.
    std::vector<std::string> cookies_for(std::string_view request_host,
                                         std::string_view request_path, bool secure,
                                         time_point now) const;

    // Every stored cookie, expired ones included, in storage order.
    const std::vector<cookie>& cookies() const { return m_cookies; }

    // RFC 6265 section 5.1.1; nothing for a text that is not a cookie date.
    static std::optional<time_point> parse_cookie_date(std::string_view text);
    // Section 5.1.3: identical, or `domain` a dot-separated suffix of a host
    // name that is not an IP address.
    static bool domain_matches(std::string_view host, std::string_view domain);
    // Section 5.1.4.
    static bool path_matches(std::string_view request_path, std::string_view cookie_path);
    static std::string default_path(std::string_view request_path);

private:
    void make_room(const std::string& domain, time_point now);

    std::vector<cookie> m_cookies;
    std::uint64_t m_next_creation = 0;
};

}  // namespace zor::webapi
