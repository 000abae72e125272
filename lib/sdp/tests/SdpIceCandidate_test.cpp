/*
 * Checks how ICE candidate and remote-candidates lines are read, what ends up in their fields and
 * how they print again. A table of lines runs through CheckCase with the expected kind and printed
 * text. The tests after it use MatchAs to get the typed object from a line and Printed to turn an
 * object back into text. Lines go in without the leading a= and the line end, while printed text
 * carries both. The tests share no changing state, so they can run in any order.
 */
#include "zor/sip/SdpIceCandidate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SdpAttributeTesting.h"

using namespace zor::sip;
using zor::sip::test::AttributeCase;
using zor::sip::test::MatchAs;
using zor::sip::test::Printed;

namespace {

// Empty fixture that ties the rows of the table below to the parameterised test; each row brings
// its own line and expected results, so there is nothing to set up.
class SdpIceCandidateLines : public testing::TestWithParam<AttributeCase> {};

TEST_P(SdpIceCandidateLines, ReadAndPrintBack) {
    zor::sip::test::CheckCase(GetParam());
}

// Foundations on each side of the longest one a candidate line takes: with 32 characters the table
// expects a candidate, with 33 a plain name/value pair.
const std::string k32(32, 'f');
const std::string k33(33, 'f');
// Has to come after k32, since objects at namespace scope in one file are constructed in the order
// they are written. The table takes c_str() of this string and the next, and static storage keeps
// those pointers valid while the tests run.
const std::string kFoundation32 = "candidate:" + k32 + " 1 UDP 1 10.0.0.1 5000 typ host";
const std::string kFoundation33 = "candidate:" + k33 + " 1 UDP 1 10.0.0.1 5000 typ host";

// A row has a line, the kind it is read as and its print; -1 stands for a line that gives no
// attribute, and nullptr on an accepted line for a print equal to the line. A line can fail in two
// ways. If its shape fits but a value does not, it is dropped: priority 4294967296 has the ten
// digits the shape allows but is one more than 32 bits hold. If the shape itself does not fit, it
// becomes a name/value pair: priority 12345678901 has eleven digits, and component 123456 has six
// where 99999 still passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpIceCandidateLines,
    testing::Values(
        AttributeCase{"candidate:1 1 UDP 100 192.168.1.10 5000 typ host",
                      SdpAttribute::ICE_CANDIDATE, nullptr},
        // RFC 5245 section 15.1 and appendix B.1.
        AttributeCase{"candidate:1 1 UDP 2130706431 10.0.1.1 8998 typ host",
                      SdpAttribute::ICE_CANDIDATE, nullptr},
        AttributeCase{"candidate:2 1 UDP 1694498815 192.0.2.3 45664 typ srflx raddr 10.0.1.1 "
                      "rport 8998",
                      SdpAttribute::ICE_CANDIDATE, nullptr},
        AttributeCase{"candidate:3 2 UDP 16777215 192.0.2.9 3478 typ relay raddr 192.0.2.3 rport "
                      "45665 generation 0",
                      SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:3 2 UDP 16777215 192.0.2.9 3478 typ relay raddr 192.0.2.3 "
                      "rport 45665\r\n"},
        AttributeCase{"candidate:4 1 udp 1 2001:db8::1 9 typ prflx raddr 2001:DB8::2 rport 7",
                      SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:4 1 udp 1 2001:db8::1 9 typ prflx raddr 2001:db8::2 rport "
                      "7\r\n"},
        AttributeCase{"candidate:5 1 UDP 1 192.0.2.3 9 typ srflx raddr 0.0.0.0 rport 9",
                      SdpAttribute::ICE_CANDIDATE, nullptr},
        AttributeCase{"candidate:1 1 UDP 1 10.0.0.1 5000 typ host generation 0 network-id 1",
                      SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:1 1 UDP 1 10.0.0.1 5000 typ host\r\n"},
        AttributeCase{"candidate:1 1 UDP 1 10.0.0.1 5000 typ host  ", SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:1 1 UDP 1 10.0.0.1 5000 typ host\r\n"},
        // Rejected: derived candidates without a valid raddr/rport first.
        AttributeCase{"candidate:2 1 UDP 1 192.0.2.3 45664 typ srflx", -1, nullptr},
        AttributeCase{"candidate:2 1 UDP 1 192.0.2.3 45664 typ srflx raddr 10.0.1.1 rport 0", -1,
                      nullptr},
        AttributeCase{"candidate:2 1 UDP 1 192.0.2.3 45664 typ srflx raddr 10.0.1.1 rport 65536",
                      -1, nullptr},
        AttributeCase{"candidate:2 1 UDP 1 192.0.2.3 45664 typ srflx generation 0 raddr 10.0.1.1 "
                      "rport 8998",
                      -1, nullptr},
        AttributeCase{"candidate:2 1 UDP 1 192.0.2.3 45664 typ srflx raddr host.example rport 9",
                      -1, nullptr},
        AttributeCase{"candidate:2 1 UDP 1 192.0.2.3 45664 typ srflx address 10.0.1.1 rport 9", -1,
                      nullptr},
        AttributeCase{"candidate:2 1 UDP 1 192.0.2.3 45664 typ srflx raddr 10.0.1.1", -1, nullptr},
        AttributeCase{"candidate:1 1 UDP 1 10.0.0.1 5000 typ Host", -1, nullptr},
        AttributeCase{"candidate:1 1 UDP 1 10.0.0.1 5000 typ local", -1, nullptr},
        // Numbers beyond their fields: a priority past 32 bits, a port past 16.
        AttributeCase{"candidate:1 99999 UDP 4294967295 10.0.0.1 65535 typ host",
                      SdpAttribute::ICE_CANDIDATE, nullptr},
        AttributeCase{"candidate:1 1 UDP 4294967296 10.0.0.1 5000 typ host", -1, nullptr},
        AttributeCase{"candidate:1 1 UDP 9999999999 10.0.0.1 5000 typ host", -1, nullptr},
        AttributeCase{"candidate:1 1 UDP 1 10.0.0.1 65536 typ host", -1, nullptr},
        AttributeCase{"candidate:1 1 UDP 1 10.0.0.1 70000 typ host", -1, nullptr},
        AttributeCase{"candidate:1 1 UDP 1 10.0.0.1 99999999999999999999 typ host", -1, nullptr},
        AttributeCase{"candidate:2 1 UDP 1 192.0.2.3 45664 typ srflx raddr 10.0.1.1 rport "
                      "4294967297",
                      -1, nullptr},
        // Outside the pattern: a name/value pair.
        AttributeCase{kFoundation32.c_str(), SdpAttribute::ICE_CANDIDATE, nullptr},
        AttributeCase{kFoundation33.c_str(), SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"candidate:1 123456 UDP 1 10.0.0.1 5000 typ host", SdpAttribute::STRING_VALUE,
                      nullptr},
        AttributeCase{"candidate:1 1 UDP 12345678901 10.0.0.1 5000 typ host",
                      SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"candidate:1 1 UDP 1 10.0.0.1 typ host", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"candidate:a_b 1 UDP 1 10.0.0.1 5000 typ host", SdpAttribute::STRING_VALUE,
                      nullptr},
        // RFC 6544 section 4.5.
        AttributeCase{"candidate:1 1 TCP 2128609279 10.0.1.1 9 typ host tcptype active",
                      SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:1 1 TCP-ACT 2128609279 10.0.1.1 9 typ host\r\n"},
        AttributeCase{"candidate:2 1 TCP 2124414975 10.0.1.1 8998 typ host tcptype passive",
                      SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:2 1 TCP-PASS 2124414975 10.0.1.1 8998 typ host\r\n"},
        AttributeCase{"candidate:3 1 TCP 2120220671 10.0.1.1 8999 typ host tcptype so",
                      SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:3 1 TCP 2120220671 10.0.1.1 8999 typ host\r\n"},
        AttributeCase{"candidate:4 1 TCP 1688207359 192.0.2.3 9 typ srflx raddr 10.0.1.1 rport 9 "
                      "tcptype active",
                      SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:4 1 TCP 1688207359 192.0.2.3 9 typ srflx raddr 10.0.1.1 rport "
                      "9\r\n"},
        AttributeCase{"x-candidate-ipv6:1 1 UDP 1 2001:db8::5 5000 typ host",
                      SdpAttribute::ICE_CANDIDATE, nullptr},
        AttributeCase{"x-candidate-ipv6:1 1 UDP 1 10.0.0.1 5000 typ host",
                      SdpAttribute::ICE_CANDIDATE,
                      "a=candidate:1 1 UDP 1 10.0.0.1 5000 typ host\r\n"},
        // RFC 5245 section 15.2.
        AttributeCase{"remote-candidates:1 192.0.2.3 45664", SdpAttribute::ICE_REMOTE_CANDIDATES,
                      nullptr},
        AttributeCase{"remote-candidates:1 192.0.2.3 45664 2 2001:db8::1 45665  ",
                      SdpAttribute::ICE_REMOTE_CANDIDATES,
                      "a=remote-candidates:1 192.0.2.3 45664 2 2001:db8::1 45665\r\n"},
        AttributeCase{"remote-candidates:256 host.example 65535",
                      SdpAttribute::ICE_REMOTE_CANDIDATES, nullptr},
        AttributeCase{"remote-candidates: ", SdpAttribute::ICE_REMOTE_CANDIDATES, ""},
        AttributeCase{"remote-candidates:1 192.0.2.3 45664 2", -1, nullptr},
        AttributeCase{"remote-candidates:0 192.0.2.3 45664", -1, nullptr},
        AttributeCase{"remote-candidates:257 192.0.2.3 45664", -1, nullptr},
        AttributeCase{"remote-candidates:1 192.0.2.3 65536", -1, nullptr},
        AttributeCase{"remote-candidates:1 192.0.2.3 4294967297", -1, nullptr},
        AttributeCase{"remote-candidates:4294967297 192.0.2.3 1", -1, nullptr},
        AttributeCase{"remote-candidates:1 192.0.2.3 0", -1, nullptr},
        AttributeCase{"remote-candidates:a 192.0.2.3 1", -1, nullptr},
        AttributeCase{"remote-candidates:1 192.0.2.3 45664 2 192.0.2.3 7 3 x", -1, nullptr},
        AttributeCase{"remote-candidates:1 192.0.2.3 4_5", SdpAttribute::STRING_VALUE, nullptr},
        AttributeCase{"ice-lite", SdpAttribute::PROPERTY, nullptr},
        AttributeCase{"ice-mismatch", SdpAttribute::PROPERTY, nullptr}));

TEST(SdpIceCandidate, HostCandidateFields) {
    auto a = MatchAs<SdpIceCandidate>("candidate:1 1 UDP 100 192.168.1.10 5000 typ host");
    // ASSERT rather than EXPECT, because the lines below dereference the pointer and a null one
    // would crash the run instead of failing this test.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GetCandidate(), nullptr);
    const IceCandidate& c = *a->GetCandidate();
    EXPECT_EQ(c.foundation, "1");
    EXPECT_EQ(c.component, 1u);
    EXPECT_EQ(c.transport, "UDP");
    EXPECT_EQ(c.priority, 100u);
    EXPECT_EQ(c.address, "192.168.1.10");
    EXPECT_EQ(c.port, 5000u);
    EXPECT_EQ(c.type, ICE_CANDIDATE_HOST);
    EXPECT_FALSE(c.relatedAddress.is_address_specified());
    EXPECT_FALSE(c.relatedAddress.is_port_specified());
    // A candidate that was read prints its transport as the line wrote it; PrintedTransportTokens
    // shows the form used when this is off.
    EXPECT_TRUE(a->IsVerbatimTransport());
    EXPECT_FALSE(a->IsIpv6Line());
}

TEST(SdpIceCandidate, RelatedAddressAndLargestNumbers) {
    // Puts the numbers at their upper ends: the component has the five digits allowed, the
    // priority is 2^32 - 1 and rport fills 16 bits. The foundation takes + and / besides letters
    // and digits.
    auto a = MatchAs<SdpIceCandidate>(
        "candidate:a+/Z 65535 UDP 4294967295 192.0.2.3 45664 typ relay raddr ::ffff:10.0.1.1 "
        "rport 65535 generation 2");
    ASSERT_NE(a, nullptr);
    const IceCandidate& c = *a->GetCandidate();
    EXPECT_EQ(c.foundation, "a+/Z");
    EXPECT_EQ(c.component, 65535u);
    EXPECT_EQ(c.priority, 4294967295u);
    EXPECT_EQ(c.type, ICE_CANDIDATE_RELAY);
    // An IPv4 address in its mapped IPv6 form stays an IPv6 address and is not turned into
    // 10.0.1.1.
    EXPECT_TRUE(c.relatedAddress.is_v6());
    EXPECT_EQ(c.relatedAddress.port(), 65535);
}

// On a TCP candidate the two tokens right after typ host decide the stored transport. The value is
// compared without case, so ACTIVE gives TCP-ACT, but the name must be lower case and must come
// first: TCPTYPE active and x tcptype active leave plain TCP, and so does a tcptype without a
// value.
TEST(SdpIceCandidate, TcpTypes) {
    struct Case {
        const char* rest;
        const char* transport;
    } const cases[] = {
        {"tcptype passive", "TCP-PASS"}, {"tcptype ACTIVE", "TCP-ACT"}, {"tcptype so", "TCP"},
        {"TCPTYPE active", "TCP"},       {"x tcptype active", "TCP"},   {"tcptype", "TCP"},
    };
    for (const Case& k : cases) {
        auto a = MatchAs<SdpIceCandidate>(std::string("candidate:1 1 TCP 1 10.0.0.1 9 typ host ") +
                                          k.rest);
        ASSERT_NE(a, nullptr) << k.rest;
        EXPECT_EQ(a->GetCandidate()->transport, k.transport) << k.rest;
    }
    // The transport is compared without case; its text is kept otherwise.
    auto lower = MatchAs<SdpIceCandidate>("candidate:1 1 tcp 1 10.0.0.1 9 typ host tcptype active");
    // Once a type is recognised the text of the line is replaced, so lower-case tcp is stored as
    // upper-case TCP-ACT.
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->GetCandidate()->transport, "TCP-ACT");
    auto udp = MatchAs<SdpIceCandidate>("candidate:1 1 UDP 1 10.0.0.1 9 typ host tcptype active");
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(udp->GetCandidate()->transport, "UDP");
}

// Prints one candidate with the verbatim flag on and off. With it on, the stored transport is
// written as it is. With it off, it is written in lower case and a TCP type moves to the end, so
// TCP-ACT becomes tcp with tcptype active. Plain TCP then prints as passive, so this form does not
// keep TCP and TCP-PASS apart.
TEST(SdpIceCandidate, PrintedTransportTokens) {
    auto candidate = std::make_shared<IceCandidate>();
    candidate->foundation = "7";
    candidate->component = 2;
    candidate->priority = 99;
    candidate->address = "10.1.2.3";
    candidate->port = 4000;
    candidate->type = ICE_CANDIDATE_HOST;
    struct Case {
        const char* transport;
        bool verbatim;
        const char* printed;
    } const cases[] = {
        {"UDP", true, "a=candidate:7 2 UDP 99 10.1.2.3 4000 typ host\r\n"},
        {"UDP", false, "a=candidate:7 2 udp 99 10.1.2.3 4000 typ host\r\n"},
        {"Udp", false, "a=candidate:7 2 udp 99 10.1.2.3 4000 typ host\r\n"},
        {"TCP-ACT", true, "a=candidate:7 2 TCP-ACT 99 10.1.2.3 4000 typ host\r\n"},
        {"TCP-ACT", false, "a=candidate:7 2 tcp 99 10.1.2.3 4000 typ host tcptype active\r\n"},
        {"tcp-act", false, "a=candidate:7 2 tcp 99 10.1.2.3 4000 typ host tcptype active\r\n"},
        {"TCP-PASS", false, "a=candidate:7 2 tcp 99 10.1.2.3 4000 typ host tcptype passive\r\n"},
        {"TCP", false, "a=candidate:7 2 tcp 99 10.1.2.3 4000 typ host tcptype passive\r\n"},
    };
    for (const Case& k : cases) {
        candidate->transport = k.transport;
        EXPECT_EQ(Printed(SdpIceCandidate(candidate, k.verbatim, false)), k.printed);
    }
    // The tcptype goes after the related address.
    candidate->type = ICE_CANDIDATE_SRFLX;
    candidate->transport = "TCP-ACT";
    const zor::net::inet_address related = zor::net::inet_address::from_string("192.0.2.1:9");
    candidate->relatedAddress = related;
    EXPECT_EQ(Printed(SdpIceCandidate(candidate, false, false)),
              "a=candidate:7 2 tcp 99 10.1.2.3 4000 typ srflx raddr 192.0.2.1 rport 9 tcptype "
              "active\r\n");
    // A candidate built without a related address writes none.
    candidate->relatedAddress = zor::net::inet_address::default_any();
    // The known types are 1, 2, 4 and 8, so 3 is none of them; it prints as unknown, which keeps a
    // word after typ.
    candidate->type = 3;
    EXPECT_EQ(Printed(SdpIceCandidate(candidate, true, false)),
              "a=candidate:7 2 TCP-ACT 99 10.1.2.3 4000 typ unknown\r\n");
    // Without a candidate the result is empty text, not the start of a line.
    EXPECT_EQ(Printed(SdpIceCandidate(nullptr, true, true)), "");
}

// The flag picks between the two names of a candidate line. Reading sets it from the name on the
// line, not from the address, and it can be changed afterwards without touching the other fields.
TEST(SdpIceCandidate, Ipv6LineFlag) {
    auto a = MatchAs<SdpIceCandidate>("x-candidate-ipv6:1 1 UDP 1 2001:db8::5 5000 typ host");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsIpv6Line());
    EXPECT_EQ(Printed(*a), "a=x-candidate-ipv6:1 1 UDP 1 2001:db8::5 5000 typ host\r\n");
    a->SetIpv6Line(false);
    EXPECT_EQ(Printed(*a), "a=candidate:1 1 UDP 1 2001:db8::5 5000 typ host\r\n");
    auto plain = MatchAs<SdpIceCandidate>("candidate:1 1 UDP 1 2001:db8::5 5000 typ host");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->IsIpv6Line());
    // A name, not an address, is written on a candidate line.
    plain->GetCandidate()->address = "host-1.example";
    plain->SetIpv6Line(true);
    EXPECT_EQ(Printed(*plain), "a=candidate:1 1 UDP 1 host-1.example 5000 typ host\r\n");
}

// The four types are separate bits, so a set of them fits in one number, and 0 is left for text
// that is no type. A word must match in full and in case: HOST and hostx both give 0.
TEST(SdpIceCandidate, CandidateTypes) {
    EXPECT_EQ(ToIceCandidateType("host"), 1);
    EXPECT_EQ(ToIceCandidateType("srflx"), 2);
    EXPECT_EQ(ToIceCandidateType("prflx"), 4);
    EXPECT_EQ(ToIceCandidateType("relay"), 8);
    EXPECT_EQ(ToIceCandidateType("HOST"), 0);
    EXPECT_EQ(ToIceCandidateType("hostx"), 0);
    EXPECT_EQ(ToIceCandidateType(""), 0);
    // Null counts as no type, so a caller may pass an absent token without testing it first.
    EXPECT_EQ(ToIceCandidateType(nullptr), 0);
    EXPECT_STREQ(ICE_LITE_PROPERTY, "ice-lite");
    EXPECT_STREQ(ICE_MISMATCH_PROPERTY, "ice-mismatch");
}

// A remote-candidates line is a run of triples of component, address and port. Two triples give
// two entries in the order of the line, even with the same address in both.
TEST(SdpIceCandidate, RemoteCandidates) {
    auto a =
        MatchAs<SdpRemoteIceCandidates>("remote-candidates:1 192.0.2.3 45664 2 192.0.2.3 45665");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetCandidates().size(), 2u);
    EXPECT_EQ(a->GetCandidates()[0]->component, 1u);
    EXPECT_EQ(a->GetCandidates()[0]->address, "192.0.2.3");
    EXPECT_EQ(a->GetCandidates()[0]->port, 45664u);
    EXPECT_EQ(a->GetCandidates()[1]->component, 2u);
    EXPECT_EQ(a->GetCandidates()[1]->port, 45665u);
    auto empty = MatchAs<SdpRemoteIceCandidates>("remote-candidates:   ");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->GetCandidates().empty());
    SdpRemoteIceCandidates built;
    // An empty list prints nothing at all, so the line disappears rather than standing there
    // without a value.
    EXPECT_EQ(Printed(built), "");
    // The initialiser takes address, component and port, while the line has the component first,
    // so these values print as 1 ::1 9.
    built.AddCandidate(std::make_shared<const RemoteIceCandidate>(RemoteIceCandidate{"::1", 1, 9}));
    EXPECT_EQ(Printed(built), "a=remote-candidates:1 ::1 9\r\n");
}

}  // namespace
