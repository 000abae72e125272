// Our STAP-A, PACSI (with the stream-layout SEI) and FU-A payloads read back
// by Wireshark's H.264 dissector: the RTP datagrams are written as a capture
// with text2pcap and dissected with tshark (RTP on port 5004, PT 96 as H.264).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "TsharkTestSupport.h"
#include "zor/medialib/H264UC.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"

namespace zor::medialib {
namespace {

using test::HaveTools;
using test::HexDump;
using test::kToolSeconds;
using test::Split;

// Used twice below, as the destination port text2pcap writes and in tshark's udp.port rule; the
// two must agree or the packets are not decoded as RTP.
constexpr int kDissectPort = 5004;

// Puts a fixed 12-byte RTP header before the payload: version 2 with no CSRCs or extension,
// payload type 96, the sequence number high byte first, timestamp 3000 (0x0BB8) and SSRC
// 0x00012345. Only the marker and sequence number vary, so all the datagrams carry one timestamp.
byte_string RtpDatagram(std::uint16_t seq, bool marker, const byte_string& payload) {
    byte_string d = {0x80,
                     static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96),
                     static_cast<std::uint8_t>(seq >> 8),
                     static_cast<std::uint8_t>(seq & 0xFF),
                     0,
                     0,
                     0x0B,
                     0xB8,
                     0x00,
                     0x01,
                     0x23,
                     0x45};
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// Column order matches the -e options given to tshark. An empty string means the packet has no
// such field, and repeated fields are joined by commas, so a STAP-A holding types 9 and 12 gives
// "24,9,12".
struct DissectedRow {
    std::string hdr, nalu_size, tid, d, n, donc, width, height, bitrate, start, end, udp_len,
        malformed;
};

// Builds five datagrams, turns them into a capture and compares what tshark prints for each with a
// fixed row. It needs the external tools and fails, rather than skips, when they are absent.
TEST(H264PayloadDissection, TsharkReadsStapAPacsiAndFuA) {
    ASSERT_TRUE(HaveTools()) << "tshark and text2pcap (package tshark, scripts/setup)";
    byte_string stap;
    RFC6184::create_stap_a(stap, {0x09, 0xF0});
    RFC6184::add_to_stap_a(stap, {0x0C, 0xFF, 0xFF, 0x80});

    H264::nalu_header_svc_extension_t e{};
    e.temporal_id = 1;
    e.discardable_flag = 1;
    e.no_inter_layer_pred_flag = 1;
    byte_string pacsi;
    RFC6190::create_pacsi(pacsi, e, 0x0102);
    // Pins the bytes before tshark sees them, so a wrong header shows up here and not as a
    // puzzling dissection. The last two bytes are the 0x0102 that tshark prints as 258.
    ASSERT_EQ(pacsi, (byte_string{0x1E, 0x80, 0x80, 0x2F, 0x22, 0x01, 0x02}));
    byte_string layout;
    H264UC::create_ms_stream_single_layout(layout, 320, 180, 256000);
    RFC6190::add_sei_to_pacsi(pacsi, layout);

    // The filler runs from 0x11 to 0xD8 and so has no zero byte. The first byte is then replaced
    // by 0x65, the IDR header, which FU-A does not carry as payload: 2999 bytes remain, split
    // 1000, 1000 and 999.
    byte_string idr(3000);
    for (std::size_t i = 0; i < idr.size(); ++i) {
        idr[i] = static_cast<std::uint8_t>(0x11 + i % 200);
    }
    idr[0] = 0x65;
    byte_string_list fragments;
    RFC6184::split_to_fu_a(idr, 1380, fragments);
    ASSERT_EQ(fragments.size(), 3u);

    std::vector<std::vector<std::uint8_t>> datagrams = {RtpDatagram(1, false, stap),
                                                        RtpDatagram(2, false, pacsi)};
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        // Sequence numbers go on from the two datagrams above, 3 to 5, and only the last fragment
        // has the marker.
        datagrams.push_back(RtpDatagram(static_cast<std::uint16_t>(3 + i),
                                        i + 1 == fragments.size(), fragments[i]));
    }

    zor::test::TempDir dir;
    const std::string hex = dir.Write("h264.txt", HexDump(datagrams));
    const std::string pcap = dir.Path("h264.pcap");
    // Standard error is merged into the output so that the assertion below can print why the
    // conversion failed.
    const auto made = zor::test::RunTool("text2pcap -q -u 40000," + std::to_string(kDissectPort) +
                                             " " + zor::test::ShellQuote(hex) + " " +
                                             zor::test::ShellQuote(pcap) + " 2>&1",
                                         kToolSeconds);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string fields =
        " -e h264.nal_unit_hdr -e h264.nalu_size -e h264.nal_hdr_ext.tid -e h264.nal_hdr_ext.d"
        " -e h264.nal_hdr_ext.n -e h264.pacsi.donc -e h264.sei.ms.layout.desc.coded_width"
        " -e h264.sei.ms.layout.desc.coded_height -e h264.sei.ms.layout.desc.bitrate"
        " -e h264.start.bit -e h264.end.bit -e udp.length -e _ws.malformed";
    // HOME points into the temporary directory so that tshark looks there for personal settings.
    // Standard error goes to its own file because the standard output is parsed line by line, and
    // a stray warning would count as a packet.
    const auto dissected = zor::test::RunTool(
        "env HOME=" + zor::test::ShellQuote(dir.Path()) + " tshark -n -r " +
            zor::test::ShellQuote(pcap) + " -d udp.port==" + std::to_string(kDissectPort) +
            ",rtp -d rtp.pt==96,h264 -T fields -E separator=/t -E occurrence=a -E aggregator=, " +
            fields + " 2>" + zor::test::ShellQuote(dir.Path("tshark.err")),
        kToolSeconds);
    ASSERT_EQ(dissected.status, 0) << zor::test::ReadWholeFile(dir.Path("tshark.err"));
    const std::vector<std::string> lines = Split(dissected.output, '\n');
    ASSERT_EQ(lines.size(), 5u) << dissected.output;

    // UDP length = 8 + 12 (RTP) + payload: FU-A payloads of 1002, 1002, 1001.
    const DissectedRow expected[] = {
        {"24,9,12", "2,4", "", "", "", "", "", "", "", "", "", "31", ""},
        {"30,6", "45", "1", "1", "1", "258", "320", "180", "256000", "", "", "74", ""},
        {"28", "", "", "", "", "", "", "", "", "1", "0", "1022", ""},
        {"28", "", "", "", "", "", "", "", "", "0", "0", "1022", ""},
        {"28", "", "", "", "", "", "", "", "", "0", "1", "1021", ""},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(lines[i]);
        // The malformed column comes last and is empty for a well-formed packet. The added tab
        // closes it, so it still counts as a column; an extra piece after it is allowed for by
        // comparing just the first 13.
        const std::vector<std::string> f = Split(lines[i] + "\t", '\t');
        ASSERT_GE(f.size(), 13u);
        const auto& x = expected[i];
        const std::vector<std::string> want = {x.hdr,  x.nalu_size, x.tid,      x.d,       x.n,
                                               x.donc, x.width,     x.height,   x.bitrate, x.start,
                                               x.end,  x.udp_len,   x.malformed};
        EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 13), want);
    }
}

}  // namespace
}  // namespace zor::medialib
