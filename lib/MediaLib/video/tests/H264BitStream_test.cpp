// RBSP bit reading (u, i, ue, se), the stop-bit length, Annex B splitting and
// the NAL unit type names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zor/medialib/H264BitStream.h"

using namespace zor::medialib;

namespace {

namespace {

// Packs a string of '0'/'1' into bytes, most significant bit first.
byte_string Bits(const std::string& bits) {
    // Rounds up to whole bytes, so 9 bits take 2. The loop only ever sets bits, which leaves the
    // unused tail at zero: "001111" becomes 0x3C.
    byte_string out((bits.size() + 7) / 8);
    for (std::size_t k = 0; k < bits.size(); ++k) {
        if (bits[k] == '1') {
            out[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
        }
    }
    return out;
}

// Exp-Golomb code word of codeNum (ITU-T H.264 clause 9.1).
std::string ExpGolomb(std::uint32_t code_num) {
    std::string info;
    // The 64-bit sum keeps the largest codeNum, 0xFFFFFFFF, from wrapping to 0, which would leave
    // info empty and make size() - 1 underflow.
    for (std::uint64_t v = std::uint64_t{code_num} + 1; v > 0; v >>= 1) {
        info.insert(info.begin(), (v & 1) ? '1' : '0');
    }
    // The code word is codeNum + 1 in binary after one zero fewer than it has digits: 6 gives 7,
    // "111", and so "00111"; 0 gives just "1".
    return std::string(info.size() - 1, '0') + info;
}

}  // namespace

// One code word read both ways. The signed value alternates around zero as codeNum grows, so 1, 2,
// 3 become 1, -1, 2, and 6 becomes -3. The position is the code word's length in bits.
struct VlcCase {
    const char* bits;
    std::int32_t ue;
    std::int32_t se;
    std::int32_t position;
};

TEST(H264BitStream, ExpGolombExamples) {
    const VlcCase cases[] = {
        {"00111", 6, -3, 5}, {"010", 1, 1, 3},     {"011", 2, -1, 3},      {"1", 0, 0, 1},
        {"00100", 3, 2, 5},  {"0001000", 7, 4, 7}, {"0001111", 14, -7, 7},
    };
    for (const auto& c : cases) {
        // A stop bit after the code word keeps it inside the SODB length.
        const byte_string data = Bits(std::string(c.bits) + "1");
        H264::BitStream ue(data.data(), data.size());
        EXPECT_EQ(ue.ue(), c.ue) << c.bits;
        EXPECT_EQ(ue.bit_position(), c.position) << c.bits;
        EXPECT_EQ(ue.GetUsedBitsCounter(), c.position) << c.bits;
        // A second reader is needed because the first has already moved past the code word.
        H264::BitStream se(data.data(), data.size());
        EXPECT_EQ(se.se(), c.se) << c.bits;
    }
}

TEST(H264BitStream, ExpGolombRoundTrip) {
    std::string bits;
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v < 3000; v += 7) {
        values.push_back(v);
    }
    // The large values stretch the code: 65535 takes 33 bits and 0xFFFFFFFE takes 63, with 31
    // leading zeros.
    values.push_back(65535);
    values.push_back(0x7FFFFFFE);
    values.push_back(0xFFFFFFFE);
    for (auto v : values) {
        bits += ExpGolomb(v);
    }
    const byte_string data = Bits(bits + "1");
    H264::BitStream ue(data.data(), data.size());
    for (auto v : values) {
        // Compared as unsigned because 0xFFFFFFFE has the bit pattern of -2 in a signed 32-bit
        // integer. ASSERT stops at the first mismatch, after which later values would be read from
        // the wrong bit.
        ASSERT_EQ(static_cast<std::uint32_t>(ue.ue()), v);
    }
    EXPECT_EQ(ue.bit_position(), static_cast<std::int32_t>(bits.size()));
    // Only the appended stop bit is left, and that does not count as data.
    EXPECT_FALSE(ue.more_rbsp_data());
}

TEST(H264BitStream, FixedReadsAndFailures) {
    const byte_string a0 = {0xA0};
    H264::BitStream s(a0.data(), a0.size());
    EXPECT_EQ(s.u(3), 5u);
    // Eight bits from position 3 would need 11 of the 8 available. The read returns 0 and the
    // position stays at 3, yet the used-bits counter still adds the request, 3 + 8 = 11.
    EXPECT_EQ(s.u(8), 0u);
    EXPECT_EQ(s.bit_position(), 3);
    EXPECT_EQ(s.GetUsedBitsCounter(), 11);
    EXPECT_EQ(s.u(0), 0u);
    EXPECT_EQ(s.bit_position(), 3);
    s.ResetUsedBitsCounter();
    EXPECT_EQ(s.GetUsedBitsCounter(), 0);

    const byte_string signs = {0xF6, 0x01};
    H264::BitStream i(signs.data(), signs.size());
    // Peeks without moving, so i(4) below reads the same 1111 and sign-extends it to -1. The next
    // three bits, 011, have a clear top bit and give 3.
    EXPECT_EQ(i.next_bits(4), 0xFu);
    EXPECT_EQ(i.i(4), -1);
    EXPECT_EQ(i.i(3), 3);
    EXPECT_EQ(i.byte_aligned(), false);
    EXPECT_EQ(i.i(1), 0);
    EXPECT_TRUE(i.byte_aligned());
    EXPECT_EQ(i.i(8), 1);
    EXPECT_EQ(i.next_bits(1), 0u);

    const byte_string u32 = {0x80, 0x00, 0x00, 0x01};
    H264::BitStream w(u32.data(), u32.size());
    // The full 32-bit width has to work with the top bit set.
    EXPECT_EQ(w.u(32), 0x80000001u);

    H264::BitStream f(a0.data(), a0.size());
    H264::BitStream::TSyntaxElement e;
    e.length = 4;
    EXPECT_TRUE(f.readSyntaxElement_FLC(e));
    EXPECT_EQ(e.value, 0xA);
    EXPECT_EQ(e.info, 0xA);
    // Four bits are left, so asking for five fails and the position stays at 4.
    e.length = 5;
    EXPECT_FALSE(f.readSyntaxElement_FLC(e));
    EXPECT_EQ(f.bit_position(), 4);
}

TEST(H264BitStream, FailedVariableLengthReads) {
    const struct {
        byte_string data;
        std::size_t size;
    } cases[] = {
        {{0x01}, 1},                          // seven info bits would pass the end
        {{0x00, 0x00}, 2},                    // no set bit at all: length 0
        {{0x00, 0x01}, 2},                    // fifteen zeros, one, no room for info
        {{0x00, 0x00, 0x00, 0x00, 0x80}, 5},  // 32 zeros: more than an int holds
    };
    for (const auto& c : cases) {
        H264::BitStream s(c.data.data(), c.size);
        // A failed read returns 0, which is also the value of the valid code word "1". Only the
        // unmoved position, or the false result of readSyntaxElement_VLC, tells them apart.
        // Because nothing is consumed, the same reader can be tried three times.
        EXPECT_EQ(s.ue(), 0);
        EXPECT_EQ(s.bit_position(), 0);
        EXPECT_EQ(s.se(), 0);
        H264::BitStream::TSyntaxElement e;
        e.mapping = &H264::linfo_ue;
        EXPECT_FALSE(s.readSyntaxElement_VLC(e));
        // Failure is reported through the length as well.
        EXPECT_EQ(e.length, -1);
    }
}

TEST(H264BitStream, RbspToSodbLength) {
    const struct {
        byte_string data;
        int length;
    } cases[] = {
        {{0x65, 0x80, 0x00}, 2},       {{0x00, 0x00}, 0}, {{}, 0}, {{0x01}, 1},
        {{0x00, 0x40, 0x00, 0x00}, 2},
    };
    // The length counts bytes up to and including the last non-zero one: 00 40 00 00 gives 2, and
    // input that is empty or all zeros gives 0. The free function and the reader must agree.
    for (const auto& c : cases) {
        EXPECT_EQ(H264::RBSPtoSODB(c.data.data(), static_cast<int>(c.data.size())), c.length);
        H264::BitStream s(c.data.data(), c.data.size());
        EXPECT_EQ(s.sodb_length(), c.length);
    }
}

TEST(H264BitStream, MoreRbspData) {
    const struct {
        byte_string data;
        int skip;
        bool more;
    } cases[] = {
        {{0x80}, 0, false},       {{0xC0}, 0, true},       {{0xC0}, 1, false},
        {{0x40}, 0, true},        {{0xFF, 0x80}, 7, true}, {{0xFF, 0x80}, 8, false},
        {{0x35, 0x00}, 7, false}, {{0x35, 0x00}, 6, true}, {{0x35, 0x00}, 5, true},
    };
    for (const auto& c : cases) {
        H264::BitStream s(c.data.data(), c.data.size());
        // A skip of 0 relies on u(0) moving nothing. More data remains only while the last set
        // bit, the stop bit, lies beyond the position: in 35 00 it is bit 7, so skip 6 is true and
        // skip 7 false, and the trailing zero byte is ignored.
        s.u(c.skip);
        EXPECT_EQ(s.more_rbsp_data(), c.more) << int(c.data[0]) << " skip " << c.skip;
    }
}

// units lists what is split off before the end or a failure. With ends_in_failure set, the loop
// stops on a failed call instead of running out of input.
struct AnnexBCase {
    const char* name;
    byte_string stream;
    std::vector<byte_string> units;
    bool ends_in_failure;
};

TEST(H264BitStream, SplitAnnexB) {
    const AnnexBCase cases[] = {
        {"example", {0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1, 0x41}, {{0x65, 0xAA}, {0x41}}, false},
        {"four-byte codes",
         {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x65},
         {{0x67, 0x42}, {0x68}, {0x65}},
         false},
        {"trailing zeros", {0, 0, 1, 0x65, 0x01, 0, 0, 0}, {{0x65, 0x01}}, false},
        {"empty unit", {0, 0, 1, 0, 0, 1, 0x41}, {{}, {0x41}}, false},
        {"garbage before start", {0x11, 0x22, 0, 0, 1, 0x41}, {{0x41}}, false},
        {"no start code", {0x11, 0, 1, 0x22}, {}, true},
        {"empty", {}, {}, false},
        {"four zeros then data", {0, 0, 1, 0x65, 0, 0, 0, 0, 0x02}, {}, true},
        {"three zeros then data", {0, 0, 1, 0x65, 0, 0, 0, 0x02}, {{0x65, 0, 0, 0, 0x02}}, false},
        {"long zero run before start",
         {0, 0, 1, 0x65, 0, 0, 0, 0, 0, 1, 0x41},
         {{0x65}, {0x41}},
         false},
    };
    for (const auto& c : cases) {
        const std::uint8_t* cursor = c.stream.data();
        const std::uint8_t* end = c.stream.data() + c.stream.size();
        std::vector<byte_string> units;
        byte_string nal;
        // Starts true so that an empty stream, which never enters the loop, does not count as a
        // failure.
        bool ok = true;
        while (cursor < end) {
            // Each success moves cursor on towards the next start code, which is what ends the
            // loop. Zeros ahead of a start code or at the end are not part of the unit, while
            // three zeros followed by other data stay inside it.
            ok = H264::split_annexb(cursor, end, nal);
            if (!ok) {
                break;
            }
            units.push_back(nal);
        }
        EXPECT_EQ(units, c.units) << c.name;
        EXPECT_EQ(!ok, c.ends_in_failure) << c.name;
        // Another call must fail too, whether the cursor has reached the end or stopped where the
        // split failed.
        EXPECT_FALSE(H264::split_annexb(cursor, end, nal)) << c.name;
    }
}

TEST(H264BitStream, NalUnitTypeNames) {
    const struct {
        std::uint8_t header;
        const char* name;
    } cases[] = {
        {0x00, "<undefined>"}, {0x41, "SLICE"},       {0x65, "IDR"},         {0x06, "SEI"},
        {0x67, "SPS"},         {0x68, "PPS"},         {0x09, "AUD"},         {0x0E, "PREFIX"},
        {0x0F, "SUB-SPS"},     {0x11, "RESERVED-17"}, {0x14, "SLICE-EX"},    {0x15, "SLICE-EX-D"},
        {0x17, "RESERVED-23"}, {0x18, "STAP-A"},      {0x19, "<undefined>"}, {0x1B, "<undefined>"},
        {0x7C, "FU-A"},        {0x1D, "<undefined>"}, {0x1E, "PACSI"},       {0x1F, "<undefined>"},
        {0x0C, "FILLER"},      {0x0D, "SPS-EX"},      {0x10, "DPS"},         {0x13, "SLICE-AUX"},
    };
    for (const auto& c : cases) {
        // Only the low five bits select the name, so 0x7C, with its upper bits set, is still type
        // 28, FU-A. EXPECT_STREQ compares the text, not the pointers.
        EXPECT_STREQ(nal_unit_type_name(c.header), c.name) << int(c.header);
    }
}

}  // namespace
