// Every header line of the messages RFC 4475 calls parseable reads into its
// header class, and printed, reads back to the same printed text.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HeaderTestUtil.h"
#include "zor/sip/SipHeaders.h"

namespace {

using zor::sip::test::ParsedHeader;
using zor::sip::test::ParseHeaderLine;

// The header lines of a message as the framing hands them over: folded
// lines joined, every run of white space one SP, no leading or trailing SP.
std::vector<std::string> HeaderLines(const std::string& message) {
    std::vector<std::string> raw;
    size_t pos = message.find("\r\n");  // skip the start line
    while (pos != std::string::npos) {
        pos += 2;
        size_t end = message.find("\r\n", pos);
        if (end == std::string::npos || end == pos) {
            break;  // end of the header section
        }
        std::string line = message.substr(pos, end - pos);
        if (!raw.empty() && (line[0] == ' ' || line[0] == '\t')) {
            raw.back() += " " + line;
        } else {
            raw.push_back(line);
        }
        pos = end;
    }
    std::vector<std::string> lines;
    for (const std::string& r : raw) {
        std::string out;
        bool space = false;
        for (char c : r) {
            if (c == ' ' || c == '\t') {
                space = true;
                continue;
            }
            if (space && !out.empty()) {
                out += ' ';
            }
            space = false;
            out += c;
        }
        lines.push_back(out);
    }
    return lines;
}

class TortureHeaders : public ::testing::TestWithParam<const char*> {};

TEST_P(TortureHeaders, EveryHeaderLineReadsAndPrintsStably) {
    const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/sip-torture/" + GetParam();
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();

    const auto lines = HeaderLines(text.str());
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        ParsedHeader first = ParseHeaderLine(line);
        ASSERT_TRUE(first.ok()) << line << ": " << first.Describe();
        const std::string printed = first.header->ToString();
        ParsedHeader second = ParseHeaderLine(printed);
        ASSERT_TRUE(second.ok()) << printed << ": " << second.Describe();
        EXPECT_EQ(second.header->ToString(), printed) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rfc4475, TortureHeaders,
    ::testing::Values("wsinv.dat", "intmeth.dat", "esc01.dat", "escnull.dat", "esc02.dat",
                      "lwsdisp.dat", "longreq.dat", "dblreq.dat", "semiuri.dat", "transports.dat",
                      "mpart01.dat", "unreason.dat", "noreason.dat", "badbranch.dat", "insuf.dat",
                      "unkscm.dat", "novelsc.dat", "unksm2.dat", "bext01.dat", "invut.dat",
                      "regaut01.dat", "multi01.dat", "mcl01.dat", "bcast.dat", "zeromf.dat",
                      "cparam01.dat", "cparam02.dat", "regescrt.dat", "sdp01.dat", "inv2543.dat"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        return name.substr(0, name.find('.'));
    });

}  // namespace
