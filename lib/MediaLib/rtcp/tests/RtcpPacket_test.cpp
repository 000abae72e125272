/*
 * Checks the RTCP packet classes and RtcpParser against exact octets in both directions. Packets
 * built in code are filled to bytes, parsed and filled again, and datagrams written as hex are
 * parsed and their fields compared, or are expected to be refused. Datagrams reach the parser
 * through ParseBytes. Two tables carry most of the cases: kRoundTrips for kinds that can be built,
 * kDatagrams for compound rules and damaged input. The remaining tests pin down single fields,
 * size limits, log output and the hand-over of trailing report octets to a profile extension
 * parser.
 */
#include "zor/medialib/RtcpPacket.h"

#include "zor/log/Category.h"
#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/RtcpParser.h"
#include "zor/medialib/TransmissionStats.h"

#include "LogCapture.h"
#include "RtcpTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace zor::medialib {
namespace {

using test::Bytes;
using test::Hex;
using test::MxTbr;
using test::SampleEntry;

// Returns null for a rejected datagram. The buffer is gone when this returns, so the packets in
// the result have to own everything the tests read from them. The default parser has no extension
// parser installed.
std::unique_ptr<CompoundPacket> ParseBytes(const std::vector<std::uint8_t>& bytes,
                                           const RtcpParser& parser = RtcpParser()) {
    // A copy of exactly the datagram, so that a read past it is caught.
    std::vector<std::uint8_t> exact(bytes);
    return parser.Parse(exact.data(), static_cast<unsigned>(exact.size()));
}

// Packet types in compound order; packets that the parser skipped do not appear.
std::vector<std::uint32_t> Types(const CompoundPacket& compound) {
    std::vector<std::uint32_t> types;
    for (const ControlPacket& p : compound) {
        types.push_back(p.packet_type);
    }
    return types;
}

// A report block with a different value in each field, so that swapped fields show. The cumulative
// loss 0xFEDCBA has the top bit of its 24 set, which would reveal sign extension, and 65536 needs
// more than 16 bits.
std::unique_ptr<ReceiverInfo> Block(unsigned ssrc) {
    return std::make_unique<ReceiverInfo>(ssrc, 25, 0xFEDCBA, 0x0001FFFF, 77, 0x12345678, 65536);
}

// For feedback kinds without a class of their own. The FMT shares the first octet with the version
// and is set after construction; `fci` is the word after the SSRCs, 0 for kinds that have none.
std::unique_ptr<ControlPacket> Avpf(ControlPacket::PacketType type, unsigned fmt, unsigned sender,
                                    unsigned second, unsigned fci) {
    auto p = std::make_unique<AvpfPacket>(type, sender, second, fci);
    p->fmt = fmt;
    return p;
}

// One row of the round-trip table. `build` makes a new packet on each call, since the test takes
// ownership, and `length` is the expected size in octets, header included.
struct RoundTrip {
    const char* name;
    std::function<std::unique_ptr<ControlPacket>()> build;
    unsigned length;
};

// Every kind that is built here: built, filled, parsed as a datagram of its
// own, and filled again to the same octets.
const RoundTrip kRoundTrips[] = {
    {"SR with two blocks",
     [] {
         // 8 octets of header and sender SSRC, 20 of sender info and 2 * 24 of blocks: 76.
         auto sr = std::make_unique<SRPacket>();
         sr->SetSender(new SenderInfo(0x11223344, zor::base::NtpTime(0xE0000001, 0x80000000), 90000,
                                      10, 1000));
         sr->AddReceiver(Block(0xAABBCCDD));
         sr->AddReceiver(Block(0x01020304));
         return sr;
     },
     76},
    {"RR without blocks", [] { return std::make_unique<RRPacket>(0x5555); }, 8},
    {"RR with 31 blocks",
     [] {
         // 31 is the largest number that the 5-bit count in the first octet can hold.
         auto rr = std::make_unique<RRPacket>(0x5555);
         for (unsigned i = 0; i < 31; ++i) {
             rr->AddReceiver(Block(0x1000 + i));
         }
         return rr;
     },
     8 + 24 * 31},
    {"SDES with CNAME and PRIV chunks",
     [] {
         // First chunk: SSRC 4 + CNAME 2 + 2 = 8, and the obligatory null pads it to 12. In the
         // second the CNAME takes 2 + 3 and the PRIV item 2 + 1 + 6 + 25 = 34: type and length,
         // prefix length, prefix, text. That makes 43, padded to 44.
         auto sdes = std::make_unique<SDESPacket>();
         sdes->chunks.emplace_back(0x01);
         sdes->chunks.back().items.emplace_back(SDESPacket::CNAME, "ab");
         sdes->chunks.emplace_back(0x02);
         sdes->chunks.back().items.emplace_back(SDESPacket::CNAME, "abc");
         sdes->chunks.back().items.emplace_back(SDESPacket::PRIV, "v=1 m=00000003 q=00000001",
                                                "MS-EVT");
         return sdes;
     },
     // 4 + 12 + (4 + 5 + 34 -> 44)
     60},
    {"APP",
     [] {
         // Four characters without a terminating null, as the packet has exactly four octets for
         // the name. Total: 4 + 4 + 4 + 8 = 20.
         const std::uint8_t name[4] = {'a', 'b', 'c', 'd'};
         auto app = std::make_unique<ApplicationDefinedPacket>(0x77, name);
         app->SetData(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
         return app;
     },
     20},
    {"RFC 2032 FIR", [] { return std::make_unique<FIRPacket>(0x99); }, 8},
    {"RFC 2032 NACK", [] { return std::make_unique<NACKPacket>(0x99, 1000, 0x8001); }, 12},
    {"PLI", [] { return Avpf(ControlPacket::PSFB, 1, 0x10, 0x20, 0); }, 12},
    {"TMMBR", [] { return Avpf(ControlPacket::RTPFB, 3, 0x10, 0x20, MxTbr(10, 976, 20)); }, 20},
    {"TMMBN", [] { return Avpf(ControlPacket::RTPFB, 4, 0x10, 0x20, MxTbr(10, 976, 20)); }, 20},
    {"RFC 5104 FIR", [] { return Avpf(ControlPacket::PSFB, 4, 0x10, 0x20, 7u << 24); }, 20},
    {"generic NACK",
     [] {
         // Three entries: 10 with 11 and 26 in its bitmask, 27 with 30, and 65535 with 0, where
         // the sequence numbers wrap. 12 + 3 * 4 = 24.
         auto nack = std::make_unique<GenericNACKPacket>(0x10, 0x20);
         nack->SetLostPackets({10, 11, 26, 27, 30, 65535, 0});
         return nack;
     },
     24},
    {"X-PLI",
     [] {
         // SetPriorityId adds its bit to the mask, so this goes out as 0x8000000000000021.
         auto xpli = std::make_unique<MSPLIPacket>(0x10, 0x20, 0x1234, 0x8000000000000001ull);
         xpli->SetPriorityId(5);
         return xpli;
     },
     24},
    {"video source request",
     [] {
         // 32 fixed octets, then 68 for each entry: 168 with two.
         auto vsr = std::make_unique<MSVSRPacket>(0x10, 0x20, 0x4321, true);
         vsr->requested_msi = 0xABCDEF01;
         vsr->AddEntry(SampleEntry(0));
         vsr->AddEntry(SampleEntry(3));
         return vsr;
     },
     32 + 2 * 68},
};

class RtcpRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RtcpRoundTrip, ParsesToTheSameOctets) {
    // Filling must agree with Length(), the header must describe that size, and the parsed packet
    // must be of the same class and fill to identical octets. Comparing octets covers every field
    // that is written, without naming them per kind.
    const auto built = GetParam().build();
    const auto wire = Bytes(*built);
    ASSERT_EQ(wire.size(), GetParam().length);
    ASSERT_EQ(built->Length(), GetParam().length);
    // The top two bits of the first octet are the RTCP version.
    EXPECT_EQ(wire[0] >> 6, 2);
    EXPECT_EQ(wire[1], built->packet_type);
    // The field counts 32-bit words minus one: 76 octets are 19 words, so it holds 18.
    EXPECT_EQ(4u * (read16(wire.data() + 2) + 1u), wire.size()) << "length field";

    const auto compound = ParseBytes(wire);
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->PacketCount(), 1u);
    ControlPacket* parsed = compound->First();
    ASSERT_NE(parsed, nullptr);
    // typeid gives the dynamic type only for a reference to a polymorphic object; applied to the
    // pointers it would compare the declared types.
    const ControlPacket& parsedRef = *parsed;
    const ControlPacket& builtRef = *built;
    EXPECT_EQ(typeid(parsedRef), typeid(builtRef));
    // A parsed packet carries the creation time of its compound as arrival time.
    EXPECT_EQ(parsed->arrival_time, compound->CreationTime());

    // A received generic NACK keeps its numbers, not its entries.
    if (auto* nack = dynamic_cast<GenericNACKPacket*>(parsed)) {
        // Without entries it is only the 12 octets of header and SSRCs, so the entries have to be
        // made again from the numbers before the packet can be filled and compared.
        EXPECT_EQ(nack->Length(), 12u);
        nack->SetLostPackets(nack->lost_packets);
    }
    EXPECT_EQ(Bytes(*parsed), wire);
}

INSTANTIATE_TEST_SUITE_P(AllBuiltKinds, RtcpRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name and needs each to be unique. "RR without blocks" becomes
                             // RR_without_blocks, so rows must differ in more than punctuation.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

TEST(RtcpPackets, ParsedFieldsOfBuiltPackets) {
    auto sr = std::make_unique<SRPacket>();
    TransmissionStats stats;
    stats.ssrc = 0x11223344;
    stats.ntp_timestamp = zor::base::NtpTime(0xE0000001, 0x80000000);
    stats.rtp_timestamp = 90000;
    stats.packet_count = 10;
    stats.octet_count = 1000;
    sr->SetSender(stats);
    // The largest values of the 8-bit and 24-bit loss fields; a signed reading of 0xFFFFFF would
    // give -1.
    sr->AddReceiver(
        std::make_unique<ReceiverInfo>(7, 255, 0xFFFFFF, 65536 + 5, 300, 0x1111, 0x2222));
    const auto compound = ParseBytes(Bytes(*sr));
    ASSERT_NE(compound, nullptr);
    auto* got = dynamic_cast<SRPacket*>(compound->First());
    ASSERT_NE(got, nullptr);
    TransmissionStats out;
    got->FillTransmissionStats(&out);
    EXPECT_EQ(out.ssrc, stats.ssrc);
    EXPECT_EQ(out.ntp_timestamp, stats.ntp_timestamp);
    EXPECT_EQ(out.rtp_timestamp, 90000u);
    EXPECT_EQ(out.packet_count, 10u);
    EXPECT_EQ(out.octet_count, 1000u);
    ASSERT_EQ(got->report_count, 1u);
    const ReceiverInfo* block = got->Receivers();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->fraction_lost, 255u);
    EXPECT_EQ(block->cumulative_lost, 0xFFFFFFu) << "24 bits, no sign extension";
    EXPECT_EQ(block->extended_highest_sequence, 65536u + 5);
    EXPECT_EQ(block->jitter, 300u);
    EXPECT_EQ(block->last_sr, 0x1111u);
    EXPECT_EQ(block->delay_since_last_sr, 0x2222u);
    // A single block ends the list.
    EXPECT_EQ(block->next, nullptr);

    MSVSRPacket vsr(1, 2, 9, true);
    vsr.AddEntry(SampleEntry(1));
    const auto wire = Bytes(vsr);
    // Offsets in the request: AFB type at 12, AFB length at 14, requested source at 16, flags at
    // 25 with the key-frame bit on top, entry count at 26, entry size at 27. The AFB length starts
    // counting at its own type field: 20 fixed octets + 68 for the entry = 88.
    EXPECT_EQ(wire[25], 0x80);
    EXPECT_EQ(read16(wire.data() + 12), 1u) << "AFB type";
    EXPECT_EQ(read16(wire.data() + 14), 88u) << "AFB length";
    EXPECT_EQ(read32(wire.data() + 16), 0xFFFFFFFFu) << "requested media source of a new request";
    EXPECT_EQ(wire[27], 68);
    const auto parsed = ParseBytes(wire);
    ASSERT_NE(parsed, nullptr);
    auto* gotVsr = dynamic_cast<MSVSRPacket*>(parsed->First());
    ASSERT_NE(gotVsr, nullptr);
    EXPECT_TRUE(gotVsr->keyframe);
    EXPECT_EQ(gotVsr->request_id, 9);
    ASSERT_EQ(gotVsr->entries.size(), 1u);
    EXPECT_EQ(gotVsr->entries[0], SampleEntry(1));

    // Setting 0 and then 63 shows that ids accumulate, and that both ends of the 64-bit mask are
    // reached. The mask starts at octet 16, so id 0 is the low bit there and id 63 the high bit of
    // octet 23.
    MSPLIPacket xpli(1, 2, 3, 0);
    xpli.SetPriorityId(0);
    xpli.SetPriorityId(63);
    EXPECT_TRUE(xpli.IsPriorityId(63));
    EXPECT_FALSE(xpli.IsPriorityId(62));
    const auto xpliWire = Bytes(xpli);
    EXPECT_EQ(xpliWire[16], 0x01) << "least significant SFR octet first";
    EXPECT_EQ(xpliWire[23], 0x80);
}

// A fixed 2-character CNAME chunk and the RR + SDES compound of 52 octets.
TEST(RtcpPackets, SdesPaddingAndCompoundLength) {
    // A chunk is SSRC 4 + item header 2 + text, then at least one null up to the next multiple of
    // 4. "abc" makes 9 and is padded to 12; "ab" makes 8, already a multiple, and still needs a
    // null, so a whole word is added. `nulls` is how many trailing octets the loop checks.
    struct {
        std::string cname;
        unsigned chunkLength;
        unsigned nulls;
    } const cases[] = {{"ab", 12, 4}, {"abc", 12, 3}, {"abcdef", 16, 2}, {"", 8, 2}};
    for (const auto& c : cases) {
        SDESPacket::Chunk chunk(1);
        chunk.items.emplace_back(SDESPacket::CNAME, c.cname);
        EXPECT_EQ(chunk.Length(), c.chunkLength) << c.cname;
        // Prefilled with 0xEE so that the nulls found at the end must have been written by Fill.
        std::vector<std::uint8_t> out(chunk.Length(), 0xEE);
        EXPECT_EQ(chunk.Fill(out.data()), c.chunkLength);
        for (unsigned i = 0; i < c.nulls; ++i) {
            EXPECT_EQ(out[out.size() - 1 - i], 0) << c.cname;
        }
    }

    // RR 8 + 24 = 32 and SDES 4 + 16 = 20, together 52.
    CompoundPacket compound;
    auto rr = std::make_unique<RRPacket>(0x1234);
    rr->AddReceiver(Block(0x5678));
    compound.Append(std::move(rr));
    auto sdes = std::make_unique<SDESPacket>();
    sdes->chunks.emplace_back(0x1234);
    sdes->chunks.back().items.emplace_back(SDESPacket::CNAME, "abcdef");
    compound.Append(std::move(sdes));
    EXPECT_EQ(compound.PacketCount(), 2u);
    EXPECT_EQ(compound.Length(), 52u);
    const auto wire = Bytes(compound);
    EXPECT_EQ(wire.size(), 52u);
    const auto parsed = ParseBytes(wire);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(Types(*parsed), (std::vector<std::uint32_t>{201, 202}));
    EXPECT_EQ(parsed->LogCategory().GetFullName(), "medialib.rtcp");
    EXPECT_EQ(parsed->DatagramLength(), 52u);
    auto* got = dynamic_cast<SDESPacket*>(parsed->First()->next);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->chunks.size(), 1u);
    EXPECT_EQ(got->chunks[0].ssrc, 0x1234u);
    ASSERT_EQ(got->chunks[0].items.size(), 1u);
    EXPECT_EQ(got->chunks[0].items[0].text, "abcdef");
}

TEST(RtcpPackets, SdesSecondChunkAfterThreeNulls) {
    // Chunk 1: SSRC 1, CNAME "abc", 3 nulls; chunk 2 at the next boundary:
    // SSRC 2, NAME "x", PRIV prefix "abc" value "vv", 1 null.
    const auto wire =
        Hex("82ca0007 00000001 0103616263 000000 00000002 020178 0806 03 616263 7676 00");
    // Header 4, first chunk 4 + 5 + 3 = 12, second 4 + 3 + 8 + 1 = 16. The PRIV length of 6 covers
    // the prefix length octet, 3 octets of prefix and 2 of value. If the parser did not skip all
    // three nulls of the first chunk, it would read the second SSRC from the wrong place.
    ASSERT_EQ(wire.size(), 32u);
    const auto parsed = ParseBytes(wire);
    ASSERT_NE(parsed, nullptr);
    auto* sdes = dynamic_cast<SDESPacket*>(parsed->First());
    ASSERT_NE(sdes, nullptr);
    ASSERT_EQ(sdes->chunks.size(), 2u);
    EXPECT_EQ(sdes->chunks[0].ssrc, 1u);
    EXPECT_EQ(sdes->chunks[1].ssrc, 2u);
    ASSERT_EQ(sdes->chunks[1].items.size(), 2u);
    EXPECT_EQ(sdes->chunks[1].items[0].type, SDESPacket::NAME);
    EXPECT_EQ(sdes->chunks[1].items[0].text, "x");
    EXPECT_EQ(sdes->chunks[1].items[1].type, SDESPacket::PRIV);
    EXPECT_EQ(sdes->chunks[1].items[1].prefix, "abc");
    EXPECT_EQ(sdes->chunks[1].items[1].text, "vv");
}

TEST(RtcpPackets, GenericNackEntriesAndNumbers) {
    // An entry holds its first lost number in the upper 16 bits and in the lower 16 a mask in
    // which bit n means that number + n + 1. For 10: 11 is bit 0 and 26 is bit 15, so 0x8001; 27
    // is one too far and opens a new entry, where 30 is bit 2. A repeated number, as in {5, 5, 6},
    // adds nothing, and 0 follows 65535.
    struct {
        std::vector<std::uint16_t> lost;
        std::vector<std::uint32_t> entries;
    } const building[] = {
        {{10, 11, 26, 27, 30}, {10u * 65536 + 0x8001, 27u * 65536 + 0x0004}},
        {{65535, 0, 1}, {65535u * 65536 + 0x0003}},
        {{5, 5, 6}, {5u * 65536 + 0x0001}},
        {{7}, {7u * 65536}},
    };
    for (const auto& c : building) {
        GenericNACKPacket nack(1, 2);
        nack.SetLostPackets(c.lost);
        EXPECT_EQ(nack.fci_entries, c.entries);
        EXPECT_EQ(nack.Length(), 12 + 4 * c.entries.size());
    }

    // The reverse direction: 0x0064 with mask 0x0005 is 100, then bit 0 for 101 and bit 2 for 103.
    // A full mask gives its number and the 16 after it: 3 to 19.
    struct {
        const char* fci;
        std::vector<std::uint16_t> lost;
    } const receiving[] = {
        {"00640005", {100, 101, 103}},
        {"ffff0001", {65535, 0}},
        {"00010000 0003ffff", {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const auto& c : receiving) {
        auto wire = Hex(std::string("81cd0000 00000001 00000002") + c.fci);
        // The FCI differs in size between cases, so the length field is set here: 16 octets give
        // 3, 20 give 4.
        wire[3] = static_cast<std::uint8_t>(wire.size() / 4 - 1);
        const auto parsed = ParseBytes(wire);
        ASSERT_NE(parsed, nullptr) << c.fci;
        auto* nack = dynamic_cast<GenericNACKPacket*>(parsed->First());
        ASSERT_NE(nack, nullptr);
        EXPECT_EQ(nack->lost_packets, c.lost) << c.fci;
        EXPECT_EQ(nack->sender_ssrc, 1u);
        EXPECT_EQ(nack->second_ssrc, 2u);
    }
}

TEST(RtcpPackets, TypeNames) {
    // Includes the gaps between the assigned types and values outside the range on both sides, 100
    // and 208, which must give "Unknown" and not read beyond a name table.
    struct {
        unsigned type;
        const char* name;
    } const cases[] = {{192, "FIR"},     {193, "NACK"},    {194, "Unknown"}, {196, "Unknown"},
                       {199, "Unknown"}, {200, "SR"},      {201, "RR"},      {202, "SDES"},
                       {203, "BYE"},     {204, "APP"},     {205, "RTPFB"},   {206, "PSFB"},
                       {207, "XR"},      {100, "Unknown"}, {208, "Unknown"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(ControlPacket::TypeStr(c.type), c.name) << c.type;
    }
    EXPECT_STREQ(RRPacket(1).TypeStr(), "RR");
}

TEST(RtcpPackets, ReportRefusesBlocksBeyondThirtyOne) {
    RRPacket rr(1);
    for (unsigned i = 0; i < 31; ++i) {
        EXPECT_TRUE(rr.AddReceiver(Block(i)));
    }
    // The count field has 5 bits, so a 32nd block would wrap it to 0. The block is refused, the
    // call returns false, and the report stays as it was.
    EXPECT_FALSE(rr.AddReceiver(Block(31)));
    EXPECT_EQ(rr.report_count, 31u);
    EXPECT_EQ(rr.Length(), 8u + 24 * 31);
    const auto wire = Bytes(rr);
    EXPECT_EQ(wire[0] & 0x1F, 31);
    unsigned listed = 0;
    for (const ReceiverInfo* r = rr.Receivers(); r != nullptr; r = r->next) {
        // Blocks are listed in the order they were added.
        EXPECT_EQ(r->ssrc, listed++);
    }
    EXPECT_EQ(listed, 31u);

    MSVSRPacket vsr(1, 2, 3, false);
    for (unsigned i = 0; i < MSVSRPacket::kMaxEntries; ++i) {
        ASSERT_TRUE(vsr.AddEntry(SampleEntry(0)));
    }
    // The entry count is a single octet on the wire, at offset 26, so 255 is the limit and a
    // further entry is refused in the same way.
    EXPECT_FALSE(vsr.AddEntry(SampleEntry(0)));
    EXPECT_EQ(Bytes(vsr)[26], 255);
}

// Received-only kinds from fixed octets.
TEST(RtcpPackets, ReceivedOnlyKinds) {
    // REMB, exponent 2 and mantissa 1000, two SSRCs.
    const auto remb =
        ParseBytes(Hex("8fce0006 00000001 00000000 52454d42 02 0803e8 0000000a 0000000b"));
    ASSERT_NE(remb, nullptr);
    auto* r = dynamic_cast<REMBPacket*>(remb->First());
    ASSERT_NE(r, nullptr);
    // After the SSRC count 02 come 6 bits of exponent and 18 of mantissa: 0x0803e8 is exponent 2
    // and mantissa 1000, so 1000 << 2 = 4000.
    EXPECT_EQ(r->GetBitrate(), 4000u);
    EXPECT_EQ(r->GetSSRCFeedBack(), (std::vector<std::uint32_t>{10, 11}));
    EXPECT_EQ(r->fmt, 15u);
    EXPECT_EQ(r->Length(), 28u);

    // A bitrate beyond 32 bits saturates instead of wrapping.
    const auto huge = ParseBytes(Hex("8fce0004 00000001 00000000 52454d42 00fc0001"));
    // 0xfc0001 is exponent 63 and mantissa 1, that is 2^63, far more than the 32-bit result can
    // hold.
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(dynamic_cast<REMBPacket*>(huge->First())->GetBitrate(), 0xFFFFFFFFu);

    // Dominant speaker history, AFB length 12: two IDs.
    const auto dsh = ParseBytes(Hex("8fce0005 00000001 00000002 0003000c 00000011 00000022"));
    // The AFB length includes its own 4 octets of type and length: (12 - 4) / 4 = 2 ids.
    ASSERT_NE(dsh, nullptr);
    auto* d = dynamic_cast<MSDominantSpeakerHistoryPacket*>(dsh->First());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->afb_message_type, 3u);
    EXPECT_EQ(d->media_source_ids, (std::vector<std::uint32_t>{0x11, 0x22}));
    EXPECT_EQ(d->Length(), 24u);
    EXPECT_EQ(d->sender_ssrc, 0u) << "not kept";

    // APP: name and data.
    const auto app = ParseBytes(Hex("80cc0003 00000007 41424344 01020304"));
    ASSERT_NE(app, nullptr);
    auto* a = dynamic_cast<ApplicationDefinedPacket*>(app->First());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ssrc, 7u);
    // The name has no terminating null, so the length 4 is given explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->name.octets), 4), "ABCD");
    EXPECT_EQ(a->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));

    // RFC 5104 FIR and TMMBR from a peer: media source 0 at 8, the SSRC the
    // request concerns at 12.
    struct {
        const char* wire;
        unsigned type, fmt;
    } const fciSsrc[] = {
        {"84ce0004 00000001 00000000 0000abcd 07000000", 206, 4},
        {"83cd0004 00000001 00000000 0000abcd 2907a014", 205, 3},
        {"84cd0004 00000001 00000000 0000abcd 2907a014", 205, 4},
    };
    for (const auto& c : fciSsrc) {
        const auto parsed = ParseBytes(Hex(c.wire));
        ASSERT_NE(parsed, nullptr) << c.wire;
        auto* p = dynamic_cast<AvpfPacket*>(parsed->First());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->packet_type, c.type);
        EXPECT_EQ(p->fmt, c.fmt);
        EXPECT_EQ(p->sender_ssrc, 1u);
        // The SSRC kept is the one at offset 12. The media source field at 8 is 0 in these packets
        // and would match no stream.
        EXPECT_EQ(p->second_ssrc, 0xABCDu) << c.wire;
        EXPECT_EQ(p->fci_word, read32(Hex(c.wire).data() + 16));
        EXPECT_TRUE(p->IsValidBySender(static_cast<std::uint8_t>(c.fmt), 0xABCD));
    }
}

TEST(RtcpPackets, OddFeedbackLengthsAreKeptAndLogged) {
    // Captures from Info upwards, since the checks below count log lines as well as parsed fields.
    zor::net::test::LogCapture log("medialib.rtcp", zor::log::Priority::Info);
    // A 16-octet PLI keeps its FCI word and is logged as of the wrong length.
    const auto pli = ParseBytes(Hex("81ce0003 00000001 00000002 deadbeef"));
    ASSERT_NE(pli, nullptr);
    auto* p = dynamic_cast<AvpfPacket*>(pli->First());
    ASSERT_NE(p, nullptr);
    const AvpfPacket& plain = *p;
    // Must be the plain class: a PLI with one surplus word is not to be taken for the longer
    // X-PLI, which has the same type and FMT.
    EXPECT_EQ(typeid(plain), typeid(AvpfPacket));
    EXPECT_EQ(p->fci_word, 0xDEADBEEFu);
    EXPECT_EQ(log.Count("Invalid AVPF message. Wrong packet length"), 1u);

    // The 32-octet X-PLI.
    const auto xpli =
        ParseBytes(Hex("81ce0007 00000001 00000002 00050000 0100000000000000 0200000000000000"));
    ASSERT_NE(xpli, nullptr);
    auto* x = dynamic_cast<MSPLIPacket*>(xpli->First());
    ASSERT_NE(x, nullptr);
    // 8 octets more than the usual 24. The second mask is kept apart in extra_fci_data and left
    // out when the packet is filled, so this form does not survive a round trip.
    EXPECT_EQ(x->Length(), 32u);
    EXPECT_EQ(x->request_id, 5);
    EXPECT_EQ(x->sfr, 1u);
    ASSERT_TRUE(x->extra_fci_data.has_value());
    EXPECT_EQ(*x->extra_fci_data, 2u);
    EXPECT_EQ(Bytes(*x).size(), 24u) << "always written in the 24-octet form";
    EXPECT_EQ(log.Count("Got non-standard X-PLI packet (32 bytes length): RequestId = 5, SFR = "
                        "0x00000001, extra FCI data = 0x00000002"),
              1u);
    // Still the one line from the PLI: the 32-octet form has its own message and is not reported
    // as a wrong length.
    EXPECT_EQ(log.Count("Invalid AVPF message. Wrong packet length"), 1u);
}

// What follows the report blocks goes to the installed extension parser.
class RecordingExtension : public RtcpProfileSpecificExtension {
public:
    std::uint32_t Length() const override { return static_cast<std::uint32_t>(octets.size()); }
    // Takes all the octets it is given, so a test can see exactly which part of the packet the
    // parser handed over. Returning n says that all were used.
    std::uint32_t Parse(const std::uint8_t* data, unsigned n) override {
        octets.assign(data, data + n);
        return n;
    }
    // `out` must have room for Length() octets; they are written back unchanged, which lets the
    // report be compared octet by octet.
    std::uint32_t Fill(std::uint8_t* out) const override {
        std::copy(octets.begin(), octets.end(), out);
        return Length();
    }
    std::vector<std::uint8_t> octets;
};

class RecordingExtensionParser : public RtcpProfileSpecificExtensionParser {
public:
    std::shared_ptr<RtcpProfileSpecificExtension> Parse(const std::uint8_t* data,
                                                        unsigned n) const override {
        ++calls;
        auto ext = std::make_shared<RecordingExtension>();
        ext->Parse(data, n);
        return ext;
    }
    // Mutable because Parse is const; it lets a test prove that the parser was not consulted.
    mutable int calls = 0;
};

TEST(RtcpParser, ProfileExtensionAfterTheBlocks) {
    RRPacket rr(1);
    rr.AddReceiver(Block(2));
    auto ext = std::make_shared<RecordingExtension>();
    // 16 octets after 8 + 24 of report make 48, and the length field becomes 48 / 4 - 1 = 11.
    ext->octets = Hex("00010010 00000007 000f4240 f0000000");
    rr.extension = ext;
    EXPECT_EQ(rr.Length(), 48u);
    const auto wire = Bytes(rr);
    ASSERT_EQ(wire.size(), 48u);
    EXPECT_EQ(read16(wire.data() + 2), 11u);

    RtcpParser parser;
    RecordingExtensionParser extensions;
    const auto plain = ParseBytes(wire, parser);
    ASSERT_NE(plain, nullptr);
    // Without an extension parser the report is still accepted and its trailing octets are
    // dropped.
    EXPECT_EQ(dynamic_cast<RRPacket*>(plain->First())->extension, nullptr);

    // RtcpParser keeps the pointer it is given, as the next check shows, so the extension parser
    // must live as long as datagrams are parsed with it.
    parser.SetProfileExtensionParser(&extensions);
    EXPECT_EQ(parser.GetProfileExtensionParser(), &extensions);
    const auto withExt = ParseBytes(wire, parser);
    ASSERT_NE(withExt, nullptr);
    auto* got = dynamic_cast<RRPacket*>(withExt->First());
    ASSERT_NE(got, nullptr);
    auto* gotExt = dynamic_cast<RecordingExtension*>(got->extension.get());
    ASSERT_NE(gotExt, nullptr);
    EXPECT_EQ(gotExt->octets, ext->octets);
    EXPECT_EQ(Bytes(*got), wire);

    // Padding octets are not part of the extension, and a report that
    // ends with its blocks calls no extension parser.
    const int before = extensions.calls;
    const auto padded = ParseBytes(
        Hex("a1c90008 00000001 00000002 19fedcba 0001ffff 0000004d 12345678 00010000 00000004"),
        parser);
    // 0xa1 sets the padding bit with one block. The length 8 means 36 octets: 32 of report and 4
    // of padding, whose last octet gives the padding size. If padding were not removed first,
    // those 4 octets would reach the extension parser.
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(dynamic_cast<RRPacket*>(padded->First())->extension, nullptr);
    EXPECT_EQ(extensions.calls, before);
}

// The compound rules and the packets that are skipped: a datagram is either
// rejected (null) or gives the types listed. Each datagram is parsed from a
// buffer of exactly its size, so a read past it fails the sanitised run.
struct DatagramCase {
    const char* name;
    std::string hex;
    std::vector<std::uint32_t> types;  // empty: rejected
};

// The smallest valid opening, 8 octets with no blocks. Put in front of a packet under test, it
// keeps the datagram alive if only that packet is skipped.
const char* const kRR = "80c90001 00000001 ";
const char* const kBye = "81cb0001 00000001 ";

// Joins packets with spaces, which Hex ignores.
std::string Cat(std::initializer_list<const char*> parts) {
    std::string s;
    for (const char* p : parts) {
        s += p;
        s += ' ';
    }
    return s;
}

// Two outcomes to keep apart. Broken framing rejects the whole datagram even after a good RR: a
// wrong version, a length past the end, padding on a packet that is not last, stray octets. A
// fault inside one packet skips just that packet, and the datagram is rejected only if none is
// left: the SR whose count of 2 covers one block gives null alone but {201} with an RR behind it.
// BYE, XR and unknown formats are passed over in the same way. An SDES whose chunk count is too
// high is kept.
const DatagramCase kDatagrams[] = {
    {"empty", "", {}},
    {"one octet", "80", {}},
    {"three octets", "80c900", {}},
    {"RR without its sender SSRC", "80c90000", {}},
    {"lone BYE", kBye, {}},
    {"RR then BYE", Cat({kRR, kBye}), {201}},
    {"SDES then RR", Cat({"81ca0003 00000001 01026162 00000000", kRR}), {}},
    {"lone SDES", "81ca0003 00000001 01026162 00000000", {202}},
    {"lone APP", "80cc0002 00000001 41424344", {204}},
    {"lone PLI", "81ce0002 00000001 00000002", {206}},
    {"FIR then RR", Cat({"80c00001 00000001", kRR}), {192, 201}},
    {"version 1", "40c90001 00000001", {}},
    {"version 2 then version 0", Cat({kRR, "00c90001 00000001"}), {}},
    {"length past the datagram", "80c90002 00000001", {}},
    {"padding on the last packet", Cat({kRR, "a1ce0003 00000001 00000002 00000004"}), {201, 206}},
    {"padding on a packet that is not last", Cat({"a0c90001 00000001", kRR}), {}},
    {"2 stray octets", Cat({kRR, "0000"}), {}},
    {"4 stray octets", Cat({kRR, "00000000"}), {}},
    {"SR count 2 covering one block, alone",
     "82c8000c 00000001 00000000 00000000 00000000 00000000 00000000 "
     "00000002 00000000 00000000 00000000 00000000 00000000",
     {}},
    {"SR count 2 covering one block, then RR",
     Cat({"82c8000c 00000001 00000000 00000000 00000000 00000000 00000000 "
          "00000002 00000000 00000000 00000000 00000000 00000000",
          kRR}),
     {201}},
    // Packets whose inner counts or lengths run past them are skipped.
    {"RR count 1 without the block", Cat({"81c90001 00000001", kRR}), {201}},
    {"SDES item past the packet", Cat({kRR, "81ca0002 00000001 01106162"}), {201}},
    {"SDES PRIV prefix past the item", Cat({kRR, "81ca0003 00000001 08020561 62000000"}), {201}},
    {"SDES PRIV of length 0", Cat({kRR, "81ca0002 00000001 08000000"}), {201}},
    {"SDES chunk count past the packet", Cat({kRR, "9fca0002 00000001 00000000"}), {201, 202}},
    {"APP shorter than 12", Cat({kRR, "80cc0001 00000001"}), {201}},
    {"RFC 2032 FIR of 12", Cat({kRR, "80c00002 00000001 00000000"}), {201}},
    {"RFC 2032 NACK of 8", Cat({kRR, "80c10001 00000001"}), {201}},
    {"generic NACK without media source", Cat({kRR, "81cd0001 00000001"}), {201}},
    {"TMMBR without FCI", Cat({kRR, "83cd0002 00000001 00000000"}), {201}},
    {"PSFB FIR without FCI", Cat({kRR, "84ce0003 00000001 00000000 00000002"}), {201}},
    {"PLI of 20", Cat({kRR, "81ce0004 00000001 00000002 00000000 00000000"}), {201}},
    {"REMB with SSRCs missing", Cat({kRR, "8fce0004 00000001 00000000 52454d42 05 0803e8"}), {201}},
    {"REMB without bitrate", Cat({kRR, "8fce0003 00000001 00000000 52454d42"}), {201}},
    {"video source request with entries missing",
     Cat({kRR, "8fce0007 00000001 00000002 00010058 ffffffff 00010000 00000244 00000000"}),
     {201}},
    {"dominant speaker AFB length below 4",
     Cat({kRR, "8fce0004 00000001 00000002 00030002 00000011"}),
     {201}},
    {"dominant speaker AFB length past the packet",
     Cat({kRR, "8fce0004 00000001 00000002 00030010 00000011"}),
     {201}},
    {"PSFB FMT 15 of another kind", Cat({kRR, "8fce0003 00000001 00000002 00070000"}), {201}},
    {"padding count 0", Cat({kRR, "a1ce0003 00000001 00000002 00000000"}), {201}},
    {"padding count past the packet", Cat({kRR, "a1ce0003 00000001 00000002 000000ff"}), {201}},
    {"XR skipped", Cat({kRR, "80cf0001 00000001"}), {201}},
    {"RTPFB FMT 2 skipped", Cat({kRR, "82cd0002 00000001 00000002"}), {201}},
};

TEST(RtcpParser, CompoundRulesAndMalformedPackets) {
    for (const auto& c : kDatagrams) {
        SCOPED_TRACE(c.name);
        const auto compound = ParseBytes(Hex(c.hex));
        // An empty list stands for rejection, since an accepted datagram has at least one packet.
        if (c.types.empty()) {
            EXPECT_EQ(compound, nullptr);
            continue;
        }
        // Fatal, as the checks below dereference the result; a failure here ends the test and the
        // rows after it are not tried.
        ASSERT_NE(compound, nullptr);
        EXPECT_EQ(Types(*compound), c.types);
        EXPECT_EQ(compound->PacketCount(), c.types.size());
        // The length covers skipped packets too: RR then BYE lists one packet but reports 16
        // octets.
        EXPECT_EQ(compound->DatagramLength(), Hex(c.hex).size());
    }
}

}  // namespace
}  // namespace zor::medialib
