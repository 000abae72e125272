/*
 * Reads address, contact, Via and event texts into their types and checks the fields, the printed
 * form and, for addresses and Via, equality or matching. Most tests walk a table of text and
 * expected result: ScanValue yields the value, while ScanKind and KindOf yield the number of the
 * failure. In the larger tables the printed form is read and printed again and must not change, so
 * a printing rule cannot be altered without the reader following it. SipAddressParser reads a text
 * on its own and treats white space differently from the header readers. The torture test takes
 * its values from message files, which must exist under VELMORA_TESTDATA_DIR at run time.
 */
#include "zor/sip/SipAddress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "SipValueTestUtil.h"
#include "zor/sip/EventPackage.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipVia.h"

using zor::sip::LineScanner;
using zor::sip::SipAddressParser;

namespace {

using namespace zor::sip::test;

// The value is thrown away; what counts is the number KindOf reports for the failed reading. A
// port of 0 gives 12 both in a Via ("SIP/2.0/UDP h:0") and in an address ("<sip:bob@host:0>"), so
// one number may stand in several tables.
template <class T>
int ScanKind(const std::string& text) {
    return KindOf([&] { ScanValue<T>(text); });
}

// ---------------------------------------------------------------- addresses

struct AddressCase {
    const char* text;
    // Without the quotes and with escapes resolved: \" in the text is a plain quote here. Empty
    // when the text has no name.
    const char* display;
    const char* uri;
    // Empty when the address has no tag; the other parameters show up in the printed form alone.
    const char* tag;
    // The normal form, which must itself be readable and print unchanged.
    const char* printed;
};

class SipTaggedAddressScan : public testing::TestWithParam<AddressCase> {};

// Each row is a test of its own, so a failed ASSERT ends that row and the others still run. The
// first row, Bob <sip:bob@host>;tag=1, gives the name Bob and the tag 1, and prints with the name
// in quotes.
TEST_P(SipTaggedAddressScan, ReadsAndPrints) {
    const AddressCase& c = GetParam();
    const auto address = ScanValue<SipTaggedAddress>(c.text);
    EXPECT_EQ(address.m_sDisplayName, c.display);
    // Must stop here on null, since the next line calls through the pointer.
    ASSERT_NE(address.GetURL(), nullptr);
    EXPECT_EQ(address.GetURL()->ToString(), c.uri);
    EXPECT_EQ(address.GetTag(), c.tag);
    EXPECT_EQ(address.ToString(), c.printed);
    // The printed form reads back to itself.
    EXPECT_EQ(ScanValue<SipTaggedAddress>(c.printed).ToString(), c.printed);
}

// Together the rows fix what printing normalizes: a display name comes out quoted, the URI in
// angle brackets, blanks around ";" and "=" are gone, and the tag's name is in lower case. So
// "<sip:bob@host> ; TAG = 7a ; x" prints as "<sip:bob@host>;tag=7a;x". Escapes inside the URI,
// such as %20, stay as they were written.
INSTANTIATE_TEST_SUITE_P(
    Table, SipTaggedAddressScan,
    testing::Values(
        AddressCase{"Bob <sip:bob@host>;tag=1", "Bob", "sip:bob@host", "1",
                    "\"Bob\" <sip:bob@host>;tag=1"},
        AddressCase{"\"Bob\" <sip:bob@host>", "Bob", "sip:bob@host", "", "\"Bob\" <sip:bob@host>"},
        AddressCase{"\"Bob\"<sip:bob@host>", "Bob", "sip:bob@host", "", "\"Bob\" <sip:bob@host>"},
        AddressCase{"Bob Smith\t<sip:bob@host>", "Bob Smith", "sip:bob@host", "",
                    "\"Bob Smith\" <sip:bob@host>"},
        // addr-spec: the URI's parameters belong to the address.
        AddressCase{"sip:bob@host;tag=1", "", "sip:bob@host", "1", "<sip:bob@host>;tag=1"},
        AddressCase{"<sip:bob@host;lr>;x=1", "", "sip:bob@host;lr", "", "<sip:bob@host;lr>;x=1"},
        AddressCase{"<sip:bob@host> ; TAG = 7a ; x", "", "sip:bob@host", "7a",
                    "<sip:bob@host>;tag=7a;x"},
        AddressCase{"\"a \\\"q\\\" \\\\ b\" <tel:+1>", "a \"q\" \\ b", "tel:+1", "",
                    "\"a \\\"q\\\" \\\\ b\" <tel:+1>"},
        // esc01's From and lwsdisp's From.
        AddressCase{"<sip:I%20have%20spaces@example.net>;tag=938", "",
                    "sip:I%20have%20spaces@example.net", "938",
                    "<sip:I%20have%20spaces@example.net>;tag=938"},
        AddressCase{"caller<sip:caller@example.com>;tag=323", "caller", "sip:caller@example.com",
                    "323", "\"caller\" <sip:caller@example.com>;tag=323"},
        // A header reader skips the SP before the URI too.
        AddressCase{" sip:bob@host", "", "sip:bob@host", "", "<sip:bob@host>"},
        // wsinv's folded To and From.
        AddressCase{"sip:vivekg@chair-dnrc.example.com ; tag = 1918181833n", "",
                    "sip:vivekg@chair-dnrc.example.com", "1918181833n",
                    "<sip:vivekg@chair-dnrc.example.com>;tag=1918181833n"},
        AddressCase{"\"J Rosenberg \\\\\\\"\" <sip:jdrosen@example.com> ; tag = 98asjd8",
                    "J Rosenberg \\\"", "sip:jdrosen@example.com", "98asjd8",
                    "\"J Rosenberg \\\\\\\"\" <sip:jdrosen@example.com>;tag=98asjd8"}));

TEST(SipAddress, AnyTextBeforeTheBracketIsADisplayName) {
    // baddn's From: an unquoted comma.
    const auto from =
        ScanValue<SipTaggedAddress>("Bell, Alexander <sip:a.g.bell@example.com>;tag=43");
    // rfind with position 0 can match at the start alone, so this is a prefix test. It leaves open
    // whether the blank before the bracket belongs to the name.
    EXPECT_EQ(from.m_sDisplayName.rfind("Bell, Alexander", 0), 0u) << from.m_sDisplayName;
    EXPECT_EQ(from.GetTag(), "43");
    const std::string printed = from.ToString();
    // The comma is harmless after printing, because the name is then quoted; reading that form
    // back must give the same text.
    EXPECT_EQ(ScanValue<SipTaggedAddress>(printed).ToString(), printed);
}

TEST(SipAddress, Failures) {
    struct {
        const char* text;
        int kind;
    } cases[] = {
        {"bob", 5},
        {"\"Bob\" sip:bob@host", 5},
        {"<>", 31},
        {"<sip:bob@host", 5},
        {"<sip:bob@host:0>", 12},
        {"<sip:bob@host>;tag", 5},
        {"<sip:bob@host>;tag=", 6},
        // A parameter name that begins with "tag" is read as the tag.
        {"<sip:bob@host>;tagx=1", 5},
        // Also after a run of spaces: read as a generic parameter it would
        // print as ";tagx=1", which is refused.
        {"<sip:bob@host>;   tagx=1", 5},
        {"<sip:bob@host>;x=\"open", 33},
        // Once "sip:" is there, a bad SIP URI is not read as another scheme.
        {" sip:'", 22},
    };
    // The row's text goes into the message, as all rows share one test and the line number would
    // not tell them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(ScanKind<SipTaggedAddress>(c.text), c.kind) << c.text;
    }
}

// The two addresses differ in display name, in the case of the host, in the written port 5060 and
// in their header parameters, and still compare equal. The URI parameter x=1, present on one side
// only, does not count either.
TEST(SipAddress, ComparesByUriOnly) {
    const auto a = ScanValue<SipAddress>("\"A\" <sip:bob@HOST;x=1>;p=1");
    const auto b = ScanValue<SipAddress>("<sip:bob@host:5060>;q=2");
    EXPECT_TRUE(a == b);
    // A parameter that both URIs carry must agree: x=1 against x=2 makes them differ.
    EXPECT_FALSE(a == ScanValue<SipAddress>("<sip:bob@host;x=2>"));
    // Addresses without a URI must be comparable too: two of them are equal, and one never equals
    // an address that has a URI. Printing one gives a marker text instead of failing.
    EXPECT_TRUE(SipAddress() == SipAddress());
    EXPECT_FALSE(a == SipAddress());
    EXPECT_EQ(SipAddress().ToString(), "[unset]");
}

TEST(SipAddress, CopiesOwnTheirUri) {
    auto original = ScanValue<SipTaggedAddress>("\"A\" <sip:a@h>;tag=1;x");
    SipTaggedAddress copy = original;
    // Changes the original's URI in place. If the copy shared that object, its printed form would
    // show the new user.
    original.GetSipURL()->m_sUser = "changed";
    EXPECT_EQ(copy.ToString(), "\"A\" <sip:a@h>;tag=1;x");
    SipAddress assigned;
    // Assigning to the plain address type leaves the tag behind, so ";tag=1" is missing from the
    // text expected below while the generic parameter x is kept.
    assigned = copy;
    copy.SetURL(new SipGenericURL("tel", "1"));
    EXPECT_EQ(assigned.ToString(), "\"A\" <sip:a@h>;x");
    // The URI is now a tel one, so asking for it as a SIP URL gives null; callers have to check
    // before they use the result.
    EXPECT_EQ(copy.GetSipURL(), nullptr);
}

// A parameter given as text goes through the contact's own reader: "q=0.7" ends up in m_Q as 700
// thousandths and not among the generic parameters. That is also why q prints first, as 0.700,
// although it was added second.
TEST(SipAddress, AddGenericParamReadsThroughTheVirtualReader) {
    SipContact contact(SipURL(), "");
    contact.SetURL(SipGenericURL("urn", "x"));
    contact.AddGenericParam("+sip.instance=\"<urn:uuid:1>\"");
    contact.AddGenericParam("q=0.7");
    SipGenericParam p("proxy", "replace");
    contact.AddGenericParam(p);
    // This overload takes the contents out of its argument, so the caller's object is empty
    // afterwards and must not be used as if it still held the parameter.
    EXPECT_TRUE(p.m_sName.empty());
    EXPECT_EQ(contact.m_Q.m_nValue, 700);
    EXPECT_EQ(contact.ToString(), "<urn:x>;q=0.700;+sip.instance=\"<urn:uuid:1>\";proxy=replace");
}

// ---------------------------------------------------------------- contacts

TEST(SipContact, Parameters) {
    struct {
        const char* text;
        // In thousandths, so 0.5 is 500; -1 when the contact has no q.
        int q;
        SipExpires::Kind expires;
        // The digits after "confapi.v", with the name matched in either case; 0 when there is no
        // such parameter. It also stays among the generic parameters and prints as it was written.
        unsigned version;
        // q comes before expires whatever the order in the text, and a date is printed with +0000
        // in place of GMT.
        const char* printed;
    } cases[] = {
        {"<sip:a@h>;expires=3600;q=0.5", 500, SipExpires::DELTA_SECONDS, 0,
         "<sip:a@h>;q=0.500;expires=3600"},
        {"<sip:a@h>;expires=\"Tue, 15 Nov 1994 08:12:31 GMT\"", -1, SipExpires::DATE, 0,
         "<sip:a@h>;expires=\"Tue, 15 Nov 1994 08:12:31 +0000\""},
        {"<sip:a@h>;+com.zelvane.confapi.v2;x", -1, SipExpires::NONE, 2,
         "<sip:a@h>;+com.zelvane.confapi.v2;x"},
        {"<sip:a@h>;+COM.ZELVANE.CONFAPI.V17=\"y\"", -1, SipExpires::NONE, 17,
         "<sip:a@h>;+COM.ZELVANE.CONFAPI.V17=\"y\""},
        // cparam01: the addr-spec's parameter is a contact parameter.
        {"sip:+19725552222@gw1.example.net;unknownparam", -1, SipExpires::NONE, 0,
         "<sip:+19725552222@gw1.example.net>;unknownparam"},
        {"<sip:+19725552222@gw1.example.net;unknownparam>", -1, SipExpires::NONE, 0,
         "<sip:+19725552222@gw1.example.net;unknownparam>"},
    };
    for (const auto& c : cases) {
        const auto contact = ScanValue<SipContact>(c.text);
        EXPECT_EQ(contact.m_Q.m_nValue, c.q) << c.text;
        EXPECT_EQ(contact.m_Expires.m_nKind, c.expires) << c.text;
        EXPECT_EQ(contact.m_nConferenceApiVersion, c.version) << c.text;
        EXPECT_EQ(contact.ToString(), c.printed) << c.text;
        EXPECT_EQ(ScanValue<SipContact>(c.printed).ToString(), c.printed) << c.text;
    }
}

// A name that merely begins with q or expires is refused, not kept as a generic parameter. A q
// above 1 is refused too, as is a version parameter without digits after its "v".
TEST(SipContact, Failures) {
    struct {
        const char* text;
        int kind;
    } cases[] = {
        {"<sip:a@h>;quality=5", 5},
        {"<sip:a@h>;expiresx=5", 5},
        {"<sip:a@h>;q=2", 23},
        {"<sip:a@h>;expires=soon", 5},
        {"<sip:a@h>;expires=\"Tue\"", 9},
        {"<sip:a@h>;+com.zelvane.confapi.v", 13},
        {"<sip:a@h>;+com.zelvane.confapi.vx", 13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanKind<SipContact>(c.text), c.kind) << c.text;
    }
}

TEST(SipContact, FromAddressFindsTheVersion) {
    auto address = ScanValue<SipAddress>("\"N\" <sip:a@h>;x;+com.zelvane.confapi.v3;q=0.1");
    SipContact contact;
    // Values set beforehand, so that the checks below show the assignment clearing both instead of
    // leaving them as they were.
    contact.m_Q = SipQValue(900);
    contact.m_Expires = SipExpires(60);
    contact = address;
    // Assigning an address searches its generic parameters for the version, which the plain
    // address reader did not single out.
    EXPECT_EQ(contact.m_nConferenceApiVersion, 3u);
    // q read by the plain address is an ordinary parameter.
    EXPECT_LT(contact.m_Q.m_nValue, 0);
    EXPECT_FALSE(contact.m_Expires.IsSet());
    // Being an ordinary parameter here, q keeps its place at the end and its spelling 0.1, where a
    // contact's own q would print as 0.100 before the others.
    EXPECT_EQ(contact.ToString(), "\"N\" <sip:a@h>;x;+com.zelvane.confapi.v3;q=0.1");

    // A version parameter without digits is no error on this path and gives 0, whereas reading the
    // same text directly as a contact fails with 13.
    SipContact noVersion(ScanValue<SipAddress>("<sip:a@h>;+com.zelvane.confapi.v"));
    EXPECT_EQ(noVersion.m_nConferenceApiVersion, 0u);
}

// ---------------------------------------------------------------- whole-text parser

TEST(SipAddressParser, WholeTexts) {
    struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"  \"Bob\"   <sip:bob@host>  ", "\"Bob\" <sip:bob@host>"},
        {"\"Bob\"\r\n <sip:bob@host>", "\"Bob\" <sip:bob@host>"},
        {"sip:bob@host;x=1", "<sip:bob@host>;x=1"},
        {"<sips:bob@host>;tag=1", "<sips:bob@host>;tag=1"},
        {"Alice <tel:+1-555>", "\"Alice\" <tel:+1-555>"},
    };
    // Blanks at both ends, several blanks before the bracket and a folded line are accepted, and
    // none of them reach the printed form.
    for (const auto& c : cases) {
        SipAddressParser parser(c.text);
        EXPECT_EQ(parser.GetAddress().ToString(), c.printed) << c.text;
    }
    // White space is refused once the bracket has closed and more text follows: "<sip:bob@host>
    // ;x=1" fails with 31, while the header reader takes a blank at that place.
    struct {
        const char* text;
        int kind;
    } bad[] = {
        {"", 5},    {"<sip:bob@host> ;x=1", 31},  {"<sip:bob@host> x", 31},
        {"bob", 5}, {"<sip:bob@host:99999>", 12},
    };
    for (const auto& c : bad) {
        // Parsing happens in the constructor, so building the object is enough to fail.
        EXPECT_EQ(KindOf([&] { SipAddressParser parser(c.text); }), c.kind) << c.text;
    }
}

// ---------------------------------------------------------------- Via

TEST(SipVia, ReadsAndPrints) {
    struct {
        const char* text;
        // The known transports are printed in upper case and parameter names in lower case.
        // hidden, ttl, maddr and received come out in that order whatever the text had, and an
        // IPv6 received address gains brackets.
        const char* printed;
    } cases[] = {
        {"SIP/2.0/udp host:5060;Branch=z9hG4bK1;RPort",
         "SIP/2.0/UDP host:5060;branch=z9hG4bK1;rport"},
        {"SIP / 2.0 / TCP spindle.example.com ; branch = z9hG4bK9ikj8",
         "SIP/2.0/TCP spindle.example.com;branch=z9hG4bK9ikj8"},
        {"SIP/2.0/SCTP t2.example.com;branch=z9hG4bKklasjdhf",
         "SIP/2.0/SCTP t2.example.com;branch=z9hG4bKklasjdhf"},
        {"sip/2.0/unknown t4.example.com", "SIP/2.0/UNKNOWN t4.example.com"},
        {"SIP/2.0/TLS [2001:db8::9]:5061;received=2001:db8::1;maddr=239.0.0.1;ttl=3;hidden",
         "SIP/2.0/TLS [2001:db8::9]:5061;hidden;ttl=3;maddr=239.0.0.1;received=[2001:db8::1]"},
        // No bare IPv6 where a port may follow.
        {"SIP/2.0/UDP cafe:5060", "SIP/2.0/UDP cafe:5060"},
        {"SIP/2.0/UDP h;X=\"Q\";rport=9", "SIP/2.0/UDP h;x=\"Q\";rport=9"},
    };
    for (const auto& c : cases) {
        const auto via = ScanValue<SipVia>(c.text);
        EXPECT_EQ(via.ToString(), c.printed) << c.text;
        EXPECT_EQ(ScanValue<SipVia>(c.printed).ToString(), c.printed) << c.text;
    }
    // "cafe" consists of hex digits and is followed by a colon, so it could pass for the start of
    // an IPv6 address; it has to be a host name with port 5060.
    const auto cafe = ScanValue<SipVia>("SIP/2.0/UDP cafe:5060");
    EXPECT_EQ(cafe.m_Host, SipHost(SipHost::HOSTNAME, "cafe"));
    EXPECT_EQ(cafe.m_Port.m_nPort, 5060);
}

// A wrong protocol name and a wrong version are told apart, 18 and 19. An empty received value
// fails with the same number as a missing host, 22.
TEST(SipVia, Failures) {
    struct {
        const char* text;
        int kind;
    } cases[] = {
        {"SIP/3.0/UDP h", 19},       {"HTTP/2.0/UDP h", 18},          {"SIP/2.0 UDP h", 5},
        {"SIP/2.0/UDP", 22},         {"SIP/2.0/UDP h:0", 12},         {"SIP/2.0/UDP h;ttl=x", 9},
        {"SIP/2.0/UDP h;branch", 5}, {"SIP/2.0/UDP h;received=", 22},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanKind<SipVia>(c.text), c.kind) << c.text;
    }
}

TEST(SipVia, Matching) {
    struct {
        const char* a;
        const char* b;
        // Whether the branches have to agree; they are compared without regard to case. With
        // false, the branches z9hG4bKab and z9hG4bKac still match.
        bool withBranch;
        bool match;
    } cases[] = {
        {"SIP/2.0/UDP h;branch=z9hG4bK1;received=1.2.3.4;rport=5",
         "SIP/2.0/UDP h;branch=z9hG4bK1;ttl=9", true, true},
        {"SIP/2.0/UDP h", "SIP/2.0/UDP h:5060", false, true},
        {"SIP/2.0/TLS h", "SIP/2.0/TLS h:5061", false, false},
        {"SIP/2.0/UDP H.example", "SIP/2.0/udp h.EXAMPLE", false, true},
        {"SIP/2.0/UDP h;branch=z9hG4bKab", "SIP/2.0/UDP h;branch=Z9HG4BKAB", true, true},
        {"SIP/2.0/UDP h;branch=z9hG4bKab", "SIP/2.0/UDP h;branch=z9hG4bKac", true, false},
        {"SIP/2.0/UDP h;branch=z9hG4bKab", "SIP/2.0/UDP h;branch=z9hG4bKac", false, true},
        {"SIP/2.0/UDP h", "SIP/2.0/TCP h", false, false},
        {"SIP/2.0/SCTP h", "SIP/2.0/sctp h", false, false},
        {"SIP/2.0/UDP h", "SIP/2.0/UDP h;hidden", false, false},
        {"SIP/2.0/UDP h;maddr=a", "SIP/2.0/UDP h", false, false},
        {"SIP/2.0/UDP h;maddr=a", "SIP/2.0/UDP h;maddr=A", false, true},
    };
    // Every pair is tried in both directions, since matching has to be symmetric. The table shows
    // received, rport and ttl being passed over, while hidden and maddr count. A missing port
    // equals 5060 for UDP but does not equal 5061 for TLS.
    for (const auto& c : cases) {
        const auto a = ScanValue<SipVia>(c.a);
        const auto b = ScanValue<SipVia>(c.b);
        EXPECT_EQ(a.Match(b, c.withBranch), c.match) << c.a << " / " << c.b;
        EXPECT_EQ(b.Match(a, c.withBranch), c.match) << c.b << " / " << c.a;
    }
}

TEST(SipVia, NewBranchesAreRandomAndDistinct) {
    SipVia via(SipTransportType(SipTransportType::TCP), SipHost(SipHost::IPV4, "192.0.2.1"),
               SipPort(5070));
    via.SetNextBranch();
    const std::string first = via.GetBranch();
    // 7 characters of the prefix "z9hG4bK" plus 16 hex digits make 23. It has to be an ASSERT: on
    // a branch with nothing after the prefix, the search for a wrong digit from position 7 would
    // find none and pass.
    ASSERT_EQ(first.size(), 23u) << first;
    EXPECT_EQ(first.rfind("z9hG4bK", 0), 0u) << first;
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef", 7), std::string::npos) << first;
    via.SetNextBranch();
    EXPECT_NE(via.GetBranch(), first);
    EXPECT_EQ(via.ToString(), "SIP/2.0/TCP 192.0.2.1:5070;branch=" + via.GetBranch());
}

// ---------------------------------------------------------------- event

TEST(EventPackage, IdAndParameters) {
    const auto event = ScanValue<zor::sip::EventPackage>("presence;ID=7;x=1;Flag");
    EXPECT_EQ(event.m_sPackage, "presence");
    EXPECT_EQ(event.m_sId, "7");
    // The id is held apart from the other parameters, so of the three written only x and the flag
    // are counted. Names are printed in lower case.
    ASSERT_EQ(event.m_Params.size(), 2u);
    EXPECT_EQ(Printed(event), "presence;id=7;x=1;flag");
    EXPECT_EQ(ScanKind<zor::sip::EventPackage>("presence;id"), 5);
    EXPECT_EQ(ScanKind<zor::sip::EventPackage>(";id=1"), 6);
}

// ---------------------------------------------------------------- RFC 4475 headers

// The value of the first header line of a torture file that starts with
// `name` and a colon (single-line headers only).
std::string TortureHeader(const std::string& file, const std::string& name) {
    // Binary mode keeps CR and NUL bytes as they are in the file; the CR before each line end is
    // removed by hand below.
    std::ifstream in(std::string(VELMORA_TESTDATA_DIR) + "/sip-torture/" + file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The colon is part of the comparison, so asking for "M" does not stop at "Max-Forwards:".
        // The case of the name has to match the file.
        if (line.rfind(name + ":", 0) == 0) {
            std::string value = line.substr(name.size() + 1);
            // For a value of blanks alone the search gives npos, and erase then empties the
            // string.
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    // Marks the test as failed but does not end it; the caller goes on with an empty value.
    ADD_FAILURE() << name << " not in " << file;
    return std::string();
}

TEST(SipAddressTorture, HeaderValues) {
    {
        const auto to = ScanValue<SipTaggedAddress>(TortureHeader("escnull.dat", "To"));
        ASSERT_NE(to.GetSipURL(), nullptr);
        // The length is given because the literal holds a NUL: 5 + 1 + 5 = 11 characters. Built
        // from the pointer alone, the string would end after "null-".
        EXPECT_EQ(to.GetSipURL()->m_sUser, std::string("null-\0-null", 11));
    }
    {
        // A user=phone after an addr-spec is the address's, inside the
        // brackets the URI's.
        const auto to = ScanValue<SipTaggedAddress>(TortureHeader("inv2543.dat", "To"));
        EXPECT_EQ(to.GetSipURL()->m_UserType.m_nType, SipUserType::NONE);
        // Stops here when the count is wrong, as the next line takes element 0.
        ASSERT_EQ(to.m_Params.size(), 1u);
        EXPECT_EQ(to.m_Params[0].m_sName, "user");
        const auto from = ScanValue<SipTaggedAddress>(TortureHeader("inv2543.dat", "From"));
        EXPECT_EQ(from.GetSipURL()->m_UserType.m_nType, SipUserType::PHONE);
        const auto rr = ScanValue<SipAddress>(TortureHeader("inv2543.dat", "Record-Route"));
        EXPECT_EQ(rr.GetSipURL()->m_Maddr, SipHost(SipHost::HOSTNAME, "ss1.example.com"));
    }
    {
        // The escaped Route header inside the contact URI is dropped.
        const auto m = ScanValue<SipContact>(TortureHeader("regescrt.dat", "M"));
        EXPECT_EQ(m.ToString(), "<sip:user@example.com>");
    }
    {
        const auto via = ScanValue<SipVia>(TortureHeader("quotbal.dat", "Via"));
        EXPECT_EQ(via.m_Host, SipHost(SipHost::IPV4, "192.0.2.59"));
        EXPECT_EQ(via.m_Port.m_nPort, 5050);
        EXPECT_EQ(via.GetBranch(), "z9hG4bKkdjuw39234");
    }
    // badaspec's To, white space inside the brackets: a header line skips one
    // SP around each item, a whole text read alone does not.
    const std::string badaspec = TortureHeader("badaspec.dat", "To");
    // The blanks inside the brackets are gone from the printed form, and the comma in the name is
    // covered by the quotes.
    EXPECT_EQ(ScanValue<SipTaggedAddress>(badaspec).ToString(),
              "\"Watson, Thomas\" <sip:t.watson@example.org>");
    EXPECT_EQ(KindOf([&] { SipAddressParser parser(badaspec); }), 31);
}

}  // namespace
