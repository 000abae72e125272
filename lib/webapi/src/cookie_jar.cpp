#include "zor/webapi/cookie_jar.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "zor/base/Ascii.h"

namespace zor::webapi {

namespace {

// Cookie fields are trimmed of SP and HTAB only.
using zor::base::ascii::EqualsIgnoreCase;
using zor::base::ascii::ToLower;
using zor::base::ascii::Trim;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Control characters end a cookie (RFC 6265bis section 5.6): they would break
// the "Cookie" field the value is later sent in.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

bool IsIpAddress(std::string_view host) {
    const std::string text(host);
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// cookie-date delimiters (section 5.1.1).
bool IsDateDelimiter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2f) || (u >= 0x3b && u <= 0x40) ||
           (u >= 0x5b && u <= 0x60) || (u >= 0x7b && u <= 0x7e);
}

// minDigits*maxDigits DIGIT, then the end or a non-digit (and anything after).
// Reads from `pos` and leaves it behind the digits.
bool ReadDigits(std::string_view token, std::size_t& pos, std::size_t minDigits,
                std::size_t maxDigits, int& value) {
    std::size_t count = 0;
    value = 0;
    while (pos < token.size() && IsDigit(token[pos]) && count < maxDigits) {
        value = value * 10 + (token[pos] - '0');
        ++pos;
        ++count;
    }
    if (count < minDigits) {
        return false;
    }
    return pos == token.size() || !IsDigit(token[pos]);
}

bool ReadTime(std::string_view token, int& hour, int& minute, int& second) {
    std::size_t pos = 0;
    if (!ReadDigits(token, pos, 1, 2, hour) || pos >= token.size() || token[pos++] != ':') {
        return false;
    }
    if (!ReadDigits(token, pos, 1, 2, minute) || pos >= token.size() || token[pos++] != ':') {
        return false;
    }
    return ReadDigits(token, pos, 1, 2, second);
}

bool ReadMonth(std::string_view token, unsigned& month) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) {
        return false;
    }
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (EqualsIgnoreCase(token.substr(0, 3), kMonths[i])) {
            month = static_cast<unsigned>(i + 1);
            return true;
        }
    }
    return false;
}

// Max-Age (section 5.2.2): an optional '-' and digits; the delta saturates
// far beyond the lifetime cap.
std::optional<long long> ParseMaxAge(std::string_view text) {
    if (text.empty() || !(IsDigit(text[0]) || text[0] == '-')) {
        return std::nullopt;
    }
    const bool negative = text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) {
        return std::nullopt;
    }
    constexpr long long kSaturation = 1LL << 40;
    long long value = 0;
    for (char c : digits) {
        value = std::min(kSaturation, value * 10 + (c - '0'));
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<cookie_jar::time_point> cookie_jar::parse_cookie_date(std::string_view text) {
    bool foundTime = false;
    bool foundDay = false;
    bool foundMonth = false;
    bool foundYear = false;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int day = 0;
    unsigned month = 0;
    int year = 0;

    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsDateDelimiter(text[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !IsDateDelimiter(text[pos])) {
            ++pos;
        }
        const std::string_view token = text.substr(start, pos - start);
        if (token.empty()) {
            continue;
        }
        int h = 0;
        int m = 0;
        int s = 0;
        std::size_t at = 0;
        int number = 0;
        unsigned mon = 0;
        if (!foundTime && ReadTime(token, h, m, s)) {
            foundTime = true;
            hour = h;
            minute = m;
            second = s;
        } else if (!foundDay && ReadDigits(token, at, 1, 2, number)) {
            foundDay = true;
            day = number;
        } else if (!foundMonth && ReadMonth(token, mon)) {
            foundMonth = true;
            month = mon;
        } else if (at = 0; !foundYear && ReadDigits(token, at, 2, 4, number)) {
            foundYear = true;
            year = number;
        }
    }

    if (foundYear && year >= 70 && year <= 99) {
        year += 1900;
    } else if (foundYear && year >= 0 && year <= 69) {
        year += 2000;
    }
    if (!foundTime || !foundDay || !foundMonth || !foundYear || day < 1 || day > 31 ||
        year < 1601 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

bool cookie_jar::domain_matches(std::string_view host, std::string_view domain) {
    if (host == domain) {
        return true;
    }
    return !domain.empty() && host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.' && !IsIpAddress(host);
}

bool cookie_jar::path_matches(std::string_view request_path, std::string_view cookie_path) {
    if (!request_path.starts_with(cookie_path)) {
        return false;
    }
    return request_path.size() == cookie_path.size() ||
           (!cookie_path.empty() && cookie_path.back() == '/') ||
           request_path[cookie_path.size()] == '/';
}

std::string cookie_jar::default_path(std::string_view request_path) {
    if (request_path.empty() || request_path.front() != '/') {
        return "/";
    }
    const std::size_t last = request_path.rfind('/');
    if (last == 0) {
        return "/";
    }
    return std::string(request_path.substr(0, last));
}

bool cookie_jar::set_cookie(std::string_view field_value, std::string_view request_host,
                            std::string_view request_path, time_point now) {
    if (request_host.empty()) {
        return false;
    }
    const std::size_t semicolon = field_value.find(';');
    const std::string_view pair = field_value.substr(0, semicolon);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    const std::string_view name = Trim(pair.substr(0, equals));
    const std::string_view value = Trim(pair.substr(equals + 1));
    if (name.empty() || name.size() + value.size() > kMaxCookieSize || HasControl(name) ||
        HasControl(value)) {
        return false;
    }

    std::optional<time_point> maxAgeExpiry;
    std::optional<time_point> expires;
    std::optional<std::string> domainAttribute;
    std::optional<std::string> pathAttribute;
    bool secure = false;
    bool httpOnly = false;
    const time_point latest = now + kMaxLifetime;

    std::string_view rest =
        semicolon == std::string_view::npos ? std::string_view() : field_value.substr(semicolon);
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the ';'
        const std::size_t end = rest.find(';');
        const std::string_view av = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

        const std::size_t eq = av.find('=');
        const std::string_view attrName = Trim(av.substr(0, eq));
        const std::string_view attrValue =
            eq == std::string_view::npos ? std::string_view() : Trim(av.substr(eq + 1));
        if (EqualsIgnoreCase(attrName, "expires")) {
            if (auto date = parse_cookie_date(attrValue)) {
                expires = std::min(*date, latest);
            }
        } else if (EqualsIgnoreCase(attrName, "max-age")) {
            if (auto delta = ParseMaxAge(attrValue)) {
                maxAgeExpiry = *delta <= 0 ? time_point::min()
                                           : std::min(latest, now + std::chrono::seconds(*delta));
            }
        } else if (EqualsIgnoreCase(attrName, "domain")) {
            if (!attrValue.empty()) {
                std::string_view domain = attrValue;
                if (domain.front() == '.') {
                    domain.remove_prefix(1);
                }
                domainAttribute = ToLower(domain);
            }
        } else if (EqualsIgnoreCase(attrName, "path")) {
            if (!attrValue.empty() && attrValue.front() == '/') {
                pathAttribute = std::string(attrValue);
            } else {
                pathAttribute.reset();
            }
        } else if (EqualsIgnoreCase(attrName, "secure")) {
            secure = true;
        } else if (EqualsIgnoreCase(attrName, "httponly")) {
            httpOnly = true;
        }
    }

    cookie c;
    c.name = std::string(name);
    c.value = std::string(value);
    c.secure = secure;
    c.http_only = httpOnly;
    if (maxAgeExpiry) {
        c.persistent = true;
        c.expiry = *maxAgeExpiry;
    } else if (expires) {
        c.persistent = true;
        c.expiry = *expires;
    }
    if (domainAttribute) {
        if (!domain_matches(request_host, *domainAttribute)) {
            return false;
        }
        // Stand-in for the public suffix check: no cookie for a whole
        // top-level domain.
        if (domainAttribute->find('.') == std::string::npos && *domainAttribute != request_host) {
            return false;
        }
        c.host_only = false;
        c.domain = std::move(*domainAttribute);
    } else {
        c.host_only = true;
        c.domain = std::string(request_host);
    }
    c.path = pathAttribute ? std::move(*pathAttribute) : default_path(request_path);

    const auto same = std::find_if(m_cookies.begin(), m_cookies.end(), [&](const cookie& old) {
        return old.name == c.name && old.domain == c.domain && old.path == c.path;
    });
    if (same != m_cookies.end()) {
        c.creation = same->creation;
        m_cookies.erase(same);
    } else {
        c.creation = m_next_creation++;
    }
    if (c.persistent && c.expiry <= now) {
        return true;
    }
    make_room(c.domain, now);
    m_cookies.push_back(std::move(c));
    return true;
}

void cookie_jar::make_room(const std::string& domain, time_point now) {
    std::erase_if(m_cookies, [now](const cookie& c) { return c.persistent && c.expiry <= now; });
    auto oldestOf = [this](auto&& predicate) {
        auto oldest = m_cookies.end();
        for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it) {
            if (predicate(*it) && (oldest == m_cookies.end() || it->creation < oldest->creation)) {
                oldest = it;
            }
        }
        return oldest;
    };
    const auto inDomain = std::count_if(m_cookies.begin(), m_cookies.end(),
                                        [&](const cookie& c) { return c.domain == domain; });
    if (static_cast<std::size_t>(inDomain) >= kMaxCookiesPerDomain) {
        m_cookies.erase(oldestOf([&](const cookie& c) { return c.domain == domain; }));
    }
    if (m_cookies.size() >= kMaxCookies) {
        m_cookies.erase(oldestOf([](const cookie&) { return true; }));
    }
}

std::vector<std::string> cookie_jar::cookies_for(std::string_view request_host,
                                                 std::string_view request_path, bool secure,
                                                 time_point now) const {
    const std::string_view path = request_path.empty() ? std::string_view("/") : request_path;
    std::vector<const cookie*> selected;
    for (const cookie& c : m_cookies) {
        if (c.persistent && c.expiry <= now) {
            continue;
        }
        if (c.secure && !secure) {
            continue;
        }
        const bool hostMatch =
            c.host_only ? request_host == c.domain : domain_matches(request_host, c.domain);
        if (hostMatch && path_matches(path, c.path)) {
            selected.push_back(&c);
        }
    }
    std::stable_sort(selected.begin(), selected.end(), [](const cookie* a, const cookie* b) {
        if (a->path.size() != b->path.size()) {
            return a->path.size() > b->path.size();
        }
        return a->creation < b->creation;
    });
    std::vector<std::string> pairs;
    pairs.reserve(selected.size());
    for (const cookie* c : selected) {
        pairs.push_back(c->name + "=" + c->value);
    }
    return pairs;
}

}  // namespace zor::webapi
