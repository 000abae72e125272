/*
 * Checks the octet layout of the Lync RTCP extensions in both directions, how the list parser
 * copes with bad members, and the text form of LyncPRIVMediaQuality. Expected wire images are hex
 * strings that Hex turns into octets, so a layout change in either Fill or Parse shows up as a
 * mismatch. The table kKinds feeds one parameterised test that fills an extension, parses the
 * octets as a list of one and fills that list again. Later tests join several extensions in one
 * list, count the octets the list reports as used, and carry a list inside a receiver report
 * through RtcpParser.
 */
#include "zor/medialib/LyncRtcpExtension.h"
#include "zor/medialib/LyncPRIVMediaQuality.h"

#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/RtcpParser.h"

#include "LogCapture.h"
#include "RtcpTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace zor::medialib {
namespace {

using test::Bytes;
using test::Hex;

// Goes through the shared parser instance, the same one a RtcpParser is given further down, and
// narrows the result to the Lync list. The result is null when the parser returns nothing and also
// when it returns another type of extension, so tests must check it before use.
std::shared_ptr<LyncRtcpExtensionList> ParseList(const std::vector<std::uint8_t>& bytes) {
    // A freshly copied vector normally has no spare capacity, so a parser that reads past the last
    // octet leaves the allocation, where a memory checker can notice it.
    std::vector<std::uint8_t> exact(bytes);
    auto any = LyncRtcpExtensionParser::GetInstance().Parse(exact.data(),
                                                            static_cast<unsigned>(exact.size()));
    return std::dynamic_pointer_cast<LyncRtcpExtensionList>(any);
}

// Length() sizes the buffer before Fill writes, so Fill must never write more than Length()
// announced. The result is then cut to the count Fill returns, which makes a difference between
// the two visible as a wrong size.
std::vector<std::uint8_t> Filled(const RtcpProfileSpecificExtension& e) {
    // The 0xEE background exposes octets that Fill counts but does not write. With a zeroed
    // buffer, a forgotten reserved field would still compare equal to the zeros in the expected
    // image.
    std::vector<std::uint8_t> out(e.Length(), 0xEE);
    out.resize(e.Fill(out.data()));
    return out;
}

// One row of the kind table. The name becomes the suffix of the generated test name, so it has to
// be unique and made of letters, digits or underscores. The factory builds a new object on each
// call, so tests do not share state through the table.
struct KindCase {
    const char* name;
    std::function<std::shared_ptr<LyncRtcpExtensionBase>()> make;
    const char* wire;
};

// Every kind with values in every field: filled, read back, filled again.
const KindCase kKinds[] = {
    {"EstimatedBandwidth",
     [] {
         // The first word holds the type in its upper half and the length in its lower half, and
         // the length counts that word too: three body words give 4 + 12 = 16, or 0x0010. The
         // confidence level sits in the top four bits of the last word, so 15 becomes f0000000.
         auto e = std::make_shared<LyncRtcpExtensionEstimatedBandwidth>();
         e->ssrc = 7;
         e->bandwidth = 1000000;
         e->confidence_level = 15;
         return e;
     },
     "00010010 00000007 000f4240 f0000000"},
    {"EstimatedBandwidthSignal",
     [] {
         // The bandwidth is signed and travels in two's complement, so -6 is written as fffffffa.
         // Reading it as unsigned would give a huge rate instead of a small negative value.
         auto e = std::make_shared<LyncRtcpExtensionEstimatedBandwidth>();
         e->ssrc = 1;
         e->bandwidth = -6;
         e->confidence_level = 3;
         return e;
     },
     "00010010 00000001 fffffffa 30000000"},
    {"PacketLossNotification",
     [] {
         // The 16-bit sequence number fills the lower half of its word, and the upper half is
         // zero.
         auto e = std::make_shared<LyncRtcpExtensionPacketLossNotification>();
         e->sequence_number = 0x1234;
         return e;
     },
     "00040008 00001234"},
    {"VideoPreference",
     [] {
         // Width and height share one word, 1280 as 0500 and 720 as 02d0. The frame rate takes the
         // upper half of the last word, so 30 reads 001e0000, and the word after the header is
         // zero.
         auto e = std::make_shared<LyncRtcpExtensionVideoPreference>();
         e->frame_width = 1280;
         e->frame_height = 720;
         e->bitrate = 1500000;
         e->frame_rate = 30;
         return e;
     },
     "00050014 00000000 050002d0 0016e360 001e0000"},
    {"Padding",
     [] {
         // The word count has no field of its own on the wire; it shows only in the length. Two
         // words give 4 + 2 * 4 = 12, or 0x000c.
         auto e = std::make_shared<LyncRtcpExtensionPadding>();
         e->word_count = 2;
         return e;
     },
     "0006000c 00000000 00000000"},
    {"PolicyServerBandwidth",
     [] {
         // A zero word stands between the header and the bandwidth, so the value starts at octet
         // 8. The TURN server and receiver-side limit kinds below have the same shape and differ
         // in the type number.
         auto e = std::make_shared<LyncRtcpExtensionPolicyServerBandwidth>();
         e->bandwidth = 2000000;
         return e;
     },
     "0007000c 00000000 001e8480"},
    {"TURNServerBandwidth",
     [] {
         auto e = std::make_shared<LyncRtcpExtensionTURNServerBandwidth>();
         e->bandwidth = 3;
         return e;
     },
     "0008000c 00000000 00000003"},
    {"AudioHealerMetrics",
     [] {
         // Five metric words come first. The last word holds the quality state in its third octet
         // and the FEC distance request in its fourth, so 2 and 9 give 00000209.
         auto e = std::make_shared<LyncRtcpExtensionAudioHealerMetrics>();
         e->metrics = {1, 2, 3, 4, 5};
         e->quality_state = 2;
         e->fec_distance_request = 9;
         return e;
     },
     "0009001c 00000001 00000002 00000003 00000004 00000005 00000209"},
    {"ReceiverSideBandwidthLimit",
     [] {
         auto e = std::make_shared<LyncRtcpExtensionReceiverSideBandwidthLimit>();
         e->bandwidth = 500000;
         return e;
     },
     "000a000c 00000000 0007a120"},
    {"PacketTrainPacket",
     [] {
         // The last-packet flag is the top bit of an octet whose lower bits hold the index: 0x80
         // with index 4 gives 84. The train length 05 and the 16-bit octet count 6000, or 0x1770,
         // complete the word.
         auto e = std::make_shared<LyncRtcpExtensionPacketTrainPacket>();
         e->ssrc = 0x42;
         e->last_packet = true;
         e->packet_index = 4;
         e->train_length = 5;
         e->cumulative_octets = 6000;
         return e;
     },
     "000b000c 00000042 84051770"},
    {"PeerInfoExchange",
     [] {
         auto e = std::make_shared<LyncRtcpExtensionPeerInfoExchange>();
         e->first_word = 1;
         e->inbound_bandwidth = 2;
         e->outbound_bandwidth = 3;
         e->fourth_word = 4;
         return e;
     },
     "000c0014 00000001 00000002 00000003 00000004"},
    {"NetworkCongestionNotification",
     [] {
         // The value takes the top octet of the last word, so 0x33 is written as 33000000.
         auto e = std::make_shared<LyncRtcpNetworkCongestionNotification>();
         e->first_word = 0x11;
         e->second_word = 0x22;
         e->value = 0x33;
         return e;
     },
     "000d0010 00000011 00000022 33000000"},
};

class LyncRtcpKind : public ::testing::TestWithParam<KindCase> {};

// Runs build, fill, parse and refill for one kind. Comparing the refilled octets with the original
// covers the fields too, because a value lost or moved while parsing would change the second
// image.
TEST_P(LyncRtcpKind, FillsAndReadsItsWireForm) {
    const auto built = GetParam().make();
    const auto wire = Hex(GetParam().wire);
    EXPECT_EQ(Filled(*built), wire);
    EXPECT_EQ(built->Length(), wire.size());

    const auto list = ParseList(wire);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->extensions.size(), 1u);
    const LyncRtcpExtensionBase& got = *list->extensions.front();
    const LyncRtcpExtensionBase& want = *built;
    // typeid looks at the dynamic type here because its operand is a reference to a polymorphic
    // object. It proves that the parser made the derived kind that belongs to the type number.
    EXPECT_EQ(typeid(got), typeid(want));
    EXPECT_EQ(got.Type(), built->Type());
    EXPECT_EQ(Filled(*list), wire);

    // A fresh instance of the kind has the kind's defaults.
    const auto fresh = built->Create();
    // Create is called through the base pointer, so this shows that the override gives back the
    // same derived kind.
    const LyncRtcpExtensionBase& freshRef = *fresh;
    EXPECT_EQ(typeid(freshRef), typeid(want));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, LyncRtcpKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Reads one list of four members, so each length must lead exactly to the next header. The
// iterator moves on inside the casts, which ties the order of the checks to the order of the
// members in the hex text.
TEST(LyncRtcpExtensions, ReadsFieldsAsTheWireSays) {
    const auto list =
        ParseList(Hex("00010010 00000007 000f4240 f0000000"  // estimated bandwidth, confidence 15
                      "0001000c 00000008 00000064"           // estimated bandwidth, 8-octet body
                      "000b000c 00000042 84850010"  // packet train: last, index 4, length 5
                      "0009001c 00000000 00000000 00000000 00000000 00000000 00000700"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->extensions.size(), 4u);
    auto it = list->extensions.begin();
    auto* full = dynamic_cast<LyncRtcpExtensionEstimatedBandwidth*>(it->get());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->ssrc, 7u);
    EXPECT_EQ(full->bandwidth, 1000000);
    EXPECT_EQ(full->confidence_level, 15);
    auto* shortBody = dynamic_cast<LyncRtcpExtensionEstimatedBandwidth*>((++it)->get());
    ASSERT_NE(shortBody, nullptr);
    EXPECT_EQ(shortBody->bandwidth, 100);
    // The second member has length 12 and ends before the word with the confidence level. The
    // shorter form is accepted and the level reads as 0.
    EXPECT_EQ(shortBody->confidence_level, 0);
    auto* train = dynamic_cast<LyncRtcpExtensionPacketTrainPacket*>((++it)->get());
    ASSERT_NE(train, nullptr);
    EXPECT_TRUE(train->last_packet);
    EXPECT_EQ(train->packet_index, 4);
    // The octet on the wire is 0x85, yet the length is 5, so its top bit is no part of the number.
    EXPECT_EQ(train->train_length, 5);
    EXPECT_EQ(train->cumulative_octets, 16);
    auto* healer = dynamic_cast<LyncRtcpExtensionAudioHealerMetrics*>((++it)->get());
    ASSERT_NE(healer, nullptr);
    EXPECT_EQ(healer->quality_state, 7);
    // The raw state 7 is kept in quality_state as received, while QState() maps a number it has no
    // name for to Unknown.
    EXPECT_EQ(healer->QState(), LyncRtcpExtensionAudioHealerMetrics::Unknown);
    EXPECT_STREQ(
        LyncRtcpExtensionAudioHealerMetrics::toString(LyncRtcpExtensionAudioHealerMetrics::Poor),
        "Poor");
    EXPECT_STREQ(LyncRtcpExtensionAudioHealerMetrics::toString(
                     static_cast<LyncRtcpExtensionAudioHealerMetrics::QualityState>(9)),
                 "Unknown");

    LyncRtcpExtensionPeerInfoExchange peer;
    // A new peer info object starts with both bandwidths at the largest signed 32-bit number, not
    // at zero.
    EXPECT_EQ(peer.inbound_bandwidth, 0x7FFFFFFFu);
    EXPECT_EQ(peer.outbound_bandwidth, 0x7FFFFFFFu);
}

// Lists with bad members: what is kept, what the list reports as used, and
// the warnings.
TEST(LyncRtcpExtensions, ListsWithBadMembers) {
    struct {
        const char* name;
        const char* wire;
        bool list;                         // the parser gives a list
        std::vector<std::uint32_t> types;  // of the kept extensions
        std::uint32_t used;
        std::vector<std::string> warnings;
    } const cases[] = {
        {"estimated bandwidth then 4 octets",
         "00010010 00000007 000f4240 f0000000 00070004",
         true,
         {1},
         16,
         {}},
        {"unknown type 2 skipped",
         "00020008 00000000 0007000c 00000000 00000001",
         true,
         {7},
         20,
         {"Unknown MS-RTP RTCP profile specific extension, type=2"}},
        {"first length 0",
         "00010000 00000007",
         false,
         {},
         0,
         {"Invalid length for MS-RTP RTCP profile specific extension type=1 length=0, "
          "ignoring"}},
        {"first length past the octets",
         "00010014 00000007 000f4240 f0000000",
         false,
         {},
         0,
         {"Invalid length for MS-RTP RTCP profile specific extension type=1 length=20, "
          "ignoring"}},
        {"bad length after one",
         "0007000c 00000000 00000001 0007ffff 00000000",
         true,
         {7},
         12,
         {"Invalid length for MS-RTP RTCP profile specific extension type=7 length=65535, "
          "ignoring"}},
        {"padding without words",
         "00060004 0008000c 00000000 00000009",
         true,
         {8},
         16,
         {"Invalid data for MS-RTP RTCP profile specific extension type=6 length=4"}},
        {"body too short for its kind",
         "000c0008 00000000",
         true,
         {},
         8,
         {"Invalid data for MS-RTP RTCP profile specific extension type=12 length=8"}},
        {"under 5 octets", "00010004", false, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture is made anew for each case, so warnings from one case cannot be counted in
        // the next.
        zor::net::test::LogCapture log("medialib.lync-rtcp", zor::log::Priority::Warn);
        const auto bytes = Hex(c.wire);
        LyncRtcpExtensionList direct;
        // The used count includes members that were skipped but had a valid length. Unknown type 2
        // takes 8 octets and the policy bandwidth 12, which gives 20. A bad length stops the walk,
        // because the next header can no longer be found.
        EXPECT_EQ(direct.Parse(bytes.data(), static_cast<unsigned>(bytes.size())), c.used);
        // Must be checked before ParseList below, which walks the same octets a second time and
        // could log the same warnings again.
        EXPECT_EQ(log.Messages(), c.warnings);
        const auto list = ParseList(bytes);
        // In these cases the parser gives a list when at least one octet was used, even if no
        // member was kept: the short type 12 body yields an empty list with 8 octets used.
        ASSERT_EQ(list != nullptr, c.list);
        if (!list) {
            continue;
        }
        std::vector<std::uint32_t> types;
        for (const auto& e : list->extensions) {
            types.push_back(e->Type());
        }
        EXPECT_EQ(types, c.types);
    }
}

// An RR that carries a list: built, filled, parsed with the parser installed.
TEST(LyncRtcpExtensions, TravelInAReport) {
    RRPacket rr(0x1234);
    rr.AddReceiver(std::make_unique<ReceiverInfo>(0x5678, 1, 2, 3, 4, 5, 6));
    auto list = std::make_shared<LyncRtcpExtensionList>();
    auto bw = std::make_shared<LyncRtcpExtensionEstimatedBandwidth>();
    bw->ssrc = 0x5678;
    bw->bandwidth = 1000000;
    bw->confidence_level = 4;
    list->extensions.push_back(bw);
    auto policy = std::make_shared<LyncRtcpExtensionPolicyServerBandwidth>();
    policy->bandwidth = 2000000;
    list->extensions.push_back(policy);
    rr.extension = list;
    // 32 is the 8-octet report header with the sender plus one 24-octet block, followed by the two
    // extensions of 16 and 12 octets, 60 in all.
    EXPECT_EQ(rr.Length(), 32u + 16 + 12);
    const auto wire = Bytes(rr);
    ASSERT_EQ(wire.size(), 60u);

    RtcpParser parser;
    parser.SetProfileExtensionParser(&LyncRtcpExtensionParser::GetInstance());
    const auto compound = parser.Parse(wire.data(), static_cast<unsigned>(wire.size()));
    ASSERT_NE(compound, nullptr);
    auto* got = dynamic_cast<RRPacket*>(compound->First());
    ASSERT_NE(got, nullptr);
    auto* gotList = dynamic_cast<LyncRtcpExtensionList*>(got->extension.get());
    ASSERT_NE(gotList, nullptr);
    ASSERT_EQ(gotList->extensions.size(), 2u);
    auto* gotBw =
        dynamic_cast<LyncRtcpExtensionEstimatedBandwidth*>(gotList->extensions.front().get());
    ASSERT_NE(gotBw, nullptr);
    EXPECT_EQ(gotBw->bandwidth, 1000000);
    EXPECT_EQ(gotBw->confidence_level, 4);
    EXPECT_EQ(Bytes(*got), wire);

    // Octets after the blocks that are no list leave the report without one.
    auto bad =
        Hex("81c90008 00001234 00005678 01000002 00000003 00000004 00000005 00000006"
            "00010000");
    const auto noList = parser.Parse(bad.data(), static_cast<unsigned>(bad.size()));
    ASSERT_NE(noList, nullptr);
    EXPECT_EQ(dynamic_cast<RRPacket*>(noList->First())->extension, nullptr);
}

// The mask m tells which bits have been set to some value, and q tells which of them are good.
// Setting one bit bad and one good therefore gives m=3 and q=1.
TEST(LyncPRIVMediaQuality, TextAndBits) {
    LyncPRIVMediaQuality q(1);
    q.set(LyncPRIVMediaQuality::QB_SEND_NETWORK, false);
    q.set(LyncPRIVMediaQuality::QB_RECEIVE_NETWORK, true);
    EXPECT_EQ(q.toString(), "v=1 m=00000003 q=00000001");
    const LyncPRIVMediaQuality back = LyncPRIVMediaQuality::parse(q.toString());
    EXPECT_EQ(back.version(), 1);
    EXPECT_EQ(back.known_mask(), 3u);
    EXPECT_EQ(back.quality_bits(), 1u);
    EXPECT_TRUE(back.quality(LyncPRIVMediaQuality::QB_RECEIVE_NETWORK));
    EXPECT_FALSE(back.quality(LyncPRIVMediaQuality::QB_SEND_NETWORK));
    // An unknown bit reads as not good, so a false answer alone does not mean bad quality. For
    // several bits quality() needs one good bit, while isKnownQuality() needs all of them known:
    // 0x7 fails because bit 0x4 was never set.
    EXPECT_FALSE(back.quality(LyncPRIVMediaQuality::QB_NETWORK_LATENCY)) << "not known";
    EXPECT_TRUE(back.quality(0x3)) << "one of them good";
    EXPECT_TRUE(back.isKnownQuality(0x3));
    EXPECT_FALSE(back.isKnownQuality(0x7));

    // A bit once bad can turn good and stays known.
    LyncPRIVMediaQuality turn(2);
    turn.set(0x100000, false);
    turn.set(0x100000, true);
    EXPECT_EQ(turn.toString(), "v=2 m=00100000 q=00000000");
    EXPECT_STREQ(LyncPRIVMediaQuality::BitName(0x100000), "QB_LOW_CPU_CYCLE_AVAILABLE");
    // A bit without a name gives a null pointer, so a caller has to check the result before
    // printing it.
    EXPECT_EQ(LyncPRIVMediaQuality::BitName(0x40), nullptr);

    // The number fields take hex digits in either case and need at least eight of them. Nine are
    // accepted when the value still fits 32 bits, as in 000000003, while 100000000 is refused. The
    // version is a single digit, so v=12 fails.
    struct {
        const char* text;
        bool ok;
        std::uint32_t known, quality;
    } const texts[] = {
        {"v=1 m=00000003 q=00000001", true, 3, 1},
        {"v=0 m=ABCDEF01 q=abcdef01", true, 0xABCDEF01, 0xABCDEF01},
        {"v=3 m=000000003 q=00000001", true, 3, 1},
        {"v=12 m=00000003 q=00000001", false, 0, 0},
        {"v=1 m=0000003 q=00000001", false, 0, 0},
        {"v=1 m=00000003 q=0000001", false, 0, 0},
        {"v=1 m=100000000 q=00000001", false, 0, 0},
        {"v=1 m=0000000g q=00000001", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        if (!t.ok) {
            // The exception is caught by hand because its text is checked as well as its type.
            try {
                LyncPRIVMediaQuality::parse(t.text);
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Invalid 'mediaQuality' parameter");
            }
            continue;
        }
        const auto parsed = LyncPRIVMediaQuality::parse(t.text);
        EXPECT_EQ(parsed.known_mask(), t.known);
        EXPECT_EQ(parsed.quality_bits(), t.quality);
    }
}

}  // namespace
}  // namespace zor::medialib
