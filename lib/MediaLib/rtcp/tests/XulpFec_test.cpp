#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/FECHeader.h"
#include "zor/medialib/FECRouter.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/XULPFECDecoderFilter.h"
#include "zor/medialib/XULPFECEncoderFilter.h"
#include "zor/medialib/galois.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "RecordingSink.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kMediaPt = 96;
constexpr std::uint8_t kFecPt = 120;
constexpr std::uint32_t kTimestamp = 90000;
constexpr std::uint32_t kSsrc = 0x1234;

// One RTP payload with the block fields the FEC code reads or writes.
struct Pkt {
    std::vector<std::uint8_t> bytes;
    std::uint8_t pt = kMediaPt;
    std::uint32_t flags = 0;
    std::uint16_t seq = 0;
    mem_block_type type = 0;
    std::uint32_t timestamp = kTimestamp;
    std::uint32_t ssrc = kSsrc;

    bool fec() const { return (flags & MEMBLK_FLAG_PROTECTION) != 0; }
    bool operator==(const Pkt& o) const {
        return bytes == o.bytes && pt == o.pt && flags == o.flags && seq == o.seq;
    }
};

Pkt MediaPkt(std::size_t length, std::uint16_t seed, bool marker = false) {
    Pkt p;
    p.bytes.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        p.bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + (i >> 8));
    }
    p.flags = marker ? MEMBLK_FLAG_MARKER : 0;
    return p;
}

// A frame of `lengths` payloads, the last one marked.
std::vector<Pkt> MediaFrame(const std::vector<std::size_t>& lengths) {
    std::vector<Pkt> frame;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        frame.push_back(
            MediaPkt(lengths[i], static_cast<std::uint16_t>(i + 1), i + 1 == lengths.size()));
    }
    return frame;
}

// Blocks over copies of the packets' bytes; owns blocks and bytes, never
// follows `next` to free.
class Chain {
public:
    explicit Chain(const std::vector<Pkt>& packets) : m_bytes(packets.size()) {
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const Pkt& p = packets[i];
            m_bytes[i] = p.bytes;
            auto b = std::make_unique<mem_block>(p.type);
            b->data = m_bytes[i].empty() ? nullptr : m_bytes[i].data();
            b->length = static_cast<std::uint32_t>(p.bytes.size());
            b->payload_type = p.pt;
            b->flags = p.flags;
            b->sequence_number = p.seq;
            b->timestamp = p.timestamp;
            b->ssrc = p.ssrc;
            if (!m_blocks.empty()) {
                m_blocks.back()->next = b.get();
            }
            m_blocks.push_back(std::move(b));
        }
    }
    mem_block* head() { return m_blocks.empty() ? nullptr : m_blocks.front().get(); }
    mem_block& block(std::size_t i) { return *m_blocks[i]; }
    std::size_t size() const { return m_blocks.size(); }

private:
    std::vector<std::vector<std::uint8_t>> m_bytes;
    std::vector<std::unique_ptr<mem_block>> m_blocks;
};

std::vector<Pkt> Snapshot(const mem_block* chain) {
    std::vector<Pkt> out;
    for (const mem_block* b = chain; b != nullptr; b = b->next) {
        Pkt p;
        if (b->data != nullptr) {
            p.bytes.assign(b->data, b->data + b->length);
        }
        p.pt = b->payload_type;
        p.flags = b->flags;
        p.seq = b->sequence_number;
        p.type = b->type;
        p.timestamp = b->timestamp;
        p.ssrc = b->ssrc;
        out.push_back(std::move(p));
    }
    return out;
}

// Keeps a copy of every frame that reaches it.
class Capture : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Capture"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        frames.push_back(Snapshot(block));
        return result;
    }
    PutBufferPin& input() { return in_pin; }

    std::vector<std::vector<Pkt>> frames;
    Error result = Error::Success;
};

// The encoder in front of a capture, as the encoder chain wires it.
struct EncoderRig {
    EncoderRig() {
        EXPECT_EQ(encoder.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
        encoder.set_ptype(kFecPt);
    }
    // The frame as the RTP output sends it: consecutive sequence numbers.
    std::vector<Pkt> Send(const std::vector<Pkt>& frame) {
        Chain chain(frame);
        sink.frames.clear();
        EXPECT_EQ(encoder.OnFrame(nullptr, chain.head()), Error::Success);
        EXPECT_EQ(sink.frames.size(), 1u);
        // The caller's chain is as it came but for the marker of its last block.
        EXPECT_EQ(get_last_memblock(chain.head()), &chain.block(chain.size() - 1));
        std::vector<Pkt> sent = sink.frames.empty() ? std::vector<Pkt>{} : sink.frames.back();
        // FEC blocks take the frame's timestamp and SSRC there too.
        for (Pkt& p : sent) {
            p.seq = nextSeq++;
            p.timestamp = kTimestamp;
            p.ssrc = kSsrc;
        }
        return sent;
    }

    XULPFECEncoderFilter encoder;
    Capture sink;
    std::uint16_t nextSeq = 65530;  // wraps inside the tests
};

// What the RTP input delivers of `sent` without the packets at `lost`: gap
// flags where a sequence number was skipped.
std::vector<Pkt> Receive(const std::vector<Pkt>& sent, const std::set<std::size_t>& lost) {
    std::vector<Pkt> received;
    bool gap = false;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (lost.count(i) != 0) {
            gap = true;
            continue;
        }
        Pkt p = sent[i];
        p.type = 0;
        if (gap) {
            p.flags |= MEMBLK_FLAG_SEQUENCE_GAP;
        }
        gap = false;
        received.push_back(std::move(p));
    }
    return received;
}

struct FecFields {
    std::uint16_t distance;
    std::uint16_t mask;
    std::uint16_t extension;
    std::uint16_t protection;
};

// --- header classes ---

struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool parses;
    std::size_t length;
    std::uint64_t mask;
    unsigned index;
    unsigned count;
    std::size_t written;  // bytes write() gives back
};

const HeaderCase kHeaders[] = {
    {"SentForm",
     {0x80, 0x60, 0x00, 0x05, 0, 0, 0, 0, 0x03, 0xE8, 0x03, 0xE8, 0xF8, 0x00, 0x00, 0x10},
     true,
     16,
     0xF8000000'0000,
     0,
     1,
     16},
    {"LongMaskWithContinuation",
     {0xC0, 0x60, 0x00, 0x05, 0,    0,    0,    0,    0x03, 0xE8,
      0x03, 0xE8, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x00, 0x21},
     true,
     20,
     0xFFFF8000'0001,
     1,
     2,
     20},
    // A zero continuation takes no room: the extension word is read at 14.
    {"LongMaskWithZeroContinuation",
     {0xC0, 0x60, 0x00, 0x05, 0, 0, 0, 0, 0x03, 0xE8, 0x03, 0xE8, 0xFF, 0xFF, 0x00, 0x00, 0x00,
      0x00},
     true,
     16,
     0xFFFF0000'0000,
     0,
     0,
     16},
    {"ExtensionData",
     {0x80, 0x60, 0x00, 0x05, 0,    0,    0, 0, 0x03, 0xE8,
      0x03, 0xE8, 0x80, 0x00, 0x80, 0x13, 1, 2, 3,    4},
     true,
     20,
     0x80000000'0000,
     3,
     1,
     16},
    {"ShorterThanSentForm", std::vector<std::uint8_t>(15, 0), false, 0, 0, 0, 0, 0},
    {"LongMaskCut",
     {0xC0, 0x60, 0x00, 0x05, 0, 0, 0, 0, 0x03, 0xE8, 0x03, 0xE8, 0xFF, 0xFF, 0x80, 0x00, 0x00},
     false,
     0,
     0,
     0,
     0,
     0},
    {"ContinuationWithoutExtension",
     {0xC0, 0x60, 0x00, 0x05, 0, 0, 0, 0, 0x03, 0xE8, 0x03, 0xE8, 0xFF, 0xFF, 0x80, 0x00, 0x00,
      0x01, 0x00},
     false,
     0,
     0,
     0,
     0,
     0},
    {"ExtensionDataCut",
     {0x80, 0x60, 0x00, 0x05, 0, 0, 0, 0, 0x03, 0xE8, 0x03, 0xE8, 0x80, 0x00, 0x80, 0x13, 1, 2, 3},
     false,
     0,
     0,
     0,
     0,
     0},
};

class FecHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FecHeaderTest, ParsesWithinItsBytesAndWritesBack) {
    const HeaderCase& c = GetParam();
    FECHeader h;
    ASSERT_EQ(FECHeader::parse(c.bytes.data(), c.bytes.size(), h), c.parses);
    if (!c.parses) {
        return;
    }
    EXPECT_EQ(h.length(), c.length);
    EXPECT_EQ(h.distance, 5);
    EXPECT_EQ(h.length_recovery, 1000);
    EXPECT_EQ(h.level.protection_length, 1000);
    EXPECT_EQ(h.pt_recovery(), 0x60);
    EXPECT_EQ(h.level.mask(), c.mask);
    EXPECT_EQ(h.extension.index(), c.index);
    EXPECT_EQ(h.extension.count(), c.count);
    const FECHeader same(c.bytes.data());
    EXPECT_EQ(same.length(), c.length);
    std::vector<std::uint8_t> out(24, 0xEE);
    ASSERT_EQ(h.write(out.data()), c.written);
    if (c.written == c.bytes.size()) {
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), out.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FecHeaderTest, ::testing::ValuesIn(kHeaders),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FecLevelHeader, MaskOfTheFirstPackets) {
    const std::pair<unsigned, std::uint16_t> cases[] = {{0, 0x0000},  {1, 0x8000},  {5, 0xF800},
                                                        {15, 0xFFFE}, {16, 0xFFFF}, {17, 0xFFFF}};
    for (const auto& [n, bits] : cases) {
        FECLevelHeader level;
        level.mask(n);
        EXPECT_EQ(level.mask_bits, bits) << n;
    }
}

// --- encoder: the packet layouts of worked frames ---

struct LayoutCase {
    const char* name;
    unsigned level;
    std::vector<std::size_t> lengths;
    std::vector<FecFields> fec;
    std::vector<std::vector<std::size_t>> groups;  // media indices of each FEC's group
};

class EncoderLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

std::vector<std::size_t> Range(std::size_t from, std::size_t to) {
    std::vector<std::size_t> r;
    for (std::size_t i = from; i < to; ++i) {
        r.push_back(i);
    }
    return r;
}

std::vector<FecFields> Repeat(std::vector<FecFields> base, FecFields f, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) {
        base.push_back({static_cast<std::uint16_t>(f.distance + i), f.mask,
                        static_cast<std::uint16_t>(f.extension + i), f.protection});
    }
    return base;
}

TEST_P(EncoderLayoutTest, FecPacketsFollowTheLastMediaPacket) {
    const LayoutCase& c = GetParam();
    EncoderRig rig;
    ASSERT_EQ(rig.encoder.set_fec_level(c.level), c.level);
    const std::vector<Pkt> frame = MediaFrame(c.lengths);
    const std::vector<Pkt> sent = rig.Send(frame);
    ASSERT_EQ(sent.size(), frame.size() + c.fec.size());

    for (std::size_t i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(sent[i].bytes, frame[i].bytes) << i;
        EXPECT_EQ(sent[i].flags, 0u) << "the marker moved off media packet " << i;
    }
    for (std::size_t j = 0; j < c.fec.size(); ++j) {
        const Pkt& p = sent[frame.size() + j];
        const FecFields& want = c.fec[j];
        const bool last = j + 1 == c.fec.size();
        EXPECT_EQ(p.type, 6);
        EXPECT_EQ(p.pt, kFecPt);
        EXPECT_EQ(p.flags, MEMBLK_FLAG_PROTECTION | (last ? MEMBLK_FLAG_MARKER : 0u)) << j;
        ASSERT_EQ(p.bytes.size(), 16u + want.protection) << j;
        EXPECT_EQ(p.bytes[0], 0x80);
        EXPECT_EQ(read32(p.bytes.data() + 4), 0u) << "TS recovery";
        EXPECT_EQ(read16(p.bytes.data() + 2), want.distance) << j;
        EXPECT_EQ(read16(p.bytes.data() + 10), want.protection) << j;
        EXPECT_EQ(read16(p.bytes.data() + 12), want.mask) << j;
        EXPECT_EQ(read16(p.bytes.data() + 14), want.extension) << j;

        // FEC packet 0 of a group is its XOR: payloads padded to the
        // protection length, payload types and the two length bytes.
        if ((want.extension & 0xF) == 0) {
            std::vector<std::uint8_t> x(want.protection, 0);
            std::uint8_t pt = 0;
            std::uint16_t length = 0;
            for (std::size_t m : c.groups[j]) {
                for (std::size_t i = 0; i < frame[m].bytes.size(); ++i) {
                    x[i] ^= frame[m].bytes[i];
                }
                pt ^= kMediaPt;
                length ^= static_cast<std::uint16_t>(frame[m].bytes.size());
            }
            EXPECT_EQ(std::vector<std::uint8_t>(p.bytes.begin() + 16, p.bytes.end()), x) << j;
            EXPECT_EQ(p.bytes[1], pt) << j;
            EXPECT_EQ(read16(p.bytes.data() + 8), length) << j;
        }
    }
}

const std::vector<LayoutCase> kLayouts = {
    {"FiveEqualPacketsLevel1",
     1,
     {1000, 1000, 1000, 1000, 1000},
     {{5, 0xF800, 0x0010, 1000}},
     {Range(0, 5)}},
    {"TwentyPacketsLevel7",
     7,
     std::vector<std::size_t>(20, 1200),
     Repeat(Repeat({}, {20, 0xFFFF, 0x0080, 1200}, 8), {12, 0xF000, 0x0040, 1200}, 4),
     {Range(0, 16), {}, {}, {}, {}, {}, {}, {}, Range(16, 20), {}, {}, {}}},
    {"SmallPacketsGetGroupsOfTheirOwn",
     1,
     {20, 30, 1200, 1200, 1200},
     {{5, 0x8000, 0x0010, 20}, {5, 0x8000, 0x0010, 30}, {5, 0xE000, 0x0010, 1200}},
     {{0}, {1}, Range(2, 5)}},
    // The open group is encoded before a small packet opens its own.
    {"OpenGroupEncodedBeforeSmallPacket",
     1,
     {1200, 1100, 50, 1200},
     {{4, 0xC000, 0x0010, 1200}, {3, 0x8000, 0x0010, 50}, {3, 0x8000, 0x0010, 1200}},
     {Range(0, 2), {2}, {3}}},
    // The widest payload a group takes; its repair row holds the header
    // symbols behind it.
    {"WidestPayloads", 1, {1504, 1504}, {{2, 0xC000, 0x0010, 1504}}, {Range(0, 2)}},
    // A payload wider than the rows passes unprotected between two groups.
    {"OversizePayloadPassesUnprotected",
     1,
     {1200, 1600, 1000},
     {{3, 0x8000, 0x0010, 1200}, {2, 0x8000, 0x0010, 1000}},
     {{0}, {2}}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, EncoderLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

// Every FEC packet of random frames against the generator's scalar product:
// FEC packet j of a group of k carries row k + j of
// RSCodesCreateSfBEncodingMatrix(k, m) times the group's payloads (padded to
// the protection length), payload types with inner markers and length bytes,
// byte by byte through the field's product table.
TEST(XulpFecEncoder, RepairDataIsTheGeneratorRowTimesTheGroup) {
    galois::RSCodesInit();
    std::mt19937 rng(82);
    for (int trial = 0; trial < 300; ++trial) {
        const unsigned level = 1 + rng() % 7;
        EncoderRig rig;
        ASSERT_EQ(rig.encoder.set_fec_level(level), level);
        std::vector<Pkt> frame(1 + rng() % 40);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const unsigned kind = rng() % 20;
            const std::size_t length = kind == 0  ? 0
                                       : kind < 4 ? 1 + rng() % 99
                                       : kind == 4 ? 1505 + rng() % 100
                                                   : 100 + rng() % 1405;
            Pkt& p = frame[i];
            p.bytes.resize(length);
            for (std::uint8_t& b : p.bytes) {
                b = static_cast<std::uint8_t>(rng());
            }
            p.pt = static_cast<std::uint8_t>(rng() % 128);
            p.flags = i + 1 == frame.size() || rng() % 10 == 0 ? MEMBLK_FLAG_MARKER : 0u;
        }
        // Now and then the frame comes in two chains, the first without its
        // last block: an open group then spans chains whose buffers are gone.
        std::size_t cut = 0;
        if (frame.size() > 1 && rng() % 4 == 0) {
            cut = 1 + rng() % (frame.size() - 1);
            frame[cut - 1].flags = 0;
        }
        std::vector<Pkt> sent;
        if (cut != 0) {
            sent = rig.Send({frame.begin(), frame.begin() + cut});
        }
        const std::vector<Pkt> rest = rig.Send({frame.begin() + cut, frame.end()});
        sent.insert(sent.end(), rest.begin(), rest.end());
        const std::uint16_t first = sent.front().seq;
        for (const Pkt& fec : sent) {
            if (!fec.fec()) {
                continue;
            }
            ASSERT_GE(fec.bytes.size(), 16u);
            const std::uint16_t plen = read16(fec.bytes.data() + 10);
            const std::uint16_t mask = read16(fec.bytes.data() + 12);
            const std::uint16_t extension = read16(fec.bytes.data() + 14);
            const auto base = static_cast<std::uint16_t>(fec.seq - read16(fec.bytes.data() + 2));
            std::vector<const Pkt*> group;
            for (unsigned bit = 0; bit < 16; ++bit) {
                if ((mask & (0x8000u >> bit)) != 0) {
                    group.push_back(&sent[static_cast<std::uint16_t>(base + bit - first)]);
                }
            }
            const auto k = static_cast<std::uint32_t>(group.size());
            const std::uint32_t m = extension >> 4;
            const std::uint32_t j = extension & 0xFu;
            ASSERT_TRUE(k >= 1 && j < m) << trial;
            const galois::Matrix g = galois::RSCodesCreateSfBEncodingMatrix(k, m);
            std::vector<std::uint8_t> payload(plen, 0);
            std::uint8_t pt = 0;
            std::uint8_t high = 0;
            std::uint8_t low = 0;
            for (std::uint32_t l = 0; l < k; ++l) {
                const std::uint8_t c = g.at(k + j, l);
                const Pkt& p = *group[l];
                ASSERT_LE(p.bytes.size(), plen) << trial;
                for (std::size_t i = 0; i < p.bytes.size(); ++i) {
                    payload[i] ^= galois::Mul(c, p.bytes[i]);
                }
                const bool marker = (p.flags & MEMBLK_FLAG_MARKER) != 0;
                pt ^= galois::Mul(c, static_cast<std::uint8_t>((marker ? 0x80 : 0) | p.pt));
                high ^= galois::Mul(c, static_cast<std::uint8_t>(p.bytes.size() >> 8));
                low ^= galois::Mul(c, static_cast<std::uint8_t>(p.bytes.size() & 0xFF));
            }
            ASSERT_EQ(std::vector<std::uint8_t>(fec.bytes.begin() + 16, fec.bytes.end()), payload)
                << "trial " << trial << ", FEC seq " << fec.seq;
            ASSERT_EQ(fec.bytes[1], pt) << trial;
            ASSERT_EQ(fec.bytes[8], high) << trial;
            ASSERT_EQ(fec.bytes[9], low) << trial;
        }
    }
}

TEST(XulpFecEncoder, FrameWithoutLastBlockWaitsForALaterFrameEnd) {
    EncoderRig rig;
    rig.encoder.set_fec_level(1);
    std::vector<Pkt> head = {MediaPkt(1200, 1), MediaPkt(1200, 2)};
    const std::vector<Pkt> first = rig.Send(head);
    EXPECT_EQ(first.size(), 2u);
    const std::vector<Pkt> second = rig.Send({MediaPkt(1200, 3, true)});
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(read16(second[1].bytes.data() + 2), 3) << "distance back to the first packet";
    EXPECT_EQ(read16(second[1].bytes.data() + 12), 0xE000);
}

TEST(XulpFecEncoder, LevelZeroAndSecondarySequencePassUnchanged) {
    EncoderRig rig;
    std::vector<Pkt> frame = MediaFrame({1200, 1200});
    EXPECT_EQ(rig.Send(frame).size(), 2u) << "level 0";
    rig.encoder.set_fec_level(3);
    for (Pkt& p : frame) {
        p.flags |= MEMBLK_FLAG_SECONDARY_STREAM;
    }
    const std::vector<Pkt> sent = rig.Send(frame);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].flags & MEMBLK_FLAG_MARKER);
    // The counter did not move: the next frame's FEC counts from 1.
    const std::vector<Pkt> next = rig.Send(MediaFrame({1200}));
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(read16(next[1].bytes.data() + 2), 1);
}

TEST(XulpFecEncoder, LevelRaisesAtOnceAndFallsAfterThirtyQuietSeconds) {
    base::test::SimulatedClock clock;
    XULPFECEncoderFilter encoder;
    net::test::LogCapture log("xulpfec.encoder", log::Priority::Debug);
    EXPECT_EQ(encoder.set_fec_level(3), 0u) << "no payload type yet";
    encoder.set_ptype(kFecPt);
    EXPECT_EQ(encoder.set_fec_level(3), 3u);
    EXPECT_EQ(encoder.set_fec_level(1), 3u);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(10s);
        EXPECT_EQ(encoder.set_fec_level(3), 3u);
        EXPECT_EQ(encoder.set_fec_level(1), 3u) << "a confirmation keeps the decrease waiting";
    }
    clock.Advance(30s);
    EXPECT_EQ(encoder.set_fec_level(1), 3u) << "exactly 30 s is not more than 30 s";
    clock.Advance(1ms);
    EXPECT_EQ(encoder.set_fec_level(1), 1u);
    EXPECT_EQ(encoder.set_fec_level(5), 5u);
    clock.Advance(31s);
    EXPECT_EQ(encoder.set_fec_level(0), 0u);
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"Enabling FEC (level 3)", "Setting FEC (level 1)",
                                        "Enabling FEC (level 5)", "Disabling FEC (level 0)"}));
}

// The video channel sets type and level on its own thread while frames flow;
// every frame still ends in exactly one marked packet.
TEST(XulpFecEncoder, LevelChangesWhileFramesFlow) {
    EncoderRig rig;
    std::thread control([&] {
        for (unsigned i = 0; i < 400; ++i) {
            rig.encoder.set_ptype(kFecPt);
            rig.encoder.set_fec_level(i % 8);
        }
    });
    for (int frame = 0; frame < 200; ++frame) {
        const std::vector<Pkt> sent = rig.Send(MediaFrame({1200, 1200, 1200}));
        ASSERT_GE(sent.size(), 3u);
        const auto marked = std::count_if(sent.begin(), sent.end(), [](const Pkt& p) {
            return (p.flags & MEMBLK_FLAG_MARKER) != 0;
        });
        EXPECT_EQ(marked, 1);
        EXPECT_TRUE(sent.back().flags & MEMBLK_FLAG_MARKER);
    }
    control.join();
}

// --- decoder ---

struct DecoderRig {
    DecoderRig() {
        EXPECT_EQ(decoder.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }
    // Decodes `received`; the frame seen downstream, empty when none.
    std::vector<Pkt> Decode(const std::vector<Pkt>& received, Error expected = Error::Success) {
        Chain chain(received);
        sink.frames.clear();
        EXPECT_EQ(decoder.OnFrame(nullptr, chain.head()), expected);
        // Afterwards the caller's chain holds its own blocks only.
        std::vector<Pkt> after = Snapshot(chain.head());
        if (!sink.frames.empty()) {
            for (const Pkt& p : sink.frames.back()) {
                EXPECT_EQ(p.timestamp, kTimestamp);
                EXPECT_EQ(p.ssrc, kSsrc);
            }
        }
        EXPECT_EQ(after.size(), received.size());
        for (std::size_t i = 0; i < after.size() && i < received.size(); ++i) {
            EXPECT_EQ(after[i].bytes, received[i].bytes);
            EXPECT_EQ(after[i].seq, received[i].seq);
        }
        return sink.frames.empty() ? std::vector<Pkt>{} : sink.frames.back();
    }

    XULPFECDecoderFilter decoder;
    Capture sink;
};

std::vector<Pkt> MediaOf(const std::vector<Pkt>& frame) {
    std::vector<Pkt> media;
    for (const Pkt& p : frame) {
        if (!p.fec()) {
            media.push_back(p);
        }
    }
    return media;
}

bool AnyGap(const std::vector<Pkt>& frame) {
    return std::any_of(frame.begin(), frame.end(),
                       [](const Pkt& p) { return (p.flags & MEMBLK_FLAG_SEQUENCE_GAP) != 0; });
}

TEST(XulpFecDecoder, RebuildsTwoLostMediaPacketsInSequenceOrder) {
    EncoderRig tx;
    tx.encoder.set_fec_level(3);  // 5 media packets: 2 FEC packets
    const std::vector<Pkt> sent = tx.Send(MediaFrame({900, 1000, 700, 1100, 1000}));
    ASSERT_EQ(sent.size(), 7u);
    DecoderRig rx;
    const std::vector<Pkt> out = rx.Decode(Receive(sent, {1, 3}));
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(MediaOf(out), MediaOf(sent));
    EXPECT_EQ(out[1].type, 7);
    EXPECT_FALSE(AnyGap(out));
    EXPECT_EQ(rx.decoder.get_statistics().restored, 2u);
    EXPECT_EQ(rx.decoder.get_statistics().lost, 2u);
    EXPECT_EQ(rx.decoder.get_statistics().regular_packets, 3u);
    EXPECT_EQ(rx.decoder.get_statistics().fec_packets, 2u);
}

TEST(XulpFecDecoder, LostFecPacketGetsAPlaceholder) {
    EncoderRig tx;
    tx.encoder.set_fec_level(3);
    const std::vector<Pkt> sent = tx.Send(MediaFrame({1000, 1000, 1000, 1000, 1000}));
    DecoderRig rx;
    const std::vector<Pkt> out = rx.Decode(Receive(sent, {6}));
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(MediaOf(out), MediaOf(sent));
    EXPECT_EQ(out[6].seq, sent[6].seq);
    EXPECT_EQ(out[6].type, 7);
    EXPECT_TRUE(out[6].bytes.empty());
    EXPECT_EQ(out[6].flags, MEMBLK_FLAG_PROTECTION | MEMBLK_FLAG_MARKER);
    EXPECT_FALSE(AnyGap(out));
    EXPECT_EQ(rx.decoder.get_statistics().restored, 0u);
}

// A small first payload is a group of its own whose one FEC packet leads
// the FEC packets; lost, it has no header, yet the layout shows it was FEC.
TEST(XulpFecDecoder, LostFecPacketOfAHeaderlessGroupGetsAPlaceholder) {
    EncoderRig tx;
    tx.encoder.set_fec_level(3);  // 1 media packet: 1 FEC; 3: 2 FEC
    const std::vector<Pkt> sent = tx.Send(MediaFrame({50, 1000, 1000, 1000}));
    ASSERT_EQ(sent.size(), 7u);
    ASSERT_TRUE(sent[4].fec());
    for (const std::set<std::size_t>& lost :
         {std::set<std::size_t>{4}, std::set<std::size_t>{3, 4}}) {
        DecoderRig rx;
        const std::vector<Pkt> out = rx.Decode(Receive(sent, lost));
        ASSERT_EQ(out.size(), 7u);
        EXPECT_EQ(MediaOf(out), MediaOf(sent));
        EXPECT_EQ(out[4].seq, sent[4].seq);
        EXPECT_TRUE(out[4].fec());
        EXPECT_TRUE(out[4].bytes.empty());
        EXPECT_FALSE(AnyGap(out));
    }
}

// Before the first group with a header there is no headerless group: a
// number missing there may be media and gets no placeholder.
TEST(XulpFecDecoder, MissingNumberWithoutHeaderlessGroupsGetsNoPlaceholder) {
    EncoderRig tx;
    tx.encoder.set_fec_level(3);
    // The unprotected last payload closes the group of the first two.
    const std::vector<Pkt> sent = tx.Send(MediaFrame({1000, 1000, 1600}));
    ASSERT_EQ(sent.size(), 4u);  // 2 media packets: 1 FEC
    ASSERT_TRUE(sent[3].fec());
    DecoderRig rx;
    const std::vector<Pkt> out = rx.Decode(Receive(sent, {2}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].seq, sent[1].seq);
    EXPECT_EQ(out[2].seq, sent[3].seq);
}

TEST(XulpFecDecoder, MoreLossThanFecLeavesTheGroupAsItCame) {
    EncoderRig tx;
    tx.encoder.set_fec_level(3);
    const std::vector<Pkt> sent = tx.Send(MediaFrame({1000, 1000, 1000, 1000, 1000}));
    const std::vector<Pkt> received = Receive(sent, {0, 2, 4});
    DecoderRig rx;
    EXPECT_EQ(rx.Decode(received), received);
    EXPECT_EQ(rx.decoder.get_statistics().lost, 3u);
}

TEST(XulpFecDecoder, RebuildsTheWidestPayload) {
    EncoderRig tx;
    tx.encoder.set_fec_level(1);
    const std::vector<Pkt> sent = tx.Send(MediaFrame({1504, 1504, 700}));
    DecoderRig rx;
    EXPECT_EQ(MediaOf(rx.Decode(Receive(sent, {1}))), MediaOf(sent));
}

TEST(XulpFecDecoder, RebuiltFirstPacketLeadsTheFrame) {
    EncoderRig tx;
    tx.encoder.set_fec_level(1);
    const std::vector<Pkt> sent = tx.Send(MediaFrame({1000, 800, 1000}));
    DecoderRig rx;
    const std::vector<Pkt> out = rx.Decode(Receive(sent, {0}));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].bytes, sent[0].bytes);
    EXPECT_EQ(out[0].seq, sent[0].seq);
    EXPECT_FALSE(AnyGap(out));
}

TEST(XulpFecDecoder, RepairsEveryGroupOfALevel7Frame) {
    EncoderRig tx;
    tx.encoder.set_fec_level(7);
    const std::vector<Pkt> sent = tx.Send(MediaFrame(std::vector<std::size_t>(20, 1200)));
    ASSERT_EQ(sent.size(), 32u);
    // 8 of the first group's 16, 4 of the second group's 4, FEC included.
    const std::set<std::size_t> lost = {0, 3, 5, 7, 9, 11, 20, 21, 16, 17, 18, 31};
    DecoderRig rx;
    const std::vector<Pkt> out = rx.Decode(Receive(sent, lost));
    EXPECT_EQ(MediaOf(out), MediaOf(sent));
    EXPECT_FALSE(AnyGap(out));
}

struct GapCase {
    const char* name;
    unsigned level;
    std::vector<std::size_t> lengths;
    std::set<std::size_t> lost;    // indices into the packets sent
    std::set<std::size_t> gapsAt;  // the packets handed on with a gap flag
};

class DecoderGapTest : public ::testing::TestWithParam<GapCase> {};

// After the repair a packet follows a gap exactly when the number before it
// is still missing, whether a header covers the packet or not.
TEST_P(DecoderGapTest, FlagsThePacketsAfterNumbersStillMissing) {
    const GapCase& c = GetParam();
    EncoderRig tx;
    tx.encoder.set_fec_level(c.level);
    const std::vector<Pkt> sent = tx.Send(MediaFrame(c.lengths));
    DecoderRig rx;
    const std::vector<Pkt> out = rx.Decode(Receive(sent, c.lost));
    ASSERT_FALSE(out.empty());
    std::set<std::size_t> gaps;
    for (const Pkt& p : out) {
        if ((p.flags & MEMBLK_FLAG_SEQUENCE_GAP) != 0) {
            gaps.insert(static_cast<std::uint16_t>(p.seq - sent.front().seq));
        }
    }
    EXPECT_EQ(gaps, c.gapsAt);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DecoderGapTest,
    ::testing::Values(
        // Media 0-1 in one group, 2 unprotected, FEC 3-4: 1 is rebuilt.
        GapCase{"UnprotectedPacketAfterARebuiltOne", 7, {1000, 1000, 1600}, {1}, {}},
        // Groups {0} and {2}, 1 unprotected and lost: nothing rebuilds it.
        GapCase{"LostUnprotectedPacketBeforeARepairedGroup", 7, {1000, 1600, 1000}, {1}, {2}},
        // Groups {0}, {1} and {2, 3, 4}, FEC 5-7: the middle group's FEC
        // packet is lost, which is no loss of media.
        GapCase{"LostFecPacketBetweenOthers", 1, {40, 60, 1000, 1000, 1000}, {6}, {}},
        // Groups {0} and {1, 2}, FEC 3 and 4: 0 is rebuilt, 1 and 2 are not.
        GapCase{"HoleAfterARebuiltFirstPacket", 1, {50, 1000, 1000}, {0, 1, 2}, {3}},
        // Groups 0-15 (FEC 17-20) and {16} (FEC 21): the second lost whole,
        // two FEC packets of the first stood in for.
        GapCase{"LastGroupLostWithItsFecPacket",
                3,
                std::vector<std::size_t>(17, 1000),
                {16, 17, 20, 21},
                {17}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LossCase {
    unsigned level;
    std::vector<std::size_t> lengths;
};

class SeededLossTest : public ::testing::TestWithParam<LossCase> {};

// Every loss of at most m of a group's k + m packets, media or FEC, is
// repaired; the group of the lost packets is chosen and filled at random.
TEST_P(SeededLossTest, RepairsUpToTheGroupsFecCount) {
    const LossCase& c = GetParam();
    std::mt19937 rng(c.level * 1000 + static_cast<unsigned>(c.lengths.size()));
    EncoderRig tx;
    tx.encoder.set_fec_level(c.level);
    DecoderRig rx;
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<std::size_t> lengths = c.lengths;
        for (std::size_t& l : lengths) {
            l = l == 0 ? 100 + rng() % 1400 : l;
        }
        const std::vector<Pkt> sent = tx.Send(MediaFrame(lengths));
        // Packets of each group: its media, then its FEC packets.
        std::vector<std::vector<std::size_t>> groups;
        std::size_t fecAt = lengths.size();
        for (std::size_t start = 0; start < lengths.size();) {
            const std::size_t k = std::min<std::size_t>(16, lengths.size() - start);
            std::vector<std::size_t> members = Range(start, start + k);
            const std::size_t m = xulpfec_fec_packets(c.level, static_cast<unsigned>(k));
            for (std::size_t j = 0; j < m; ++j) {
                members.push_back(fecAt++);
            }
            groups.push_back(members);
            start += k;
        }
        ASSERT_EQ(fecAt, sent.size());
        std::vector<std::size_t> members = groups[rng() % groups.size()];
        const std::size_t k = std::count_if(members.begin(), members.end(),
                                            [&](std::size_t i) { return i < lengths.size(); });
        std::shuffle(members.begin(), members.end(), rng);
        const std::size_t count = rng() % (members.size() - k + 1);
        const std::set<std::size_t> lost(members.begin(), members.begin() + count);
        const std::vector<Pkt> out = rx.Decode(Receive(sent, lost));
        ASSERT_EQ(MediaOf(out), MediaOf(sent)) << "trial " << trial << ", " << count << " lost";
        ASSERT_FALSE(AnyGap(out));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SeededLossTest,
                         ::testing::Values(LossCase{1, std::vector<std::size_t>(5, 0)},
                                           LossCase{4, std::vector<std::size_t>(16, 0)},
                                           LossCase{7, std::vector<std::size_t>(16, 0)},
                                           LossCase{7, std::vector<std::size_t>(21, 0)},
                                           LossCase{5, std::vector<std::size_t>(3, 0)}));

// --- judging a frame before it reaches the decoder ---

struct JudgeCase {
    const char* name;
    unsigned level;
    std::vector<std::size_t> lengths;  // 0: a random length of 100-1499
    // A frame sent before each one judged, at the same level, and which of
    // its packets are lost; none when empty.
    std::vector<std::size_t> before = {};
    std::set<std::size_t> beforeLost = {};
};

std::vector<XULPFECDecoderFilter::queued_packet> Queued(const std::vector<Pkt>& received) {
    std::vector<XULPFECDecoderFilter::queued_packet> queued;
    for (const Pkt& p : received) {
        queued.push_back({p.seq, p.fec(), (p.flags & MEMBLK_FLAG_MARKER) != 0,
                          p.bytes.empty() ? nullptr : p.bytes.data(),
                          static_cast<std::uint32_t>(p.bytes.size())});
    }
    return queued;
}

class FrameJudgeTest : public ::testing::TestWithParam<JudgeCase> {};

// judge_frame tells from the packets that came, before the frame is due,
// whether the decoder hands on every media packet with no gap after the
// frame before and the frame's marked end, and where that end is; each
// packet of the frame, media or FEC, is lost at random.
TEST_P(FrameJudgeTest, TellsWhetherTheDecoderMakesTheFrameWhole) {
    const JudgeCase& c = GetParam();
    std::mt19937 rng(c.level * 100 + static_cast<unsigned>(c.lengths.size()));
    EncoderRig tx;
    tx.encoder.set_fec_level(c.level);
    unsigned whole = 0;
    unsigned broken = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::size_t> lengths = c.lengths;
        for (std::size_t& l : lengths) {
            l = l == 0 ? 100 + rng() % 1400 : l;
        }
        DecoderRig rx;
        // Where the frame judged starts for the decoder, and for the judgement.
        std::optional<std::uint16_t> start;
        auto previousEnd = static_cast<std::uint16_t>(tx.nextSeq - 1);
        ulpfec::frame_tail previousTail;
        if (!c.before.empty()) {
            const std::vector<Pkt> before = Receive(tx.Send(MediaFrame(c.before)), c.beforeLost);
            const std::vector<Pkt> decoded = rx.Decode(before);
            ASSERT_FALSE(decoded.empty());
            start = static_cast<std::uint16_t>(decoded.back().seq + 1);
            const auto judged = XULPFECDecoderFilter::judge_frame(
                Queued(before), static_cast<std::uint16_t>(before.front().seq - 1), std::nullopt);
            previousEnd = judged.end.value_or(before.back().seq);
            previousTail = judged.tail;
        }
        const std::vector<Pkt> sent = tx.Send(MediaFrame(lengths));
        if (!start) {
            start = sent.front().seq;
        }
        std::set<std::size_t> lost;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (rng() % 100 < 15) {
                lost.insert(i);
            }
        }
        std::vector<Pkt> received = Receive(sent, lost);
        if (received.empty()) {
            continue;
        }
        // The RTP input flags gaps inside the frame only.
        received.front().flags &= ~MEMBLK_FLAG_SEQUENCE_GAP;
        Chain chain(received);
        rx.sink.frames.clear();
        const Error result = rx.decoder.OnFrame(nullptr, chain.head());
        const std::vector<Pkt> out =
            rx.sink.frames.empty() ? std::vector<Pkt>{} : rx.sink.frames.back();
        const bool accepted = result == Error::Success && !out.empty() &&
                              out.front().seq == *start && !AnyGap(out) &&
                              (out.back().flags & MEMBLK_FLAG_MARKER) != 0;
        const bool mediaWhole = accepted && MediaOf(out) == MediaOf(sent);

        const auto judged = XULPFECDecoderFilter::judge_frame(Queued(received), previousEnd,
                                                              std::nullopt, previousTail);
        const std::string trialText = "trial " + std::to_string(trial) + ", " +
                                      std::to_string(lost.size()) + " of " +
                                      std::to_string(sent.size()) + " lost";
        if (mediaWhole) {
            ASSERT_TRUE(judged.whole) << trialText;
        }
        if (!accepted) {
            ASSERT_FALSE(judged.whole) << trialText;
        }
        if (judged.whole) {
            ASSERT_EQ(judged.end, out.back().seq) << trialText;  // where the next frame begins
        }
        // A frame handed on without a gap lacks no media packet.
        ASSERT_EQ(accepted, mediaWhole) << trialText;
        (mediaWhole ? whole : broken) += 1;
    }
    // Both outcomes were judged.
    EXPECT_GT(whole, 0u);
    EXPECT_GT(broken, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FrameJudgeTest,
    ::testing::Values(JudgeCase{"OneGroup", 7, std::vector<std::size_t>(4, 0)},
                      JudgeCase{"TwoGroups", 3, std::vector<std::size_t>(20, 0)},
                      JudgeCase{"GroupOfOneAfterSixteen", 7, std::vector<std::size_t>(17, 0)},
                      JudgeCase{"SmallLeadingGroups", 5, {40, 60, 0, 0, 0, 0, 0}},
                      JudgeCase{"UnprotectedPayloads", 4, {0, 1600, 0, 0, 1600, 0}},
                      JudgeCase{"OneMediaPacket", 1, {0}},
                      JudgeCase{"UnprotectedLastPayload", 7, {0, 0, 1600}},
                      // Groups 0-15 (FEC 17-20) and {16} (FEC 21) before: the
                      // first group's last FEC packet, stood in for and marked,
                      // and the second's are lost.
                      JudgeCase{"AfterTheMarkedStandInOfAnEarlierGroup",
                                3,
                                {0, 0, 0},
                                std::vector<std::size_t>(17, 1000),
                                {20, 21}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- frames whose FEC packets were all lost ---

// The router in front of the decoder as the video codec graph wires it.
struct ReceivePathRig {
    ReceivePathRig() : router("test") {
        router.add_pin("no_fec");
        router.add_pin(FECRouter::kXulpFecPin);
        EXPECT_EQ(router.find_pin("no_fec")->connect(&plain.input()), Error::Success);
        EXPECT_EQ(router.find_pin(FECRouter::kXulpFecPin)->connect(decoder.find_pin(IN_PIN_NAME)),
                  Error::Success);
        EXPECT_EQ(decoder.find_pin(OUT_PIN_NAME)->connect(&repaired.input()), Error::Success);
        router.map_ptype_to_outpin(kFecPt, FecType::x_ulpfecuc);
        router.set_bypass_observer(&decoder);
    }
    // The frame as it leaves the path, empty when none.
    std::vector<Pkt> Pass(const std::vector<Pkt>& received) {
        Chain chain(received);
        plain.frames.clear();
        repaired.frames.clear();
        EXPECT_EQ(router.OnFrame(nullptr, chain.head()), Error::Success);
        if (!plain.frames.empty()) {
            return plain.frames.back();
        }
        return repaired.frames.empty() ? std::vector<Pkt>{} : repaired.frames.back();
    }

    FECRouter router;
    XULPFECDecoderFilter decoder;
    Capture plain;
    Capture repaired;
};

struct TrailerCase {
    const char* name;
    // Frames sent in turn at these levels, of these payload lengths; which
    // packets of each the network loses.
    std::vector<unsigned> levels;
    std::vector<std::vector<std::size_t>> lengths;
    std::vector<std::set<std::size_t>> lost;
    std::size_t placeholders;  // leading the last frame, for the numbers before it
};

class LostTrailerTest : public ::testing::TestWithParam<TrailerCase> {};

// When none of a frame's FEC packets came, the next protected frame shows
// where its numbers end: placeholders stand in for them when they are as
// many as the sender makes for that frame at some level, so the
// depacketizer sees no gap. Other gaps stay.
TEST_P(LostTrailerTest, NumbersBeforeTheNextProtectedFrame) {
    const TrailerCase& c = GetParam();
    EncoderRig tx;
    ReceivePathRig rx;
    std::vector<Pkt> last;
    std::vector<Pkt> lastSent;
    for (std::size_t f = 0; f < c.lengths.size(); ++f) {
        tx.encoder.set_fec_level(c.levels[f]);
        lastSent = tx.Send(MediaFrame(c.lengths[f]));
        const std::vector<Pkt> received = Receive(lastSent, c.lost[f]);
        if (!received.empty()) {
            last = rx.Pass(received);
        }
    }
    ASSERT_GE(last.size(), c.placeholders);
    const std::uint16_t firstSent = lastSent.front().seq;
    for (std::size_t i = 0; i < c.placeholders; ++i) {
        const Pkt& p = last[i];
        EXPECT_EQ(p.seq, static_cast<std::uint16_t>(firstSent - c.placeholders + i));
        EXPECT_EQ(p.flags, MEMBLK_FLAG_PROTECTION);
        EXPECT_TRUE(p.bytes.empty());
        EXPECT_EQ(p.timestamp, kTimestamp);
    }
    // The frame's own packets follow, its media whole.
    ASSERT_GT(last.size(), c.placeholders);
    EXPECT_EQ(last[c.placeholders].seq, firstSent);
    EXPECT_EQ(MediaOf(last), MediaOf(lastSent));
}

const std::vector<std::size_t> kTen(10, 1000);

INSTANTIATE_TEST_SUITE_P(
    Cases, LostTrailerTest,
    ::testing::Values(
        // Level 1: one FEC packet for one media packet.
        TrailerCase{"OnlyFecPacket", {1, 1}, {{1000}, {1000}}, {{1}, {}}, 1},
        // Level 3: three FEC packets for ten media packets.
        TrailerCase{"AllFecPacketsOfTheGroup", {3, 3}, {kTen, {1000, 1000}}, {{10, 11, 12}, {}}, 3},
        // The next frame's first media packet is lost too and rebuilt.
        TrailerCase{"ThenTheNextMediaPacket", {3, 3}, {kTen, {1000, 1000}}, {{10, 11, 12}, {0}}, 3},
        // A whole frame between: more numbers than any level sends for one packet.
        TrailerCase{
            "ThenAWholeFrame", {1, 1, 1}, {{1000}, {1000}, {1000}}, {{1}, {0, 1}, {}}, 0},
        // Groups 0-15 (FEC 17-20) and {16} (FEC 21): the first group's last
        // FEC packet, stood in for and marked, and the second's are lost.
        TrailerCase{"AfterTheMarkedStandInOfAnEarlierGroup",
                    {3, 3},
                    {std::vector<std::size_t>(17, 1000), {1000, 1000}},
                    {{20, 21}, {}},
                    1},
        // Sent without FEC, the frame ended marked: a gap after it is lost media.
        TrailerCase{"AfterAMarkedEnd", {0, 0, 1}, {{1000}, {1000}, {1000}}, {{}, {0}, {}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- decoder on malformed or inconsistent input ---

class DecoderFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        tx.encoder.set_fec_level(3);
        sent = tx.Send(MediaFrame({1000, 1000, 1000, 1000, 1000}));
        received = Receive(sent, {1});  // FEC packets at 4 and 5
    }
    EncoderRig tx;
    DecoderRig rx;
    std::vector<Pkt> sent;
    std::vector<Pkt> received;
};

TEST_F(DecoderFaultTest, MediaLongerThanTheProtectionLengthStopsRepair) {
    received[2].bytes.push_back(0);
    EXPECT_EQ(rx.Decode(received), received);
}

TEST_F(DecoderFaultTest, ProtectionLengthAbove1504StopsRepair) {
    for (std::size_t i : {4u, 5u}) {
        write16(received[i].bytes.data() + 10, 1600);
        received[i].bytes.resize(16 + 1600);
    }
    EXPECT_EQ(rx.Decode(received), received);
}

TEST_F(DecoderFaultTest, FecPayloadShorterThanItsProtectionStopsRepair) {
    received[4].bytes.pop_back();
    EXPECT_EQ(rx.Decode(received), received);
}

TEST_F(DecoderFaultTest, FecPayloadShorterThanItsHeaderIsNoGroup) {
    std::vector<Pkt> stub = received;
    stub[4].bytes.resize(15);
    stub[5].bytes.resize(3);
    EXPECT_EQ(rx.Decode(stub), stub);
    // A long mask announced without room for its continuation.
    stub = received;
    stub[4].bytes[0] |= 0x40;
    stub[4].bytes.resize(17);
    stub[5].bytes.resize(17);
    stub[5].bytes[0] |= 0x40;
    EXPECT_EQ(rx.Decode(stub), stub);
}

TEST_F(DecoderFaultTest, ContradictingHeadersPassTheFrameUnchanged) {
    // A second group whose base lies before the first one's base plus its
    // FEC count.
    std::vector<Pkt> frame = received;
    Pkt other = frame[5];
    other.seq = static_cast<std::uint16_t>(frame[5].seq + 1);
    frame.push_back(other);
    net::test::LogCapture log("xulpfec.decoder", log::Priority::Warn);
    EXPECT_EQ(rx.Decode(frame), frame);
    EXPECT_EQ(log.Count("FEC packet(s) are ignored: wrong header"), 1u);
    EXPECT_EQ(rx.decoder.get_statistics().frames, 0u);
}

TEST_F(DecoderFaultTest, BadRebuiltLengthStopsTheFrame) {
    received[4].bytes[8] ^= 0x10;  // length recovery, high byte
    EXPECT_TRUE(rx.Decode(received, Error::FecRestoreFailed).empty());
}

// --- router ---

TEST(FecRouter, SendsFramesWithMappedFecToTheDecoderPath) {
    FECRouter router("graph");
    router.add_pin("no_fec");
    router.add_pin("x_ulp_fec");
    Capture plain;
    Capture fec;
    ASSERT_EQ(router.find_pin("no_fec")->connect(&plain.input()), Error::Success);
    ASSERT_EQ(router.find_pin("x_ulp_fec")->connect(&fec.input()), Error::Success);
    router.map_ptype_to_outpin(kFecPt, FecType::x_ulpfecuc);
    router.map_ptype_to_outpin(121, FecType::none);

    struct Case {
        std::uint8_t fecPt;  // 0: no FEC block
        bool toFec;
    };
    for (const Case& c : {Case{0, false}, Case{121, false}, Case{kFecPt, true}}) {
        std::vector<Pkt> frame = MediaFrame({100, 100});
        if (c.fecPt != 0) {
            frame[1].flags |= MEMBLK_FLAG_PROTECTION;
            frame[1].pt = c.fecPt;
        }
        plain.frames.clear();
        fec.frames.clear();
        Chain chain(frame);
        EXPECT_EQ(router.OnFrame(nullptr, chain.head()), Error::Success);
        EXPECT_EQ(fec.frames.size(), c.toFec ? 1u : 0u) << int{c.fecPt};
        EXPECT_EQ(plain.frames.size(), c.toFec ? 0u : 1u) << int{c.fecPt};
    }
}

// Media changes, start and stop pass the FEC filters unchanged; the router
// hands them to its first output only.
TEST(FecFilters, MediaChangeStartAndStopPassThrough) {
    const CompressedMedia media(true, PayloadClass::H264, 96, 90000, 1000000);
    XULPFECEncoderFilter encoder;
    XULPFECDecoderFilter decoder;
    FECRouter router("");
    router.add_pin("no_fec");
    router.add_pin("x_ulp_fec");
    test::RecordingSink afterEncoder;
    test::RecordingSink afterDecoder;
    test::RecordingSink first;
    test::RecordingSink second;
    ASSERT_EQ(encoder.find_pin(OUT_PIN_NAME)->connect(&afterEncoder.input()), Error::Success);
    ASSERT_EQ(decoder.find_pin(OUT_PIN_NAME)->connect(&afterDecoder.input()), Error::Success);
    ASSERT_EQ(router.find_pin("no_fec")->connect(&first.input()), Error::Success);
    ASSERT_EQ(router.find_pin("x_ulp_fec")->connect(&second.input()), Error::Success);
    afterDecoder.result = Error::MediaNotSupported;
    for (IPutBufferPinOwner* filter :
         std::vector<IPutBufferPinOwner*>{&encoder, &decoder, &router}) {
        const Error expected = filter == &decoder ? Error::MediaNotSupported : Error::Success;
        EXPECT_EQ(filter->OnMediaChange(nullptr, media), expected);
        EXPECT_EQ(filter->OnStart(nullptr), expected);
        filter->OnStop(nullptr);
    }
    const std::vector<std::string> calls = {"media 2", "start", "stop"};
    EXPECT_EQ(afterEncoder.calls, calls);
    EXPECT_EQ(afterDecoder.calls, calls);
    EXPECT_EQ(first.calls, calls);
    EXPECT_TRUE(second.calls.empty());
}

}  // namespace
}  // namespace zor::medialib
