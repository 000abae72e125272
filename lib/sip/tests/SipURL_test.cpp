/*
 * Runs the SIP URI classes over fixed texts and compares fields, printed forms, equality and
 * refusals with literal expectations. Text enters through the strict parser, the general parser, a
 * scanner-driven match or the utility conversions, and mostly comes back out through ToString, so
 * parser and printer are checked against each other. Malformed text is expected to throw, and
 * KindOf turns the exception into the number that the tests compare. Parameterised tables cover
 * valid, invalid and compared URIs, while the plain tests cover editing, copying and scanner
 * state. The last group takes its Request-URIs from message files in the test data directory.
 */
#include "zor/sip/SipURL.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "SipValueTestUtil.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipUtils.h"

using zor::sip::GeneralURLParser;
using zor::sip::LineScanner;
using zor::sip::SipURLParser;

namespace {

using namespace zor::sip::test;

// The whole text has to be one SIP URI: white space around it is accepted, but other text left
// after it makes the constructor throw. The URL is returned by value, so it outlives the local
// parser.
SipURL Parse(const std::string& text) {
    SipURLParser parser(text);
    return parser.GetURL();
}

// Takes other schemes such as tel as well, and tolerates text after the URI. The clone belongs to
// the caller and keeps its dynamic type, so it stays usable once the parser is gone.
std::unique_ptr<SipURLBase> ParseAny(const std::string& text) {
    GeneralURLParser parser(text);
    return std::unique_ptr<SipURLBase>(parser.GetURL()->Clone());
}

// ---------------------------------------------------------------- parsing

struct ValidCase {
    const char* text;
    // The exact canonical text, not merely something that parses back to an equal URI, so a change
    // in parameter order, case or escaping shows up here.
    const char* printed;
};

class SipURLValid : public testing::TestWithParam<ValidCase> {};

TEST_P(SipURLValid, PrintsAndReadsBack) {
    const ValidCase& c = GetParam();
    const SipURL url = Parse(c.text);
    const std::string printed = url.ToString();
    // Checked against the literal first, because a printer and a parser that share a mistake would
    // still pass the round trip below.
    EXPECT_EQ(printed, c.printed);
    // print -> parse -> print is stable and the two URIs are equal.
    const SipURL again = Parse(printed);
    EXPECT_EQ(again.ToString(), printed);
    // Equality is asked in both directions because a parameter present on just one side could make
    // the comparison depend on the operand order.
    EXPECT_TRUE(again == url);
    EXPECT_TRUE(url == again);
}

// Rows worth knowing before changing the parser: URI headers after '?' are read but not printed;
// an empty password or user loses its separator, while a password with an empty user is kept; a
// ttl without a number, as in ttl=abc, is printed back as given instead of being refused; an IPv6
// maddr gains brackets. In the last row the ';' stands before the '@', so par belongs to the user
// and is no URI parameter.
INSTANTIATE_TEST_SUITE_P(
    Table, SipURLValid,
    testing::Values(
        ValidCase{"SIP:Alice@HOST", "sip:Alice@HOST"}, ValidCase{"sip:host", "sip:host"},
        ValidCase{"sips:bob:secret@host:5061;transport=TCP;user=phone;method=REGISTER;ttl=5;"
                  "maddr=10.0.0.1;lr;x=%41",
                  "sips:bob:secret@host:5061;transport=tcp;user=phone;method=REGISTER;ttl=5;"
                  "maddr=10.0.0.1;lr;x=A"},
        // Well-known parameters print in a fixed order.
        ValidCase{"sip:h;lr;maddr=m.example;ttl=1;method=ACK;user=ip;transport=udp",
                  "sip:h;transport=udp;user=ip;method=ACK;ttl=1;maddr=m.example;lr"},
        ValidCase{"sip:%61lice@host", "sip:alice@host"},
        ValidCase{"sip:a%20b@host", "sip:a%20b@host"},
        ValidCase{"sip:bob@host?subject=hi&priority=urgent", "sip:bob@host"},
        ValidCase{"sip:bob@host;lr?x=", "sip:bob@host;lr"},
        ValidCase{"sip:bob@[2001:db8::1]:5070", "sip:bob@[2001:db8::1]:5070"},
        ValidCase{"sip:bob@cafe:5060", "sip:bob@cafe:5060"},
        ValidCase{"sip:host;ttl=abc", "sip:host;ttl=abc"}, ValidCase{"sip:host;;", "sip:host;;"},
        ValidCase{"sip:host;TTL=7;ttl;ttlx=1;tt=2", "sip:host;ttl=7;ttl;ttlx=1;tt=2"},
        ValidCase{"sip::pw@host", "sip::pw@host"}, ValidCase{"sip:bob:@host", "sip:bob@host"},
        ValidCase{"sip:@host", "sip:host"},
        ValidCase{"sip:u@h;maddr=fe80::1", "sip:u@h;maddr=[fe80::1]"},
        ValidCase{"sip:u@h;transport=sctp", "sip:u@h;transport=sctp"},
        ValidCase{"  sip:u@h\r\n ", "sip:u@h"},
        // An other parameter whose name reads as a well-known one keeps its
        // first letter escaped.
        ValidCase{"sip:u@h;%75ser=foo;%6Daddr;%74tl=1", "sip:u@h;%75ser=foo;maddr;%74tl=1"},
        ValidCase{"sip:user;par=u%40example.net@example.com",
                  "sip:user;par=u%40example.net@example.com"}));

struct InvalidCase {
    const char* text;
    // The number of the SipParsingException, which also selects the description that FromString
    // reports.
    int kind;
};

class SipURLInvalid : public testing::TestWithParam<InvalidCase> {};

// Covers both ways of reporting a bad URI: the parser's constructor throws, while FromString
// returns false and fills in the error text.
TEST_P(SipURLInvalid, Refused) {
    const InvalidCase& c = GetParam();
    EXPECT_EQ(KindOf([&] { SipURLParser parser(c.text); }), c.kind);
    // Starts from a recognisable value so that a failed FromString that had already overwritten
    // some fields would be noticed; on failure the object must stay as it was.
    SipURL untouched = Parse("sip:keep@me");
    std::string error;
    EXPECT_FALSE(untouched.FromString(c.text, error));
    EXPECT_EQ(error, SipParsingException::DescriptionOf(c.kind));
    EXPECT_EQ(untouched.ToString(), "sip:keep@me");
}

// A port out of range (0 or 70000) and a port without digits are told apart, 12 against 9. A
// header needs both a name and '=': "?subject" and "?=x" are refused, though "?x=" with an empty
// value is valid above. An IPv6 host without brackets is refused with the same number as an absent
// host. 31 covers text that does not start as a SIP URI as well as text left over after one, such
// as the second '@' in "a@b@c".
INSTANTIATE_TEST_SUITE_P(
    Table, SipURLInvalid,
    testing::Values(InvalidCase{"sip:bob@host:0", 12}, InvalidCase{"sip:bob@host:70000", 12},
                    InvalidCase{"sip:bob@host:", 9}, InvalidCase{"sip:bob@host;user=foo", 21},
                    InvalidCase{"sip:bob@host;method=FOO", 17},
                    InvalidCase{"sip:bob@host?subject", 32}, InvalidCase{"sip:bob@host?=x", 32},
                    InvalidCase{"", 31}, InvalidCase{"   ", 31}, InvalidCase{"tel:+123", 31},
                    InvalidCase{"sip:bob@host more", 31},
                    InvalidCase{"sip:bob@host;transport=udpx", 31}, InvalidCase{"sip:", 22},
                    InvalidCase{"sip:bob@", 22}, InvalidCase{"sip:2001:db8::1", 22},
                    InvalidCase{"<sip:user@example.com>", 31},
                    InvalidCase{"sip:user@example.com; lr", 31}, InvalidCase{"sip:a@b@c", 31}));

TEST(SipURL, FieldsOfAFullURI) {
    // User, password and parameter values are escaped here so that the checks below show the
    // fields hold decoded text: "p%40ss" becomes "p@ss", and its %40 does not end the user part.
    const SipURL url = Parse(
        "sips:al%20ice:p%40ss@[::1]:5071;transport=tls;user=dialedDigits;method=SUBSCRIBE;"
        "ttl=4294967297;maddr=239.1.1.1;lr;a=b%3Dc");
    EXPECT_TRUE(url.m_bSecure);
    EXPECT_STREQ(url.GetScheme(), "sips");
    EXPECT_EQ(url.m_sUser, "al ice");
    EXPECT_EQ(url.m_sPassword, "p@ss");
    EXPECT_EQ(url.m_Host, SipHost(SipHost::IPV6, "::1"));
    EXPECT_EQ(url.m_Port.m_nPort, 5071);
    EXPECT_EQ(url.m_Transport.m_nType, SipTransportType::TLS);
    EXPECT_EQ(url.m_UserType.m_nType, SipUserType::DIALED_DIGITS);
    EXPECT_EQ(url.m_Method.m_nMethod, SipMethod::SUBSCRIBE);
    // 4294967297 is 2^32 + 1, so 1 remains after the wrap; a large ttl is not refused.
    EXPECT_EQ(url.m_nTtl, 1);  // 32-bit accumulation
    EXPECT_EQ(url.m_Maddr, SipHost(SipHost::IPV4, "239.1.1.1"));
    // The lr parameter is held in this list too, ahead of a, which is why the count is 2 and a has
    // index 1.
    ASSERT_EQ(url.m_OtherParams.size(), 2u);
    EXPECT_EQ(url.m_OtherParams[1], SipOtherParam("a", "b=c"));
    EXPECT_TRUE(url.IsLooseRouter());
}

// With false as second argument the match ends before the first ';'. A header such as From needs
// this when its URI has no angle brackets, since the parameters then belong to the header and not
// to the URI.
TEST(SipURL, MatchLeavesParametersForTheCaller) {
    LineScanner scanner("sip:bob@host;tag=1?x=y");
    // Match hands over a new object that the caller must delete.
    std::unique_ptr<SipURL> url(SipURL::Match(scanner, false));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->m_OtherParams.empty());
    EXPECT_EQ(scanner.GetRest().ToString(), ";tag=1?x=y");

    LineScanner none("Bob <sip:bob@host>");
    // No match is a null result and no exception, with the scanner unmoved, so a caller can go on
    // to try the display name form at the same place.
    EXPECT_EQ(SipURL::Match(none, true), nullptr);
    EXPECT_EQ(none.GetPosition(), 0u);
}

// The caller's white space setting must survive all three ways out of Match: a URI found, no URI,
// and an exception.
TEST(SipURL, MatchRestoresWhiteSpaceSkipping) {
    LineScanner scanner("sip:a@b ;x");
    scanner.m_bAutoSkipLWS = true;
    std::unique_ptr<SipURL> url(SipURL::Match(scanner, true));
    ASSERT_TRUE(url);
    EXPECT_TRUE(scanner.m_bAutoSkipLWS);
    // The one SP after the URI is skipped as the caller's setting asks.
    EXPECT_EQ(scanner.GetRest().ToString(), ";x");

    // Without a URI, at most the one SP before it is read.
    LineScanner none("  x");
    none.m_bAutoSkipLWS = true;
    EXPECT_EQ(SipURL::Match(none, true), nullptr);
    EXPECT_TRUE(none.m_bAutoSkipLWS);
    // One of the two spaces before x is left, so exactly one was consumed although nothing
    // matched.
    EXPECT_EQ(none.GetRest().ToString(), " x");

    LineScanner failing("sip:a@b:0");
    failing.m_bAutoSkipLWS = true;
    // The port 0 makes Match throw before there is anything to delete; the delete keeps the lambda
    // from leaking if it ever returns a URL instead.
    EXPECT_EQ(KindOf([&] { delete SipURL::Match(failing, true); }), 12);
    EXPECT_TRUE(failing.m_bAutoSkipLWS);
}

// ---------------------------------------------------------------- comparison

struct CompareCase {
    const char* a;
    const char* b;
    bool equal;
};

class SipURLCompare : public testing::TestWithParam<CompareCase> {};

// Uses the general parser because some rows compare tel, fax or unknown schemes, also against a
// SIP URI.
TEST_P(SipURLCompare, BothWays) {
    const CompareCase& c = GetParam();
    auto a = ParseAny(c.a);
    auto b = ParseAny(c.b);
    EXPECT_EQ(*a == *b, c.equal);
    EXPECT_EQ(*b == *a, c.equal);
    EXPECT_EQ(*a != *b, !c.equal);
}

// Absent parts equal their defaults: port 5060 and udp for sip, tls for sips, ttl 1, method
// INVITE, user ip. An absent sips port, however, does not equal 5061. A maddr, or an unknown
// parameter, counts only when both sides carry it, so x=1 equals y=2 but not x=2. X=1 against x=1
// is unequal, so names that differ in case are not treated as unrelated. Users compare with case
// and hosts without; IPv6 hosts compare as written, hence [::1] differs from [0::1].
INSTANTIATE_TEST_SUITE_P(
    Table, SipURLCompare,
    testing::Values(
        CompareCase{"SIP:Alice@HOST", "sip:Alice@host", true},
        CompareCase{"SIP:Alice@HOST", "sip:alice@HOST", false},
        CompareCase{"sip:bob@host", "sip:bob@host:5060", true},
        CompareCase{"sips:bob@host", "sips:bob@host:5061", false},
        CompareCase{"sip:bob@host:5070", "sip:bob@host:5071", false},
        CompareCase{"sip:bob@host", "sip:bob@host;transport=udp", true},
        CompareCase{"sips:bob@host", "sips:bob@host;transport=tls", true},
        CompareCase{"sip:bob@host;transport=tls", "sips:bob@host", false},
        CompareCase{"sip:bob@host", "sip:bob@host;transport=tcp", false},
        CompareCase{"sip:bob@host;transport=sctp", "sip:bob@host;transport=sctp", true},
        CompareCase{"sip:bob@host;transport=sctp", "sip:bob@host;transport=SCTP", false},
        CompareCase{"sip:bob@host", "sips:bob@host", false},
        CompareCase{"sip:bob@host;x=1", "sip:bob@host", true},
        CompareCase{"sip:bob@host;x=1", "sip:bob@host;y=2", true},
        CompareCase{"sip:bob@host;x=1", "sip:bob@host;x=2", false},
        CompareCase{"sip:bob@host;x=1", "sip:bob@host;X=1", false},
        CompareCase{"sip:bob@host", "sip:bob@host;ttl=1", true},
        CompareCase{"sip:bob@host", "sip:bob@host;ttl=2", false},
        CompareCase{"sip:bob@host", "sip:bob@host;method=INVITE", true},
        CompareCase{"sip:bob@host", "sip:bob@host;method=BYE", false},
        CompareCase{"sip:bob@host", "sip:bob@host;user=ip", true},
        CompareCase{"sip:bob@host", "sip:bob@host;user=phone", false},
        CompareCase{"sip:bob@host;maddr=a.example", "sip:bob@host", true},
        CompareCase{"sip:bob@host;maddr=A.example", "sip:bob@host;maddr=a.example", true},
        CompareCase{"sip:bob@host;maddr=a.example", "sip:bob@host;maddr=b.example", false},
        CompareCase{"sip:bob:pw@host", "sip:bob@host", false},
        CompareCase{"sip:bob@[::1]", "sip:bob@[0::1]", false},
        CompareCase{"sip:bob@10.0.0.1", "sip:bob@10.0.0.1:5060", true},
        // An anonymous URI matches a naked address.
        CompareCase{"sip:anonymous@anonymous.invalid", "sip:10.0.0.1", true},
        CompareCase{"sip:anonymous@anonymous.invalid", "sip:10.0.0.1:5070;transport=udp", true},
        CompareCase{"sip:anonymous@anonymous.invalid", "sip:bob@10.0.0.1", false},
        CompareCase{"sip:anonymous@anonymous.invalid", "sip:example.com", false},
        CompareCase{"tel:+1-555", "TEL:%2B1-555", true},
        CompareCase{"tel:+1-555", "tel:+1-556", false}, CompareCase{"tel:+1", "fax:+1", false},
        CompareCase{"sip:bob@host", "foo:bob@host", false}));

TEST(SipURL, EmptyAndAnonymous) {
    EXPECT_TRUE(SipURL().IsEmpty());
    EXPECT_FALSE(Parse("sip:10.0.0.1").IsEmpty());
    // The port disappears along with the user and host, while the parameter x=1 stays.
    SipURL anonymous = Parse("sip:alice@host:5070;x=1");
    anonymous.transformToAnonymous();
    EXPECT_EQ(anonymous.ToString(), "sip:anonymous@anonymous.invalid;x=1");
    EXPECT_TRUE(anonymous.isAnonymous());
    // The anonymous URI counts as empty although it prints as a full one, so IsEmpty cannot be
    // used to tell whether a URL was ever filled.
    EXPECT_TRUE(anonymous.IsEmpty());

    SipURL withPassword = Parse("sip:alice:pw@host");
    withPassword.transformToAnonymous();
    EXPECT_EQ(withPassword.ToString(), "sip:anonymous:pw@anonymous.invalid");

    // A naked IP is an address of either family with no user in front of it; the next two lines
    // each break one of these conditions.
    EXPECT_TRUE(Parse("sip:[::1]").isNakedIP());
    EXPECT_FALSE(Parse("sip:u@10.0.0.1").isNakedIP());
    EXPECT_FALSE(Parse("sip:host").isNakedIP());
    // The user is compared with case here, so a capital A is enough to make it an ordinary URI.
    EXPECT_FALSE(Parse("sip:Anonymous@anonymous.invalid").isAnonymous());
}

// ---------------------------------------------------------------- editing

TEST(SipURL, NormalizeByContext) {
    // Carries every part that some context removes, so each row below shows by its gaps what that
    // context forbids.
    const char* full = "sips:bob:pw@host:5070;transport=tcp;method=BYE;maddr=10.0.0.1;ttl=5;lr";
    // The request URI loses just its method. To also loses transport, ttl and maddr, and turns
    // sips into sip; From loses the password on top of that; Route is like To but keeps maddr.
    // Contact and external remove nothing: their text differs from the input only because the
    // printer puts ttl before maddr.
    struct {
        SipURL::Context context;
        const char* printed;
    } cases[] = {
        {SipURL::CONTEXT_REQUEST_URI,
         "sips:bob:pw@host:5070;transport=tcp;ttl=5;maddr=10.0.0.1;lr"},
        {SipURL::CONTEXT_TO, "sip:bob:pw@host:5070;lr"},
        {SipURL::CONTEXT_FROM, "sip:bob@host:5070;lr"},
        {SipURL::CONTEXT_CONTACT,
         "sips:bob:pw@host:5070;transport=tcp;method=BYE;ttl=5;maddr=10.0.0.1;lr"},
        {SipURL::CONTEXT_ROUTE, "sip:bob:pw@host:5070;maddr=10.0.0.1;lr"},
        {SipURL::CONTEXT_EXTERNAL,
         "sips:bob:pw@host:5070;transport=tcp;method=BYE;ttl=5;maddr=10.0.0.1;lr"},
    };
    for (const auto& c : cases) {
        // Normalize edits the URL in place, so each context needs a freshly parsed one.
        SipURL url = Parse(full);
        url.Normalize(c.context);
        EXPECT_EQ(url.ToString(), c.printed) << c.context;
    }
}

TEST(SipURL, ParametersByName) {
    SipURL url = Parse("sip:h;Foo=1;bar");
    std::string value;
    EXPECT_TRUE(url.GetOtherParameter("foo", value));
    EXPECT_EQ(value, "1");
    EXPECT_FALSE(url.GetOtherParameter("baz", value));

    // Adding replaces a parameter of the same name and puts the new one last: Foo=1 stood before
    // bar, Foo=2 comes after it.
    url.AddOtherParameter(SipOtherParam("Foo", "2"));
    EXPECT_EQ(url.ToString(), "sip:h;bar;Foo=2");
    url.RemoveOtherParameter("FOO");
    EXPECT_EQ(url.ToString(), "sip:h;bar");

    EXPECT_FALSE(url.IsLooseRouter());
    // An empty name is refused and must leave the URL unchanged, as the next line checks.
    EXPECT_FALSE(url.SetArg("", "x"));
    EXPECT_EQ(url.ToString(), "sip:h;bar");
    // An empty value gives a bare flag, printed as ";lr" without '='.
    EXPECT_TRUE(url.SetArg("lr", ""));
    EXPECT_TRUE(url.IsLooseRouter());
    // A well-known name is routed to its own field, so the value is lowercased and printed ahead
    // of bar even though it was set later.
    EXPECT_TRUE(url.SetArg("transport", "TCP"));
    EXPECT_EQ(url.ToString(), "sip:h;transport=tcp;bar;lr");
    // An existing parameter of the name stays.
    EXPECT_TRUE(url.SetArg("bar", "2"));
    // Unlike AddOtherParameter above, SetArg appends without removing, so bar now occurs twice.
    EXPECT_EQ(url.ToString(), "sip:h;transport=tcp;bar;lr;bar=2");
}

TEST(SipURL, CloneKeepsTheDynamicType) {
    const SipURL url = Parse("sips:bob@host;x=1");
    // Called through the base type on purpose: the copy has to come from the object's real class,
    // or the SIP fields would be lost.
    std::unique_ptr<SipURLBase> copy(static_cast<const SipURLBase&>(url).Clone());
    EXPECT_TRUE(copy->IsSipURL());
    EXPECT_EQ(copy->ToString(), "sips:bob@host;x=1");
    // A generic URL keeps the scheme's case as given, and the space in its body is escaped on
    // printing.
    SipGenericURL tel("Tel", "+1 555");
    std::unique_ptr<SipURLBase> telCopy(static_cast<const SipURLBase&>(tel).Clone());
    EXPECT_FALSE(telCopy->IsSipURL());
    EXPECT_EQ(telCopy->ToString(), "Tel:+1%20555");
}

// ---------------------------------------------------------------- general parser

TEST(GeneralURLParser, SchemesAndTrailingText) {
    // The general parser stops where the URI ends, at a space or '>', and ignores the rest, which
    // the strict parser would refuse. Generic schemes keep their case, and an unneeded escape is
    // decoded, so %75uid prints as uuid.
    struct {
        const char* text;
        bool sip;
        const char* scheme;
        const char* printed;
    } cases[] = {
        {"sip:bob@host more text", true, "sip", "sip:bob@host"},
        {"tel:+1-555-0100;phone-context=example", false, "tel",
         "tel:+1-555-0100;phone-context=example"},
        {"  WebRTC:room@host>", false, "WebRTC", "WebRTC:room@host"},
        {"soap.beep://192.0.2.103:3002", false, "soap.beep", "soap.beep://192.0.2.103:3002"},
        {"urn:%75uid:1", false, "urn", "urn:uuid:1"},
    };
    for (const auto& c : cases) {
        GeneralURLParser parser(c.text);
        ASSERT_NE(parser.GetURL(), nullptr);
        EXPECT_EQ(parser.GetURL()->IsSipURL(), c.sip) << c.text;
        EXPECT_STREQ(parser.GetURL()->GetScheme(), c.scheme) << c.text;
        EXPECT_EQ(parser.GetURL()->ToString(), c.printed) << c.text;
    }
    // Each of these lacks a usable scheme or body: a scheme cannot start with a digit or '<', and
    // "tel:" has nothing after the colon.
    for (const char* bad : {"", "123", "tel:", "<sip:bob@host>", "1tel:x"}) {
        EXPECT_EQ(KindOf([&] { GeneralURLParser parser(bad); }), 31) << bad;
    }
    // A broken sips URI reports its own error, here the port, and does not fall back to being read
    // as a generic URI.
    EXPECT_EQ(KindOf([] { GeneralURLParser parser("sips:bob@host:0"); }), 12);

    // No generic URI is called sip or sips.
    LineScanner scanner("SIP:'");
    // The scheme is recognised whatever its case, and the refusal leaves the scanner at the start.
    EXPECT_EQ(SipGenericURL::Match(scanner), nullptr);
    EXPECT_EQ(scanner.GetPosition(), 0u);
}

// ---------------------------------------------------------------- text conversions

TEST(SipUtilsUri, Conversions) {
    EXPECT_EQ(SipUtils::ConvertToSipUriIfTelUri("tel:+123"), "sip:+123;user=phone");
    // The number ends at the space, so " rest" is dropped, while the escape %20 inside it is
    // carried over unchanged.
    EXPECT_EQ(SipUtils::ConvertToSipUriIfTelUri("TEL:+1%20(555) rest"),
              "sip:+1%20(555);user=phone");
    EXPECT_EQ(SipUtils::ConvertToSipUriIfTelUri("sip:bob@host"), "sip:bob@host");
    EXPECT_EQ(KindOf([] { SipUtils::ConvertToSipUriIfTelUri("123"); }), 31);

    EXPECT_TRUE(SipUtils::IsWebRtcScheme("WEBRTC:room@host"));
    EXPECT_FALSE(SipUtils::IsWebRtcScheme("sip:room@host"));
    // Text without a scheme throws here instead of giving false, so callers must be ready for the
    // exception.
    EXPECT_EQ(KindOf([] { SipUtils::IsWebRtcScheme("room"); }), 31);
    EXPECT_EQ(SipUtils::ConvertWebRtc2SIPScheme("webrtc:room@host"), "sip:room@host");
    EXPECT_TRUE(SipUtils::IsRDPScheme("rdp:room@host"));
    // The scheme has to match as a whole; sharing the prefix rdp is not enough.
    EXPECT_FALSE(SipUtils::IsRDPScheme("rdpx:room@host"));
    EXPECT_EQ(SipUtils::ConvertRDP2SIPScheme("rdp:room@host"), "sip:room@host");
    // The conversion itself does not throw on text without a scheme: "rd" simply yields "sip".
    EXPECT_EQ(SipUtils::ConvertRDP2SIPScheme("rd"), "sip");
}

// What makes a URI private is its password. The public form drops the password and the transport
// and turns sips into sip, but keeps other parameters such as gruu.
TEST(SipUtilsUri, PrivateConferenceUris) {
    const std::string priv = "sips:conf:s3cret@focus.example;transport=tls;gruu";
    EXPECT_TRUE(SipUtils::IsPrivateUri(priv));
    EXPECT_EQ(SipUtils::extract_password(priv), "s3cret");
    EXPECT_EQ(SipUtils::ExtractPublicUri(priv), "sip:conf@focus.example;gruu");

    EXPECT_FALSE(SipUtils::IsPrivateUri("sip:conf@focus.example"));
    // Text that is no URI causes no exception in these three helpers: the answers are false, an
    // empty password and the text itself.
    EXPECT_FALSE(SipUtils::IsPrivateUri("not a uri"));
    EXPECT_EQ(SipUtils::extract_password("not a uri"), "");
    EXPECT_EQ(SipUtils::ExtractPublicUri("not a uri"), "not a uri");
}

// ---------------------------------------------------------------- RFC 4475 texts

std::string TortureLine(const std::string& file, int lineNo) {
    // Binary mode leaves the line endings alone on every platform, so the CR of each CRLF is still
    // there and is removed below. A file that cannot be opened gives an empty line.
    std::ifstream in(std::string(VELMORA_TESTDATA_DIR) + "/sip-torture/" + file, std::ios::binary);
    std::string line;
    // The line number counts from zero: for 0 the loop reads once, and the body is empty because
    // the reading is done in the condition.
    for (int i = 0; i <= lineNo && std::getline(in, line); ++i) {
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The Request-URI of a torture request.
std::string RequestUri(const std::string& file) {
    const std::string line = TortureLine(file, 0);
    const std::size_t a = line.find(' ');
    // Searching for the version from the end keeps spaces inside the URI, which the white space
    // case needs. In "INVITE sip:a@b SIP/2.0" a is 6 and b is 14, so 7 characters are taken from
    // index 7. With no URI between them both searches find the same space, and the result is
    // empty, which the parsers refuse.
    const std::size_t b = line.rfind(" SIP/2.0");
    return a == std::string::npos || b == std::string::npos || b <= a
               ? std::string()
               : line.substr(a + 1, b - a - 1);
}

TEST(SipURLTorture, RequestUris) {
    {
        const SipURL url = Parse(RequestUri("esc01.dat"));
        // The escaped colon and '@' are data of the user, so only the literal '@' separates user
        // and host; printing must escape them again or the URI would split elsewhere.
        EXPECT_EQ(url.m_sUser, "sips:user@example.com");
        EXPECT_EQ(url.m_Host.m_sHost, "example.net");
        EXPECT_EQ(url.ToString(), "sip:sips%3Auser%40example.com@example.net");
    }
    {
        const SipURL url = Parse(RequestUri("intmeth.dat"));
        EXPECT_EQ(url.m_sUser, "1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*");
        EXPECT_EQ(url.m_sPassword, "&it+has=1,weird!*pas$wo~d_too.(doesn't-it)");
        EXPECT_EQ(url.m_Host.m_sHost, "example.com");
        // Only the stability of the print is checked here, since the printed escapes need not be
        // those of the file.
        EXPECT_EQ(Parse(url.ToString()).ToString(), url.ToString());
    }
    {
        const SipURL url = Parse(RequestUri("semiuri.dat"));
        // The ';' comes before the '@', so it belongs to the user and the parameter list below
        // stays empty.
        EXPECT_EQ(url.m_sUser, "user;par=u@example.net");
        EXPECT_TRUE(url.m_OtherParams.empty());
    }
    {
        const SipURL url = Parse(RequestUri("wsinv.dat"));
        ASSERT_EQ(url.m_OtherParams.size(), 1u);
        EXPECT_EQ(url.m_OtherParams[0].m_sName, "unknownparam");
    }
    {
        // The escaped header of the URI is read and dropped.
        const SipURL url = Parse(RequestUri("escruri.dat"));
        EXPECT_EQ(url.ToString(), "sip:user@example.com");
    }
    {
        // These schemes need the general parser; the strict one refuses anything but sip and sips.
        auto url = ParseAny(RequestUri("novelsc.dat"));
        EXPECT_FALSE(url->IsSipURL());
        EXPECT_STREQ(url->GetScheme(), "soap.beep");
        auto other = ParseAny(RequestUri("unkscm.dat"));
        EXPECT_STREQ(other->GetScheme(), "nobodyKnowsThisScheme");
        EXPECT_EQ(other->ToString(), "nobodyKnowsThisScheme:totallyopaquecontent");
    }
    // The escaped user of esc01's To equals the plain one.
    EXPECT_EQ(Parse("sip:%75se%72@example.com"), Parse("sip:user@example.com"));
    // Angle brackets and white space inside a Request-URI are not a URI.
    EXPECT_EQ(KindOf([] { SipURLParser p(RequestUri("ltgtruri.dat")); }), 31);
    EXPECT_EQ(KindOf([] { SipURLParser p(RequestUri("lwsruri.dat")); }), 31);
}

TEST(SipURLTorture, EscapedNulInUser) {
    const SipURL url = Parse("sip:null-%00-null@example.com");
    // The length is given because the literal holds a NUL: 5 + 1 + 5 = 11 characters. Without it
    // the string would end after "null-", and a user cut off at the NUL would pass unnoticed.
    EXPECT_EQ(url.m_sUser, std::string("null-\0-null", 11));
    EXPECT_EQ(url.ToString(), "sip:null-%00-null@example.com");
}

}  // namespace
