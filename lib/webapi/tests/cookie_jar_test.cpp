#include "zor/webapi/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zor::webapi {
namespace {

using std::chrono::days;
using std::chrono::seconds;
using time_point = cookie_jar::time_point;

// 2026-01-01 00:00:00 UTC
const time_point kNow = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};

std::string Join(const std::vector<std::string>& pairs) {
    std::string joined;
    for (const std::string& pair : pairs) {
        joined += (joined.empty() ? "" : "; ") + pair;
    }
    return joined;
}

struct Received {
    const char* field;
    const char* host;
    const char* path;
};

struct Request {
    const char* host;
    const char* path;
    bool secure;
    long long later;  // seconds after kNow
    const char* expected;
};

struct JarCase {
    const char* name;
    std::vector<Received> received;
    std::vector<Request> requests;
};

const JarCase kJarCases[] = {
    {"AttributesAreNeverSentAsCookies",
     {{"sid=1; Path=/; HttpOnly; Secure; Domain=example.com; Max-Age=60", "example.com", "/"}},
     {{"example.com", "/", true, 0, "sid=1"}}},
    {"SameNameDomainAndPathReplaces",
     {{"a=1; Path=/", "h.test", "/"}, {"a=2; Path=/", "h.test", "/x"}},
     {{"h.test", "/", false, 0, "a=2"}}},
    {"OtherPathKeepsBoth",
     {{"a=1; Path=/", "h.test", "/"}, {"a=2; Path=/app", "h.test", "/"}},
     // Longer path first.
     {{"h.test", "/app/x", false, 0, "a=2; a=1"}, {"h.test", "/other", false, 0, "a=1"}}},
    {"PathMatchesOnSegmentBoundaries",
     {{"p=1; Path=/app", "h.test", "/"}},
     {{"h.test", "/app", false, 0, "p=1"},
      {"h.test", "/app/", false, 0, "p=1"},
      {"h.test", "/application", false, 0, ""},
      {"h.test", "/", false, 0, ""}}},
    {"DefaultPathIsTheDirectoryOfTheRequest",
     {{"d=1", "h.test", "/dir/page"}},
     {{"h.test", "/dir/other", false, 0, "d=1"}, {"h.test", "/", false, 0, ""}}},
    {"HostOnlyWithoutDomain",
     {{"h=1", "www.h.test", "/"}},
     {{"www.h.test", "/", false, 0, "h=1"}, {"sub.www.h.test", "/", false, 0, ""}}},
    {"DomainCoversSubdomains",
     {{"d=1; Domain=.H.Test", "www.h.test", "/"}},
     {{"h.test", "/", false, 0, "d=1"},
      {"a.b.h.test", "/", false, 0, "d=1"},
      {"xh.test", "/", false, 0, ""}}},
    {"ForeignOrTopLevelDomainRefused",
     {{"f=1; Domain=other.test", "www.h.test", "/"}, {"t=1; Domain=test", "www.h.test", "/"}},
     {{"other.test", "/", false, 0, ""}, {"www.h.test", "/", false, 0, ""}}},
    {"IpAddressOnlyExact",
     {{"i=1; Domain=0.0.1", "127.0.0.1", "/"}, {"j=1", "127.0.0.1", "/"}},
     {{"127.0.0.1", "/", false, 0, "j=1"}}},
    {"SecureOnlyOverTls",
     {{"s=1; Secure", "h.test", "/"}, {"p=1", "h.test", "/"}},
     {{"h.test", "/", false, 0, "p=1"}, {"h.test", "/", true, 0, "s=1; p=1"}}},
    {"MaxAgeExpires",
     {{"m=1; Max-Age=60", "h.test", "/"}},
     {{"h.test", "/", false, 59, "m=1"}, {"h.test", "/", false, 60, ""}}},
    {"MaxAgeWinsOverExpires",
     {{"m=1; Max-Age=10; Expires=Wed, 01 Jan 2031 00:00:00 GMT", "h.test", "/"}},
     {{"h.test", "/", false, 11, ""}}},
    {"ExpiresDate",
     {{"e=1; Expires=Thu, 01 Jan 2026 01:00:00 GMT", "h.test", "/"}},
     {{"h.test", "/", false, 3599, "e=1"}, {"h.test", "/", false, 3600, ""}}},
    {"ExpiredCookieRemovesItsNamesake",
     {{"r=1", "h.test", "/"}, {"r=gone; Max-Age=0", "h.test", "/"}},
     {{"h.test", "/", false, 0, ""}}},
    {"PastExpiresRemovesItsNamesake",
     {{"r=1", "h.test", "/"}, {"r=; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "h.test", "/"}},
     {{"h.test", "/", false, 0, ""}}},
    {"LifetimeCappedAt400Days",
     {{"c=1; Max-Age=999999999999999999999", "h.test", "/"}},
     {{"h.test", "/", false, 400LL * 86400 - 1, "c=1"}, {"h.test", "/", false, 400LL * 86400, ""}}},
    {"MalformedFieldsIgnored",
     {{"novalue", "h.test", "/"},
      {"=v", "h.test", "/"},
      {"ctl=a\x01"
       "b",
       "h.test", "/"},
      {"ok = v ; ; Path", "h.test", "/"}},
     {{"h.test", "/", false, 0, "ok=v"}}},
    {"UnparsableAttributesIgnored",
     {{"u=1; Max-Age=soon; Expires=someday; Path=relative", "h.test", "/a/b"}},
     // Session cookie with the default path.
     {{"h.test", "/a/c", false, 999999, "u=1"}, {"h.test", "/", false, 0, ""}}},
    {"OrderKeptWhenReplaced",
     {{"a=1", "h.test", "/"}, {"b=1", "h.test", "/"}, {"a=2", "h.test", "/"}},
     {{"h.test", "/", false, 0, "a=2; b=1"}}},
};

class CookieJarTable : public ::testing::TestWithParam<JarCase> {};

TEST_P(CookieJarTable, SendsWhatMatches) {
    const JarCase& c = GetParam();
    cookie_jar jar;
    for (const Received& r : c.received) {
        jar.set_cookie(r.field, r.host, r.path, kNow);
    }
    for (const Request& q : c.requests) {
        EXPECT_EQ(Join(jar.cookies_for(q.host, q.path, q.secure, kNow + seconds(q.later))),
                  q.expected)
            << q.host << q.path << " +" << q.later;
    }
}

INSTANTIATE_TEST_SUITE_P(CookieJar, CookieJarTable, ::testing::ValuesIn(kJarCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DateCase {
    const char* text;
    bool valid;
    int year;
    unsigned month;
    unsigned day;
    long long secondOfDay;
};

const DateCase kDateCases[] = {
    {"Wed, 09 Jun 2021 10:18:14 GMT", true, 2021, 6, 9, 10 * 3600 + 18 * 60 + 14},
    {"Wednesday, 09-Jun-21 10:18:14 GMT", true, 2021, 6, 9, 37094},
    {"Wed Jun  9 10:18:14 2021", true, 2021, 6, 9, 37094},
    {"9 jun 1999 1:2:3", true, 1999, 6, 9, 3723},
    {"01 Jan 70 00:00:00", true, 1970, 1, 1, 0},
    {"31 Feb 2021 00:00:00", false, 0, 0, 0, 0},
    {"09 Jun 2021 24:00:00", false, 0, 0, 0, 0},
    {"09 Jun 1600 00:00:00", false, 0, 0, 0, 0},
    {"09 Jun 2021", false, 0, 0, 0, 0},
    {"", false, 0, 0, 0, 0},
    {"999 Jun 2021 00:00:00", false, 0, 0, 0, 0},
};

class CookieDateTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(CookieDateTable, Parses) {
    const DateCase& c = GetParam();
    const auto parsed = cookie_jar::parse_cookie_date(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
        const std::chrono::year_month_day date{
            std::chrono::year{c.year}, std::chrono::month{c.month}, std::chrono::day{c.day}};
        EXPECT_EQ(*parsed, std::chrono::sys_days(date) + seconds(c.secondOfDay)) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(CookieJar, CookieDateTable, ::testing::ValuesIn(kDateCases));

TEST(CookieJar, DomainKeepsAtMostItsShare) {
    cookie_jar jar;
    for (std::size_t i = 0; i <= cookie_jar::kMaxCookiesPerDomain; ++i) {
        jar.set_cookie("n" + std::to_string(i) + "=v", "h.test", "/", kNow);
    }
    const auto sent = jar.cookies_for("h.test", "/", false, kNow);
    ASSERT_EQ(sent.size(), cookie_jar::kMaxCookiesPerDomain);
    EXPECT_EQ(sent.front(), "n1=v");  // the oldest made room
}

}  // namespace
}  // namespace zor::webapi
