/*
 * Checks RTP packets in three directions: datagram to Packet, Packet to datagram, and media block
 * to Packet, then the pool that recycles packets and payload buffers. The wire tests are tables of
 * hex text turned into bytes by Hex and compared through ToHex. Extension elements are known by a
 * kind from 1 to 4, while the wire carries a negotiated identifier, and many cases turn on keeping
 * the two apart. The pool tests follow packets as their last reference goes away, on the taking
 * thread, on others, or after the pool itself is gone.
 */
#include "zor/medialib/Packet.h"

#include "HeapBlockCount.h"
#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/object_pool_mem_block.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "80 60 00 01" -> bytes.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    // Splits at white space, so the text needs a space between bytes: "8060" would be read as one
    // number and cut to 0x60. An empty text gives no bytes.
    while (in >> byte) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string out;
    // Two digits, a space and the terminating zero fill the four bytes exactly.
    char buf[4];
    for (auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        out += buf;
    }
    // Drops the last space so that the result matches the way the tables write their bytes.
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

Bytes Serialise(const Packet& p) {
    // Fill gets no buffer size and trusts Length, so the two must agree for every combination of
    // CSRCs, extensions and payload.
    Bytes out(p.Length());
    p.Fill(out.data());
    return out;
}

std::shared_ptr<Packet> Parse(const Bytes& b, const rtp_extension_mapping& map = {},
                              packet_object_pool* pool = nullptr) {
    return Packet::parse(b.data(), static_cast<std::uint32_t>(b.size()), map, pool);
}

// Fixed header: version 2, payload type 96, sequence 0x1234, timestamp
// 0x01020304, SSRC 0xAABBCCDD; `first` is byte 0.
std::string Header(const std::string& first = "80") {
    // The first byte carries the flags: 80 is version 2 alone, 90 adds the extension bit, a0 the
    // padding bit, and the low four bits count the CSRCs, so 82 announces two. In the second byte
    // 60 is payload type 96 with the marker clear.
    return first + " 60 12 34 01 02 03 04 aa bb cc dd";
}

struct RejectCase {
    const char* name;
    std::string bytes;
};

// Each row becomes a test of its own, named after the row.
class PacketRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(PacketRejects, DatagramYieldsNoPacket) {
    packet_object_pool pool;
    const Bytes bytes = Hex(GetParam().bytes);
    EXPECT_EQ(Parse(bytes, {{2, 3}}), nullptr);
    EXPECT_EQ(Parse(bytes, {{2, 3}}, &pool), nullptr);
    // A packet that had been taken and given up again would now be idle, so zero shows that the
    // checks come before the pool is used.
    EXPECT_EQ(pool.idle_packets(), 0u);  // nothing taken for a rejected datagram
}

// Each row breaks one length rule or the version. ExtensionBlockPastEnd announces 2 words, 8
// bytes, but 4 follow; TwoCsrcsFourBytes needs 8 bytes and has 4. PaddingPastHeaders claims 4
// bytes of padding where 3 follow the header, and a count of zero is refused because the count
// byte is itself part of the padding.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketRejects,
    testing::Values(RejectCase{"Version1", Header("40")}, RejectCase{"Version3", Header("c0")},
                    RejectCase{"Version0", Header("00")},
                    RejectCase{"ElevenBytes", "80 60 12 34 01 02 03 04 aa bb cc"},
                    RejectCase{"TwoCsrcsFourBytes", Header("82") + " 00 00 00 01"},
                    RejectCase{"ExtensionHeaderCut", Header("90") + " be de 00"},
                    RejectCase{"ExtensionBlockPastEnd", Header("90") + " be de 00 02 30 85 00 00"},
                    RejectCase{"PaddingCountZero", Header("a0") + " 11 22 00"},
                    RejectCase{"PaddingPastHeaders", Header("a0") + " 11 22 04"},
                    RejectCase{"PaddingWithNothingLeft", Header("a0")},
                    // The count may not reach back into the extension block.
                    RejectCase{"PaddingIntoExtension", Header("b0") + " be de 00 01 30 85 00 02"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    std::string bytes;
    // Kind to negotiated identifier, as handed to the parser. The extensions field below is what
    // the packet must hold afterwards, where each kind found maps to itself.
    rtp_extension_mapping map;
    std::string payload;  // hex
    rtp_extension_mapping extensions = {};
    std::int32_t transmission_offset = 0;
    std::uint8_t audio_level = 0;
    std::uint32_t frame_info = 0;
    std::uint8_t active_speaker = 0;
    std::vector<std::uint32_t> csrcs = {};
};

class PacketParses : public testing::TestWithParam<ParseCase> {};

TEST_P(PacketParses, FieldsAsOnTheWire) {
    const ParseCase& c = GetParam();
    packet_object_pool pool;
    const Bytes bytes = Hex(c.bytes);
    const Packet::time_point received(std::chrono::milliseconds(1234));
    // Bit 0 chooses the pool and bit 1 the resolved identifiers, so the four rounds cover all
    // combinations. The packet from round 1 is back in the pool by round 3, which therefore also
    // checks that no field survives from the earlier use.
    for (int form = 0; form < 4; ++form) {
        // With and without a pool; by the map and by identifiers resolved beforehand.
        packet_object_pool* usedPool = (form & 1) != 0 ? &pool : nullptr;
        const bool byIds = (form & 2) != 0;
        auto p = byIds ? Packet::parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                       rtp_extension_ids(c.map), usedPool, received)
                       : Parse(bytes, c.map, usedPool);
        ASSERT_NE(p, nullptr);
        // The arrival time is passed in that form alone.
        if (byIds) {
            EXPECT_EQ(p->arrival_time, received);
        }
        EXPECT_EQ(p->sequence_number, 0x1234);
        EXPECT_EQ(p->timestamp, 0x01020304u);
        EXPECT_EQ(p->ssrc, 0xAABBCCDDu);
        EXPECT_EQ(p->payload_type, 96);
        EXPECT_FALSE(p->marker);
        EXPECT_FALSE(p->retransmitted());
        const Bytes payload = Hex(c.payload);
        ASSERT_EQ(p->payload_length, payload.size());
        if (payload.empty()) {
            // An empty payload is a null pointer and not a buffer of zero bytes.
            EXPECT_EQ(p->payload, nullptr);
        } else {
            ASSERT_NE(p->payload, nullptr);
            EXPECT_EQ(0, std::memcmp(p->payload.get(), payload.data(), payload.size()));
        }
        EXPECT_EQ(p->extensions, rtp_extension_map(c.extensions));
        EXPECT_EQ(p->transmission_offset(), c.transmission_offset);
        EXPECT_EQ(p->get_audio_level(), c.audio_level);
        EXPECT_EQ(p->get_frame_info().value, c.frame_info);
        EXPECT_EQ(p->get_active_speaker(), c.active_speaker);
        EXPECT_EQ(std::vector<std::uint32_t>(p->csrcs.begin(), p->csrcs.end()), c.csrcs);
    }
}

// Apart from kind 1 the identifiers differ from the kinds, so mixing up the two shows in the
// results.
const rtp_extension_mapping kAll = {{1, 1}, {2, 3}, {3, 5}, {4, 7}};

// An element starts with a byte holding the identifier above and the data length minus one below:
// 12 is identifier 1 with 3 bytes, 53 is identifier 5 with 4. The level byte 85 has the voice bit
// set and level 5; it is kept as 0x80 plus 127 - 5, which is 0xFA. Without the voice bit, 05
// becomes 0x7A, and 00 becomes 0x7F.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketParses,
    testing::Values(
        ParseCase{.name = "FixedHeaderOnly", .bytes = Header(), .map = {}, .payload = ""},
        ParseCase{
            .name = "Payload", .bytes = Header() + " 01 02 03", .map = {}, .payload = "01 02 03"},
        ParseCase{.name = "TwoCsrcs",
                  .bytes = Header("82") + " 00 00 00 01 00 00 00 02 ff",
                  .map = {},
                  .payload = "ff",
                  .extensions = {},
                  .transmission_offset = 0,
                  .audio_level = 0,
                  .frame_info = 0,
                  .active_speaker = 0,
                  .csrcs = {1, 2}},
        ParseCase{.name = "PaddingEqualToRest",
                  .bytes = Header("a0") + " 00 00 00 04",
                  .map = {},
                  .payload = ""},
        ParseCase{.name = "PaddingDropped",
                  .bytes = Header("a0") + " 11 22 00 02",
                  .map = {},
                  .payload = "11 22"},
        ParseCase{.name = "OtherProfileSkipped",
                  .bytes = Header("90") + " 10 00 00 01 30 85 00 00 aa",
                  .map = kAll,
                  .payload = "aa"},
        ParseCase{.name = "AudioLevelVoiceLevel5",
                  .bytes = Header("90") + " be de 00 01 30 85 00 00",
                  .map = kAll,
                  .payload = "",
                  .extensions = {{2, 2}},
                  .transmission_offset = 0,
                  .audio_level = 0xFA},
        ParseCase{.name = "TransmissionOffsetNegative",
                  .bytes = Header("90") + " be de 00 01 12 ff ff fe",
                  .map = kAll,
                  .payload = "",
                  .extensions = {{1, 1}},
                  .transmission_offset = -2},
        ParseCase{.name = "TransmissionOffsetPositive",
                  .bytes = Header("90") + " be de 00 01 12 01 00 00",
                  .map = kAll,
                  .payload = "",
                  .extensions = {{1, 1}},
                  .transmission_offset = 0x10000},
        ParseCase{.name = "AllFourKinds",
                  .bytes = Header("90") +
                           " be de 00 04 12 00 00 05 30 00 00 00 53 00 00 40 01 70 09 00 ab",
                  .map = kAll,
                  .payload = "ab",
                  .extensions = {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
                  .transmission_offset = 5,
                  .audio_level = 0x7F,
                  .frame_info = 0x4001,
                  .active_speaker = 9},
        ParseCase{.name = "PaddingBytesBetweenElements",
                  .bytes = Header("90") + " be de 00 01 00 00 30 85",
                  .map = kAll,
                  .payload = "",
                  .extensions = {{2, 2}},
                  .transmission_offset = 0,
                  .audio_level = 0xFA},
        // Identifier 15 is reserved; an unmapped one is stepped over.
        ParseCase{.name = "UnmappedAndReservedSkipped",
                  .bytes = Header("90") + " be de 00 02 f0 01 90 02 30 05 00 00",
                  .map = kAll,
                  .payload = "",
                  .extensions = {{2, 2}},
                  .transmission_offset = 0,
                  .audio_level = 0x7A},
        ParseCase{.name = "NotNegotiatedIdentifierZero",
                  .bytes = Header("90") + " be de 00 01 30 85 00 00",
                  .map = {{2, 0}},
                  .payload = ""},
        // The first kind (in kind order) mapped to an identifier wins.
        ParseCase{.name = "SharedIdentifierFirstKind",
                  .bytes = Header("90") + " be de 00 01 32 00 00 07",
                  .map = {{1, 3}, {2, 3}},
                  .payload = "",
                  .extensions = {{1, 1}},
                  .transmission_offset = 7},
        // Declared data running past the block is not read.
        ParseCase{.name = "ElementPastBlock",
                  .bytes = Header("90") + " be de 00 01 00 00 53 00 11",
                  .map = kAll,
                  .payload = "11"},
        ParseCase{.name = "CsrcsExtensionPaddingPayload",
                  .bytes = Header("b1") + " 00 00 00 09 be de 00 01 70 2a 00 00 61 62 00 00 03",
                  .map = kAll,
                  .payload = "61 62",
                  .extensions = {{4, 4}},
                  .transmission_offset = 0,
                  .audio_level = 0,
                  .frame_info = 0,
                  .active_speaker = 0x2a,
                  .csrcs = {9}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second byte ff splits into the marker bit and payload type 127.
TEST(Packet, MarkerAndPayloadType) {
    auto p = Parse(Hex("80 ff 00 00 00 00 00 00 00 00 00 00"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->marker);
    EXPECT_EQ(p->payload_type, 127);
}

// The CSRC count has four bits, so 15 is the most that fits. Of the 17 entries the first 15 go
// out, and the header length must use the capped number as well: 12 + 15 * 4 is 72.
TEST(Packet, SerialisesFixedHeaderAndCapsCsrcsAt15) {
    Packet p;
    p.marker = true;
    p.payload_type = 0xE0;  // only 7 bits go out
    p.sequence_number = 0xBEEF;
    p.timestamp = 0x11223344;
    p.ssrc = 0x55667788;
    for (std::uint32_t i = 1; i <= 17; ++i) {
        p.csrcs.push_back(i);
    }
    EXPECT_EQ(p.header_length(), 12u + 60u);
    const Bytes out = Serialise(p);
    ASSERT_EQ(out.size(), 72u);
    EXPECT_EQ(out[0], 0x8F);
    // 0xE0 is cut to 0x60 and the marker then adds 0x80.
    EXPECT_EQ(out[1], 0xE0);
    EXPECT_EQ(ToHex(Bytes(out.begin() + 2, out.begin() + 12)), "be ef 11 22 33 44 55 66 77 88");
    // The fifteenth CSRC sits at 12 + 14 * 4 = 68 and holds 15, as the list was filled with 1 to
    // 17 in order.
    EXPECT_EQ(read32(&out[68]), 15u);
    EXPECT_EQ(p.UdpLength(), 72u + 42u);
}

struct FillCase {
    const char* name;
    // Here the identifier stored with each kind is what gets written, unlike in a parsed packet,
    // where it equals the kind.
    rtp_extension_mapping extensions;  // kind -> identifier stored in the packet
    std::string block;                 // the extension block as written
};

class PacketFills : public testing::TestWithParam<FillCase> {};

TEST_P(PacketFills, ExtensionBlockLayout) {
    const FillCase& c = GetParam();
    Packet p;
    p.extensions = rtp_extension_map(c.extensions);
    // All four values are set in every case, yet the elements written depend on the extensions map
    // alone.
    p.set_transmission_offset(-2);
    p.set_audio_level(0xFA);
    p.set_frame_info(rtp_frame_info_ext(0x00ABCDEF));
    // Assigned directly because set_active_speaker would add kind 4 to the map and change the
    // cases that leave it out.
    p.active_speaker = 0x21;
    const std::uint8_t payload[] = {0x99};
    // The array deleter is needed since the pointer type names a single byte; the default would
    // release the array with the wrong form of delete.
    p.payload = std::shared_ptr<std::uint8_t>(new std::uint8_t[1]{0x99},
                                              std::default_delete<std::uint8_t[]>());
    p.payload_length = 1;

    const Bytes block = Hex(c.block);
    EXPECT_EQ(p.header_length(), 12 + block.size());
    const Bytes out = Serialise(p);
    ASSERT_EQ(out.size(), 12 + block.size() + 1);
    // Version 2 with the extension bit set and no CSRCs.
    EXPECT_EQ(out[0], 0x90);
    EXPECT_EQ(ToHex(Bytes(out.begin() + 12, out.end() - 1)), c.block);
    EXPECT_EQ(out.back(), payload[0]);
}

// Padding always brings the block to the next word, even when the elements already end on one: the
// lone offset element takes 4 bytes and still gets 4 zeros, so the word count is 2. The level
// element takes 2 bytes and gets 2, for a count of 1. The stored level 0xFA goes out as 85, the
// reverse of what parsing does.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketFills,
    testing::Values(FillCase{"AudioLevelOnly", {{2, 3}}, "be de 00 01 30 85 00 00"},
                    FillCase{
                        "TransmissionOffsetOnly", {{1, 14}}, "be de 00 02 e2 ff ff fe 00 00 00 00"},
                    FillCase{"ActiveSpeakerOnly", {{4, 4}}, "be de 00 01 40 21 00 00"},
                    FillCase{"FrameInfoOnly", {{3, 2}}, "be de 00 02 23 00 ab cd ef 00 00 00"},
                    // Order: offset, level, speaker, frame info; 13 bytes + 3 padding.
                    FillCase{"AllFour",
                             {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
                             "be de 00 04 12 ff ff fe 20 85 40 21 33 00 ab cd ef 00 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

// The input uses identifiers 11 and 13 (b2 and d0), and the output uses 1 and 2 (12 and 20). The
// data stays the same, but whoever reads the output has to use the kinds as identifiers, not the
// mapping negotiated for the input.
TEST(Packet, ParsedElementsAreWrittenWithTheirKindAsIdentifier) {
    const Bytes in = Hex(Header("90") + " be de 00 02 b2 00 00 07 d0 85 00 00 ee");
    auto p = Parse(in, {{1, 11}, {2, 13}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ToHex(Serialise(*p)),
              ToHex(Hex(Header("90") + " be de 00 02 12 00 00 07 20 85 00 00 ee")));
}

// Random packets survive Fill then parse (with identifiers equal to kinds).
TEST(Packet, FillParseRoundTrip) {
    // A fixed seed makes a failing round repeat at the same index.
    std::mt19937 rng(7);
    // A parsed packet stores kinds as identifiers, so with any other mapping the comparison of the
    // extensions and the second serialisation would not match.
    const rtp_extension_mapping identity = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    for (int i = 0; i < 500; ++i) {
        Packet p;
        p.marker = rng() & 1;
        p.payload_type = rng() & 0x7F;
        p.sequence_number = static_cast<std::uint16_t>(rng());
        p.timestamp = rng();
        p.ssrc = rng();
        // The count is drawn once, from 0 to 15, which stays within what the header can carry.
        for (unsigned n = rng() % 16; n > 0; --n) {
            p.csrcs.push_back(rng());
        }
        for (std::uint8_t kind = 1; kind <= 4; ++kind) {
            if (rng() & 1) {
                p.extensions.set(kind, kind);
            }
        }
        // The offset has 24 bits on the wire, so the range runs from -0x800000 to 0x7FFFFF.
        // Anything wider would come back changed.
        const std::int32_t offset = static_cast<std::int32_t>(rng() % 0x1000000) - 0x800000;
        p.set_transmission_offset(offset);
        p.set_audio_level(static_cast<std::uint8_t>(rng()));
        p.set_frame_info(rtp_frame_info_ext(rng()));
        p.active_speaker = static_cast<std::uint8_t>(rng());
        const std::uint32_t length = rng() % 300;
        Bytes payload(length);
        for (auto& b : payload) {
            b = static_cast<std::uint8_t>(rng());
        }
        if (length != 0) {
            p.payload = std::shared_ptr<std::uint8_t>(new std::uint8_t[length],
                                                      std::default_delete<std::uint8_t[]>());
            std::memcpy(p.payload.get(), payload.data(), length);
        }
        p.payload_length = length;

        const Bytes wire = Serialise(p);
        auto q = Parse(wire, identity);
        ASSERT_NE(q, nullptr) << i;
        EXPECT_EQ(q->marker, p.marker);
        EXPECT_EQ(q->payload_type, p.payload_type);
        EXPECT_EQ(q->sequence_number, p.sequence_number);
        EXPECT_EQ(q->timestamp, p.timestamp);
        EXPECT_EQ(q->ssrc, p.ssrc);
        EXPECT_TRUE(std::equal(q->csrcs.begin(), q->csrcs.end(), p.csrcs.begin(), p.csrcs.end()));
        EXPECT_EQ(q->extensions, p.extensions);
        // Values were set on every packet but travel only with their element, so each one is
        // compared only if its kind was included.
        if (p.has_transmission_offset()) {
            EXPECT_EQ(q->transmission_offset(), offset);
        }
        if (p.has_audio_level()) {
            EXPECT_EQ(q->get_audio_level(), p.get_audio_level());
        }
        if (p.has_frame_info()) {
            EXPECT_EQ(q->get_frame_info(), p.get_frame_info());
        }
        // Asks the map and not has_active_speaker, since the random value may be 0: the element is
        // still written then, but has_active_speaker would say no.
        if (p.extensions.contains(4)) {
            EXPECT_EQ(q->get_active_speaker(), p.get_active_speaker());
        }
        ASSERT_EQ(q->payload_length, length);
        if (length != 0) {
            EXPECT_EQ(0, std::memcmp(q->payload.get(), payload.data(), length));
        }
        // Writing the parsed packet again must give the same bytes, which also covers details the
        // field checks leave out, such as padding and element order.
        EXPECT_EQ(Serialise(*q), wire);
    }
}

// A speaker counts as present when kind 4 is in the map and the value is not zero. Setting a
// non-zero value adds the entry if it is absent, and setting zero removes it, so the identifier 9
// chosen earlier is lost and the next addition falls back to 4.
TEST(Packet, ActiveSpeakerAddsAndRemovesKind4) {
    Packet p;
    EXPECT_FALSE(p.has_active_speaker());
    p.extensions.set(4, 9);
    EXPECT_FALSE(p.has_active_speaker());  // value 0
    p.set_active_speaker(3);
    EXPECT_TRUE(p.has_active_speaker());
    EXPECT_EQ(p.extensions.at(4), 9);  // an existing entry stays
    p.set_active_speaker(0);
    EXPECT_FALSE(p.extensions.contains(4));
    p.set_active_speaker(5);
    EXPECT_EQ(p.extensions.at(4), 4);
    // Setting the other values leaves the map alone.
    p.set_audio_level(1);
    p.set_transmission_offset(1);
    p.set_frame_info(rtp_frame_info_ext(1));
    EXPECT_EQ(p.extensions.size(), 1u);
}

TEST(Packet, ShortCsrc) {
    Packet p;
    EXPECT_EQ(p.get_short_csrc(), 0u);
    p.csrcs.push_back(0x11);
    EXPECT_EQ(p.get_short_csrc(), 0x11u);
    p.csrcs.push_back(0x22);
    p.csrcs.push_back(0x33);
    // The first CSRC goes in the low half and the last one in the high half, so 0x22 in the middle
    // does not appear. With a single entry the high half stays zero.
    EXPECT_EQ(p.get_short_csrc(), 0x0000003300000011u);
}

struct CreateCase {
    const char* name;
    rtp_extension_mapping map;
    std::uint32_t flags;
    std::uint8_t audio_level;
    std::uint32_t frame_info;
    std::uint8_t active_speaker;
    // Up to two CSRCs packed in one number, the first in the low 32 bits; a zero half means none.
    std::uint64_t block_csrcs;
    rtp_extension_mapping expected;
    std::vector<std::uint32_t> csrcs;
};

class PacketCreates : public testing::TestWithParam<CreateCase> {};

// Builds a packet from a block that does not share its data, and checks which elements the
// mapping, the block's flag and its values bring in. The payload type 0xE1 is cut to seven bits,
// 0x61, while the marker comes from the first argument.
TEST_P(PacketCreates, ElementsFromTheBlock) {
    const CreateCase& c = GetParam();
    mem_block block;
    std::uint8_t bytes[3] = {1, 2, 3};
    block.data = bytes;
    block.length = 3;
    block.flags = c.flags;
    block.audio_level = c.audio_level;
    block.frame_info = c.frame_info;
    block.active_speaker = c.active_speaker;
    block.csrcs = c.block_csrcs;
    auto p = Packet::Create(1, 0xE1, 7, 9000, 0x1234, c.map, block, -5);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->marker);
    EXPECT_EQ(p->payload_type, 0x61);
    EXPECT_EQ(p->sequence_number, 7);
    EXPECT_EQ(p->timestamp, 9000u);
    EXPECT_EQ(p->ssrc, 0x1234u);
    EXPECT_EQ(p->extensions, rtp_extension_map(c.expected));
    EXPECT_EQ(std::vector<std::uint32_t>(p->csrcs.begin(), p->csrcs.end()), c.csrcs);
    // An offset of -5 is passed in every case, but it belongs to the packet only where kind 1 was
    // negotiated.
    if (p->has_transmission_offset()) {
        EXPECT_EQ(p->transmission_offset(), -5);
    }
    if (p->has_audio_level()) {
        EXPECT_EQ(p->get_audio_level(), c.audio_level);
    }
    // Copied, not shared: the block's bytes may change afterwards.
    ASSERT_EQ(p->payload_length, 3u);
    EXPECT_NE(p->payload.get(), bytes);
    bytes[0] = 9;
    EXPECT_EQ(p->payload.get()[0], 1);
}

// A non-zero identifier is the first condition for every kind. The offset needs nothing more, the
// level needs its flag, and the speaker needs at least one CSRC. Frame info needs a value on both
// sides of bit 13: 0x1FFF fills the low 13 bits with nothing above and is left out, while 0x2001
// has one bit in each part and is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketCreates,
    testing::Values(
        CreateCase{"NothingNegotiated", {}, MEMBLK_FLAG_AUDIO_LEVEL, 5, 0x4001, 2, 0x77, {}, {}},
        CreateCase{"OffsetAlways", {{1, 6}}, 0, 0, 0, 0, 0, {{1, 6}}, {}},
        CreateCase{"ZeroIdentifierIsNotNegotiated",
                   {{1, 0}, {2, 0}},
                   MEMBLK_FLAG_AUDIO_LEVEL,
                   5,
                   0,
                   0,
                   0,
                   {},
                   {}},
        CreateCase{"AudioLevelNeedsFlag", {{2, 3}}, 0, 5, 0, 0, 0, {}, {}},
        CreateCase{
            "AudioLevelWithFlag", {{2, 3}}, MEMBLK_FLAG_AUDIO_LEVEL, 5, 0, 0, 0, {{2, 3}}, {}},
        CreateCase{"FrameInfoNeedsBothFields", {{3, 2}}, 0, 0, 0x1FFF, 0, 0, {}, {}},
        CreateCase{"FrameInfoBothFields", {{3, 2}}, 0, 0, 0x2001, 0, 0, {{3, 2}}, {}},
        CreateCase{"SpeakerNeedsCsrcs", {{4, 4}}, 0, 0, 0, 7, 0, {}, {}},
        CreateCase{"SpeakerWithOneCsrc", {{4, 4}}, 0, 0, 0, 7, 0x55, {{4, 4}}, {0x55}},
        CreateCase{"SpeakerWithTwoCsrcs",
                   {{4, 4}},
                   0,
                   0,
                   0,
                   7,
                   0x0000006600000055,
                   {{4, 4}},
                   {0x55, 0x66}},
        CreateCase{"CsrcsNotSentWithoutKind4", {{1, 1}}, 0, 0, 0, 7, 0x55, {{1, 1}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With the shared flag the packet takes a reference instead of copying. Its payload must point
// where the block's view points, 4 bytes into the buffer, while keeping the whole buffer alive.
TEST(Packet, CreateSharesTheBufferOfASharedBlock) {
    mem_block_with_shared_data block(64, 7);
    ASSERT_NE(block.data, nullptr);
    ASSERT_NE(block.flags & MEMBLK_FLAG_SHARED_DATA, 0u);
    block.data += 4;  // a view into the buffer
    block.length = 10;
    // Read just before the call, so the increase of one counts the packet's own reference and
    // nothing else.
    const long before = block.shared_data.use_count();
    auto p = Packet::Create(0, 96, 1, 2, 3, {}, block, 0);
    EXPECT_EQ(p->payload.get(), block.data);
    EXPECT_EQ(p->payload_length, 10u);
    EXPECT_EQ(block.shared_data.use_count(), before + 1);
}

TEST(Packet, CreateWithEmptyBlockHasNoPayload) {
    mem_block block;
    auto p = Packet::Create(0, 96, 1, 2, 3, {}, block, 0);
    EXPECT_EQ(p->payload, nullptr);
    EXPECT_EQ(p->payload_length, 0u);
    // The fixed header alone.
    EXPECT_EQ(p->Length(), 12u);
}

struct IdsCase {
    const char* name;
    rtp_extension_mapping map;
    // The position in the list is the identifier and the value is the kind, with 0 for an
    // identifier that means nothing.
    std::vector<std::uint8_t> kinds;  // kind of identifiers 0 to 15
};

class ExtensionIds : public testing::TestWithParam<IdsCase> {};

TEST_P(ExtensionIds, KindOfEachIdentifier) {
    const IdsCase& c = GetParam();
    const rtp_extension_ids ids(c.map);
    // Stops the test before the loop could read past a list that was written too short.
    ASSERT_EQ(c.kinds.size(), 16u);
    for (std::uint8_t id = 0; id < 16; ++id) {
        EXPECT_EQ(ids.kind_of(id), c.kinds[id]) << "identifier " << int{id};
    }
}

// AllFour inverts kAll: kinds 1 to 4 have identifiers 1, 3, 5 and 7, so those positions hold 1 to
// 4 and the rest are zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtensionIds,
    testing::Values(
        IdsCase{"Empty", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        IdsCase{"AllFour", kAll, {0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The first kind in kind order naming an identifier has it, even a
        // kind this format does not read (0 or above 4).
        IdsCase{"SharedFirstKindWins",
                {{1, 3}, {2, 3}},
                {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        IdsCase{
            "KindZeroShadows", {{0, 3}, {2, 3}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        IdsCase{"UnreadKindsNameNothing",
                {{5, 2}, {9, 14}},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // 0 is padding, 15 reserved; identifiers past 15 never occur in a one-byte header.
        IdsCase{"PaddingReservedAndWide",
                {{1, 0}, {2, 15}, {3, 31}, {4, 14}},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- pool ---

TEST(PacketPool, PacketsAndBuffersComeBackAndAreReused) {
    packet_object_pool pool;
    const Bytes bytes = Hex(Header("90") + " be de 00 01 30 85 00 00 01 02 03");
    const Packet* firstObject = nullptr;
    const std::uint8_t* firstBuffer = nullptr;
    {
        auto p = Parse(bytes, {{2, 3}}, &pool);
        ASSERT_NE(p, nullptr);
        // Plain addresses are kept for comparison, because a shared pointer would hold the packet
        // back from the pool.
        firstObject = p.get();
        firstBuffer = p->payload.get();
        auto payloadHolder = p->payload;  // the buffer may outlive the packet
        // Packet and buffer return separately: the object is idle at once, the buffer only when
        // payloadHolder goes at the end of the scope.
        p.reset();
        EXPECT_EQ(pool.idle_packets(), 1u);
        EXPECT_EQ(pool.idle_buffers(), 0u);
    }
    EXPECT_EQ(pool.idle_buffers(), 1u);
    auto again = Parse(bytes, {{2, 3}}, &pool);
    // With one idle object and one idle buffer, the pool has to hand out those two.
    EXPECT_EQ(again.get(), firstObject);
    EXPECT_EQ(again->payload.get(), firstBuffer);
    EXPECT_EQ(pool.idle_packets(), 0u);
    EXPECT_EQ(pool.idle_buffers(), 0u);
    // Reinitialised: nothing of an earlier use is left.
    auto fresh = pool.get_packet();
    EXPECT_TRUE(fresh->extensions.empty());
    EXPECT_TRUE(fresh->csrcs.empty());
}

TEST(PacketPool, IdleStoresKeepAtMost200) {
    packet_object_pool pool;
    {
        // All 250 packets are held together, so each needs its own object. They are released
        // together at the end of the scope, when the surplus over the cap has to be freed.
        std::vector<std::shared_ptr<Packet>> held;
        for (int i = 0; i < 250; ++i) {
            held.push_back(Parse(Hex(Header() + " 01"), {}, &pool));
        }
    }
    EXPECT_EQ(pool.idle_packets(), packet_object_pool::kMaxIdle);
    EXPECT_EQ(pool.idle_buffers(), packet_object_pool::kMaxIdle);
}

// Returns racing on several threads still keep exactly the cap, and what
// is kept is taken again.
TEST(PacketPool, ConcurrentReturnsKeepAtMost200) {
    packet_object_pool pool;
    constexpr int kThreads = 4;
    // Four threads with 75 packets each return 300, which is more than the cap, so the threads
    // compete for the last places.
    constexpr int kPerThread = 75;
    std::vector<std::vector<std::shared_ptr<Packet>>> held(kThreads);
    for (auto& batch : held) {
        for (int i = 0; i < kPerThread; ++i) {
            batch.push_back(Parse(Hex(Header() + " 01"), {}, &pool));
        }
    }
    std::atomic<int> ready{0};
    std::vector<std::thread> releasers;
    for (auto& batch : held) {
        releasers.emplace_back([&ready, &batch] {
            ready.fetch_add(1);
            // Each thread spins until all have arrived, so that the returns really overlap. Every
            // thread clears its own batch, and the outer vector is not changed meanwhile.
            while (ready.load() < kThreads) {
            }
            batch.clear();
        });
    }
    for (auto& t : releasers) {
        t.join();
    }
    EXPECT_EQ(pool.idle_packets(), packet_object_pool::kMaxIdle);
    EXPECT_EQ(pool.idle_buffers(), packet_object_pool::kMaxIdle);
    std::vector<std::shared_ptr<Packet>> again;
    // Taking exactly as many as were kept must leave both stores empty, which shows that the
    // counts stand for objects that can be reached.
    for (std::size_t i = 0; i < packet_object_pool::kMaxIdle; ++i) {
        again.push_back(Parse(Hex(Header() + " 02"), {}, &pool));
        // The recycled buffers held 1 from their earlier use, so 2 proves that they were written
        // again.
        ASSERT_EQ(again.back()->payload.get()[0], 2);
    }
    EXPECT_EQ(pool.idle_packets(), 0u);
    EXPECT_EQ(pool.idle_buffers(), 0u);
}

// The real receive path: packets taken on one thread come back on another,
// round after round. Every round is served by what came back (no new
// memory), and what the taking thread once returned itself leaves the
// others room to return theirs.
TEST(PacketPool, CrossThreadRoundsReuseAndKeepRoom) {
    packet_object_pool pool;
    const Bytes bytes = Hex(Header() + " 01");
    {
        auto own = Parse(bytes, {}, &pool);  // taken and returned here
    }
    std::vector<std::shared_ptr<Packet>> held;
    for (std::size_t i = 0; i < packet_object_pool::kMaxIdle; ++i) {
        held.push_back(Parse(bytes, {}, &pool));
    }
    // Addresses of the first full set. Later rounds may hand out these objects and no others.
    std::set<const Packet*> known;
    for (const auto& p : held) {
        known.insert(p.get());
    }
    for (int round = 0; round < 3; ++round) {
        // Joining at once means that the release is complete before the counts are read and the
        // vector is filled again.
        std::thread([&held] { held.clear(); }).join();
        EXPECT_EQ(pool.idle_packets(), packet_object_pool::kMaxIdle) << "round " << round;
        EXPECT_EQ(pool.idle_buffers(), packet_object_pool::kMaxIdle) << "round " << round;
        for (std::size_t i = 0; i < packet_object_pool::kMaxIdle; ++i) {
            held.push_back(Parse(bytes, {}, &pool));
            EXPECT_EQ(known.count(held.back().get()), 1u) << "round " << round << ", packet " << i;
        }
        EXPECT_EQ(pool.idle_packets(), 0u);
    }
}

// Returns on the taking thread and on others at once never keep more than
// the cap, and everything kept is handed out again.
TEST(PacketPool, MixedReturnsStayWithinTheCap) {
    packet_object_pool pool;
    const Bytes bytes = Hex(Header() + " 01");
    std::vector<std::shared_ptr<Packet>> mine;
    std::vector<std::shared_ptr<Packet>> theirs;
    // 300 packets in all, taken in turn, so each thread returns every other one, and together they
    // exceed the cap.
    for (int i = 0; i < 150; ++i) {
        mine.push_back(Parse(bytes, {}, &pool));
        theirs.push_back(Parse(bytes, {}, &pool));
    }
    std::thread other([&theirs] {
        // One packet at a time, which interleaves with the loop below far more than clearing the
        // vector would.
        while (!theirs.empty()) {
            theirs.pop_back();
        }
    });
    while (!mine.empty()) {
        mine.pop_back();
    }
    other.join();
    EXPECT_LE(pool.idle_packets(), packet_object_pool::kMaxIdle);
    // With both kinds of return at once the number kept may end a little under the cap, and up to
    // 16 fewer is accepted.
    EXPECT_GE(pool.idle_packets(), packet_object_pool::kMaxIdle - 16);
    // The count is saved before the loop, because each packet taken lowers it.
    const std::size_t kept = pool.idle_packets();
    for (std::size_t i = 0; i < kept; ++i) {
        mine.push_back(Parse(bytes, {}, &pool));
    }
    EXPECT_EQ(pool.idle_packets(), 0u);
    EXPECT_EQ(pool.idle_buffers(), 0u);
}

// The pool goes on one thread while the thread that took from it returns
// packets: nothing is freed twice, used after it is freed, or lost (ASan).
TEST(PacketPool, ClosedWhileItsTakerReturns) {
    const Bytes bytes = Hex(Header() + " 01 02");
    for (int round = 0; round < 50; ++round) {
        auto pool = std::make_unique<packet_object_pool>();
        // Stage 1 says that the taker holds its packets, and stage 2 lets both sides go. The taker
        // uses the pool pointer only before stage 1, so resetting it afterwards does not conflict
        // with that use.
        std::atomic<int> stage{0};
        std::thread taker([&] {
            std::vector<std::shared_ptr<Packet>> held;
            for (int i = 0; i < 300; ++i) {
                held.push_back(Parse(bytes, {}, pool.get()));
            }
            // Puts 50 packets in the idle store, so the closing pool has something to free while
            // the other 250 are still on their way back.
            for (int i = 0; i < 50; ++i) {
                held.pop_back();  // some kept before the race
            }
            stage = 1;
            while (stage.load() != 2) {
            }
            while (!held.empty()) {
                held.pop_back();
            }
        });
        while (stage.load() != 1) {
        }
        stage = 2;
        // Races with the pops in the taker: some packets may come back before the pool closes and
        // others after it.
        pool.reset();
        taker.join();
    }
}

TEST(PacketPool, LargeBuffersAreExactAndNotPooled) {
    packet_object_pool pool;
    {
        // 1500 bytes is the largest size that is pooled. One byte more gets a buffer of its own,
        // which is freed on release.
        auto b = pool.get_buffer(1501);
        ASSERT_NE(b, nullptr);
        b.get()[1500] = 1;  // ASan: 1501 bytes are ours
    }
    EXPECT_EQ(pool.idle_buffers(), 0u);
    {
        // Writing the last byte checks that the largest pooled size is really usable.
        auto b = pool.get_buffer(1500);
        b.get()[1499] = 1;
    }
    EXPECT_EQ(pool.idle_buffers(), 1u);
}

TEST(PacketPool, CloneCopiesFieldsAndSharesPayloadAndNext) {
    packet_object_pool pool;
    auto p =
        Parse(Hex(Header("91") + " 00 00 00 05 be de 00 01 30 85 00 00 aa bb"), {{2, 3}}, &pool);
    ASSERT_NE(p, nullptr);
    // Gives the packet a successor, so the clone's link can be compared with something other than
    // null.
    p->next = pool.get_packet();
    p->retransmitted(true);
    p->media_time = 42;
    auto c = pool.clone(p);
    EXPECT_NE(c.get(), p.get());
    EXPECT_EQ(c->payload.get(), p->payload.get());
    EXPECT_EQ(c->next, p->next);
    EXPECT_EQ(c->extensions, p->extensions);
    EXPECT_EQ(c->get_audio_level(), 0xFA);
    EXPECT_TRUE(c->retransmitted());
    EXPECT_EQ(c->media_time, 42);
    EXPECT_EQ(c->arrival_time, p->arrival_time);
    // Payload and successor are shared between the two, but a change to one CSRC list must not
    // reach the other.
    c->csrcs.push_back(6);  // the list is a copy
    EXPECT_EQ(p->csrcs.size(), 1u);
}

TEST(PacketPool, PacketsOutliveThePool) {
    std::shared_ptr<Packet> survivor;
    {
        packet_object_pool pool;
        survivor = Parse(Hex(Header() + " 01 02"), {}, &pool);
        // Declared after the pool, so it is released first and sits in the idle store when the
        // pool is destroyed. That covers both fates: idle packets are freed with the pool, and
        // packets still held go on living.
        auto idle = Parse(Hex(Header() + " 03"), {}, &pool);
    }
    ASSERT_NE(survivor, nullptr);
    // The payload must stay readable too, not just the packet object.
    EXPECT_EQ(survivor->payload.get()[1], 2);
    survivor.reset();  // freed, not returned (ASan checks both)
}

// Packets taken on one thread come back from others while taking goes on.
TEST(PacketPool, ReturnsFromOtherThreads) {
    packet_object_pool pool;
    const Bytes bytes = Hex(Header() + " 01 02 03");
    std::vector<std::shared_ptr<Packet>> batch;
    // A slot for one packet. Ownership passes with the pointer: whoever exchanges it out has to
    // delete it, and the delete drops the last reference, which sends the packet back to the pool
    // from the releasing thread.
    std::atomic<std::shared_ptr<Packet>*> handoff{nullptr};
    std::atomic<bool> done{false};
    std::thread releaser([&] {
        // The flag has to be read before the slot. Once it is true nothing more is put in, so an
        // empty slot seen after that is final; in the other order a last packet could be missed
        // and leak.
        while (!done.load() || handoff.load() != nullptr) {
            if (auto* p = handoff.exchange(nullptr)) {
                delete p;
            }
        }
    });
    for (int i = 0; i < 20000; ++i) {
        auto* p = new std::shared_ptr<Packet>(Parse(bytes, {}, &pool));
        ASSERT_NE(*p, nullptr);
        while (true) {
            // Set again on every try, since a failed exchange overwrites it with the pointer found
            // in the slot. Left as it was, the next try could replace a packet that had not been
            // collected.
            std::shared_ptr<Packet>* expected = nullptr;
            if (handoff.compare_exchange_weak(expected, p)) {
                break;
            }
            std::this_thread::yield();
        }
    }
    // Set after the last packet is in the slot, so the releaser still collects that one before it
    // ends.
    done = true;
    releaser.join();
    EXPECT_LE(pool.idle_packets(), packet_object_pool::kMaxIdle);
    EXPECT_GE(pool.idle_packets(), 1u);
}

// The packets the send path makes (with a copied payload) and the chain
// heads the receive path wraps them in come from their pools: once the
// pools hold what a packet needs, a steady flow takes no heap block.
TEST(PacketPool, ASteadyFlowOfSentPacketsAndReceivedHeadsTakesNoHeapBlock) {
    if (!zor::base::test::HeapBlockCount::Available()) {
        GTEST_SKIP() << "counts heap blocks through a sanitizer's hooks";
    }
    // Made before counting starts, like the pools, the payload and the table of functions, so
    // their own memory is not part of the result.
    zor::base::test::HeapBlockCount heap;
    packet_object_pool packets;
    object_pool_mem_block_with_shared_data blocks;
    const rtp_extension_mapping extensions;
    std::vector<std::uint8_t> payload(160, 0x55);
    // Plays the part of a received payload and is held for the whole test, so the block heads only
    // add and drop references to it.
    const std::shared_ptr<std::uint8_t> received = packets.get_buffer(payload.size());
    struct Case {
        const char* name;
        std::function<bool()> once;
    };
    const Case cases[] = {
        {"packet to send",
         [&] {
             mem_block block;
             block.data = payload.data();
             block.length = static_cast<std::uint32_t>(payload.size());
             // Passing the pool matters here: both the packet and the copy of its payload are
             // expected to come from it.
             auto p = Packet::Create(0, 0, 1, 160, 0x1234, extensions, block, 0, &packets);
             // A different address shows that the payload was copied, so the round really needed a
             // buffer.
             return p && p->payload && p->payload.get() != payload.data();
         }},
        {"received chain head",
         [&] {
             // The head is dropped at the end of the call, which makes it available to the next
             // round.
             auto head = blocks.shared_mem_alloc_block_with_shared_data(received, 160, 0);
             return head != nullptr;
         }},
    };
    constexpr int kRounds = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first call may allocate, since the pools are still empty. It gives back what it
        // took, and from then on one packet or head is enough for every round.
        ASSERT_TRUE(c.once());  // fills the pools
        heap.Reset();
        heap.Start();
        int made = 0;
        for (int i = 0; i < kRounds; ++i) {
            // Failures are only counted here and checked after counting stops, so that no
            // assertion message can take memory inside the measured part.
            made += c.once() ? 1 : 0;
        }
        heap.Stop();
        EXPECT_EQ(made, kRounds);
        EXPECT_EQ(heap.blocks(), 0u) << "over " << kRounds << " rounds";
    }
}

}  // namespace
}  // namespace zor::medialib
