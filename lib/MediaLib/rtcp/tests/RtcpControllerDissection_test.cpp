// The controller's compounds as Wireshark's RTCP dissector reads them: a
// regular report with more sources than one report holds, and a NACK
// compound.

#include "RtcpControllerTestSupport.h"
#include "TestFiles.h"
#include "TsharkTestSupport.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace zor::medialib {
namespace {

using test::HaveTools;
using test::HexDump;
using test::kToolSeconds;

using namespace std::chrono_literals;

constexpr int kPort = 5005;

class RtcpControllerDissection : public test::RtcpControllerFixture {
protected:
    void SetUp() override {
        if (!HaveTools()) {
            GTEST_SKIP() << "tshark and text2pcap are not installed";
        }
    }
    // One line per datagram: the fields, tab-separated, values joined by ','.
    std::vector<std::string> Dissect(const std::vector<std::vector<std::uint8_t>>& datagrams,
                                     const std::string& fields) {
        zor::test::TempDir dir;
        const std::string hex = dir.Write("rtcp.txt", HexDump(datagrams));
        const std::string pcap = dir.Path("rtcp.pcap");
        const auto made = zor::test::RunTool("text2pcap -q -u 40000," + std::to_string(kPort) +
                                                 " " + zor::test::ShellQuote(hex) + " " +
                                                 zor::test::ShellQuote(pcap) + " 2>&1",
                                             kToolSeconds);
        EXPECT_EQ(made.status, 0) << made.output;
        const auto table = zor::test::RunTool(
            "env HOME=" + zor::test::ShellQuote(dir.Path()) + " tshark -n -r " +
                zor::test::ShellQuote(pcap) + " -d udp.port==" + std::to_string(kPort) +
                ",rtcp -T fields -E separator=/t -E occurrence=a -E aggregator=, " + fields +
                " 2>/dev/null",
            kToolSeconds);
        EXPECT_EQ(table.status, 0);
        std::vector<std::string> lines;
        std::istringstream in(table.output);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(RtcpControllerDissection, ExtraReportsAndTheNackCompoundDecodeCleanly) {
    for (std::uint32_t s = 1; s <= 33; ++s) {
        input.stats[s].received_packets = 10;
    }
    Start(0x8, "alice@example.com");
    Advance(500ms);
    SendMedia();
    m_dispatcher->SyncCall([&] { controller.on_nack_feedback(0x9999, {100, 101, 117}); });
    std::vector<std::vector<std::uint8_t>> datagrams;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        datagrams = sink.got;
    }
    ASSERT_EQ(datagrams.size(), 2u);
    const auto lines = Dissect(datagrams,
                               "-e rtcp.pt -e rtcp.rc -e rtcp.sdes.text -e rtcp.rtpfb.nack_pid "
                               "-e rtcp.rtpfb.nack_blp -e _ws.malformed -e _ws.expert");
    ASSERT_EQ(lines.size(), 2u);
    // 31 blocks, then an RR with the other 2; no malformed or expert items.
    EXPECT_EQ(lines[0], "201,201,202\t31,2\talice@example.com\t\t\t\t");
    // The same reports, SDES, then a generic NACK of two FCI entries:
    // (100, BLP 0x0001) and (117, 0); tshark lists 101 among the PIDs it finds.
    EXPECT_EQ(lines[1], "201,201,202,205\t31,2\talice@example.com\t100,101,117\t0x0001,0x0000\t\t");
}

}  // namespace
}  // namespace zor::medialib
