/*
 * Checks both directions of a framing that puts a two-byte, high-byte-first length before each
 * packet on a byte stream. Two small subclasses record what their base class hands to
 * onDataCompleted: one keeps whole payloads taken out of the stream, the other keeps the chunks of
 * framed output. The deframing tests cut streams at different places and compare packets, return
 * values and buffered bytes. The framing tests check chunk sizes and the length limit, and the
 * last test feeds framed chunks back through the deframer.
 */
#include "zor/medialib/transport/Rfc4571Framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

// The payloads it completed, each with the context of the completing call.
class Collector : public RFC4751_Depacketization {
public:
    std::vector<std::string> packets;
    std::vector<const void*> contexts;

protected:
    // Copies the payload by pointer and length, so the record outlives the caller's buffer and
    // zero bytes inside a payload are kept.
    int onDataCompleted(std::uint8_t* payload, std::size_t length, const void* context) override {
        packets.emplace_back(reinterpret_cast<const char*>(payload), length);
        contexts.push_back(context);
        return 0;
    }
};

class Pieces : public RFC4751_Packetization {
public:
    explicit Pieces(std::uint32_t maxChunk) : RFC4751_Packetization(maxChunk) {}
    std::vector<std::string> pieces;

protected:
    int onDataCompleted(const std::uint8_t* bytes, std::size_t length, const void*) override {
        pieces.emplace_back(reinterpret_cast<const char*>(bytes), length);
        return 0;
    }
};

// The literals are split because a hex escape takes in every hex digit after it: "\x03ABC" would
// be read as one escape. The explicit length 10 (2+3+2+2+1) is needed because the stream holds
// zero bytes.
const std::string kStream(
    "\x00\x03"
    "ABC"
    "\x00\x00"
    "\x00\x01"
    "Z",
    10);
const std::vector<std::string> kPackets{"ABC", "", "Z"};

std::string Hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte of 0x80 or more cannot become a negative index into digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Every way to cut the ten bytes into chunks: each of the 2^9 subsets of the
// nine inner cut points.
TEST(Rfc4571Deframer, EveryChunkingOfTheStreamYieldsAbcEmptyAndZ) {
    const unsigned cuts = static_cast<unsigned>(kStream.size() - 1);
    // Bit i-1 of mask cuts before byte i. Mask 0 gives one chunk of ten bytes, mask 2 gives chunks
    // of 2 and 8, and mask 511 gives ten single bytes.
    for (unsigned mask = 0; mask < (1u << cuts); ++mask) {
        Collector c;
        std::size_t start = 0;
        std::string trace;
        for (std::size_t i = 1; i <= kStream.size(); ++i) {
            if (i == kStream.size() || (mask & (1u << (i - 1))) != 0) {
                const std::string chunk = kStream.substr(start, i - start);
                trace += Hex(chunk) + "|";
                c.depacketization(chunk.data(), chunk.size(), &c);
                start = i;
            }
        }
        EXPECT_EQ(c.packets, kPackets) << "chunks " << trace;
        EXPECT_EQ(c.buffered(), 0u) << "chunks " << trace;
    }
}

// Byte by byte: what each call returns (bytes still missing of the frame in
// progress) and how many packets are out after it.
TEST(Rfc4571Deframer, OneBytePerCallReportsWhatIsMissing) {
    struct Step {
        std::size_t missing;
        std::size_t packets;
    };
    // Byte 0 returns 0 because half a length says nothing yet. Byte 1 completes length 3, so 3, 2,
    // 1, 0 follow and "ABC" is out at byte 4. Byte 6 completes a zero length and delivers the
    // empty packet at once.
    const Step steps[] = {{0, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 1},
                          {0, 1}, {0, 2}, {0, 2}, {1, 2}, {0, 3}};
    Collector c;
    for (std::size_t i = 0; i < kStream.size(); ++i) {
        EXPECT_EQ(c.depacketization(&kStream[i], 1, nullptr), steps[i].missing) << "byte " << i;
        EXPECT_EQ(c.packets.size(), steps[i].packets) << "byte " << i;
    }
    EXPECT_EQ(c.packets, kPackets);
}

TEST(Rfc4571Deframer, CasesAtTheLengthBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> packets;
        std::size_t lastMissing;
        // Length bytes count as buffered: two held bytes can stand beside 4 or 65535 missing ones.
        std::size_t buffered;
    };
    const Case cases[] = {
        // The high byte alone, then exactly one byte: the length is complete
        // and nothing more.
        {"split length", {std::string("\x00", 1), std::string("\x04", 1)}, {}, 4, 2},
        // An empty frame whose two bytes come apart; the next byte starts the
        // next frame.
        {"split empty frame", {std::string("\x00", 1), std::string("\x00\x00", 2)}, {""}, 0, 1},
        {"length then payload in the same chunk as the next length",
         {std::string("\x00\x02xy\x00", 5), std::string("\x01q", 2)},
         {"xy", "q"},
         0,
         0},
        {"largest payload announced", {std::string("\xff\xff", 2)}, {}, 65535, 2},
    };
    for (const Case& k : cases) {
        Collector c;
        std::size_t missing = 0;
        for (const std::string& chunk : k.chunks) {
            missing = c.depacketization(chunk.data(), chunk.size(), nullptr);
        }
        EXPECT_EQ(c.packets, k.packets) << k.name;
        EXPECT_EQ(missing, k.lastMissing) << k.name;
        EXPECT_EQ(c.buffered(), k.buffered) << k.name;
    }
}

TEST(Rfc4571Deframer, ThePacketCarriesTheContextOfTheCompletingCall) {
    Collector c;
    int first = 0;
    int second = 0;
    c.depacketization(
        "\x00\x02"
        "a",
        3, &first);
    c.depacketization("b", 1, &second);
    EXPECT_EQ(c.packets, std::vector<std::string>{"ab"});
    EXPECT_EQ(c.contexts, std::vector<const void*>{&second});
}

TEST(Rfc4571Deframer, ResetForgetsThePartialFrame) {
    Collector c;
    // The frame announces five bytes and brings two. Without the reset, the three bytes of the
    // next call would complete it as payload instead of being read as a new frame.
    c.depacketization(
        "\x00\x05"
        "ab",
        4, nullptr);
    c.reset();
    c.depacketization(
        "\x00\x01"
        "z",
        3, nullptr);
    EXPECT_EQ(c.packets, std::vector<std::string>{"z"});
}

TEST(Rfc4571Framer, PiecesOfAtMostMaxChunk) {
    struct Case {
        std::uint32_t maxChunk;
        std::string packet;
        std::vector<std::string> pieces;
    };
    // The limit counts the length bytes too: with 3, the first piece has room for only one payload
    // byte. Seven fits "hello" exactly (2+5), and a limit of 1 splits even the length field.
    const Case cases[] = {
        {3, "hello", {std::string("\x00\x05h", 3), "ell", "o"}},
        {4294967295u, "hello", {std::string("\x00\x05hello", 7)}},
        {7, "hello", {std::string("\x00\x05hello", 7)}},
        {1, "", {std::string("\x00", 1), std::string("\x00", 1)}},
    };
    for (const Case& k : cases) {
        Pieces p(k.maxChunk);
        EXPECT_TRUE(p.packetization(k.packet.data(), k.packet.size(), nullptr));
        EXPECT_EQ(p.pieces, k.pieces) << "max_chunk " << k.maxChunk;
    }
}

TEST(Rfc4571Framer, RefusesWhatTheLengthFieldCannotHold) {
    Pieces p(4294967295u);
    const std::string largest(65535, 'x');
    const std::string tooLong(65536, 'x');
    EXPECT_TRUE(p.packetization(largest.data(), largest.size(), nullptr));
    EXPECT_FALSE(p.packetization(tooLong.data(), tooLong.size(), nullptr));
    // With this chunk limit an accepted packet is one piece, so a count of one shows that the
    // refused packet put out nothing, not even a length.
    ASSERT_EQ(p.pieces.size(), 1u);
    EXPECT_EQ(p.pieces[0].substr(0, 2), "\xff\xff");
    EXPECT_EQ(p.pieces[0].size(), 65537u);
}

TEST(Rfc4571Framing, FramedPacketsReassembleToThemselves) {
    Pieces framer(5);
    const std::vector<std::string> packets{"first", "", std::string(1400, 'm'), "x"};
    for (const std::string& packet : packets) {
        framer.packetization(packet.data(), packet.size(), nullptr);
    }
    Collector deframer;
    for (const std::string& piece : framer.pieces) {
        deframer.depacketization(piece.data(), piece.size(), nullptr);
    }
    EXPECT_EQ(deframer.packets, packets);
}

}  // namespace
}  // namespace zor::medialib
