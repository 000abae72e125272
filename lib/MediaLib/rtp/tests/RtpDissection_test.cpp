// What the RTP output sends, read back by Wireshark's RTP dissector: the
// datagrams are written as a capture with text2pcap (UDP to port 5004) and
// dissected with tshark decoding that port as RTP.

#include "zor/base/Clock.h"
#include "zor/medialib/RtpOutput.h"

#include "RtpOutputTestSupport.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "TsharkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using test::HaveTools;
using test::HexDump;
using test::kToolSeconds;
using test::Split;

using namespace std::chrono_literals;
using test::PacketSink;
using test::TestBlock;

// Goes into both the capture and tshark's decode rule; if the two differed, the datagrams would
// come out as plain UDP and the rtp columns would be empty.
constexpr int kPort = 5004;

TEST(RtpDissection, TsharkReadsOurPacketsAndTheirHeaderExtensions) {
    ASSERT_TRUE(HaveTools()) << "tshark and text2pcap (package tshark, scripts/setup)";
    // Time moves only through Advance, which makes the lateness written into the packets an exact
    // number.
    zor::base::test::SimulatedClock clock;
    RtpOutput output(MEDIA_STREAM_VIDEO, "dissect");
    PacketSink sink;
    ASSERT_EQ(output.get_pin(OUT_PIN_NAME)->connect(&sink.in), Error::Success);
    auto* in = static_cast<IPutBufferPin*>(output.get_pin(IN_PIN_NAME));
    in->OnMediaChange(CompressedMedia(true, PayloadClass::H264, 96, 90000, 1000000));
    // Primary packets take the first value, 0x10000, and the secondary stream the next one,
    // 0x10001.
    output.ssrc_range({0x10000, 0x100FF});
    output.set_header_extensions(
        {{RTP_EXT_TRANSMISSION_OFFSET, 5}, {RTP_EXT_AUDIO_LEVEL, 6}, {RTP_EXT_FRAME_INFO, 7}});
    output.enable();
    in->OnStart();

    // Frame 1: two packets captured now; frame 2 captured 40 ms later and
    // sent 50 ms later (10 ms late: offset 900); then one packet of the
    // secondary stream.
    const std::int64_t t0 = zor::base::MonotonicNow().count();
    // The marker is on the second block only, and next chains the two, so one OnFrame call sends
    // both packets of the frame.
    TestBlock a(300, MEMBLK_FLAG_AUDIO_LEVEL, 0x11), b(200, MEMBLK_FLAG_MARKER, 0x22);
    a.block.time = t0;
    a.block.audio_level = 0x80 | 0x21;
    // The value is 0x4001, which the dissector shows as the four bytes 00004001.
    a.block.frame_info = (2u << 13) | 1u;
    a.block.next = &b.block;
    ASSERT_EQ(in->OnFrame(&a.block), Error::Success);
    clock.Advance(50ms);
    TestBlock c(100, MEMBLK_FLAG_MARKER, 0x33);
    // Block times are in nanoseconds. The clock already stands at 50 ms, so this packet is 10 ms
    // late: 10 * 90 = 900 ticks, or 0x000384.
    c.block.time = t0 + 40'000'000;
    ASSERT_EQ(in->OnFrame(&c.block), Error::Success);
    TestBlock d(60, MEMBLK_FLAG_SECONDARY_STREAM | MEMBLK_FLAG_MARKER, 0x44, 97);
    d.block.time = t0 + 40'000'000;
    ASSERT_EQ(in->OnFrame(&d.block), Error::Success);
    ASSERT_EQ(sink.sent.size(), 4u);

    std::vector<std::vector<std::uint8_t>> datagrams;
    for (const auto& s : sink.sent) {
        std::vector<std::uint8_t> bytes(s.packet->Length());
        s.packet->Fill(bytes.data());
        datagrams.push_back(std::move(bytes));
    }

    zor::test::TempDir dir;
    const std::string hex = dir.Write("rtp.txt", HexDump(datagrams));
    const std::string pcap = dir.Path("rtp.pcap");
    const auto made = zor::test::RunTool("text2pcap -q -u 40000," + std::to_string(kPort) + " " +
                                             zor::test::ShellQuote(hex) + " " +
                                             zor::test::ShellQuote(pcap) + " 2>&1",
                                         kToolSeconds);
    ASSERT_EQ(made.status, 0) << made.output;

    // The order here fixes the column numbers used below: 0 is the version, 5 the SSRC, 8 and 9
    // the element identifiers and data, 10 and 11 the dissector's complaints.
    const std::string fields =
        " -e rtp.version -e rtp.marker -e rtp.p_type -e rtp.seq -e rtp.timestamp -e rtp.ssrc"
        " -e rtp.ext.profile -e rtp.ext.len -e rtp.ext.rfc5285.id -e rtp.ext.rfc5285.data"
        " -e _ws.expert.severity -e _ws.malformed";
    // HOME points to the temporary directory so that personal tshark settings cannot change the
    // result. Standard error goes to a file, since a warning mixed into standard output would
    // upset the line count. With all occurrences joined by commas, a packet with three elements
    // still fills one column.
    const auto dissected = zor::test::RunTool(
        "env HOME=" + zor::test::ShellQuote(dir.Path()) + " tshark -n -r " +
            zor::test::ShellQuote(pcap) + " -d udp.port==" + std::to_string(kPort) +
            ",rtp -T fields -E separator=/t -E occurrence=a -E aggregator=, " + fields + " 2>" +
            zor::test::ShellQuote(dir.Path("tshark.err")),
        kToolSeconds);
    ASSERT_EQ(dissected.status, 0) << zor::test::ReadWholeFile(dir.Path("tshark.err"));
    const std::vector<std::string> lines = Split(dissected.output, '\n');
    ASSERT_EQ(lines.size(), 4u) << dissected.output;

    const std::uint32_t ssrc = output.get_ssrc();
    ASSERT_EQ(ssrc, 0x10000u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        // The last column is empty for a well-formed packet; the extra tab ends it, so that f[11]
        // exists to be compared.
        const std::vector<std::string> f = Split(lines[i] + "\t", '\t');
        ASSERT_GE(f.size(), 12u);
        // Sequence number and timestamp are compared with the packet object because the test does
        // not fix their starting values.
        const Packet& p = *sink.sent[i].packet;
        EXPECT_EQ(f[0], "2");
        EXPECT_EQ(f[1], p.marker ? "1" : "0");
        EXPECT_EQ(f[2], std::to_string(p.payload_type));
        EXPECT_EQ(f[3], std::to_string(p.sequence_number));
        EXPECT_EQ(f[4], std::to_string(p.timestamp));
        char ssrcText[16];
        std::snprintf(ssrcText, sizeof(ssrcText), "0x%08x", p.ssrc);
        EXPECT_EQ(f[5], ssrcText);
        EXPECT_EQ(f[6], "0xbede");
        EXPECT_EQ(f[10], "") << "expert information";
        EXPECT_EQ(f[11], "") << "malformed";
    }
    // The first packet carries all three elements: offset 0, the audio
    // level (voice flag and level 0x21 on the wire as 0x80 | (0x21 ^ 0x7f)
    // per the packet format) and the frame information.
    EXPECT_EQ(Split(lines[0], '\t')[8], "5,6,7");
    // 0x21 ^ 0x7f is 0x5e, and with the voice bit 0x80 it becomes 0xde.
    EXPECT_EQ(Split(lines[0], '\t')[9], "000000,de,00004001");
    EXPECT_EQ(Split(lines[1], '\t')[8], "5") << "no level, no frame information";
    const std::vector<std::string> late = Split(lines[2], '\t');
    EXPECT_EQ(late[8], "5");
    EXPECT_EQ(late[9], "000384") << "10 ms late at 90 kHz";
    EXPECT_EQ(Split(lines[0], '\t')[4], Split(lines[1], '\t')[4]) << "one frame, one timestamp";
    // 40 ms between the captures gives 40 * 90 = 3600 ticks; sending late shows in the offset
    // element and does not move the timestamp.
    EXPECT_EQ(std::stoul(late[4]) - std::stoul(Split(lines[0], '\t')[4]), 3600u);
    EXPECT_EQ(Split(lines[3], '\t')[5], "0x00010001") << "secondary stream";
}

}  // namespace
}  // namespace zor::medialib
