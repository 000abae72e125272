// Reading and printing of every header class: a received line is read,
// printed with long names, read again and printed again; both prints must be
// the expected text. Compact names are read as well as long ones.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>

#include "HeaderTestUtil.h"
#include "zor/sip/SipHeaders.h"

namespace {

using zor::sip::test::ParsedHeader;
using zor::sip::test::ParseHeaderLine;

struct RoundTripCase {
    const char* line;      // as received
    SipHeader::Type type;  // kind it reads into
    const char* printed;   // printed with long names
};

// One or more lines per class, in the order of the header table.
const RoundTripCase kRoundTrips[] = {
    {"To: Bob <sip:bob@biloxi.example.com>;tag=a6c85cf", SipHeader::HDR_TO,
     "To: \"Bob\" <sip:bob@biloxi.example.com>;tag=a6c85cf"},
    {"t: <sip:bob@biloxi.example.com>", SipHeader::HDR_TO, "To: <sip:bob@biloxi.example.com>"},
    {"f: sip:alice@atlanta.example.com;tag=1928301774", SipHeader::HDR_FROM,
     "From: <sip:alice@atlanta.example.com>;tag=1928301774"},
    {"FROM: \"A. G. Bell\" <sip:agb@bell-telephone.com> ;tag=a48s", SipHeader::HDR_FROM,
     "From: \"A. G. Bell\" <sip:agb@bell-telephone.com>;tag=a48s"},
    {"m: <sip:a@10.0.0.1:5060>;q=0.7;expires=3600, \"B\" <sip:b@host.example>",
     SipHeader::HDR_CONTACT,
     "Contact: <sip:a@10.0.0.1:5060>;q=0.700;expires=3600, \"B\" <sip:b@host.example>"},
    {"Contact: *", SipHeader::HDR_CONTACT, "Contact: *"},
    {"Contact: <sip:u@h.example;transport=tcp>;+sip.instance=\"<urn:uuid:1>\" (home)",
     SipHeader::HDR_CONTACT,
     "Contact: <sip:u@h.example;transport=tcp>;+sip.instance=\"<urn:uuid:1>\""},
    {"i: a84b4c76e66710@pc33.atlanta.example.com", SipHeader::HDR_CALL_ID,
     "Call-ID: a84b4c76e66710@pc33.atlanta.example.com"},
    {"CSeq: 314159 INVITE", SipHeader::HDR_CSEQ, "CSeq: 314159 INVITE"},
    {"cseq: 12 FOO", SipHeader::HDR_CSEQ, "CSeq: 12 FOO"},
    {"Ms-Conversation-ID: AdE2aBc+/w== x", SipHeader::HDR_MS_CONVERSATION_ID,
     "Ms-Conversation-ID: AdE2aBc+/w== x"},
    {"ms-focus-uri: <sip:conf@h.example;gruu;opaque=app:conf:focus:id:1>",
     SipHeader::HDR_MS_FOCUS_URI,
     "ms-focus-uri: <sip:conf@h.example;gruu;opaque=app:conf:focus:id:1>"},
    {"Accept: application/sdp, text/plain;charset=utf-8", SipHeader::HDR_ACCEPT,
     "Accept: application/sdp, text/plain;charset=utf-8"},
    {"Record-Route: <sip:p1.example.com;lr>, <sip:p2.example.com;lr>;x=1",
     SipHeader::HDR_RECORD_ROUTE,
     "Record-Route: <sip:p1.example.com;lr>, <sip:p2.example.com;lr>;x=1"},
    {"Require: 100rel, timer", SipHeader::HDR_REQUIRE, "Require: 100rel, timer"},
    {"k: timer,100rel", SipHeader::HDR_SUPPORTED, "Supported: timer, 100rel"},
    {"Timestamp: 54.25 1.5", SipHeader::HDR_TIMESTAMP, "Timestamp: 54.25 1.5"},
    {"Timestamp: 54", SipHeader::HDR_TIMESTAMP, "Timestamp: 54"},
    {"User-Agent: Zelvane/1.0 (Linux; x86) libVelmora/2", SipHeader::HDR_USER_AGENT,
     "User-Agent: Zelvane/1.0 libVelmora/2"},
    {"o: presence;ID=7;x=1", SipHeader::HDR_EVENT, "Event: presence;id=7;x=1"},
    {"v: SIP/2.0/udp host.example:5060;Branch=z9hG4bK1;RPort", SipHeader::HDR_VIA,
     "Via: SIP/2.0/UDP host.example:5060;branch=z9hG4bK1;rport"},
    {"Via: SIP/2.0/TCP a.example.com;branch=z9hG4bKx (c1), SIP/2.0/UDP "
     "10.0.0.1:5062;received=10.0.0.2 (c (nested) 2)",
     SipHeader::HDR_VIA,
     "Via: SIP/2.0/TCP a.example.com;branch=z9hG4bKx, SIP/2.0/UDP 10.0.0.1:5062;received=10.0.0.2"},
    {"Authorization: Digest username=\"bob\", realm=\"atlanta.example.com\", nonce=\"ea9c8e88\", "
     "uri=\"sip:bob@biloxi.example.com\", response=\"245f2341\", algorithm=MD5, opaque=\"\", "
     "qop=auth, cnonce=\"0a4f113b\", nc=00000001",
     SipHeader::HDR_AUTHORIZATION,
     "Authorization: Digest username=\"bob\", realm=\"atlanta.example.com\", nonce=\"ea9c8e88\", "
     "uri=\"sip:bob@biloxi.example.com\", response=\"245f2341\", algorithm=MD5, qop=auth, "
     "cnonce=\"0a4f113b\", nc=00000001"},
    {"Max-Forwards: 70", SipHeader::HDR_MAX_FORWARDS, "Max-Forwards: 70"},
    {"Proxy-Authorization: NTLM qop=\"auth\", realm=\"SIP Communications Service\", "
     "opaque=\"ABCD\", targetname=\"srv.example.com\", gssapi-data=\"TlRMTVNT\", version=3, "
     "cnum=\"5\", crand=\"1a2b\", response=\"0100\"",
     SipHeader::HDR_PROXY_AUTHORIZATION,
     "Proxy-Authorization: NTLM opaque=\"ABCD\", qop=\"auth\", realm=\"SIP Communications "
     "Service\", targetname=\"srv.example.com\", gssapi-data=\"TlRMTVNT\", response=\"0100\", "
     "cnum=\"5\", crand=\"1a2b\", version=3"},
    {"Proxy-Authorization: TLS-DSK qop=\"auth\", realm=\"r\", targetname=\"t\", "
     "response=\"99\", crand=\"x\", cnum=\"2\"",
     SipHeader::HDR_PROXY_AUTHORIZATION,
     "Proxy-Authorization: TLS-DSK qop=\"auth\", realm=\"r\", targetname=\"t\", "
     "response=\"99\", cnum=\"2\", crand=\"x\""},
    {"Authorization: Bearer token=abc, x=\"y\"", SipHeader::HDR_AUTHORIZATION,
     "Authorization: Bearer token=abc, x=\"y\""},
    {"ms-keep-alive: UAS; tcp=no; hop-hop=yes; timeout=300", SipHeader::HDR_MS_KEEP_ALIVE,
     "ms-keep-alive: UAS;hop-hop=yes;tcp=no;timeout=300"},
    {"ms-keep-alive: uac;hop-hop=yes;x;end-end=yes", SipHeader::HDR_MS_KEEP_ALIVE,
     "ms-keep-alive: UAC;hop-hop=yes;x;end-end=yes"},
    {"Refer-Sub: FALSE;x", SipHeader::HDR_REFER_SUB, "Refer-Sub: false;x"},
    {"Refer-Sub: true;a=\"b c\";d=e", SipHeader::HDR_REFER_SUB, "Refer-Sub: true;a=\"b c\";d=e"},
    {"r: sip:carol@chicago.example.com", SipHeader::HDR_REFER_TO,
     "Refer-To: <sip:carol@chicago.example.com>"},
    {"Route: <sip:a@h.example;lr>", SipHeader::HDR_ROUTE, "Route: <sip:a@h.example;lr>"},
    {"Subscription-State: active;expires=3600;foo=bar", SipHeader::HDR_SUBSCRIPTION_STATE,
     "Subscription-State: active;expires=3600"},
    {"Subscription-State: terminated;retry-after=20;REASON=timeout;x=\"q\"",
     SipHeader::HDR_SUBSCRIPTION_STATE,
     "Subscription-State: terminated;reason=timeout;retry-after=20"},
    {"Subscription-State: pending;expires=0;retry-after=0", SipHeader::HDR_SUBSCRIPTION_STATE,
     "Subscription-State: pending"},
    {"s: Hello, world", SipHeader::HDR_SUBJECT, "Subject: Hello, world"},
    {"Subject:", SipHeader::HDR_SUBJECT, "Subject: "},
    {"Authentication-Info: Digest rspauth=\"abc\", qop=auth, cnonce=\"x\", nc=00000002, "
     "nextnonce=\"n\"",
     SipHeader::HDR_AUTHENTICATION_INFO,
     "Authentication-Info: Digest rspauth=\"abc\", qop=\"auth\", nextnonce=\"n\", cnonce=\"x\", "
     "nc=00000002"},
    {"Proxy-Authentication-Info: TLS-DSK rspauth=\"a1\", realm=\"r\", targetname=\"t\", "
     "qop=\"auth\", opaque=\"o\", snum=\"11\", srand=\"3\", foo",
     SipHeader::HDR_PROXY_AUTHENTICATION_INFO,
     "Proxy-Authentication-Info: TLS-DSK rspauth=\"a1\", srand=\"3\", snum=\"11\", "
     "opaque=\"o\", qop=\"auth\", targetname=\"t\", realm=\"r\", foo"},
    {"Zelvane.ErrorCode: -5 \"x\"", SipHeader::HDR_ZELVANE_ERROR_CODE,
     "Zelvane.ErrorCode: -5 \"x\""},
    {"zelvane.errorcode: -7", SipHeader::HDR_ZELVANE_ERROR_CODE, "Zelvane.ErrorCode: -7 \"\""},
    {"Min-Expires: 60", SipHeader::HDR_MIN_EXPIRES, "Min-Expires: 60"},
    {"Ms-client-diagnostics: 52001;source=\"pc\";reason=\"Client side\";source=\"x\"",
     SipHeader::HDR_MS_CLIENT_DIAGNOSTICS,
     "Ms-client-diagnostics: 52001;reason=\"Client side\";source=\"pc\""},
    {"ms-diagnostics: 1000;Reason=\"Final\"", SipHeader::HDR_MS_DIAGNOSTICS,
     "ms-diagnostics: 1000;reason=\"Final\""},
    {"ms-diagnostics-public: 2;source=\"a\\\"b\"", SipHeader::HDR_MS_DIAGNOSTICS_PUBLIC,
     "ms-diagnostics-public: 2;source=\"a\\\"b\""},
    {"Proxy-Authenticate: Digest nonce=\"n\", realm=\"r\", qop=\"auth\", algorithm=MD5, "
     "stale=TRUE, foo=bar, Domain=\"sip:d\"",
     SipHeader::HDR_PROXY_AUTHENTICATE,
     "Proxy-Authenticate: Digest realm=\"r\", domain=\"sip:d\", nonce=\"n\", stale=true, "
     "algorithm=MD5, qop=\"auth\", foo=bar"},
    {"Server: Srv/2.1", SipHeader::HDR_SERVER, "Server: Srv/2.1"},
    {"Unsupported: foo", SipHeader::HDR_UNSUPPORTED, "Unsupported: foo"},
    {"Warning: 399 proxy.example.com \"a \\\"b\\\"\"", SipHeader::HDR_WARNING,
     "Warning: 399 proxy.example.com \"a \\\"b\\\"\""},
    {"Warning: 370 [2001:db8::1] \"\"", SipHeader::HDR_WARNING, "Warning: 370 [2001:db8::1] \"\""},
    {"WWW-Authenticate: NTLM realm=\"SIP\", targetname=\"t\", version=4, gssapi-data=\"AbC==\"",
     SipHeader::HDR_WWW_AUTHENTICATE,
     "WWW-Authenticate: NTLM realm=\"SIP\", targetname=\"t\", gssapi-data=\"AbC==\", version=4"},
    {"WWW-Authenticate: Digest realm=\"\"", SipHeader::HDR_WWW_AUTHENTICATE,
     "WWW-Authenticate: Digest realm=\"\""},
    {"Allow: INVITE, ACK, FOO", SipHeader::HDR_ALLOW, "Allow: INVITE, ACK, FOO"},
    {"Content-Disposition: Session;handling=Optional;x=1", SipHeader::HDR_CONTENT_DISPOSITION,
     "Content-Disposition: session;handling=optional;x=1"},
    {"l: 42", SipHeader::HDR_CONTENT_LENGTH, "Content-Length: 42"},
    {"c: multipart/MIXED;boundary=\"b 1\"", SipHeader::HDR_CONTENT_TYPE,
     "Content-Type: multipart/mixed;boundary=\"b 1\""},
    {"Expires: 3600", SipHeader::HDR_EXPIRES, "Expires: 3600"},
    {"P-Asserted-Identity: <tel:+15551000>, \"Alice\" <sip:alice@h.example>",
     SipHeader::HDR_P_ASSERTED_IDENTITY,
     "P-Asserted-Identity: <tel:+15551000>, \"Alice\" <sip:alice@h.example>"},
    {"P-Preferred-Identity: <sip:alice@h.example>", SipHeader::HDR_P_PREFERRED_IDENTITY,
     "P-Preferred-Identity: <sip:alice@h.example>"},
    {"Zelvane.RemoteState: 3 \"on hold\"", SipHeader::HDR_ZELVANE_REMOTE_STATE,
     "Zelvane.RemoteState: 3 \"on hold\""},
    {"Zelvane-STT-Language: en-US", SipHeader::HDR_STT_LANGUAGE, "Zelvane-STT-Language: en-US"},
    {"Zelvane-Disconnection-Reason: Conference host left conference",
     SipHeader::HDR_ZELVANE_DISCONNECTION_REASON,
     "Zelvane-Disconnection-Reason: Conference host left conference"},
    {"Zelvane-User-Action-Required: TRUE", SipHeader::HDR_ZELVANE_USER_ACTION_REQUIRED,
     "Zelvane-User-Action-Required: true"},
    {"X-Custom-Header: a, b,c", SipHeader::HDR_EXTENSION, "X-Custom-Header: a, b,c"},
    {"Priority: urgent", SipHeader::HDR_EXTENSION, "Priority: urgent"},
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << "'" << c.line << "'";
}

class HeaderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(HeaderRoundTrip, PrintsExpectedTextAndReadsItBack) {
    const RoundTripCase& c = GetParam();
    ParsedHeader first = ParseHeaderLine(c.line);
    ASSERT_TRUE(first.ok()) << c.line << ": " << first.Describe();
    EXPECT_EQ(first.header->GetType(), c.type);
    const std::string printed = first.header->ToString();
    EXPECT_EQ(printed, c.printed);

    ParsedHeader second = ParseHeaderLine(printed);
    ASSERT_TRUE(second.ok()) << printed << ": " << second.Describe();
    EXPECT_EQ(second.header->GetType(), c.type);
    EXPECT_EQ(second.header->ToString(), printed);

    // The compact form reads back to the same header.
    const std::string compact = first.header->ToString(true);
    ParsedHeader third = ParseHeaderLine(compact);
    ASSERT_TRUE(third.ok()) << compact << ": " << third.Describe();
    EXPECT_EQ(third.header->ToString(), printed);

    // A clone prints the same and is of the same kind.
    std::unique_ptr<SipHeader> clone(first.header->Clone());
    EXPECT_EQ(clone->GetType(), c.type);
    EXPECT_EQ(clone->ToString(), printed);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, HeaderRoundTrip, ::testing::ValuesIn(kRoundTrips));

// The names of every kind the registry reads.
const char* const kReadNames[] = {"To",
                                  "From",
                                  "Contact",
                                  "Call-ID",
                                  "CSeq",
                                  "Ms-Conversation-ID",
                                  "ms-focus-uri",
                                  "Accept",
                                  "Record-Route",
                                  "Require",
                                  "Supported",
                                  "Timestamp",
                                  "User-Agent",
                                  "Event",
                                  "Via",
                                  "Authorization",
                                  "Max-Forwards",
                                  "Proxy-Authorization",
                                  "ms-keep-alive",
                                  "Refer-Sub",
                                  "Refer-To",
                                  "Route",
                                  "Subscription-State",
                                  "Subject",
                                  "Authentication-Info",
                                  "Proxy-Authentication-Info",
                                  "Zelvane.ErrorCode",
                                  "Min-Expires",
                                  "Ms-client-diagnostics",
                                  "ms-diagnostics",
                                  "ms-diagnostics-public",
                                  "Proxy-Authenticate",
                                  "Server",
                                  "Unsupported",
                                  "Warning",
                                  "WWW-Authenticate",
                                  "Allow",
                                  "Content-Disposition",
                                  "Content-Length",
                                  "Content-Type",
                                  "Expires",
                                  "P-Asserted-Identity",
                                  "P-Preferred-Identity",
                                  "Zelvane.RemoteState",
                                  "Zelvane-STT-Language",
                                  "Zelvane-Disconnection-Reason",
                                  "Zelvane-User-Action-Required"};

// Every kind the registry reads is covered by the table above.
TEST(HeaderRoundTripCoverage, TableCoversEveryReadKind) {
    for (const char* name : kReadNames) {
        const SipHeader* sample = SipHeaderSamples::FindSample(name);
        ASSERT_NE(sample, nullptr) << name;
        bool covered = false;
        for (const auto& c : kRoundTrips) {
            covered = covered || c.type == sample->GetType();
        }
        EXPECT_TRUE(covered) << name;
    }
}

// A received line's header is a shared clone of its kind's prototype: of
// the same class, with the same printed value.
TEST(HeaderRoundTripCoverage, SharedClonesKeepTheClassAndValue) {
    for (const char* name : kReadNames) {
        const SipHeader* sample = SipHeaderSamples::FindSample(name);
        ASSERT_NE(sample, nullptr) << name;
        const std::shared_ptr<SipHeader> clone = sample->CloneShared();
        ASSERT_NE(clone, nullptr) << name;
        EXPECT_EQ(typeid(*clone), typeid(*sample)) << name;
        EXPECT_EQ(clone->ToString(), sample->ToString()) << name;
    }
    const SipExtensionHeader extension("X-Name", "value");
    const std::shared_ptr<SipHeader> clone = extension.CloneShared();
    EXPECT_EQ(typeid(*clone), typeid(SipExtensionHeader));
    EXPECT_EQ(clone->ToString(), "X-Name: value");
}

// The kinds that are only written: printed, they read back as extension
// headers that print the same text.
TEST(HeaderRoundTrip, WrittenOnlyKindsReadBackAsExtensionHeaders) {
    SipHdrProxyRequire proxyRequire;
    proxyRequire.AddExtension(new SipExtension("com.microsoft.autoextend"));
    proxyRequire.AddExtension(new SipExtension("ms-benotify"));
    SipHdrPriority priority(SipHdrPriority::EMERGENCY);
    SipHdrContentID contentId("target123@zelvane.example");
    SipHdrGeolocation geolocation("target123@zelvane.example");

    const struct {
        const SipHeader* header;
        const char* printed;
    } cases[] = {
        {&proxyRequire, "Proxy-Require: com.microsoft.autoextend, ms-benotify"},
        {&priority, "Priority: emergency"},
        {&contentId, "Content-ID: <target123@zelvane.example>"},
        {&geolocation,
         "Geolocation: <cid:target123@zelvane.example>;inserted-by=\"target123@zelvane.example\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.header->ToString(), c.printed);
        ParsedHeader back = ParseHeaderLine(c.printed);
        ASSERT_TRUE(back.ok()) << c.printed << ": " << back.Describe();
        EXPECT_EQ(back.header->GetType(), SipHeader::HDR_EXTENSION) << c.printed;
        EXPECT_EQ(back.header->ToString(), c.printed);
    }
}

}  // namespace
