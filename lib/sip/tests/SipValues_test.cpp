/*
 * Checks that the small SIP value types read themselves from a LineScanner and print back as
 * expected. A case gives a text; the value's Scan or Match takes its part from the scanner, and
 * the test then looks at the fields, the unread rest or the printed form. Failing reads are run
 * through KindOf, and the tables write -1 where nothing may be thrown and the exception's number
 * otherwise. Several tables also pin what a value holds after a failed read. The host pattern is
 * in addition compared with a second, grammar-shaped pattern on random text.
 */
#include "zor/sip/SipValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "SipValueTestUtil.h"
#include "zor/net/inet_address.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

using zor::sip::LineScanner;

namespace {

using namespace zor::sip::test;

std::string Rest(const LineScanner& scanner) {
    return scanner.GetRest().ToString();
}

// ---------------------------------------------------------------- methods

struct MethodCase {
    const char* text;
    bool allowExtension;
    SipMethod::Method code;
    const char* token;
    const char* rest;
    // -1 for success; token and rest are compared only then.
    int kind;
};

class SipMethodScan : public testing::TestWithParam<MethodCase> {};

TEST_P(SipMethodScan, ReadsLiteralOrExtension) {
    const MethodCase& c = GetParam();
    LineScanner scanner(c.text);
    SipMethod method;
    EXPECT_EQ(KindOf([&] { method.Scan(scanner, c.allowExtension); }), c.kind);
    // Checked after a failure too: a refused "FOO" has already set EXTENSION when 17 is thrown,
    // while "@" leaves NONE. The field is therefore no sign that the read succeeded.
    EXPECT_EQ(method.m_nMethod, c.code);
    if (c.kind < 0) {
        EXPECT_EQ(method.GetToken(), c.token);
        EXPECT_EQ(Printed(method), c.token);
        EXPECT_EQ(Rest(scanner), c.rest);
    }
}

// Built-in names match as a prefix: "INVITEX" reads as INVITE and leaves "X", so whoever calls
// Scan has to look at what follows the name.
INSTANTIATE_TEST_SUITE_P(
    Table, SipMethodScan,
    testing::Values(MethodCase{"INVITE", false, SipMethod::INVITE, "INVITE", "", -1},
                    MethodCase{"INVITEX", false, SipMethod::INVITE, "INVITE", "X", -1},
                    MethodCase{"BENOTIFY x", false, SipMethod::BENOTIFY, "BENOTIFY", " x", -1},
                    MethodCase{"SERVICE", false, SipMethod::SERVICE, "SERVICE", "", -1},
                    MethodCase{"FOO bar", true, SipMethod::EXTENSION, "FOO", " bar", -1},
                    MethodCase{"FOO", false, SipMethod::EXTENSION, "", "", 17},
                    // Names are case-sensitive.
                    MethodCase{"invite", true, SipMethod::EXTENSION, "invite", "", -1},
                    MethodCase{"@", true, SipMethod::NONE, "", "", 6}));

TEST(SipMethod, UnsetTokenIsQuestionMarks) {
    EXPECT_EQ(SipMethod().GetToken(), "??????");
    EXPECT_EQ(SipMethod(std::string()).GetToken(), "??????");
}

// ---------------------------------------------------------------- protocol

TEST(SipProtocol, ReadsSipTwoInAnyCase) {
    for (const char* text : {"SIP/2.0", "sip/2.0"}) {
        LineScanner scanner(text);
        SipProtocol protocol;
        protocol.Scan(scanner, false);
        EXPECT_EQ(protocol, SipProtocol::Sip20()) << text;
        // Printing uses the standard spelling whatever case was read.
        EXPECT_EQ(Printed(protocol), "SIP/2.0");
    }
}

TEST(SipProtocol, OtherNamesAndVersionsNeedPermission) {
    struct {
        const char* text;
        bool acceptOther;
        int kind;
        // Null where the read fails and nothing is printed. Foreign parts that are accepted are
        // left out of the print: version 3.0 gives "SIP/", and HTTP/1.1 gives just the slash.
        const char* printed;
    } cases[] = {
        {"SIP/3.0", false, 19, nullptr}, {"HTTP/2.0", false, 18, nullptr},
        {"SIP2.0", false, 5, nullptr},   {"SIP/3.0", true, -1, "SIP/"},
        {"HTTP/1.1", true, -1, "/"},
    };
    for (const auto& c : cases) {
        LineScanner scanner(c.text);
        SipProtocol protocol;
        EXPECT_EQ(KindOf([&] { protocol.Scan(scanner, c.acceptOther); }), c.kind) << c.text;
        if (c.printed) {
            EXPECT_EQ(Printed(protocol), c.printed);
        }
    }
}

// ---------------------------------------------------------------- transport

TEST(SipTransportType, CaseAndExtensions) {
    struct {
        const char* text;
        // When false, "udp" still matches but "UDP" does not: it is then an extension or, without
        // permission, error 20.
        bool ignoreCase;
        bool allowExtension;
        SipTransportType::Type type;
        // An extension gives its text as read for lower and in capitals for upper: "sctp" becomes
        // "SCTP", but "UDP" read as an extension stays "UDP" in both.
        const char* upper;
        const char* lower;
        int kind;
    } cases[] = {
        {"UDP", true, false, SipTransportType::UDP, "UDP", "udp", -1},
        {"udpx", false, false, SipTransportType::UDP, "UDP", "udp", -1},
        {"UDP", false, true, SipTransportType::EXTENSION, "UDP", "UDP", -1},
        {"UDP", false, false, SipTransportType::NONE, "???", "???", 20},
        {"tls", true, true, SipTransportType::TLS, "TLS", "tls", -1},
        {"sctp", true, true, SipTransportType::EXTENSION, "SCTP", "sctp", -1},
    };
    for (const auto& c : cases) {
        LineScanner scanner(c.text);
        SipTransportType t;
        EXPECT_EQ(KindOf([&] { t.Scan(scanner, c.ignoreCase, c.allowExtension); }), c.kind)
            << c.text;
        EXPECT_EQ(t.m_nType, c.type) << c.text;
        EXPECT_EQ(t.get_token(true), c.upper) << c.text;
        EXPECT_EQ(t.get_token(false), c.lower) << c.text;
    }
}

TEST(SipUserType, OnlyTheThreeNamesUnlessOthersAllowed) {
    struct {
        const char* text;
        // Names compare with case, so "Phone" is not PHONE. With permission it is accepted as
        // OTHER, whose text does not appear in print.
        bool allowOther;
        SipUserType::Type type;
        const char* printed;
        int kind;
    } cases[] = {
        {"ip", false, SipUserType::IP, "ip", -1},
        {"phone", false, SipUserType::PHONE, "phone", -1},
        {"dialedDigits", false, SipUserType::DIALED_DIGITS, "dialedDigits", -1},
        {"Phone", false, SipUserType::NONE, "", 21},
        {"Phone", true, SipUserType::OTHER, "", -1},
    };
    for (const auto& c : cases) {
        LineScanner scanner(c.text);
        SipUserType u;
        EXPECT_EQ(KindOf([&] { u.Scan(scanner, c.allowOther); }), c.kind) << c.text;
        EXPECT_EQ(u.m_nType, c.type) << c.text;
        EXPECT_EQ(Printed(u), c.printed) << c.text;
    }
}

// ---------------------------------------------------------------- host

struct HostCase {
    const char* text;
    bool allowBareIPv6;
    SipHost::Type type;
    const char* host;
    // The full text when nothing matches: a failed Match must not move the scanner.
    const char* rest;
};

class SipHostMatch : public testing::TestWithParam<HostCase> {};

TEST_P(SipHostMatch, Reads) {
    const HostCase& c = GetParam();
    LineScanner scanner(c.text);
    SipHost host;
    const bool matched = host.Match(scanner, c.allowBareIPv6);
    EXPECT_EQ(matched, c.type != SipHost::NONE);
    EXPECT_EQ(host.m_nType, c.type);
    EXPECT_EQ(host.m_sHost, c.host);
    EXPECT_EQ(Rest(scanner), c.rest);
    if (!matched) {
        // Reads again from the same scanner, which works because the failed Match took nothing.
        // Scan refuses the same text but throws instead of returning false.
        EXPECT_EQ(KindOf([&] { host.Scan(scanner, c.allowBareIPv6); }), 22);
    }
}

// The longest form wins. In "cafe:5060" a host name could take 4 characters and a bare IPv6
// address all 9, so the address is chosen when it is allowed; otherwise the host is "cafe" and
// ":5060" is left for the port.
INSTANTIATE_TEST_SUITE_P(
    Table, SipHostMatch,
    testing::Values(HostCase{"example.com", true, SipHost::HOSTNAME, "example.com", ""},
                    HostCase{"Example.COM.:5060", true, SipHost::HOSTNAME, "Example.COM.", ":5060"},
                    HostCase{"a-b.c-d;x", true, SipHost::HOSTNAME, "a-b.c-d", ";x"},
                    HostCase{"a-", true, SipHost::HOSTNAME, "a", "-"},
                    HostCase{"10.0.0.1:5060", true, SipHost::IPV4, "10.0.0.1", ":5060"},
                    // Values above 255 are not refused.
                    HostCase{"999.1.1.1", true, SipHost::IPV4, "999.1.1.1", ""},
                    // A last label starting with a letter makes the longer host name.
                    HostCase{"1.2.3.4.example", true, SipHost::HOSTNAME, "1.2.3.4.example", ""},
                    HostCase{"[2001:db8::1]:5070", true, SipHost::IPV6, "2001:db8::1", ":5070"},
                    HostCase{"[::ffff:10.0.0.1]", false, SipHost::IPV6, "::ffff:10.0.0.1", ""},
                    HostCase{"[::]", false, SipHost::IPV6, "::", ""},
                    HostCase{"2001:db8::1", true, SipHost::IPV6, "2001:db8::1", ""},
                    HostCase{"cafe:5060", true, SipHost::IPV6, "cafe:5060", ""},
                    // Where a port may follow, the bare address form is not tried.
                    HostCase{"cafe:5060", false, SipHost::HOSTNAME, "cafe", ":5060"},
                    HostCase{"2001:db8::1", false, SipHost::NONE, "", "2001:db8::1"},
                    HostCase{"-bad", true, SipHost::NONE, "", "-bad"},
                    HostCase{"[2001:db8::1", true, SipHost::NONE, "", "[2001:db8::1"},
                    HostCase{"", true, SipHost::NONE, "", ""}));

// The host pattern against the grammar's own shape of a host name (RFC 3261
// hostname, domainlabel, toplabel), the other alternatives as they are:
// random host-like text must give the same host, type and rest.
TEST(SipHostMatch, AgreesWithTheGrammarShapedPattern) {
    // Groups opened with "(*" take no capture number. So the name, the IPv4 address, the bracketed
    // IPv6 address and the bare one are captures 0 to 3, and a new plain group would shift them
    // against the types array.
    const std::string name =
        "((*(*[0-9a-zA-Z]|[0-9a-zA-Z][0-9a-zA-Z\\-]*[0-9a-zA-Z])\\.)*(*[a-zA-Z]|[a-zA-Z]"
        "[0-9a-zA-Z\\-]*[0-9a-zA-Z])\\.?)";
    const std::string v4 = "(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})";
    const std::string v6 =
        "(*[0-9a-fA-F]{1,4}(*:[0-9a-fA-F]{1,4})*|[0-9a-fA-F]{1,4}(*:[0-9a-fA-F]{1,4})*::(*[0-9a-"
        "fA-F]{1,4}(*:[0-9a-fA-F]{1,4})*)?|::(*[0-9a-fA-F]{1,4}(*:[0-9a-fA-F]{1,4})*)?)";
    const std::string v6ref = "\\[(" + v6 + "(*:\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})?)\\]";
    const std::string withBare = name + "|" + v4 + "|" + v6ref + "|(" + v6 + ")";
    const std::string withPort = name + "|" + v4 + "|" + v6ref;
    const SipHost::Type types[] = {SipHost::HOSTNAME, SipHost::IPV4, SipHost::IPV6, SipHost::IPV6};

    // A fixed seed, with plain remainders instead of a library distribution, gives the same texts
    // on every run and platform, so a failure can be repeated.
    std::mt19937 rng(3261);
    const std::string alphabet = "abcfxyzAZ0129-.:[];";
    int matched = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = static_cast<int>(rng() % 24);
        for (int k = 0; k < n; ++k) {
            text += alphabet[rng() % alphabet.size()];
        }
        for (const bool bare : {true, false}) {
            LineScanner scanner(text);
            SipHost host;
            const bool ok = host.Match(scanner, bare);

            LineScanner expected(text);
            SipHost want;
            const char* pattern = bare ? withBare.c_str() : withPort.c_str();
            bool wantOk = expected.match(pattern);
            if (wantOk) {
                wantOk = false;
                // A capture with a span took part in the match, and the first such one gives the
                // type. Without the bare form the pattern has just three captures, so the loop
                // must stop there.
                for (std::size_t g = 0; g < (bare ? 4u : 3u) && !wantOk; ++g) {
                    if (expected.CaptureSpans(g) > 0) {
                        want = SipHost(types[g], expected.GetCapture(g).ToString());
                        wantOk = true;
                    }
                }
            }
            ASSERT_EQ(ok, wantOk) << text;
            ASSERT_EQ(host.m_nType, want.m_nType) << text;
            ASSERT_EQ(host.m_sHost, want.m_sHost) << text;
            ASSERT_EQ(scanner.GetPosition(), expected.GetPosition()) << text;
            matched += ok ? 1 : 0;
        }
    }
    // Guards against a test that passes because nothing matches: of the 40000 comparisons, 20000
    // texts in two modes, over 10000 must find a host.
    EXPECT_GT(matched, 10000);
}

TEST(SipHost, PrintsIPv6InBracketsAndComparesWithoutCase) {
    LineScanner scanner("[2001:DB8::1]");
    SipHost v6;
    v6.Scan(scanner);
    EXPECT_EQ(Printed(v6), "[2001:DB8::1]");
    EXPECT_EQ(v6, SipHost(SipHost::IPV6, "2001:db8::1"));
    // Addresses compare as text.
    EXPECT_NE(v6, SipHost(SipHost::IPV6, "2001:db8:0::1"));
    EXPECT_EQ(SipHost(SipHost::HOSTNAME, "Example.COM"), SipHost(SipHost::HOSTNAME, "example.com"));
    EXPECT_NE(SipHost(SipHost::HOSTNAME, "10.0.0.1"), SipHost(SipHost::IPV4, "10.0.0.1"));
    EXPECT_EQ(SipHost(), SipHost());
}

// The port of the socket address is not part of the host, and an IPv6 address is stored without
// brackets, which printing adds.
TEST(SipHost, FromSocketAddress) {
    SipHost v4(zor::net::inet_address::from_string("192.0.2.7:5060"));
    EXPECT_EQ(v4.m_nType, SipHost::IPV4);
    EXPECT_EQ(v4.m_sHost, "192.0.2.7");
    SipHost v6;
    v6.set(zor::net::inet_address::from_string("[2001:db8::5]:5060"));
    EXPECT_EQ(v6.m_nType, SipHost::IPV6);
    EXPECT_EQ(Printed(v6), "[2001:db8::5]");
}

// ---------------------------------------------------------------- port

TEST(SipPort, RangeAndAbsence) {
    struct {
        const char* text;
        // -1 means no port. A text without a colon is not an error: nothing is thrown and the port
        // stays absent.
        int port;
        int kind;
    } cases[] = {
        {":5060", 5060, -1}, {":1", 1, -1},         {":65535", 65535, -1},
        {":0", 0, 12},       {":65536", 65536, 12}, {":", -1, 9},
        {"", -1, -1},        {";x", -1, -1},        {":99999999999", -1, 9},
    };
    for (const auto& c : cases) {
        LineScanner scanner(c.text);
        SipPort port;
        EXPECT_EQ(KindOf([&] { port.Scan(scanner); }), c.kind) << c.text;
        // Compared after failures as well. An out-of-range number is stored before error 12 is
        // thrown, so 65536 is left in the field, while a number too big to read at all gives error
        // 9 and leaves -1.
        EXPECT_EQ(port.m_nPort, c.port) << c.text;
    }
    EXPECT_EQ(Printed(SipPort(5070)), ":5070");
    // 0 and -1 both mean absent, so not even the colon is printed.
    EXPECT_EQ(Printed(SipPort(0)), "");
    EXPECT_EQ(Printed(SipPort()), "");
}

TEST(SipPort, DefaultsAndEquality) {
    EXPECT_EQ(SipPort::GetDefaultPort(SipTransportType(SipTransportType::TLS)), 5061);
    EXPECT_EQ(SipPort::GetDefaultPort(SipTransportType(SipTransportType::TCP)), 5060);
    EXPECT_EQ(SipPort::GetDefaultPort(SipTransportType()), 5060);
    EXPECT_TRUE(SipPortEqual(SipPort(), SipPort(5060)));
    EXPECT_TRUE(SipPortEqual(SipPort(0), SipPort(-1)));
    // An absent port stands for 5060 whatever the transport, since SipPortEqual is not given one;
    // 5061 does not match it, even though GetDefaultPort returns it for TLS.
    EXPECT_FALSE(SipPortEqual(SipPort(), SipPort(5061)));
    EXPECT_FALSE(SipPortEqual(SipPort(5070), SipPort(5071)));
}

// ---------------------------------------------------------------- parameters

TEST(SipGenericParam, ValueKinds) {
    struct {
        const char* text;
        SipGenericParam::Kind kind;
        const char* value;
        const char* printed;
        // Once "=" is read, a value has to follow: "x=" fails with 33, although "lr" without "="
        // is complete.
        int error;
    } cases[] = {
        {"lr", SipGenericParam::NO_VALUE, "", "lr", -1},
        {"tag=Ab9", SipGenericParam::TOKEN, "Ab9", "tag=Ab9", -1},
        {"x=\"a \\\"b\\\"\"", SipGenericParam::QUOTED, "a \"b\"", "x=\"a \\\"b\\\"\"", -1},
        {"x=\"\"", SipGenericParam::QUOTED, "", "x=\"\"", -1},
        {"x=@", SipGenericParam::NO_VALUE, "", nullptr, 33},
        {"x=", SipGenericParam::NO_VALUE, "", nullptr, 33},
        {"=x", SipGenericParam::NO_VALUE, "", nullptr, 6},
    };
    for (const auto& c : cases) {
        LineScanner scanner(c.text);
        SipGenericParam p;
        EXPECT_EQ(KindOf([&] { p.Scan(scanner); }), c.error) << c.text;
        if (c.error < 0) {
            EXPECT_EQ(p.m_nKind, c.kind) << c.text;
            EXPECT_EQ(p.GetValue(), c.value) << c.text;
            EXPECT_EQ(Printed(p), c.printed) << c.text;
        }
    }
}

// Names compare with case, token values without, quoted values with case again, and a token
// differs from a quoted string with the same text.
TEST(SipGenericParam, EqualityAndLookup) {
    EXPECT_EQ(SipGenericParam("x", "ABC"), SipGenericParam("x", "abc"));
    EXPECT_NE(SipGenericParam("X", "abc"), SipGenericParam("x", "abc"));
    EXPECT_NE(SipGenericParam::Quoted("x", "ABC"), SipGenericParam::Quoted("x", "abc"));
    EXPECT_NE(SipGenericParam("x", "abc"), SipGenericParam::Quoted("x", "abc"));
    EXPECT_NE(SipGenericParam("x"), SipGenericParam("x", ""));

    std::vector<SipGenericParam> params = {SipGenericParam("a", "1"), SipGenericParam("B", "2"),
                                           SipGenericParam("B", "3")};
    // With two parameters named "B" the first in the vector is returned.
    const SipGenericParam* found = SipGenericParam::FindByName(params, "B");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_sToken, "2");
    EXPECT_EQ(SipGenericParam::FindByName(params, "b"), nullptr);
}

TEST(SipOtherParam, DecodesAndEncodes) {
    // "%6D" is "m" and "%20" a space. The fields hold decoded text and printing escapes just what
    // needs it, so the "%6D" does not come back.
    LineScanner scanner("na%6De=v%20x;next");
    SipOtherParam p;
    ASSERT_TRUE(p.Scan(scanner));
    EXPECT_EQ(p.m_sName, "name");
    EXPECT_EQ(p.m_sValue, "v x");
    EXPECT_EQ(Printed(p), "name=v%20x");
    EXPECT_EQ(Rest(scanner), ";next");

    LineScanner bad("=x");
    // Filled beforehand, to show that a failed Scan changes neither the parameter nor the position
    // of the scanner.
    SipOtherParam untouched("keep", "me");
    EXPECT_FALSE(untouched.Scan(bad));
    EXPECT_EQ(untouched, SipOtherParam("keep", "me"));
    EXPECT_EQ(Rest(bad), "=x");

    EXPECT_EQ(Printed(SipOtherParam("a;b", "")), "a%3Bb");
}

// ---------------------------------------------------------------- small values

TEST(SipCallID, WordsAroundAt) {
    LineScanner scanner("a8f3-x@[2001:db8::1] rest");
    SipCallID id;
    id.Scan(scanner);
    EXPECT_EQ(id.m_sText, "a8f3-x@[2001:db8::1]");
    EXPECT_EQ(SipCallID("abc", "").m_sText, "abc");
    EXPECT_EQ(SipCallID("abc", "host").m_sText, "abc@host");
    EXPECT_EQ(KindOf([] {
                  LineScanner s("@x");
                  SipCallID().Scan(s);
              }),
              7);
}

TEST(SipQValue, Forms) {
    struct {
        const char* text;
        // In thousandths: "0.5" is 500 and "0.05" is 50, so the place of a digit counts. -1 stays
        // when the read fails.
        int value;
        // Three decimals are taken at most, so "0.1234" leaves "4". After "1." a digit other than
        // zero is not taken: "1.5" reads as 1000 and leaves "5".
        const char* rest;
        int kind;
    } cases[] = {
        {"0.5", 500, "", -1},    {"0.05", 50, "", -1}, {"0.123", 123, "", -1},   {"0.", 0, "", -1},
        {"1.000", 1000, "", -1}, {"1.", 1000, "", -1}, {"0.1234", 123, "4", -1}, {"1", -1, "", 23},
        {"0", -1, "", 23},       {"2.0", -1, "", 23},  {"1.5", 1000, "5", -1},
    };
    for (const auto& c : cases) {
        LineScanner scanner(c.text);
        SipQValue q;
        EXPECT_EQ(KindOf([&] { q.Scan(scanner); }), c.kind) << c.text;
        EXPECT_EQ(q.m_nValue, c.value) << c.text;
        if (c.kind < 0) {
            EXPECT_EQ(Rest(scanner), c.rest) << c.text;
        }
    }
    EXPECT_EQ(Printed(SipQValue(500)), "0.500");
    EXPECT_EQ(Printed(SipQValue(5)), "0.005");
    EXPECT_EQ(Printed(SipQValue(1000)), "1.000");
}

TEST(SipCSeqAndExtension, ReadAndPrint) {
    LineScanner scanner("4711 INVITE");
    SipCSeq cseq;
    cseq.Scan(scanner);
    EXPECT_TRUE(cseq.m_bPresent);
    EXPECT_EQ(Printed(cseq), "4711");
    // 2 to the power of 32, one more than 32 bits can hold.
    LineScanner tooBig("4294967296");
    EXPECT_EQ(KindOf([&] { SipCSeq().Scan(tooBig); }), 9);

    LineScanner tag("ms-benotify,x");
    SipExtension ext;
    ext.Scan(tag);
    EXPECT_EQ(ext.m_sTag, SipExtension::EXTENSION_MS_BE_NOTIFY);
    EXPECT_EQ(Rest(tag), ",x");
}

TEST(SipProduct, ProductAndVersion) {
    LineScanner scanner("Zelvane%20Phone/4.2 (x)");
    // Match hands over an object to delete, or null, so the result gets an owner at once.
    std::unique_ptr<SipProduct> p(SipProduct::Match(scanner));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->m_sProduct, "Zelvane Phone");
    EXPECT_EQ(p->m_sVersion, "4.2");
    EXPECT_EQ(p->ToString(), "Zelvane%20Phone/4.2");
    EXPECT_EQ(SipProduct("x", "").ToString(), "x");

    LineScanner none("(comment)");
    EXPECT_EQ(SipProduct::Match(none), nullptr);
    LineScanner noVersion("x/ y");
    // A "/" demands a version, so this throws before there is anything to delete; the delete frees
    // the result if it does not throw.
    EXPECT_EQ(KindOf([&] { delete SipProduct::Match(noVersion); }), 6);
}

TEST(SipTimestamp, SecondsAndFraction) {
    struct {
        const char* text;
        std::uint32_t seconds;
        // The fraction scaled to microseconds: ".5" is 500000 and "3.000001" gives 1.
        std::uint32_t micro;
    } cases[] = {
        {".5", 0, 500000},  {"17", 17, 0},
        {"17.", 17, 0},     {"12.3456789", 12, 345678},  // only six fraction digits count
        {"3.000001", 3, 1},
    };
    for (const auto& c : cases) {
        LineScanner scanner(c.text);
        SipTimestamp ts;
        ASSERT_TRUE(ts.Match(scanner)) << c.text;
        // The text is kept as read, so "12.3456789" prints back whole although the time holds only
        // its first six decimals.
        EXPECT_EQ(ts.m_sText, c.text);
        EXPECT_EQ(Printed(ts), c.text);
        EXPECT_EQ(ts.m_Time.seconds, c.seconds) << c.text;
        // The NTP fraction holds microseconds to within rounding.
        EXPECT_NEAR(ts.m_Time.Microseconds(), c.micro, 1) << c.text;
    }
    LineScanner bad("x");
    EXPECT_EQ(KindOf([&] { SipTimestamp().Scan(bad); }), 28);

    SipTimestamp made;
    zor::base::NtpTime t;
    t.SetTimeMicroseconds(42, 7);
    made.SetTime(t);
    // The microseconds are padded to six digits; without that, 7 would read as seven tenths.
    EXPECT_EQ(made.m_sText, "42.000007");
}

TEST(SipToken, NeedsATokenCharacter) {
    LineScanner scanner("abc;x");
    SipToken token;
    token.Scan(scanner);
    EXPECT_EQ(Printed(token), "abc");
    // The first read stopped at ";", which is no token character, so the second finds nothing to
    // take.
    EXPECT_EQ(KindOf([&] { token.Scan(scanner); }), 6);
}

}  // namespace
