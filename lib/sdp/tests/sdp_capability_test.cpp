/*
 * Checks the capability negotiation attributes, which are read through the static Scan of their
 * own class instead of through SdpAttribute::Match. A table runs one line at a time through a
 * chosen Scan and compares the result, whether the line was taken, and the printed text. The plain
 * tests read several kinds from one scanner, confirm that Match treats such lines as name/value
 * pairs, and print attributes built in code. Scan returns a raw pointer that the tests take over
 * in a unique_ptr.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpCapabilityAttributes.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SipPrinter.h"

using namespace zor::sip;

namespace {

// An empty result is meaningful here: an attribute that lacks its essential parts writes no line
// at all.
std::string Printed(const SdpAttribute& a) {
    SipStringPrinter printer;
    a.Print(printer);
    return printer.GetText();
}

using Scanner = std::function<SdpAttribute*(SdpScanner&)>;

// Wraps the static Scan of T in one common signature, so that rows of the table can hold scanners
// of different classes. T must derive from SdpAttribute for the returned pointer to convert.
template <class T>
Scanner ScanOf() {
    return [](SdpScanner& s) -> SdpAttribute* { return T::Scan(s); };
}

// One row of the table. Result and consumption are separate because a failed scan can go either
// way: "tcap:1" is left in place, while "tcap:1 RTP/SAVP RTP/XYZ" is taken and yields nothing
// because of one unknown transport. The name becomes part of the test name, so it must be unique
// and made of letters, digits or underscores.
struct CapabilityCase {
    const char* name;
    Scanner scan;
    const char* line;     // the value after "a="
    int type;             // -1: no attribute
    bool consumed;        // the line was taken
    const char* printed;  // null: as read
};

// Holds no state; it ties the table rows to the test body.
class SdpCapability : public testing::TestWithParam<CapabilityCase> {};

TEST_P(SdpCapability, ReadsAndPrints) {
    const CapabilityCase& c = GetParam();
    const std::string line = std::string("a=") + c.line + "\r\n";
    // The scanner holds this single line, so IsConsumed tells whether the scan took it.
    SdpScanner scanner(line);
    std::unique_ptr<SdpAttribute> a(c.scan(scanner));
    // Checked before the branch, since it matters for failed scans as well. A line left in place
    // can still be tried by another scanner.
    EXPECT_EQ(scanner.IsConsumed(), c.consumed);
    if (c.type < 0) {
        EXPECT_EQ(a, nullptr);
        return;
    }
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetType(), c.type);
    // Null and an empty string differ here: null expects the line back unchanged, while "" expects
    // nothing printed, as for "pcfg:3", which is read but has neither transports nor attributes.
    EXPECT_EQ(Printed(*a), c.printed ? std::string(c.printed) : line);
}

// RFC 5939 sections 3.3 to 3.5 and its example in section 3.6.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdpCapability,
    testing::Values(
        CapabilityCase{"Csup", ScanOf<SdpCapabilitySupported>(), "csup:foo,bar-1",
                       SdpAttribute::CAPABILITY_SUPPORTED, true, nullptr},
        CapabilityCase{"CsupOne", ScanOf<SdpCapabilitySupported>(), "csup:med-v0",
                       SdpAttribute::CAPABILITY_SUPPORTED, true, nullptr},
        CapabilityCase{"CsupEmptyTag", ScanOf<SdpCapabilitySupported>(), "csup:foo,", -1, false,
                       nullptr},
        CapabilityCase{"Creq", ScanOf<SdpCapabilityRequired>(), "creq:foo,bar",
                       SdpAttribute::CAPABILITY_REQUIRED, true, nullptr},
        CapabilityCase{"CreqIsNotCsup", ScanOf<SdpCapabilityRequired>(), "csup:foo", -1, false,
                       nullptr},
        CapabilityCase{"Tcap", ScanOf<SdpTransportCapability>(),
                       "tcap:1 RTP/SAVPF RTP/SAVP RTP/AVPF", SdpAttribute::TRANSPORT_CAPABILITY,
                       true, nullptr},
        CapabilityCase{"TcapUnknown", ScanOf<SdpTransportCapability>(), "tcap:1 RTP/SAVP RTP/XYZ",
                       -1, true, nullptr},
        CapabilityCase{"TcapNone", ScanOf<SdpTransportCapability>(), "tcap:1", -1, false, nullptr},
        CapabilityCase{"AcapWithLine", ScanOf<SdpAttributeCapability>(),
                       "acap:1 a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^20|1:4",
                       SdpAttribute::ATTRIBUTE_CAPABILITY, true, nullptr},
        // Without its own "a=" the text is no line: no attribute, nothing printed.
        CapabilityCase{"AcapRfcForm", ScanOf<SdpAttributeCapability>(),
                       "acap:1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAA|2^20|1:4",
                       SdpAttribute::ATTRIBUTE_CAPABILITY, true, ""},
        CapabilityCase{"Pcfg", ScanOf<SdpPotentialConfiguration>(), "pcfg:1 t=1 a=1",
                       SdpAttribute::POTENTIAL_CONFIGURATION, true, nullptr},
        CapabilityCase{"PcfgLists", ScanOf<SdpPotentialConfiguration>(), "pcfg:8 t=2,1 a=1,[2]|3",
                       SdpAttribute::POTENTIAL_CONFIGURATION, true, nullptr},
        CapabilityCase{"PcfgOnlyAttributes", ScanOf<SdpPotentialConfiguration>(), "pcfg:2 a=4",
                       SdpAttribute::POTENTIAL_CONFIGURATION, true, nullptr},
        CapabilityCase{"PcfgNumberOnly", ScanOf<SdpPotentialConfiguration>(), "pcfg:3",
                       SdpAttribute::POTENTIAL_CONFIGURATION, true, ""},
        CapabilityCase{"PcfgOtherOrder", ScanOf<SdpPotentialConfiguration>(), "pcfg:1 a=1 t=1", -1,
                       false, nullptr},
        CapabilityCase{"Acfg", ScanOf<SdpActualConfiguration>(), "acfg:1 t=1 a=1",
                       SdpAttribute::ACTUAL_CONFIGURATION, true, nullptr},
        // The transport part is a number: its leading digits.
        CapabilityCase{"AcfgTransportDigits", ScanOf<SdpActualConfiguration>(), "acfg:1 t=2x",
                       SdpAttribute::ACTUAL_CONFIGURATION, true, "a=acfg:1 t=2\r\n"},
        CapabilityCase{"AcfgNoTransport", ScanOf<SdpActualConfiguration>(), "acfg:1 t=x",
                       SdpAttribute::ACTUAL_CONFIGURATION, true, ""}),
    [](const testing::TestParamInfo<CapabilityCase>& info) { return info.param.name; });

// The five scans share one scanner and must follow the order of the lines. A scan that left its
// line behind would make the next one return null.
TEST(SdpCapability, ValuesRead) {
    SdpScanner scanner(
        "a=csup:foo,bar-1\r\na=tcap:5 UDP/TLS/RTP/SAVPF RTP/AVP\r\n"
        "a=acap:2 a=rtcp-mux\r\na=pcfg:4 t=1|2\r\na=acfg:4 a=3\r\n");
    std::unique_ptr<SdpCapabilitySupported> csup(SdpCapabilitySupported::Scan(scanner));
    ASSERT_NE(csup, nullptr);
    // Tags keep the order they had in the line.
    EXPECT_EQ(csup->GetOptionalTags(), (std::vector<std::string>{"foo", "bar-1"}));
    std::unique_ptr<SdpTransportCapability> tcap(SdpTransportCapability::Scan(scanner));
    ASSERT_NE(tcap, nullptr);
    EXPECT_EQ(tcap->GetNumber(), 5);
    // Transport names are turned into enum values, in the order read.
    EXPECT_EQ(tcap->GetTransports(), (std::vector<SdpTransportType>{SDP_TRANSPORT_UDP_TLS_RTP_SAVPF,
                                                                    SDP_TRANSPORT_RTP_AVP}));
    std::unique_ptr<SdpAttributeCapability> acap(SdpAttributeCapability::Scan(scanner));
    ASSERT_NE(acap, nullptr);
    // Has to be asserted before use, as the inner attribute can be null even when the scan
    // succeeds.
    ASSERT_NE(acap->GetAttribute(), nullptr);
    // The text after the capability number is itself a complete attribute line, "a=rtcp-mux", and
    // is matched to its own type.
    EXPECT_EQ(acap->GetAttribute()->GetType(), SdpAttribute::RTCP_MUX);
    std::unique_ptr<SdpPotentialConfiguration> pcfg(SdpPotentialConfiguration::Scan(scanner));
    ASSERT_NE(pcfg, nullptr);
    // The alternatives stay as text, "1|2", and are not split up. The missing "a=" part reads as
    // an empty string.
    EXPECT_EQ(pcfg->GetTransports(), "1|2");
    EXPECT_EQ(pcfg->GetAttributes(), "");
    std::unique_ptr<SdpActualConfiguration> acfg(SdpActualConfiguration::Scan(scanner));
    ASSERT_NE(acfg, nullptr);
    // 0 stands for a missing transport. Here the transport is a single number, unlike in the
    // potential configuration, where it is a list kept as text.
    EXPECT_EQ(acfg->GetTransport(), 0);
    EXPECT_EQ(acfg->GetAttributes(), "3");
}

// A caller that wants the typed attributes has to call the matching Scan before Match, because
// Match takes these lines too and the scanner then moves past them.
TEST(SdpCapability, NotReadByTheAttributeMatcher) {
    SdpScanner scanner("a=csup:foo\r\na=tcap:1 RTP/AVP\r\na=pcfg:1 t=1\r\n");
    // One pass for each line of the input; the name only labels a failure.
    for (const char* name : {"csup", "tcap", "pcfg"}) {
        std::unique_ptr<SdpAttribute> a(SdpAttribute::Match(scanner));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetType(), SdpAttribute::STRING_VALUE) << name;
    }
}

// Pairs attributes that lack content with filled ones, to show that an incomplete one prints
// nothing instead of a broken line.
TEST(SdpCapability, BuiltOnesPrint) {
    SdpCapabilitySupported csup;
    // Without tags there is no bare "a=csup:" line.
    EXPECT_EQ(Printed(csup), "");
    csup.AddOptionalTag("med-v0");
    csup.AddOptionalTag("x");
    EXPECT_EQ(Printed(csup), "a=csup:med-v0,x\r\n");
    EXPECT_EQ(Printed(SdpTransportCapability(1)), "");
    // A null inner attribute is allowed and prints nothing, number included.
    EXPECT_EQ(Printed(SdpAttributeCapability(1, nullptr)), "");
    EXPECT_EQ(Printed(SdpPotentialConfiguration(1, "", "")), "");
    // One of the two parts is enough; the empty one is left out together with its "t=".
    EXPECT_EQ(Printed(SdpPotentialConfiguration(1, "", "2")), "a=pcfg:1 a=2\r\n");
    // Transport 0 counts as absent, so with no attributes either there is nothing to print.
    EXPECT_EQ(Printed(SdpActualConfiguration(1, 0, "")), "");
    EXPECT_EQ(Printed(SdpActualConfiguration(1, 3, "")), "a=acfg:1 t=3\r\n");
}

}  // namespace
