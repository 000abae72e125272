#include "zor/webapi/url.h"

#include <gtest/gtest.h>

namespace zor::webapi {
namespace {

struct UrlCase {
    const char* text;
    const char* protocol;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* target;
};

const UrlCase kUrlCases[] = {
    {"HTTPS://WWW.Example.COM:8443/Api/Call?Ticket=AbC", "https", "www.example.com", "8443",
     "/Api/Call", "Ticket=AbC", "/Api/Call?Ticket=AbC"},
    {"http://example.com", "http", "example.com", "", "", "", "/"},
    {"http://example.com/", "http", "example.com", "", "/", "", "/"},
    {"http://h:80", "http", "h", "80", "", "", "/"},
    // No scheme separator: read from the first character.
    {"Host.Example:81/p?q", "", "host.example", "81", "/p", "q", "/p?q"},
    {"ab", "", "ab", "", "", "", "/"},
    // A "?" before any "/" stays in the host.
    {"http://host?x=1", "http", "host?x=1", "", "", "", "/"},
    // A ":" after the path start is no port.
    {"http://host/a:b?c:d", "http", "host", "", "/a:b", "c:d", "/a:b?c:d"},
    // Bracketed IPv6 literal: the first ":" ends the host.
    {"http://[::1]:8080/x", "http", "[", ":1]:8080", "/x", "", "/x"},
    // User information: its ":" starts the port.
    {"http://user:pw@host/x", "http", "user", "pw@host", "/x", "", "/x"},
    // A fragment stays in the path, or in the query behind a "?".
    {"http://h/p#frag", "http", "h", "", "/p#frag", "", "/p#frag"},
    {"http://h/p?q#frag", "http", "h", "", "/p", "q#frag", "/p?q#frag"},
    // Nothing is decoded or validated; only ASCII letters are lowered.
    {"http://H\xC3\x84X:port/%41 b?%20", "http", "h\xC3\x84x", "port", "/%41 b", "%20",
     "/%41 b?%20"},
    {"Custom://H:1/", "custom", "h", "1", "/", "", "/"},
    // Several "?": the query is everything after the first.
    {"http://h/p?a?b", "http", "h", "", "/p", "a?b", "/p?a?b"},
    {"http://h:/p", "http", "h", "", "/p", "", "/p"},
    {"://h/p", "", "h", "", "/p", "", "/p"},
};

class UrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTable, SplitsIntoParts) {
    const UrlCase& c = GetParam();
    const url u(c.text);
    EXPECT_EQ(u.protocol(), c.protocol);
    EXPECT_EQ(u.host(), c.host);
    EXPECT_EQ(u.port(), c.port);
    EXPECT_EQ(u.path(), c.path);
    EXPECT_EQ(u.query(), c.query);
    EXPECT_EQ(u.target(), c.target);
    EXPECT_EQ(u.url_string(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Url, UrlTable, ::testing::ValuesIn(kUrlCases));

TEST(Url, EmptyTextLeavesEveryPartEmpty) {
    const url u("");
    EXPECT_EQ(u.protocol(), "");
    EXPECT_EQ(u.host(), "");
    EXPECT_EQ(u.target(), "");
    EXPECT_EQ(url().target(), "");
}

}  // namespace
}  // namespace zor::webapi
