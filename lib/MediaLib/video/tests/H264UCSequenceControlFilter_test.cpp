// Per-SSRC loss and marker check of layered UC frames, by mode, with the
// key-frame request for the damaged layer.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "CodecTestSinks.h"
#include "H264PayloadChain.h"
#include "RecordingSink.h"
#include "zor/medialib/H264UCSequenceControlFilter.h"
#include "zor/medialib/MediaChainProcessor.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using zor::medialib::test::CodecConnect;
using zor::medialib::test::CodecIn;
using zor::medialib::test::RecordingSink;

namespace {

byte_string Pacsi(unsigned prid, unsigned tid, std::uint16_t donc) {
    H264::nalu_header_svc_extension_t e{};
    e.priority_id = prid;
    e.temporal_id = tid;
    byte_string p;
    RFC6190::create_pacsi(p, e, donc);
    return p;
}

// A frame of payload blocks with given sequence numbers.
class UcSeqFrame : public zor::medialib::test::H264PayloadChain {
public:
    UcSeqFrame(std::uint32_t ssrc, std::vector<std::uint16_t> seqs, bool marker = true,
               std::optional<byte_string> first = std::nullopt)
        : H264PayloadChain(Payloads(seqs.size(), first), seqs, ssrc, marker) {}

private:
    static std::vector<byte_string> Payloads(std::size_t n,
                                             const std::optional<byte_string>& first) {
        std::vector<byte_string> out;
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(i == 0 && first ? *first : byte_string{0x41, 0x9A});
        }
        return out;
    }
};

class UcMaskProcessor : public MediaChainProcessor {
public:
    void process(const request& what) override { mask = std::get<0>(what); }
    std::optional<std::uint64_t> mask;
};

std::optional<std::uint64_t> Mask(mem_block* block) {
    if (!block->callback) {
        return std::nullopt;
    }
    UcMaskProcessor p;
    block->callback(&p);
    return p.mask;
}

struct UcRig {
    explicit UcRig(H264UCSequenceControlFilter::Mode mode) {
        CodecConnect(filter, sink);
        filter.setMode(mode);
    }
    std::size_t frames() const {
        std::size_t n = 0;
        for (const auto& c : sink.calls) {
            n += c.rfind("frame", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    H264UCSequenceControlFilter filter;
    RecordingSink sink;
};

}  // namespace

TEST(H264UCSequenceControl, Mode2HoldsDamagedEnhancementFramesOnly) {
    UcRig rig(H264UCSequenceControlFilter::BLOCKING_ENHANCEMENT);
    byte_string stap;
    RFC6184::create_stap_a(stap, Pacsi(5, 1, 300));
    RFC6184::add_to_stap_a(stap, {0x41, 0x9A});
    UcSeqFrame enh_first(2, {10, 11}, true, stap);
    ASSERT_EQ(CodecIn(rig.filter).OnFrame(enh_first.head()), Error::Success);
    UcSeqFrame enh_holed(2, {12, 14}, true, stap);
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(enh_holed.head()), Error::FrameDamaged);
    EXPECT_EQ(rig.frames(), 1u);
    EXPECT_EQ(Mask(enh_holed.head()), 1u << 5);

    UcSeqFrame base_first(1, {100}, true, Pacsi(0, 0, 0));
    ASSERT_EQ(CodecIn(rig.filter).OnFrame(base_first.head()), Error::Success);
    UcSeqFrame base_holed(1, {102, 103}, true, Pacsi(0, 0, 1));
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(base_holed.head()), Error::FrameDamaged);
    EXPECT_EQ(rig.frames(), 3u);
    EXPECT_EQ(Mask(base_holed.head()), 1u);
}

TEST(H264UCSequenceControl, Mode2WithoutPacsiForwardsAndAsksForLayer0) {
    UcRig rig(H264UCSequenceControlFilter::BLOCKING_ENHANCEMENT);
    UcSeqFrame unmarked(7, {1, 2}, false);
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(unmarked.head()), Error::FrameDamaged);
    EXPECT_EQ(rig.frames(), 1u);
    EXPECT_EQ(Mask(unmarked.head()), 1u);
}

TEST(H264UCSequenceControl, NumberingWrapsAndResumesAtTheActualNumber) {
    UcRig rig(H264UCSequenceControlFilter::BLOCKING);
    UcSeqFrame a(3, {65533, 65534});
    ASSERT_EQ(CodecIn(rig.filter).OnFrame(a.head()), Error::Success);
    UcSeqFrame b(3, {65535, 0, 1});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(b.head()), Error::Success);
    UcSeqFrame c(3, {5});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(c.head()), Error::FrameDamaged);
    EXPECT_FALSE(c.head()->callback);  // no PACSI seen: nothing to ask for
    UcSeqFrame d(3, {6});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(d.head()), Error::Success);
    EXPECT_EQ(rig.frames(), 3u);
}

TEST(H264UCSequenceControl, ModesZeroAndThreeForward) {
    for (auto mode :
         {H264UCSequenceControlFilter::DISABLED, H264UCSequenceControlFilter::PROCESSING}) {
        UcRig rig(mode);
        UcSeqFrame a(3, {1, 3}, false);
        const Error expected =
            mode == H264UCSequenceControlFilter::DISABLED ? Error::Success : Error::FrameDamaged;
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(a.head()), expected);
        EXPECT_EQ(rig.frames(), 1u);
        rig.sink.frameResult = Error::NotConnected;
        UcSeqFrame b(3, {9}, false);
        EXPECT_EQ(CodecIn(rig.filter).OnFrame(b.head()), Error::NotConnected);
    }
}

TEST(H264UCSequenceControl, RemembersAtMostSixteenStreams) {
    UcRig rig(H264UCSequenceControlFilter::BLOCKING);
    for (std::uint32_t ssrc = 1; ssrc <= 20; ++ssrc) {
        UcSeqFrame f(ssrc, {100});
        ASSERT_EQ(CodecIn(rig.filter).OnFrame(f.head()), Error::Success);
    }
    EXPECT_EQ(rig.filter.stream_count(), H264UCSequenceControlFilter::kMaxStreams);
    // SSRC 1 was forgotten: its next frame starts afresh.
    UcSeqFrame again(1, {500});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(again.head()), Error::Success);
    UcSeqFrame kept(20, {102});
    EXPECT_EQ(CodecIn(rig.filter).OnFrame(kept.head()), Error::FrameDamaged);
}

struct PacsiCase {
    byte_string payload;
    bool ok;
    std::uint32_t layer;
};

class H264UCPacsiLayer : public ::testing::TestWithParam<PacsiCase> {};

TEST_P(H264UCPacsiLayer, ReadsPridTidAndDonc) {
    std::uint32_t layer = 0;
    const auto& c = GetParam();
    EXPECT_EQ(
        H264UCSequenceControlFilter::read_pacsi_layer(c.payload.data(), c.payload.size(), layer),
        c.ok);
    if (c.ok) {
        EXPECT_EQ(layer, c.layer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, H264UCPacsiLayer,
    ::testing::Values(
        PacsiCase{{0x1E, 0x80, 0x80, 0x2F, 0x22, 0x01, 0x02}, true, 1u << 8 | 258u << 16},
        PacsiCase{{0x1E, 0x85, 0x80, 0x0F, 0x00}, true, 5},
        PacsiCase{{0x1E, 0x80, 0x80, 0x2F, 0x62, 1, 2, 3, 0x00, 0x07}, true, 1u << 8 | 7u << 16},
        PacsiCase{{0x1E, 0x80, 0x80, 0x2F, 0x22, 0x01}, false, 0},
        PacsiCase{{0x1E, 0x80, 0x80}, false, 0},
        PacsiCase{{0x18, 0x00, 0x07, 0x1E, 0x80, 0x80, 0x2F, 0x22, 0x01, 0x02},
                  true,
                  1u << 8 | 258u << 16},
        PacsiCase{{0x18, 0x00, 0x09, 0x1E, 0x80}, false, 0},
        PacsiCase{{0x41, 0x80, 0x80, 0x2F, 0x22}, false, 0}));
