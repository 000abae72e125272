#include "LaunchArguments/LaunchArguments.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace model = halvern::_121::desktop::model;
using model::LaunchArguments;
using model::LaunchSipUri;
using model::LaunchValues;
using model::SipParameters;

namespace {

LaunchValues Values(std::string scheme, std::string userName, std::string room, std::string pin,
                    std::string mode, std::string host, bool help = false) {
    return LaunchValues{std::move(scheme),
                        std::move(userName),
                        std::move(room),
                        std::move(pin),
                        std::move(mode),
                        std::move(host),
                        help,
                        {}};
}

LaunchValues WithPort(LaunchValues values, std::string port) {
    values.port = std::move(port);
    return values;
}

const LaunchValues kNothing{};

struct ParseCase {
    const char* what;
    std::vector<std::string> arguments;
    LaunchValues expected;
};

const ParseCase kParseCases[] = {
    {"help alone", {"-h"}, Values("", "", "", "", "", "", true)},
    {"help with a URL sets nothing", {"-h", "sip:room@host"}, kNothing},
    {"empty single argument", {""}, kNothing},
    {"full launch URL",
     {"halvern-121://room:1234@example.org;fromuser=Anna%20Berg;mode=audioonly/"},
     Values("halvern-121", "Anna Berg", "room", "1234", "audioonly", "example.org")},
    // Mended fault: the port was lost, so the wrong destination was dialled.
    {"port kept apart from the host",
     {"sip:room@example.org:5061"},
     WithPort(Values("sip", "", "room", "", "audiovideo", "example.org"), "5061")},
    // Mended fault: an IPv6 literal was cut at its first colon.
    {"IPv6 host with a port",
     {"halvern-121:room:12@[2001:db8::1]:5070;mode=audioonly"},
     WithPort(Values("halvern-121", "", "room", "12", "audioonly", "[2001:db8::1]"), "5070")},
    {"highest port",
     {"sip:r@h:65535"},
     WithPort(Values("sip", "", "r", "", "audiovideo", "h"), "65535")},
    {"a room alone", {"sip:room@"}, Values("sip", "", "room", "", "audiovideo", "")},
    {"a host alone",
     {"sip:@10.0.0.5:5061"},
     WithPort(Values("sip", "", "", "", "audiovideo", "10.0.0.5"), "5061")},
    {"option form has no port", {"-d", "h:5070"}, Values("", "", "", "", "", "h:5070")},
    {"mode without value", {"sip:room@host;mode"}, Values("sip", "", "room", "", "", "host")},
    {"no parameters: default mode",
     {"sips:room@host"},
     Values("sips", "", "room", "", "audiovideo", "host")},
    {"PIN from the password parameter",
     {"sip:room@host;password=77"},
     Values("sip", "", "room", "77", "audiovideo", "host")},
    {"user part's PIN wins",
     {"sip:room:12@host;password=77"},
     Values("sip", "", "room", "12", "audiovideo", "host")},
    {"first fromuser wins",
     {"sip:room@host;fromuser=one;fromuser=two"},
     Values("sip", "one", "room", "", "audiovideo", "host")},
    {"question mark without semicolon: no parameters",
     {"sip:room@host?fromuser=x&mode=y"},
     Values("sip", "", "room", "", "audiovideo", "host")},
    {"semicolon after a question mark starts the parameters",
     {"sip:room@host?x=1;mode=audioonly"},
     Values("sip", "", "room", "", "audioonly", "host?x=1")},
    {"one trailing slash removed", {"sip:h/"}, Values("sip", "", "", "", "audiovideo", "h")},
    {"only the first double slash and one trailing slash removed",
     {"sip://room@host///"},
     Values("sip", "", "room", "", "audiovideo", "host//")},
    {"encoded @ ends the room",
     {"sip:ro%40om@host"},
     Values("sip", "", "ro", "", "audiovideo", "om@host")},
    {"quoted value keeps its semicolon",
     {"sip:room@host;fromuser=\"a;b\";mode=audioonly"},
     Values("sip", "\"a;b\"", "room", "", "audioonly", "host")},
    {"lower-case escape stays",
     {"sip:a%2Fb%2fc@host"},
     Values("sip", "", "a/b%2fc", "", "audiovideo", "host")},
    {"encoded colon splits room and PIN",
     {"sip:room%3A99@host"},
     Values("sip", "", "room", "99", "audiovideo", "host")},
    {"user-name escapes in fromuser",
     {"sip:r@h;fromuser=%3Cme%3E%22%5E%2525"},
     Values("sip", "<me>\"^%25", "r", "", "audiovideo", "h")},
    {"unknown mode kept",
     {"sip:r@h;mode=holography;other=1"},
     Values("sip", "", "r", "", "holography", "h")},
    {"options: value that looks like an option",
     {"-r", "-p", "third"},
     Values("", "", "-p", "third", "", "")},
    {"options: first -u wins",
     {"-u", "first", "-u", "second"},
     Values("", "first", "", "", "", "")},
    {"options: trailing option has no value",
     {"-d", "host", "-r"},
     Values("", "", "", "", "", "host")},
    {"options: every value, no mode default",
     {"x", "-m", "audioonly", "-d", "h", "-u", "U", "-p", "P", "-r", "R"},
     Values("", "U", "R", "P", "audioonly", "h")},
    {"an escape that is no control character stays",
     {"sip:r@h;fromuser=a%250Ab%7E"},
     Values("sip", "a%0Ab%7E", "r", "", "audiovideo", "h")},
};

TEST(LaunchArgumentsTest, ParsesTable) {
    for (const auto& c : kParseCases) {
        LaunchArguments job(c.arguments);
        EXPECT_EQ(job.Parse(), c.expected) << c.what;
    }
}

struct FailureCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
};

const FailureCase kFailureCases[] = {
    {"no argument", {}, "Empty arguments"},
    {"space and -h is a URL", {" -h"}, "SIP URI did not contain compulsory colon"},
    {"white space only", {" \t "}, "A SIP URI cannot be parsed from an empty string"},
    {"slashes only", {"//"}, "A SIP URI cannot be parsed from an empty string"},
    {"a lone slash stays", {"/"}, "SIP URI did not contain compulsory colon"},
    // Mended fault: control characters were dropped, so a URL with a line
    // break launched as another one.
    {"control characters only", {"\x01\x02"}, "SIP URI contains a control character"},
    {"line break at the end", {"sip:room@host\n"}, "SIP URI contains a control character"},
    {"control characters inside",
     {"sip:ro\x01om@ho\tst;fromuser=a\nb;mode=audio\x7Fonly\r\n"},
     "SIP URI contains a control character"},
    {"encoded line break",
     {"sip:room@host;fromuser=a%0Ab"},
     "SIP URI contains a control character"},
    {"encoded delete, lower case", {"sip:room%7f@host"}, "SIP URI contains a control character"},
    // Mended fault: a URL that names no meeting asked to join an empty address.
    {"scheme and colon alone", {"sip:"}, "No Host portion in SIP URI"},
    {"empty room and host", {"sip:@"}, "No Host portion in SIP URI"},
    {"own scheme alone", {"halvern-121:"}, "No Host portion in SIP URI"},
    {"slashes and a lone slash", {"sips:///"}, "No Host portion in SIP URI"},
    {"parameters after an empty target",
     {"halvern-121://@;fromuser=Ann"},
     "No Host portion in SIP URI"},
    {"blank room and host", {"sip:%20@%20%20"}, "No Host portion in SIP URI"},
    // Mended fault: a port that is no port was dropped by the join, which
    // dialled the host's default port.
    {"port overflows",
     {"sip:room@host:99999999999999999999"},
     "SIP URI port is not a number from 1 to 65535"},
    {"port 0", {"sip:room@host:0"}, "SIP URI port is not a number from 1 to 65535"},
    {"port 65536", {"sip:room@host:65536"}, "SIP URI port is not a number from 1 to 65535"},
    {"port of letters", {"sip:r@h:x1"}, "SIP URI port is not a number from 1 to 65535"},
    {"port with a sign", {"sip:r@h:+80"}, "SIP URI port is not a number from 1 to 65535"},
    {"no colon", {"room@host"}, "SIP URI did not contain compulsory colon"},
    {"parameters right after the colon", {"sip:;mode=audioonly"}, "No Host portion in SIP URI"},
    {"question mark right after the colon", {"sip:?x"}, "No Host portion in SIP URI"},
    {"encoded semicolon right after the colon", {"sip:%3Bx"}, "No Host portion in SIP URI"},
    // Only sip, sips and halvern-121 launch.
    {"other scheme", {"https://example.org/meet"}, "Unsupported URI scheme"},
    {"scheme compared exactly", {"SIP:room@host"}, "Unsupported URI scheme"},
    {"script scheme", {"javascript:alert(1)@x"}, "Unsupported URI scheme"},
};

TEST(LaunchArgumentsTest, FailsWithFixedMessages) {
    for (const auto& c : kFailureCases) {
        LaunchArguments job(c.arguments);
        try {
            job.Parse();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        EXPECT_EQ(job.Values(), kNothing) << c.what;
    }
}

TEST(LaunchArgumentsTest, FailureLeavesEarlierValues) {
    LaunchArguments job({"sip:room:1@host;fromuser=me;mode=audioonly"});
    const LaunchValues before = job.Parse();
    for (const char* text :
         {"", "nocolon", "sip:;x", "ftp:room@host", "sip:", "sip:r@h:0", "sip:r@h\n"}) {
        EXPECT_THROW(job.ParseSipUri(text), std::invalid_argument) << text;
        EXPECT_EQ(job.Values(), before) << text;
    }
}

// Every entry of the URL escape table, and those it leaves alone.
TEST(LaunchArgumentsTest, UrlEscapes) {
    const std::pair<const char*, const char*> kRooms[] = {
        {"%20", " "},   {"%21", "!"},       {"%23", "#"},   {"%24", "$"},   {"%26", "&"},
        {"%27", "'"},   {"%28", "("},       {"%29", ")"},   {"%2A", "*"},   {"%2B", "+"},
        {"%2C", ","},   {"%2F", "/"},       {"%3D", "="},   {"%5B", "["},   {"%5D", "]"},
        {"%7B", "{"},   {"%7D", "}"},       {"%25", "%25"}, {"%2a", "%2a"}, {"%41", "%41"},
        {"%3E", "%3E"}, {"%252F", "%252F"}, {"%%2F", "%/"},
    };
    for (const auto& [escape, decoded] : kRooms) {
        LaunchArguments job({std::string("sip:a") + escape + "b@host"});
        EXPECT_EQ(job.Parse().room, std::string("a") + decoded + "b") << escape;
    }
    // The delimiters, decoded before the split.
    const std::pair<const char*, LaunchValues> kDelimiters[] = {
        {"sip%3Aroom@host", Values("sip", "", "room", "", "audiovideo", "host")},
        {"sip:room%40host", Values("sip", "", "room", "", "audiovideo", "host")},
        {"sip:room@host%3Bmode%3Daudioonly", Values("sip", "", "room", "", "audioonly", "host")},
        {"sip:room@host%3Fx", Values("sip", "", "room", "", "audiovideo", "host")},
    };
    for (const auto& [url, expected] : kDelimiters) {
        LaunchArguments job({url});
        EXPECT_EQ(job.Parse(), expected) << url;
    }
}

TEST(LaunchArgumentsTest, PercentDecodeUriPart) {
    const std::pair<const char*, const char*> kCases[] = {
        {"%3A%3B%3F%40%3D%2C%20%3E%3C%22%25%5E", ":;?@=, ><\"%^"},
        {"%253A", "%3A"},  // produced characters are not decoded again
        {"%3a", "%3a"},
        {"%2F", "%2F"},
        {"%", "%"},
        {"a%", "a%"},
        {"%3", "%3"},
        {"100%25", "100%"},
        {"", ""},
    };
    for (const auto& [text, decoded] : kCases) {
        EXPECT_EQ(model::PercentDecodeUriPart(text), decoded) << text;
    }
}

TEST(LaunchArgumentsTest, SchemeCodes) {
    const std::pair<const char*, int> kCases[] = {
        {"sip", 1}, {"sips", 2}, {"halvern-121", 3}, {"SIP", 0}, {"tel", 0}, {"", 0}, {"sip ", 0},
    };
    for (const auto& [scheme, code] : kCases) {
        EXPECT_EQ(model::LaunchUriSchemeCode(scheme), code) << scheme;
    }
}

struct UriCase {
    const char* text;
    int schemeCode;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    const char* port;
    std::optional<std::map<std::string, std::string>> parameters;
};

// The split, and the pair split of user information and host.
const UriCase kUriCases[] = {
    {"sip:r:p@h:5060;a=1", 1, "sip", "r", "p", "h", "5060", {{{"a", "1"}}}},
    {"x:host", 0, "x", "", "", "host", "", std::nullopt},
    {"x:host:", 0, "x", "", "", "host:", "", std::nullopt},
    {"x::5060", 0, "x", "", "", "", "5060", std::nullopt},
    {"x:a:b:c", 0, "x", "", "", "a", "b", std::nullopt},
    {"x::", 0, "x", "", "", ":", "", std::nullopt},
    {"x::@h", 0, "x", ":", "", "h", "", std::nullopt},
    {"x::p@h", 0, "x", "", "p", "h", "", std::nullopt},
    {"x:r:@h", 0, "x", "r:", "", "h", "", std::nullopt},
    {"x:", 0, "x", "", "", "", "", std::nullopt},
    {":h", 0, "", "", "", "h", "", std::nullopt},
    {"x: h ", 0, "x", "", "", " h ", "", std::nullopt},
    {"x:@", 0, "x", "", "", "", "", std::nullopt},
    {"x:h;", 0, "x", "", "", "h", "", {{}}},
    {"x:h; ", 0, "x", "", "", "h", "", {{}}},
    {"x:h?a=1", 0, "x", "", "", "h", "", {{}}},
    {"x:h?a;b=2", 0, "x", "", "", "h?a", "", {{{"b", "2"}}}},
    {"x:u;v@h;p", 0, "x", "u;v", "", "h", "", {{{"p", ""}}}},
    {"x:a@b@c", 0, "x", "a", "", "b@c", "", std::nullopt},
    // Mended fault: bracketed IPv6 literals were cut at their first colon.
    {"x:[::1]", 0, "x", "", "", "[::1]", "", std::nullopt},
    {"x:r@[fe80::1]:5070;a=1", 0, "x", "r", "", "[fe80::1]", "5070", {{{"a", "1"}}}},
    {"x:[::1]:5070:9", 0, "x", "", "", "[::1]", "5070", std::nullopt},
    {"x:[::1]x:5", 0, "x", "", "", "[", "", std::nullopt},
    {"x:[::1", 0, "x", "", "", "[", "", std::nullopt},
};

TEST(LaunchSipUriTest, SplitsTable) {
    for (const auto& c : kUriCases) {
        const LaunchSipUri uri = LaunchSipUri::Parse(c.text);
        EXPECT_EQ(uri.schemeCode, c.schemeCode) << c.text;
        EXPECT_EQ(uri.scheme, c.scheme) << c.text;
        EXPECT_EQ(uri.user, c.user) << c.text;
        EXPECT_EQ(uri.password, c.password) << c.text;
        EXPECT_EQ(uri.host, c.host) << c.text;
        EXPECT_EQ(uri.port, c.port) << c.text;
        ASSERT_EQ(uri.parameters != nullptr, c.parameters.has_value()) << c.text;
        if (uri.parameters) {
            EXPECT_EQ(uri.parameters->Items(), *c.parameters) << c.text;
            EXPECT_EQ(uri.parameters->Separator(), ';') << c.text;
        }
    }
}

TEST(SipParametersTest, ItemsTable) {
    const std::pair<const char*, std::map<std::string, std::string>> kCases[] = {
        {"", {}},
        {" \t\r\n\v\f", {}},
        {"a=1", {}},  // no separator at all
        {";a=1", {{"a", "1"}}},
        {";a=1;;b=2;", {{"a", "1"}, {"b", "2"}}},
        {"; \t a \t = \v 1 \f;b", {{"a", "1"}, {"b", ""}}},
        {"; flag ;x", {{" flag ", ""}, {"x", ""}}},
        {";a=1;a=2", {{"a", "1"}}},
        {";a=x=y", {{"a", "x=y"}}},
        {";=v", {{"", "v"}}},
        {"; ;a", {{"a", ""}}},
        {";q=\"x;y\";z=1", {{"q", "\"x;y\""}, {"z", "1"}}},
        {";q=\"x\\\";y\";z=1", {{"q", "\"x\\\";y\""}, {"z", "1"}}},
        {";q=\"open;z=1", {{"q", "\"open;z=1"}}},
        {";k=\xC3\xA9\xA0", {{"k", "\xC3\xA9\xA0"}}},  // bytes of 128 and above are no space
    };
    for (const auto& [text, items] : kCases) {
        const SipParameters parameters(text, ';');
        EXPECT_EQ(parameters.Items(), items) << text;
    }
    const SipParameters parameters(";a=1;b", ';');
    EXPECT_TRUE(parameters.Has("b"));
    EXPECT_FALSE(parameters.Has("c"));
    EXPECT_EQ(parameters.Get("a"), "1");
    EXPECT_EQ(parameters.Get("c"), "");
    const SipParameters other("&a=1&b=2", '&');
    EXPECT_EQ(other.Items(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

TEST(LaunchSipUriTest, Failures) {
    const std::pair<const char*, const char*> kCases[] = {
        {"", "A SIP URI cannot be parsed from an empty string"},
        {" \t\n\v\f\r", "A SIP URI cannot be parsed from an empty string"},
        {"host", "SIP URI did not contain compulsory colon"},
        {"x:;", "No Host portion in SIP URI"},
        {"x:?", "No Host portion in SIP URI"},
    };
    for (const auto& [text, message] : kCases) {
        try {
            LaunchSipUri::Parse(text);
            ADD_FAILURE() << text << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), message) << text;
        }
    }
}

// Separate jobs share only the constant tables.
TEST(LaunchArgumentsTest, JobsOnSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<LaunchValues> results(4);
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&results, t] {
            for (int i = 0; i < 200; ++i) {
                LaunchArguments job({"sip:room" + std::to_string(t) + "@host;fromuser=a%20b"});
                results[t] = job.Parse();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (size_t t = 0; t < results.size(); ++t) {
        EXPECT_EQ(results[t],
                  Values("sip", "a b", "room" + std::to_string(t), "", "audiovideo", "host"));
    }
}

}  // namespace
