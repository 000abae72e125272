// What the RTCP packet classes send, read back by Wireshark's RTCP
// dissector: every built kind is written as a UDP datagram of a capture with
// text2pcap and dissected with tshark decoding that port as RTCP.

#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/LyncRtcpExtension.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtcpParser.h"

#include "RtcpTestSupport.h"
#include "TestFiles.h"
#include "TsharkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using test::HaveTools;
using test::HexDump;
using test::kToolSeconds;
using test::Split;

using test::Bytes;
using test::Hex;
using test::MxTbr;
using test::SampleEntry;

// Used both as the destination port in the capture and in tshark's decode rule. The two must
// agree, or tshark would not read the payload as RTCP.
constexpr int kPort = 5005;

using Fields = std::map<std::string, std::string>;

struct Dissection {
    // Looking up a name that is not in kFields gives an empty string, just like a field absent
    // from the frame. A check against "" therefore proves something only for names in that list.
    std::vector<Fields> frames;  // one per datagram: field -> values joined by ','
    std::string verbose;         // tshark -V of the whole capture
};

// The order here is the column order of tshark's output, and Dissect assigns values to names by
// position. A field a test wants to read has to be added here first; a name tshark does not know
// makes the run fail.
const char* const kFields[] = {
    "udp.length",
    "rtcp.pt",
    "rtcp.rc",
    "rtcp.sc",
    "rtcp.length",
    "rtcp.senderssrc",
    "rtcp.mediassrc",
    "rtcp.ssrc.identifier",
    "rtcp.ssrc.fraction",
    "rtcp.ssrc.cum_nr",
    "rtcp.ssrc.ext_high",
    "rtcp.ssrc.jitter",
    "rtcp.ssrc.lsr",
    "rtcp.ssrc.dlsr",
    "rtcp.timestamp.ntp.msw",
    "rtcp.timestamp.ntp.lsw",
    "rtcp.timestamp.rtp",
    "rtcp.sender.packetcount",
    "rtcp.sender.octetcount",
    "rtcp.sdes.type",
    "rtcp.sdes.length",
    "rtcp.sdes.text",
    "rtcp.sdes.prefix.string",
    "rtcp.rtpfb.fmt",
    "rtcp.psfb.fmt",
    "rtcp.rtpfb.nack_pid",
    "rtcp.rtpfb.nack_blp",
    "rtcp.psfb.fir.fci.ssrc",
    "rtcp.psfb.fir.fci.csn",
    "rtcp.rtpfb.tmmbr.fci.ssrc",
    "rtcp.rtpfb.tmmbr.fci.exp",
    "rtcp.rtpfb.tmmbr.fci.mantissa",
    "rtcp.rtpfb.tmmbr.fci.measuredoverhead",
    "rtcp.psfb.ms.pli.request_id",
    "rtcp.psfb.ms.pli.sync_frame_request",
    "rtcp.psfb.ms.afb_type",
    "rtcp.psfb.ms.length",
    "rtcp.psfb.ms.msi",
    "rtcp.psfb.ms.vsr.request_id",
    "rtcp.psfb.ms.vsr.key_frame_request",
    "rtcp.psfb.ms.vsr.num_entries",
    "rtcp.psfb.ms.vsr.entry_length",
    "rtcp.psfb.ms.vsr.entry.payload_type",
    "rtcp.psfb.ms.vsr.entry.ucconfig_mode",
    "rtcp.psfb.ms.vsr.entry.aspect_ratio",
    "rtcp.psfb.ms.vsr.entry.max_width",
    "rtcp.psfb.ms.vsr.entry.max_height",
    "rtcp.psfb.ms.vsr.entry.min_bitrate",
    "rtcp.psfb.ms.vsr.entry.bitrate_per_level",
    "rtcp.psfb.ms.vsr.entry.bitrate_histogram",
    "rtcp.psfb.ms.vsr.entry.frame_rate_mask",
    "rtcp.psfb.ms.vsr.entry.musts",
    "rtcp.psfb.ms.vsr.entry.mays",
    "rtcp.psfb.ms.vsr.entry.quality_histogram",
    "rtcp.psfb.ms.vsr.entry.max_pixels",
    "rtcp.psfb.remb.fci.br_exp",
    "rtcp.psfb.remb.fci.br_mantissa",
    "rtcp.profile-specific-extension.type",
    "rtcp.profile-specific-extension.length",
    "rtcp.ms_pse.bandwidth",
    "rtcp.ms_pse.confidence_level",
    "rtcp.ms_pse.last_packet_train",
    "rtcp.ms_pse.packet_index",
    "rtcp.ms_pse.packet_count",
    "rtcp.ms_pse.packet_train_byte_count",
    "rtcp.length_check",
    "_ws.expert",
    "_ws.malformed",
};

// Writes the capture and dissects it; fails the test when a tool fails.
void Dissect(const std::vector<std::vector<std::uint8_t>>& datagrams, Dissection& out) {
    // Holds the hex dump, the capture and tshark's error output, and serves as its home directory
    // too.
    zor::test::TempDir dir;
    const std::string hex = dir.Write("rtcp.txt", HexDump(datagrams));
    const std::string pcap = dir.Path("rtcp.pcap");
    const auto made = zor::test::RunTool("text2pcap -q -u 40000," + std::to_string(kPort) + " " +
                                             zor::test::ShellQuote(hex) + " " +
                                             zor::test::ShellQuote(pcap) + " 2>&1",
                                         kToolSeconds);
    // A failed ASSERT returns from this function only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE. Without that they would go on to index frames that were never
    // filled.
    ASSERT_EQ(made.status, 0) << made.output;

    // HOME points to the temporary directory so that a user's own Wireshark preferences cannot
    // change the result. With -n no names are resolved, and the -d rule forces RTCP on the port.
    const std::string tshark = "env HOME=" + zor::test::ShellQuote(dir.Path()) + " tshark -n -r " +
                               zor::test::ShellQuote(pcap) +
                               " -d udp.port==" + std::to_string(kPort) + ",rtcp";
    std::string fields;
    for (const char* f : kFields) {
        fields += std::string(" -e ") + f;
    }
    // occurrence=a prints every occurrence of a field in a frame, joined by commas. That is why a
    // compound of SR and SDES gives "200,202" for the packet type. Errors go to a file so that
    // they cannot mix with the rows.
    const auto table =
        zor::test::RunTool(tshark + " -T fields -E separator=/t -E occurrence=a -E aggregator=," +
                               fields + " 2>" + zor::test::ShellQuote(dir.Path("tshark.err")),
                           kToolSeconds);
    ASSERT_EQ(table.status, 0) << zor::test::ReadWholeFile(dir.Path("tshark.err"));
    for (const std::string& line : Split(table.output, '\n')) {
        const std::vector<std::string> values = Split(line + "\t", '\t');
        Fields frame;
        // Stops at the shorter of the two lists, so a row with missing columns leaves those names
        // out of the map rather than reading past the end.
        for (std::size_t i = 0; i < std::size(kFields) && i < values.size(); ++i) {
            frame[kFields[i]] = values[i];
        }
        out.frames.push_back(std::move(frame));
    }
    // One row must come out for each datagram, because the tests pair frames with datagrams by
    // index.
    ASSERT_EQ(out.frames.size(), datagrams.size()) << table.output;

    // A second run over the same capture prints the full text, for warnings and values that have
    // no column in the table.
    const auto verbose = zor::test::RunTool(
        tshark + " -V 2>" + zor::test::ShellQuote(dir.Path("tshark.err")), kToolSeconds);
    ASSERT_EQ(verbose.status, 0) << zor::test::ReadWholeFile(dir.Path("tshark.err"));
    out.verbose = verbose.output;
}

// Formats a number the way tshark prints an SSRC: 0x and eight lower-case digits with leading
// zeros. That takes 10 characters and the final zero, which fits the buffer.
std::string HexWord(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", v);
    return text;
}

class RtcpDissection : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so a machine without the tools reports
    // these tests as skipped, not failed.
    void SetUp() override {
        if (!HaveTools()) {
            GTEST_SKIP() << "tshark and text2pcap are not installed (packages tshark and "
                            "wireshark-common, scripts/setup)";
        }
    }
};

// Builds ten datagrams first, dissects them in one tshark run and then checks each frame. The
// checks use fixed indexes, so a new datagram belongs at the end; one put in between would shift
// all the later ones.
TEST_F(RtcpDissection, TsharkReadsEveryBuiltKind) {
    std::vector<std::vector<std::uint8_t>> datagrams;

    // 0: SR with one block + SDES with a 2-character CNAME (chunk of 12).
    {
        CompoundPacket compound;
        auto sr = std::make_unique<SRPacket>();
        sr->SetSender(
            new SenderInfo(0x1234, zor::base::NtpTime(0xE1000002, 0x40000000), 180000, 77, 12345));
        // The values differ from one another, so two swapped fields would show up in the
        // dissection. The DLSR 0x00018000 is 1.5 s in units of 1/65536 s.
        sr->AddReceiver(std::make_unique<ReceiverInfo>(0x5678, 64, 1000, 0x00020010, 321,
                                                       0xAABBCCDD, 0x00018000));
        compound.Append(std::move(sr));
        auto sdes = std::make_unique<SDESPacket>();
        sdes->chunks.emplace_back(0x1234);
        sdes->chunks.back().items.emplace_back(SDESPacket::CNAME, "ab");
        compound.Append(std::move(sdes));
        datagrams.push_back(Bytes(compound));
        // The SR has 8 octets of header and SSRC, 20 of sender info and 24 for the block, 52 in
        // all. The chunk has 4 + 2 + 2 = 8 octets, already a multiple of four, yet needs a closing
        // zero and so grows to 12; the SDES header adds 4.
        ASSERT_EQ(datagrams.back().size(), 52u + 16u);
    }
    // 1: RR with one block + SDES with a 6-character CNAME: 52 octets.
    {
        CompoundPacket compound;
        auto rr = std::make_unique<RRPacket>(0x1234);
        // The highest value for both loss fields: 255 fills the octet of the fraction and 0xFFFFFF
        // the 24 bits of the total.
        rr->AddReceiver(std::make_unique<ReceiverInfo>(0x5678, 255, 0xFFFFFF, 70000, 9, 0, 0));
        compound.Append(std::move(rr));
        auto sdes = std::make_unique<SDESPacket>();
        sdes->chunks.emplace_back(0x1234);
        // Again a length that ends on a word boundary, 4 + 2 + 6 = 12, so a whole word of zeros
        // must follow and the chunk takes 16 octets.
        sdes->chunks.back().items.emplace_back(SDESPacket::CNAME, "abcdef");
        compound.Append(std::move(sdes));
        datagrams.push_back(Bytes(compound));
        ASSERT_EQ(datagrams.back().size(), 52u);
    }
    // 2: generic NACK.
    {
        GenericNACKPacket nack(0x10, 0x20);
        // An entry names one packet and, as bits, the 16 after it. From 10 it reaches up to 26,
        // which is the top bit; 27 lies just outside and has to open a second entry.
        nack.SetLostPackets({10, 11, 26, 27, 30});
        datagrams.push_back(Bytes(nack));
    }
    // 3: PLI; 4: RFC 5104 FIR; 5: TMMBR; 6: TMMBN.
    const auto avpf = [&](ControlPacket::PacketType type, unsigned fmt, unsigned fci) {
        AvpfPacket p(type, 0x10, 0x20, fci);
        p.fmt = fmt;
        datagrams.push_back(Bytes(p));
    };
    avpf(ControlPacket::PSFB, 1, 0);
    // The FIR sequence number sits in the top octet of its word, hence the shift by 24.
    avpf(ControlPacket::PSFB, 4, 7u << 24);
    // 1,000,000 bit/s as exponent 10: mantissa 976, overhead 20.
    avpf(ControlPacket::RTPFB, 3, MxTbr(10, 1000000 >> 10, 20));
    avpf(ControlPacket::RTPFB, 4, MxTbr(10, 1000000 >> 10, 20));
    // 7: X-PLI.
    {
        // The three ids lie at the first bit, in the second octet and at the last bit of a 64-bit
        // mask, so a wrong bit or octet order cannot go unnoticed.
        MSPLIPacket xpli(0x10, 0x20, 0x1234, 0);
        xpli.SetPriorityId(0);
        xpli.SetPriorityId(9);
        xpli.SetPriorityId(63);
        datagrams.push_back(Bytes(xpli));
    }
    // 8: video source request with one entry.
    {
        // The request id is 0x4321, which tshark prints as 17185, and the last argument asks for a
        // key frame.
        MSVSRPacket vsr(0x10, 0x20, 0x4321, true);
        vsr.requested_msi = 0xABCDEF01;
        vsr.AddEntry(SampleEntry(2));
        datagrams.push_back(Bytes(vsr));
    }
    // 9: SDES with CNAME and the media-quality PRIV item.
    {
        SDESPacket sdes;
        sdes.chunks.emplace_back(0x1234);
        sdes.chunks.back().items.emplace_back(SDESPacket::CNAME, "abc");
        // The text comes first and the prefix after it, although on the wire the prefix precedes
        // the text.
        sdes.chunks.back().items.emplace_back(SDESPacket::PRIV, "v=1 m=00000003 q=00000001",
                                              "MS-EVT");
        datagrams.push_back(Bytes(sdes));
    }

    Dissection d;
    ASSERT_NO_FATAL_FAILURE(Dissect(datagrams, d));
    // Holds for all datagrams: no complaint from the dissector, and a UDP length of 8 header
    // octets plus the bytes built, so nothing was lost on the way through the hex dump.
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        SCOPED_TRACE("datagram " + std::to_string(i));
        EXPECT_EQ(d.frames[i]["_ws.expert"], "");
        EXPECT_EQ(d.frames[i]["_ws.malformed"], "");
        EXPECT_EQ(d.frames[i]["udp.length"], std::to_string(8 + datagrams[i].size()));
    }
    // The full text is searched as well, since it can show a problem in a line that none of the
    // requested fields covers.
    EXPECT_EQ(d.verbose.find("Malformed"), std::string::npos);
    EXPECT_EQ(d.verbose.find("Expert Info"), std::string::npos);
    EXPECT_EQ(d.verbose.find("Warning"), std::string::npos);

    Fields& sr = d.frames[0];
    EXPECT_EQ(sr["rtcp.pt"], "200,202");
    EXPECT_EQ(sr["rtcp.rc"], "1");
    EXPECT_EQ(sr["rtcp.sc"], "1");
    // RTCP gives a length in 32-bit words less one: 52 / 4 - 1 = 12 and 16 / 4 - 1 = 3.
    EXPECT_EQ(sr["rtcp.length"], "12,3") << "SR of 52, SDES of 4 + 12";
    EXPECT_EQ(sr["rtcp.senderssrc"], HexWord(0x1234));
    EXPECT_EQ(sr["rtcp.timestamp.ntp.msw"], "3774873602");
    EXPECT_EQ(sr["rtcp.timestamp.ntp.lsw"], "1073741824");
    EXPECT_EQ(sr["rtcp.timestamp.rtp"], "180000");
    EXPECT_EQ(sr["rtcp.sender.packetcount"], "77");
    EXPECT_EQ(sr["rtcp.sender.octetcount"], "12345");
    EXPECT_EQ(sr["rtcp.ssrc.identifier"], HexWord(0x5678) + "," + HexWord(0x1234))
        << "block, chunk";
    EXPECT_EQ(sr["rtcp.ssrc.fraction"], "64");
    EXPECT_EQ(sr["rtcp.ssrc.cum_nr"], "1000");
    // 0x00020010 holds two wraps of the sequence number and the number 16: 2 x 65536 + 16 =
    // 131088.
    EXPECT_EQ(sr["rtcp.ssrc.ext_high"], "131088");
    EXPECT_EQ(sr["rtcp.ssrc.jitter"], "321");
    EXPECT_EQ(sr["rtcp.ssrc.lsr"], std::to_string(0xAABBCCDDu));
    EXPECT_EQ(sr["rtcp.ssrc.dlsr"], "98304");
    // Type 1 is the CNAME, and the 0 is the end mark that closes the item list. The end mark has
    // no length, so the length column shows one value only.
    EXPECT_EQ(sr["rtcp.sdes.type"], "1,0");
    EXPECT_EQ(sr["rtcp.sdes.length"], "2");
    EXPECT_EQ(sr["rtcp.sdes.text"], "ab");

    Fields& rr = d.frames[1];
    EXPECT_EQ(rr["udp.length"], std::to_string(8 + 52));
    EXPECT_EQ(rr["rtcp.pt"], "201,202");
    // The RR takes 8 + 24 = 32 octets and the SDES 4 + 16 = 20, so the length fields read 7 and 4.
    EXPECT_EQ(rr["rtcp.length"], "7,4");
    EXPECT_EQ(rr["rtcp.rc"], "1");
    EXPECT_EQ(rr["rtcp.ssrc.identifier"], HexWord(0x5678) + "," + HexWord(0x1234));
    EXPECT_EQ(rr["rtcp.ssrc.fraction"], "255");
    // All 24 bits set; Wireshark shows the field signed (RFC 3550 6.4.1).
    EXPECT_EQ(rr["rtcp.ssrc.cum_nr"], "-1");
    EXPECT_EQ(rr["rtcp.ssrc.ext_high"], "70000");
    EXPECT_EQ(rr["rtcp.ssrc.jitter"], "9");
    EXPECT_EQ(rr["rtcp.sdes.type"], "1,0");
    EXPECT_EQ(rr["rtcp.sdes.length"], "6");
    EXPECT_EQ(rr["rtcp.sdes.text"], "abcdef");

    Fields& priv = d.frames[9];
    EXPECT_EQ(priv["rtcp.pt"], "202");
    EXPECT_EQ(priv["rtcp.sdes.type"], "1,8,0");
    // The length of a PRIV item covers the octet for the prefix length, the prefix and the text: 1
    // + 6 + 25 = 32.
    EXPECT_EQ(priv["rtcp.sdes.length"], "3,32");
    EXPECT_EQ(priv["rtcp.sdes.text"], "abc,v=1 m=00000003 q=00000001");
    EXPECT_EQ(priv["rtcp.sdes.prefix.string"], "MS-EVT");

    Fields& nack = d.frames[2];
    EXPECT_EQ(nack["rtcp.pt"], "205");
    EXPECT_EQ(nack["rtcp.rtpfb.fmt"], "1");
    EXPECT_EQ(nack["rtcp.senderssrc"], HexWord(0x10));
    EXPECT_EQ(nack["rtcp.mediassrc"], HexWord(0x20));
    // Wireshark lists every lost number the entries name.
    EXPECT_EQ(nack["rtcp.rtpfb.nack_pid"], "10,11,26,27,30");
    // In the first entry bit 0 stands for 11 and bit 15 for 26, giving 0x8001. In the second, 30
    // is three after 27, which is bit 2 or 0x0004.
    EXPECT_EQ(nack["rtcp.rtpfb.nack_blp"], "0x8001,0x0004");

    Fields& pli = d.frames[3];
    EXPECT_EQ(pli["rtcp.pt"], "206");
    EXPECT_EQ(pli["rtcp.psfb.fmt"], "1");
    // No feedback data follows the two SSRCs: 12 / 4 - 1 = 2.
    EXPECT_EQ(pli["rtcp.length"], "2");
    EXPECT_EQ(pli["rtcp.mediassrc"], HexWord(0x20));

    Fields& fir = d.frames[4];
    EXPECT_EQ(fir["rtcp.psfb.fmt"], "4");
    // A FIR names its target inside the feedback data, so the media SSRC in the common header must
    // be zero although the packet was built with 0x20.
    EXPECT_EQ(fir["rtcp.mediassrc"], HexWord(0));
    EXPECT_EQ(fir["rtcp.psfb.fir.fci.ssrc"], HexWord(0x20)) << "SSRC at octet 12";
    EXPECT_EQ(fir["rtcp.psfb.fir.fci.csn"], "7");

    // Request and notification share one layout and differ only in the format number, so the same
    // checks run on both frames. As with the FIR, the target SSRC stands in the entry and not in
    // the header.
    for (std::size_t i : {5u, 6u}) {
        SCOPED_TRACE(i == 5 ? "TMMBR" : "TMMBN");
        Fields& t = d.frames[i];
        EXPECT_EQ(t["rtcp.pt"], "205");
        EXPECT_EQ(t["rtcp.rtpfb.fmt"], i == 5 ? "3" : "4");
        EXPECT_EQ(t["rtcp.mediassrc"], HexWord(0));
        EXPECT_EQ(t["rtcp.rtpfb.tmmbr.fci.ssrc"], HexWord(0x20));
        EXPECT_EQ(t["rtcp.rtpfb.tmmbr.fci.exp"], "10");
        EXPECT_EQ(t["rtcp.rtpfb.tmmbr.fci.mantissa"], "976");
        EXPECT_EQ(t["rtcp.rtpfb.tmmbr.fci.measuredoverhead"], "20");
    }

    Fields& xpli = d.frames[7];
    EXPECT_EQ(xpli["rtcp.psfb.fmt"], "1");
    EXPECT_EQ(xpli["rtcp.length"], "5");
    EXPECT_EQ(xpli["rtcp.psfb.ms.pli.request_id"], "4660");
    // PRID 0-7, 8-15, ..., 56-63: ids 0, 9 and 63.
    EXPECT_EQ(xpli["rtcp.psfb.ms.pli.sync_frame_request"], "1,2,0,0,0,0,0,128");

    Fields& vsr = d.frames[8];
    // The same call that filled the request above, so the expected values follow the helper when
    // its figures change. Width and height are written out here and would have to be changed by
    // hand.
    const MSVideoSourceRequest::Entry e = SampleEntry(2);
    EXPECT_EQ(vsr["rtcp.psfb.fmt"], "15");
    EXPECT_EQ(vsr["rtcp.length"], std::to_string((32 + 68) / 4 - 1));
    EXPECT_EQ(vsr["rtcp.psfb.ms.afb_type"], "1");
    // Counted from the end of the 12 octets of header and SSRCs: 32 + 68 - 12 = 88.
    EXPECT_EQ(vsr["rtcp.psfb.ms.length"], "88");
    EXPECT_EQ(vsr["rtcp.psfb.ms.msi"], HexWord(0xABCDEF01));
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.request_id"], "17185");
    // The key-frame flag is the high bit of octet 25 as the request lays it
    // out; Wireshark 4.0 reads the low bit of that octet, so its field is
    // not compared and the octet is checked instead.
    EXPECT_EQ(datagrams[8][25], 0x80);
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.num_entries"], "1");
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry_length"], "68");
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.payload_type"], std::to_string(e.payload_type));
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.ucconfig_mode"], std::to_string(e.ucconfig_mode));
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.max_width"], "1280");
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.max_height"], "720");
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.min_bitrate"], std::to_string(e.min_bitrate));
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.bitrate_per_level"], std::to_string(e.bitrate_per_level));
    // Joins the counters with commas, as tshark's aggregator does, so that the whole histogram can
    // be compared in one go, its order included.
    std::string histogram;
    for (auto v : e.bitrate_histogram) {
        histogram += (histogram.empty() ? "" : ",") + std::to_string(v);
    }
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.bitrate_histogram"], histogram);
    std::string quality;
    for (auto v : e.quality_report_histogram) {
        quality += (quality.empty() ? "" : ",") + std::to_string(v);
    }
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.quality_histogram"], quality);
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.musts"], std::to_string(e.must_instances));
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.mays"], std::to_string(e.may_instances));
    EXPECT_EQ(vsr["rtcp.psfb.ms.vsr.entry.max_pixels"], std::to_string(e.max_number_of_pixels));
}

// The MS-RTP extensions after the report blocks: the estimated bandwidth
// and policy bandwidth of every report, and a bandwidth probe's packet-train
// packet and padding.
TEST_F(RtcpDissection, TsharkReadsTheProfileExtensions) {
    // One list serves both the RR and the SR, so the two packets must write the same extensions in
    // the same order.
    auto list = std::make_shared<LyncRtcpExtensionList>();
    auto estimated = std::make_shared<LyncRtcpExtensionEstimatedBandwidth>();
    estimated->ssrc = 0x5678;
    estimated->bandwidth = 1000000;
    estimated->confidence_level = 9;
    list->extensions.push_back(estimated);
    auto policy = std::make_shared<LyncRtcpExtensionPolicyServerBandwidth>();
    policy->bandwidth = 2000000;
    list->extensions.push_back(policy);
    auto train = std::make_shared<LyncRtcpExtensionPacketTrainPacket>();
    train->ssrc = 0x1234;
    train->last_packet = true;
    train->packet_index = 4;
    train->train_length = 5;
    train->cumulative_octets = 6000;
    list->extensions.push_back(train);
    auto padding = std::make_shared<LyncRtcpExtensionPadding>();
    // Three words of filling plus the 4-octet extension header give the length of 16 that is
    // checked below.
    padding->word_count = 3;
    list->extensions.push_back(padding);

    std::vector<std::vector<std::uint8_t>> datagrams;
    RRPacket rr(0x1234);
    rr.AddReceiver(std::make_unique<ReceiverInfo>(0x5678, 3, 4, 5, 6, 7, 8));
    rr.extension = list;
    datagrams.push_back(Bytes(rr));
    // This SR has no report block, so its extensions follow the sender info directly; in the RR
    // they come after a block.
    SRPacket sr;
    sr.SetSender(new SenderInfo(0x1234, zor::base::NtpTime(1, 2), 3, 4, 5));
    sr.extension = list;
    datagrams.push_back(Bytes(sr));
    // 32 octets for the RR with its block, then the four extensions in the order they were added.
    ASSERT_EQ(datagrams[0].size(), 32u + 16 + 12 + 12 + 16);

    Dissection d;
    ASSERT_NO_FATAL_FAILURE(Dissect(datagrams, d));
    EXPECT_EQ(d.verbose.find("Malformed"), std::string::npos);
    EXPECT_EQ(d.verbose.find("Expert Info"), std::string::npos);
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "RR" : "SR");
        Fields& f = d.frames[i];
        EXPECT_EQ(f["_ws.expert"], "");
        EXPECT_EQ(f["_ws.malformed"], "");
        EXPECT_EQ(f["rtcp.pt"], i == 0 ? "201" : "200");
        EXPECT_EQ(f["rtcp.profile-specific-extension.type"], "1,7,11,6");
        EXPECT_EQ(f["rtcp.profile-specific-extension.length"], "16,12,12,16");
        // Both bandwidth extensions fill the same tshark field, so the estimate and the policy
        // value appear together, in list order.
        EXPECT_EQ(f["rtcp.ms_pse.bandwidth"], "1000000,2000000");
        // Level 9 in the high four bits; Wireshark shows the whole octet.
        EXPECT_EQ(f["rtcp.ms_pse.confidence_level"], std::to_string(9 << 4));
        EXPECT_EQ(f["rtcp.ms_pse.last_packet_train"], "1");
        EXPECT_EQ(f["rtcp.ms_pse.packet_index"], "4");
        EXPECT_EQ(f["rtcp.ms_pse.packet_count"], "5");
        EXPECT_EQ(f["rtcp.ms_pse.packet_train_byte_count"], "6000");
    }

    // And back through the parser with the extension parser installed.
    RtcpParser parser;
    // Set before the first Parse, so that the data behind the report blocks is read as extensions.
    // Writing the parsed compound out again must give the same bytes, which would show up any
    // extension lost or changed on the way.
    parser.SetProfileExtensionParser(&LyncRtcpExtensionParser::GetInstance());
    for (const auto& datagram : datagrams) {
        const auto compound = parser.Parse(datagram.data(), static_cast<unsigned>(datagram.size()));
        ASSERT_NE(compound, nullptr);
        EXPECT_EQ(Bytes(*compound), datagram);
    }
}

// REMB is only received: a peer's REMB that tshark reads as 4000 bit/s is
// 4000 for the parser too.
TEST_F(RtcpDissection, RembFixtureAgreesWithTshark) {
    // Written by hand because there is no builder to produce it; tshark's reading serves as the
    // reference for the parser.
    const auto remb = Hex("8fce0005 00000001 00000000 52454d42 01 0803e8 0000000a");
    Dissection d;
    ASSERT_NO_FATAL_FAILURE(Dissect({remb}, d));
    EXPECT_EQ(d.frames[0]["rtcp.psfb.remb.fci.br_exp"], "2");
    EXPECT_EQ(d.frames[0]["rtcp.psfb.remb.fci.br_mantissa"], "1000");
    // The bitrate is the mantissa shifted by the exponent, 1000 x 2^2 = 4000. The line break in
    // the search text keeps a longer number such as 40000 from matching.
    EXPECT_NE(d.verbose.find("Maximum bit rate: 4000\n"), std::string::npos) << d.verbose;
    EXPECT_EQ(d.frames[0]["_ws.malformed"], "");
    EXPECT_EQ(d.frames[0]["_ws.expert"], "");

    RtcpParser parser;
    const auto compound = parser.Parse(remb.data(), static_cast<unsigned>(remb.size()));
    ASSERT_NE(compound, nullptr);
    // The cast also checks that the parser picked the REMB class and did not leave the packet as a
    // general feedback packet.
    auto* packet = dynamic_cast<REMBPacket*>(compound->First());
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetBitrate(), 4000u);
    EXPECT_EQ(packet->GetSSRCFeedBack(), (std::vector<std::uint32_t>{10}));
}

}  // namespace
}  // namespace zor::medialib
