#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpTransportType.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

using namespace zor::sip;

namespace {

// RFC 4566 section 5, byte for byte.
const char* const kRfc4566Example =
    "v=0\r\n"
    "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5\r\n"
    "s=SDP Seminar\r\n"
    "i=A Seminar on the session description protocol\r\n"
    "u=http://www.example.com/seminars/sdp.pdf\r\n"
    "e=j.doe@example.com (Jane Doe)\r\n"
    "c=IN IP4 224.2.17.12/127\r\n"
    "t=2873397496 2873404696\r\n"
    "a=recvonly\r\n"
    "m=audio 49170 RTP/AVP 0\r\n"
    "m=video 51372 RTP/AVP 99\r\n"
    "a=rtpmap:99 h263-1998/90000\r\n";

template <typename T, typename Print>
std::string Printed(const T& value, Print print) {
    SipStringPrinter printer;
    print(value, printer);
    return printer.GetText();
}

std::string PrintedLine(const SdpConnectionInfo& c) {
    return Printed(c, [](const auto& v, SipPrinter& p) { v.Print(p); });
}

}  // namespace

TEST(SdpScanner, ReadsTheRfc4566ExampleUpToTheMulticastConnection) {
    SdpScanner scanner(kRfc4566Example);
    scanner.ScanLine('v', "0");
    scanner.ScanLine('o', "([^ ]+) (\\d+) (\\d+) IN IP4 ([0-9.]+)");
    EXPECT_EQ(scanner.Capture(0), "jdoe");
    EXPECT_EQ(scanner.Capture(2), "2890842807");
    EXPECT_EQ(scanner.Capture(3), "10.47.16.5");
    scanner.ScanLine('s');
    EXPECT_EQ(scanner.GetValueText(), "SDP Seminar");
    EXPECT_TRUE(scanner.MatchLine('i'));
    EXPECT_TRUE(scanner.MatchLine('u'));
    EXPECT_TRUE(scanner.MatchLine('e'));

    // The TTL suffix does not fit: the c= line stays for the next reader.
    std::unique_ptr<SdpConnectionInfo> c(SdpConnectionInfo::Match(scanner));
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(scanner.GetLineType(), 'c');
    EXPECT_FALSE(scanner.IsConsumed());
    EXPECT_FALSE(scanner.MatchLine('t'));
    EXPECT_THROW(scanner.ScanLine('t'), SipParsingException);
}

TEST(SdpScanner, OffersALineUntilAReaderTakesIt) {
    SdpScanner scanner("t=0 0 extra\nt=1 2\n");
    // The pattern must cover the whole value.
    EXPECT_FALSE(scanner.MatchLine('t', "(\\d+) (\\d+)"));
    EXPECT_FALSE(scanner.MatchLine('m'));
    EXPECT_TRUE(scanner.MatchLine('t', "(\\d+) (\\d+) (\\w+)"));
    EXPECT_EQ(scanner.Capture(2), "extra");
    EXPECT_TRUE(scanner.MatchLine('t', "(\\d+) (\\d+)"));
    EXPECT_EQ(scanner.Capture(1), "2");
    EXPECT_FALSE(scanner.MatchLine('t'));
    EXPECT_EQ(scanner.GetLineType(), '?');
}

struct LineCase {
    const char* name;
    const char* text;
    std::vector<std::string> lines;  // letter, "=", value as read
};

class SdpScannerLines : public testing::TestWithParam<LineCase> {};

TEST_P(SdpScannerLines, ReadsTheLinesItCan) {
    const LineCase& c = GetParam();
    SdpScanner scanner(c.text);
    std::vector<std::string> read;
    for (;;) {
        scanner.FetchLine();
        if (scanner.IsConsumed()) {
            break;
        }
        read.push_back(std::string(1, scanner.GetLineType()) + "=" + scanner.GetValueText());
    }
    EXPECT_EQ(read, c.lines);
    EXPECT_EQ(scanner.GetLineType(), '?');
    EXPECT_EQ(scanner.GetRemaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdpScannerLines,
    testing::Values(LineCase{"CrLf", "v=0\r\ns=-\r\n", {"v=0", "s=-"}},
                    LineCase{"BareLf", "v=0\ns=x y\n", {"v=0", "s=x y"}},
                    LineCase{"EmptyValue", "s=\r\n", {"s="}},
                    // The last line of a body may come without its line end.
                    LineCase{"LastLineWithoutEnd", "v=0\r\ns=-", {"v=0", "s=-"}},
                    LineCase{"LastLineEndsInCr", "v=0\r\ns=-\r", {"v=0"}},
                    // A stray text ends what can be read, also the lines after it.
                    LineCase{"StrayLine", "v=0\r\nbogus\r\ns=-\r\n", {"v=0"}},
                    LineCase{"TwoLetters", "v=0\r\nab=1\r\n", {"v=0"}},
                    LineCase{"BareCr", "v=0\rs=-\r\n", {}}, LineCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Every line the scanner reads from a text, as letter, "=" and value.
std::vector<std::string> LinesOf(const std::string& text) {
    SdpScanner scanner(text);
    std::vector<std::string> read;
    for (;;) {
        scanner.FetchLine();
        if (scanner.IsConsumed()) {
            break;
        }
        read.push_back(std::string(1, scanner.GetLineType()) + "=" + scanner.GetValueText());
    }
    return read;
}

// The line end falls on every place of the blocks the scanner looks at
// together; the value has bytes that differ from CR or LF in one bit only.
TEST(SdpScanner, FindsTheLineEndAfterAValueOfAnyLength) {
    const std::string bytes = "ab\x8a\x8d\x0b\x0c\xff \x0e\x8c";
    for (std::size_t length = 0; length < 40; ++length) {
        std::string value;
        for (std::size_t i = 0; i < length; ++i) {
            value += bytes[i % bytes.size()];
        }
        const std::string line = "a=" + value;
        SCOPED_TRACE(length);
        EXPECT_EQ(LinesOf(line + "\r\ns=-\r\n"), (std::vector<std::string>{line, "s=-"}));
        EXPECT_EQ(LinesOf(line + "\ns=-"), (std::vector<std::string>{line, "s=-"}));
        EXPECT_EQ(LinesOf(line), std::vector<std::string>{line});
        EXPECT_EQ(LinesOf(line + "\nb=y\rz\r\n"), std::vector<std::string>{line});
        // A CR without its LF ends the readable text.
        EXPECT_TRUE(LinesOf(line + "\rx\r\ns=-\r\n").empty());
        EXPECT_TRUE(LinesOf(line + "\r").empty());
    }
}

TEST(SdpScanner, ScanLineReportsWhatItFound) {
    SdpScanner scanner("v=1\r\n");
    try {
        scanner.ScanLine('v', "0");
        FAIL() << "no exception";
    } catch (const SipParsingException& e) {
        EXPECT_EQ(e.GetType(), SipParsingException::SdpUnexpectedLine);
        EXPECT_STREQ(e.GetDescription(), "Unexpected SDP line encountered");
        EXPECT_EQ(e.GetSdpLineType(), 'v');
        EXPECT_EQ(e.GetText(), "1");
        EXPECT_STREQ(e.GetPattern(), "0");
    }
    scanner.ScanLine('v', "1");
    try {
        scanner.ScanLine('s');
        FAIL() << "no exception";
    } catch (const SipParsingException& e) {
        EXPECT_EQ(e.GetType(), SipParsingException::SdpEndOfMessage);
        EXPECT_STREQ(e.GetDescription(), "End of message encountered while parsing SDP");
        EXPECT_EQ(e.GetSdpLineType(), '?');
    }
}

struct ConnectionCase {
    const char* value;
    bool taken;        // the matcher consumed the line
    const char* line;  // printed back; null when no object
};

class SdpConnection : public testing::TestWithParam<ConnectionCase> {};

TEST_P(SdpConnection, ReadsAndPrints) {
    const ConnectionCase& c = GetParam();
    SdpScanner scanner(std::string("c=") + c.value + "\r\nx=next\r\n");
    std::unique_ptr<SdpConnectionInfo> info(SdpConnectionInfo::Match(scanner));
    EXPECT_EQ(scanner.IsConsumed(), c.taken);
    if (c.line == nullptr) {
        EXPECT_EQ(info, nullptr);
    } else {
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(PrintedLine(*info), c.line);
    }
    // A consumed line, kept or rejected, lets the next one through.
    EXPECT_EQ(scanner.MatchLine('x'), c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdpConnection,
    testing::Values(ConnectionCase{"IN IP4 192.0.2.4", true, "c=IN IP4 192.0.2.4\r\n"},
                    ConnectionCase{"IN IP6 2001:db8::1", true, "c=IN IP6 2001:db8::1\r\n"},
                    // The address decides the family, not the token.
                    ConnectionCase{"IN IP4 2001:db8::1", true, "c=IN IP6 2001:db8::1\r\n"},
                    ConnectionCase{"IN IP6 10.0.0.1", true, "c=IN IP4 10.0.0.1\r\n"},
                    ConnectionCase{"IN IP4 0.0.0.0", true, "c=IN IP4 0.0.0.0\r\n"},
                    // A host name fits the pattern but is no address.
                    ConnectionCase{"IN IP4 host.example.com", true, nullptr},
                    ConnectionCase{"IN IP4 192.0.2.300", true, nullptr},
                    ConnectionCase{"IN IP4 224.2.1.1/127", false, nullptr},
                    ConnectionCase{"IN IP4 224.2.1.1/127/3", false, nullptr},
                    ConnectionCase{"IN IP5 192.0.2.4", false, nullptr},
                    ConnectionCase{"in ip4 192.0.2.4", false, nullptr},
                    ConnectionCase{"IN IP4  192.0.2.4", false, nullptr}));

TEST(SdpConnection, PrintsContentsForTheOriginLine) {
    SdpConnectionInfo info(ToInetAddress("2001:db8::7"));
    SipStringPrinter printer;
    info.PrintContents(printer);
    EXPECT_EQ(printer.GetText(), "IN IP6 2001:db8::7");
}

TEST(SdpConnection, ToInetAddressTakesLiteralsOnly) {
    EXPECT_EQ(ToInetAddress("198.51.100.1").to_address_string(), "198.51.100.1");
    EXPECT_TRUE(ToInetAddress("::1").is_v6());
    for (const char* text : {"", "example.com", "1.2.3.4:5060", "[::1]", "1.2.3"}) {
        const zor::net::inet_address a = ToInetAddress(text);
        EXPECT_TRUE(a.is_v4()) << text;
        EXPECT_FALSE(a.is_address_specified()) << text;
    }
}

struct BandwidthCase {
    const char* name;
    const char* lines;
    int modifier;  // 0: no record
    unsigned value;
    const char* next;  // letter of the line left for the next reader
};

class SdpBandwidth : public testing::TestWithParam<BandwidthCase> {};

TEST_P(SdpBandwidth, KeepsTheRightLine) {
    const BandwidthCase& c = GetParam();
    SdpScanner scanner(std::string(c.lines) + "t=0 0\r\n");
    std::unique_ptr<SdpBandwidthInfo> info(SdpBandwidthInfo::Match(scanner));
    if (c.modifier == 0) {
        EXPECT_EQ(info, nullptr);
    } else {
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetModifier(), c.modifier);
        EXPECT_EQ(info->GetValue(), c.value);
        SipStringPrinter printer;
        info->Print(printer);
        EXPECT_EQ(printer.GetText(), std::string("b=") +
                                         SdpBandwidthInfo::ModifierText(c.modifier) + ":" +
                                         std::to_string(c.value) + "\r\n");
    }
    EXPECT_TRUE(scanner.MatchLine(c.next[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdpBandwidth,
    testing::Values(
        BandwidthCase{"AsKeptAgainstCt", "b=AS:512\r\nb=CT:1000\r\n", SdpBandwidthInfo::AS, 512,
                      "t"},
        BandwidthCase{"LastWinsWithoutAs", "b=CT:1000\r\nb=TIAS:64000\r\n", SdpBandwidthInfo::TIAS,
                      64000, "t"},
        BandwidthCase{"AsAfterCt", "b=CT:1000\r\nb=AS:256\r\nb=TIAS:9\r\n", SdpBandwidthInfo::AS,
                      256, "t"},
        BandwidthCase{"UnknownAlone", "b=X-YZ:10\r\n", 0, 0, "t"},
        BandwidthCase{"UnknownSkipped", "b=X-YZ:10\r\nb=CT:64\r\n", SdpBandwidthInfo::CT, 64, "t"},
        // Only the first four characters count.
        BandwidthCase{"TiasPrefix", "b=TIASX:7\r\n", SdpBandwidthInfo::TIAS, 7, "t"},
        BandwidthCase{"AsIsExact", "b=ASX:7\r\n", 0, 0, "t"},
        BandwidthCase{"RrAndRs", "b=RR:0\r\nb=RS:0\r\n", 0, 0, "t"},
        BandwidthCase{"Largest", "b=AS:4294967295\r\n", SdpBandwidthInfo::AS, 4294967295u, "t"},
        // Beyond 32 bits the line is dropped as one of an unknown modifier,
        // never read as its low bits.
        BandwidthCase{"BeyondDropped", "b=AS:4294967297\r\n", 0, 0, "t"},
        BandwidthCase{"TwentyDigits", "b=TIAS:99999999999999999999\r\n", 0, 0, "t"},
        BandwidthCase{"BeyondSkipped", "b=AS:4294967296\r\nb=CT:64\r\n", SdpBandwidthInfo::CT, 64,
                      "t"},
        BandwidthCase{"BeyondAfterAs", "b=AS:64\r\nb=CT:4294967296\r\n", SdpBandwidthInfo::AS, 64,
                      "t"},
        // A line that does not fit the pattern stops the run and stays.
        BandwidthCase{"Malformed", "b=AS:12\r\nb=AS 13\r\n", SdpBandwidthInfo::AS, 12, "b"}),
    [](const testing::TestParamInfo<BandwidthCase>& info) { return info.param.name; });

TEST(SdpTime, ReadsRepeatsAndPrintsThemBack) {
    // RFC 4566 section 5.10.
    const std::string text =
        "t=3034423619 3042462419\r\n"
        "r=604800 3600 0 90000\r\n"
        "r=7d 1h 0 25h\r\n";
    SdpScanner scanner(text + "m=audio 9 RTP/AVP 0\r\n");
    std::unique_ptr<SdpTime> time(SdpTime::Match(scanner));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetStart(), "3034423619");
    EXPECT_EQ(time->GetStop(), "3042462419");
    EXPECT_EQ(time->GetRepeatTimes(),
              (std::vector<std::string>{"604800 3600 0 90000", "7d 1h 0 25h"}));
    SipStringPrinter printer;
    time->Print(printer);
    EXPECT_EQ(printer.GetText(), text);
    EXPECT_TRUE(scanner.MatchLine('m'));
}

TEST(SdpTime, NeedsTwoNumbers) {
    for (const char* value : {"0", "0 0 0", "now 0", "-1 0", ""}) {
        SdpScanner scanner(std::string("t=") + value + "\r\n");
        EXPECT_EQ(std::unique_ptr<SdpTime>(SdpTime::Match(scanner)), nullptr) << value;
        EXPECT_FALSE(scanner.IsConsumed()) << value;
    }
}

TEST(SdpNumericString, ReadsLeadingDigits) {
    EXPECT_EQ(SdpNumericString("123abc").GetNumericValue(), 123u);
    EXPECT_EQ(SdpNumericString("").GetNumericValue(), 0u);
    EXPECT_EQ(SdpNumericString("x12").GetNumericValue(), 0u);
    SdpNumericString n;
    n = std::uint64_t{18446744073709551615u};
    EXPECT_EQ(n.GetText(), "18446744073709551615");
    EXPECT_EQ(n.GetNumericValue(), 18446744073709551615u);
    SipStringPrinter printer;
    SdpNumericString("0042").Print(printer);
    EXPECT_EQ(printer.GetText(), "0042");
}

TEST(SdpTransportType, TableRoundTrips) {
    const std::vector<std::string> texts = {"RTP/AVP",
                                            "vat",
                                            "rtp",
                                            "udptl",
                                            "TCP",
                                            "RTP/AVPF",
                                            "TCP/RTP/AVP",
                                            "RTP/SAVP",
                                            "TCP/RTP/SAVP",
                                            "TCP/BFCP",
                                            "TCP/TLS/BFCP",
                                            "TCP/TLS",
                                            "FLUTE/UDP",
                                            "TCP/MSRP",
                                            "TCP/TLS/MSRP",
                                            "DCCP",
                                            "DCCP/RTP/AVP",
                                            "DCCP/RTP/SAVP",
                                            "DCCP/RTP/AVPF",
                                            "DCCP/RTP/SAVPF",
                                            "UDP/TLS/RTP/SAVPF",
                                            "UDP/BFCP",
                                            "RTP/SAVPF"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto type = static_cast<SdpTransportType>(i + 1);
        EXPECT_EQ(ParseSDPTransportString(texts[i]), type) << texts[i];
        EXPECT_STREQ(ToString(type), texts[i].c_str());
    }
    EXPECT_STREQ(ToString(static_cast<SdpTransportType>(0)), "");
    EXPECT_STREQ(ToString(static_cast<SdpTransportType>(24)), "");
    EXPECT_STREQ(ToString(static_cast<SdpTransportType>(-1)), "");
    for (const char* text : {"rtp/avp", "RTP/AVP ", "", "UDP/TLS/RTP/SAVP", "RTP/avpf"}) {
        EXPECT_EQ(ParseSDPTransportString(text), SDP_TRANSPORT_UNKNOWN) << text;
    }
}

TEST(SdpTransportType, TcpAndBfcpSets) {
    std::vector<int> tcp, bfcp, secure;
    for (int n = 0; n <= 24; ++n) {
        const auto type = static_cast<SdpTransportType>(n);
        if (isTCPTransportType(type))
            tcp.push_back(n);
        if (is_BFCP_transport_type(type))
            bfcp.push_back(n);
        if (is_secure_RTP_transport_type(type))
            secure.push_back(n);
        EXPECT_EQ(isTCPTransportType(std::string(ToString(type))), isTCPTransportType(type)) << n;
    }
    EXPECT_EQ(tcp, (std::vector<int>{5, 7, 9, 10, 14}));
    EXPECT_EQ(bfcp, (std::vector<int>{10, 11, 22}));
    EXPECT_EQ(secure, (std::vector<int>{8, 23}));
    EXPECT_FALSE(isTCPTransportType(std::string("TCP/TLS/BFCP")));
    EXPECT_TRUE(isTCPTransportType(std::string("TCP/BFCP")));
    EXPECT_FALSE(isTCPTransportType(std::string("tcp")));
}
