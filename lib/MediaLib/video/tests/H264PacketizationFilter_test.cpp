// RFC 6184 packetizing and depacketizing, the wait for a complete IDR after a
// loss, the mute filter's black pictures and the Annex B splitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CodecTestSinks.h"
#include "H264PayloadChain.h"
#include "RecordingAppender.h"
#include "UcAvDecoder.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/H264AnnexBSplitter.h"
#include "zor/medialib/H264Mute.h"
#include "zor/medialib/H264PacketizationFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaChainProcessor.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using zor::medialib::test::CodecConnect;
using zor::medialib::test::CodecIn;
using zor::medialib::test::UcAvDecoder;

namespace {

// Keeps every block of every frame with its fields.
class PktSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    // Holds a copy of the payload, not a pointer into the block, so tests can still compare it
    // once the chain is gone or changed.
    struct Unit {
        byte_string bytes;
        std::uint32_t flags;
        std::uint16_t seq;
        std::int64_t time;
        std::uint8_t payload_type;
    };
    const char* GetFilterName() const override { return "PktSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override { ++stops; }
    Error OnFrame(IPutBufferPin*, mem_block* chain) override {
        // Kept only to compare addresses, which shows whether the filter forwarded the caller's
        // own chain. It is not dereferenced later, as the chain may no longer exist.
        last_chain = chain;
        std::vector<Unit> frame;
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            frame.push_back({byte_string(b->data, b->data + b->length), b->flags,
                             b->sequence_number, b->time, b->payload_type});
        }
        frames.push_back(std::move(frame));
        return Error::Success;
    }
    // Payload sizes of frame f in chain order. at() throws when no such frame arrived, so a
    // missing frame fails the test instead of reading past the vector.
    std::vector<std::size_t> Sizes(std::size_t f = 0) const {
        std::vector<std::size_t> s;
        for (const auto& u : frames.at(f)) {
            s.push_back(u.bytes.size());
        }
        return s;
    }
    std::vector<std::vector<Unit>> frames;
    const mem_block* last_chain = nullptr;
    int stops = 0;
};

// Blocks over owned payloads, consecutive sequence numbers, marker on the last.
class PktFrame : public zor::medialib::test::H264PayloadChain {
public:
    PktFrame(std::vector<byte_string> payloads, std::uint16_t first = 1, bool marker = true)
        : H264PayloadChain(payloads, Consecutive(first, payloads.size()), 0x1234, marker) {
        // All blocks share one timestamp, as packets of one picture do, while time grows by one
        // per block (1000, 1001, ...), so a test can tell which block a merged unit took its
        // fields from.
        for (std::size_t i = 0; i < size(); ++i) {
            block(i).timestamp = 9000;
            block(i).time = 1000 + static_cast<std::int64_t>(i);
            block(i).payload_type = 96;
        }
    }
};

// The filler steps by 7 modulo 256, so any 256 bytes in a row are distinct and a lost or swapped
// fragment shows up in a comparison. Two neighbouring bytes are never both zero (i = 73 gives 0, i
// = 74 gives 7), so the filler cannot form an Annex B start code. The size must be at least 1 for
// the header.
byte_string Nal(std::uint8_t header, std::size_t size) {
    byte_string n(size);
    n[0] = header;
    for (std::size_t i = 1; i < size; ++i) {
        n[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return n;
}

// The first unit creates the aggregate with its STAP-A header and later ones are appended to it;
// an empty list gives an empty string.
byte_string Stap(std::initializer_list<byte_string> units) {
    byte_string out;
    for (const auto& u : units) {
        if (out.empty()) {
            RFC6184::create_stap_a(out, u);
        } else {
            RFC6184::add_to_stap_a(out, u);
        }
    }
    return out;
}

// Stands in for the chain processor that a block's callback reports to. The mask stays empty until
// process() is called, which keeps "nothing requested" apart from a mask of 0.
class MaskProcessor : public MediaChainProcessor {
public:
    void process(const request& what) override { mask = std::get<0>(what); }
    std::optional<std::uint64_t> mask;
};

// The filter leaves its key frame request as a callback on the input block, so the test runs that
// callback against a recorder. The result is nullopt when no callback was set or it made no
// request.
std::optional<std::uint64_t> RequestedMask(mem_block& block) {
    if (!block.callback) {
        return std::nullopt;
    }
    MaskProcessor p;
    block.callback(&p);
    return p.mask;
}

// Captures one log category for the length of a scope. The destructor removes the appenders and
// resets the priority, so a later test that asks for the same category name does not inherit them.
class PktLog {
public:
    explicit PktLog(const char* name) : m_category(zor::log::Category::GetInstance(name)) {
        auto appender = std::make_unique<zor::log::test::RecordingAppender>();
        // The raw pointer has to be taken before the move below hands ownership to the category;
        // it is used only while the appender is still attached.
        m_appender = appender.get();
        m_category.SetPriority(zor::log::Priority::Trace);
        m_category.AddAppender(std::move(appender));
    }
    ~PktLog() {
        m_category.remove_all_appenders();
        m_category.SetPriority(zor::log::Priority::NotSet);
    }
    // Compares whole messages, not substrings, so the expected text must match the log line
    // exactly.
    bool Has(const std::string& text) const {
        const auto lines = m_appender->Messages();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

private:
    zor::log::Category& m_category;
    zor::log::test::RecordingAppender* m_appender;
};

// A filter wired to a sink and already started, in the order connect, settings, switch, start.
// With wait set, settings are loaded too, and the tests that do so expect frames to be held until
// a complete IDR; the others expect delivery without one.
struct Packetizer {
    explicit Packetizer(H264PacketizationFilter::Mode mode, bool wait = false) : filter(mode) {
        CodecConnect(filter, sink);
        if (wait) {
            filter.LoadKnowledge(zor::base::SettingsIO::CreateDummySettingsIO("pkt"));
        }
        filter.packetizing = true;
        // EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(CodecIn(filter).OnStart(), Error::Success);
    }
    H264PacketizationFilter filter;
    PktSink sink;
};

const byte_string kSps = {0x67, 0x42, 0x80, 0x1E, 0x95, 0xA0, 0x50, 0x7C, 0x84, 0x00};
const byte_string kPps = {0x68, 0xCE, 0x3C, 0x80};

}  // namespace

// nal counts the unit's header byte. A fragment size includes the two FU-A bytes but not that
// header: 3000 leaves 2999 bytes to carry, and 1001 + 1001 + 997 gives packets of 1003, 1003 and
// 999. No expected packet is larger than 1380 bytes, and a unit of 1381 is already cut in two.
struct FuCase {
    std::size_t nal;
    std::vector<std::size_t> fragments;
};

class H264PacketizeFuA : public ::testing::TestWithParam<FuCase> {};

TEST_P(H264PacketizeFuA, CutsAsTheFormulaSays) {
    Packetizer p(H264PacketizationFilter::packetize);
    PktFrame frame({Nal(0x65, GetParam().nal)});
    ASSERT_EQ(CodecIn(p.filter).OnFrame(frame.head()), Error::Success);
    ASSERT_EQ(p.sink.Sizes(), GetParam().fragments);
    const auto& f = p.sink.frames[0];
    // FU-A does not carry the original header byte, so it is put in by hand before the fragment
    // payloads are joined.
    byte_string joined = {0x65};
    for (std::size_t i = 0; i < f.size(); ++i) {
        // The indicator keeps the importance bits of 0x65 (0x60) and takes type 28, while the
        // second byte holds the original type 5. Its start bit, 0x80, may be set only on the first
        // fragment and its end bit, 0x40, only on the last.
        EXPECT_EQ(f[i].bytes[0], 0x60 | 28);
        EXPECT_EQ(f[i].bytes[1] & 0x1F, 5);
        EXPECT_EQ((f[i].bytes[1] & 0x80) != 0, i == 0);
        EXPECT_EQ((f[i].bytes[1] & 0x40) != 0, i + 1 == f.size());
        EXPECT_EQ((f[i].flags & MEMBLK_FLAG_MARKER) != 0, i + 1 == f.size());
        // The fragments all keep the sequence number of the one input block, so the filter does
        // not number packets itself.
        EXPECT_EQ(f[i].seq, 1);
        joined.insert(joined.end(), f[i].bytes.begin() + 2, f[i].bytes.end());
    }
    EXPECT_EQ(joined, Nal(0x65, GetParam().nal));
}

INSTANTIATE_TEST_SUITE_P(Sizes, H264PacketizeFuA,
                         ::testing::Values(FuCase{3000, {1003, 1003, 999}},
                                           FuCase{2759, {1380, 1380, 4}},
                                           FuCase{1381, {693, 691}}));

TEST(H264Packetize, AggregatesSmallUnitsIntoOneStapA) {
    Packetizer p(H264PacketizationFilter::packetize);
    const byte_string sps = Nal(0x67, 10);
    const byte_string pps = Nal(0x68, 4);
    const byte_string idr = Nal(0x65, 1000);
    PktFrame frame({sps, pps, idr});
    ASSERT_EQ(CodecIn(p.filter).OnFrame(frame.head()), Error::Success);
    // One aggregate header plus a two-byte size before each unit: 1 + (2 + 10) + (2 + 4) + (2 +
    // 1000) = 1021.
    ASSERT_EQ(p.sink.Sizes(), std::vector<std::size_t>{1021});
    const auto& stap = p.sink.frames[0][0];
    EXPECT_EQ(stap.bytes[0], 0x60 | 24);
    EXPECT_NE(stap.flags & MEMBLK_FLAG_MARKER, 0u);
    byte_string_list units;
    ASSERT_TRUE(RFC6184::split_stap_a(stap.bytes, units));
    EXPECT_EQ(units, (byte_string_list{sps, pps, idr}));
}

// Together the units would need 1 + 702 + 702 = 1405 bytes, more than the largest packet in the
// fragment cases, yet either one fits alone. They go out unchanged, with the marker on the last
// only.
TEST(H264Packetize, TwoLargeUnitsGoSingly) {
    Packetizer p(H264PacketizationFilter::packetize);
    PktFrame frame({Nal(0x41, 700), Nal(0x41, 700)});
    ASSERT_EQ(CodecIn(p.filter).OnFrame(frame.head()), Error::Success);
    EXPECT_EQ(p.sink.Sizes(), (std::vector<std::size_t>{700, 700}));
    EXPECT_EQ(p.sink.frames[0][0].flags & MEMBLK_FLAG_MARKER, 0u);
    EXPECT_NE(p.sink.frames[0][1].flags & MEMBLK_FLAG_MARKER, 0u);
}

TEST(H264Packetize, OffPassesTheChainItself) {
    Packetizer p(H264PacketizationFilter::packetize);
    p.filter.packetizing = false;
    PktFrame frame({Nal(0x65, 3000)});
    ASSERT_EQ(CodecIn(p.filter).OnFrame(frame.head()), Error::Success);
    // Same address, so nothing was copied or cut, even though the unit is far too large for one
    // packet.
    EXPECT_EQ(p.sink.last_chain, frame.head());
}

TEST(H264Depacketize, StapAUnitPastItsPayloadIsRefusedWithKeyFrameRequest) {
    Packetizer p(H264PacketizationFilter::depacketize);
    PktLog log("medialib.H264PacketizationFilter");
    byte_string stap = Stap({Nal(0x67, 10)});
    // Appends a size field of 500 (0x01, 0xF4) with only 300 bytes behind it. The valid 10-byte
    // unit before it must not be delivered either: the frame is refused as a whole.
    stap.push_back(500 >> 8);
    stap.push_back(500 & 0xFF);
    stap.resize(stap.size() + 300, 0x11);
    PktFrame frame({stap});
    EXPECT_EQ(CodecIn(p.filter).OnFrame(frame.head()), Error::MalformedPayload);
    EXPECT_TRUE(p.sink.frames.empty());
    EXPECT_TRUE(log.Has("OnFrame: mode 1, error 64"));
    EXPECT_EQ(RequestedMask(frame.block(0)), 1u);
}

TEST(H264Depacketize, StapAZeroSizesAreSkipped) {
    Packetizer p(H264PacketizationFilter::depacketize);
    // Read after the type byte 24 as: size 0, size 3 with 0x67 1 2, size 0, size 2 with 0x68 3.
    // The empty entries yield no unit, and the walk goes on behind them.
    byte_string stap = {24, 0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3};
    PktFrame frame({stap});
    ASSERT_EQ(CodecIn(p.filter).OnFrame(frame.head()), Error::Success);
    EXPECT_EQ(p.sink.Sizes(), (std::vector<std::size_t>{3, 2}));
    EXPECT_NE(p.sink.frames[0][1].flags & MEMBLK_FLAG_MARKER, 0u);
}

TEST(H264Depacketize, FuARunBecomesOneUnitWithTheFirstFragmentsFields) {
    Packetizer p(H264PacketizationFilter::depacketize);
    const byte_string nal = Nal(0x65, 2998);
    byte_string_list fragments;
    RFC6184::split_to_fu_a(nal, 1002, fragments);
    ASSERT_EQ(fragments.size(), 3u);
    // The fragments take numbers 40 to 42 and the slice 43. The rebuilt unit must report 40 and
    // time 1000, those of its first fragment, and the slice after the run stays a unit of its own.
    PktFrame frame({fragments[0], fragments[1], fragments[2], Nal(0x41, 20)}, 40);
    ASSERT_EQ(CodecIn(p.filter).OnFrame(frame.head()), Error::Success);
    ASSERT_EQ(p.sink.Sizes(), (std::vector<std::size_t>{2998, 20}));
    EXPECT_EQ(p.sink.frames[0][0].bytes, nal);
    EXPECT_EQ(p.sink.frames[0][0].seq, 40);
    EXPECT_EQ(p.sink.frames[0][0].time, 1000);
}

// Three inputs that leave nothing to pass on: only protection blocks, a frame flagged with a
// sequence gap, and 0x7C, an FU-A indicator (0x60 | 28) without the FU header that must follow.
// The first two are refused, while the last counts as malformed.
TEST(H264Depacketize, NothingToDeliverIsRefused) {
    Packetizer p(H264PacketizationFilter::depacketize);
    PktFrame fec(std::vector<byte_string>{byte_string{}, byte_string{}});
    fec.block(0).flags |= MEMBLK_FLAG_PROTECTION;
    fec.block(1).flags |= MEMBLK_FLAG_PROTECTION;
    EXPECT_EQ(CodecIn(p.filter).OnFrame(fec.head()), Error::FrameRefused);
    EXPECT_EQ(RequestedMask(fec.block(0)), 1u);
    PktFrame gap({Nal(0x41, 20), Nal(0x41, 20)});
    gap.block(0).flags |= MEMBLK_FLAG_SEQUENCE_GAP;
    EXPECT_EQ(CodecIn(p.filter).OnFrame(gap.head()), Error::FrameRefused);
    PktFrame runt(std::vector<byte_string>{byte_string{0x7C}});
    EXPECT_EQ(CodecIn(p.filter).OnFrame(runt.head()), Error::MalformedPayload);
    EXPECT_TRUE(p.sink.frames.empty());
}

TEST(H264DepacketizeWaiting, HoldsFramesUntilACompleteIdr) {
    Packetizer p(H264PacketizationFilter::depacketize, true);
    PktLog log("medialib.H264PacketizationFilter");
    PktFrame slice({Nal(0x41, 30)}, 10);
    EXPECT_EQ(CodecIn(p.filter).OnFrame(slice.head()), Error::FrameRefused);
    EXPECT_EQ(RequestedMask(slice.block(0)), 1u);
    // The parameter sets travel as packet 11 and the IDR as 12, and the log names the frame by its
    // first number. The slice numbered 13 then follows without a gap, so it passes and gets no key
    // frame request.
    PktFrame key({Stap({kSps, kPps}), Nal(0x65, 40)}, 11);
    ASSERT_EQ(CodecIn(p.filter).OnFrame(key.head()), Error::Success);
    EXPECT_TRUE(log.Has("New complete IDR after packet loss or the stream start.  Frame seq - 11"));
    PktFrame next({Nal(0x41, 30)}, 13);
    EXPECT_EQ(CodecIn(p.filter).OnFrame(next.head()), Error::Success);
    EXPECT_EQ(p.sink.frames.size(), 2u);
    EXPECT_FALSE(next.block(0).callback);
}

TEST(H264DepacketizeWaiting, GapBeforeDeliversOnlyAKeyFrame) {
    Packetizer p(H264PacketizationFilter::depacketize, true);
    PktFrame key({Stap({kSps, kPps}), Nal(0x65, 40)}, 100);
    ASSERT_EQ(CodecIn(p.filter).OnFrame(key.head()), Error::Success);
    PktLog log("medialib.H264PacketizationFilter");
    // The key frame before ended at 101, so starting at 103 means 102 is missing. This frame is
    // complete with its own parameter sets and needs nothing from before the gap, so it is still
    // delivered.
    PktFrame key_after_gap({Stap({kSps, kPps}), Nal(0x65, 40)}, 103);
    EXPECT_EQ(CodecIn(p.filter).OnFrame(key_after_gap.head()), Error::Success);
    EXPECT_TRUE(log.Has("Packets were lost between 101-103. Gap before frame."));
    // A slice after a gap (104 to 110) may refer to pictures that were lost, so it is refused. The
    // next frame is refused too, though 111 follows 110 directly: it is no key frame and lacks the
    // marker.
    PktFrame slice_after_gap({Nal(0x41, 30)}, 110);
    EXPECT_EQ(CodecIn(p.filter).OnFrame(slice_after_gap.head()), Error::FrameRefused);
    EXPECT_TRUE(log.Has("Packets were lost. Frame seq (110-104)"));
    PktFrame unmarked({Nal(0x41, 30)}, 111, false);
    EXPECT_EQ(CodecIn(p.filter).OnFrame(unmarked.head()), Error::FrameRefused);
    EXPECT_EQ(p.sink.frames.size(), 2u);
}

namespace {

// Baseline SPS of the given macroblock size with a bottom crop.
byte_string MakeSps(unsigned wmb, unsigned hmb, unsigned crop_bottom) {
    std::vector<int> bits;
    // Writes n bits, highest first.
    auto u = [&](int n, unsigned v) {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((v >> i) & 1);
    };
    // Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. For v = 2
    // that is 3, binary 11, written as 011; v = 0 is the single bit 1.
    auto ue = [&](unsigned v) {
        ++v;
        int n = 0;
        while ((v >> n) > 1)
            ++n;
        u(n, 0);
        u(n + 1, v);
    };
    // Field order is fixed by the SPS syntax. Profile 66 has no chroma format fields, so the ids
    // follow the level directly, and picture order type 2 adds no fields of its own.
    u(8, 66);
    u(8, 0x80);
    u(8, 31);
    ue(0);
    ue(0);
    ue(2);
    ue(1);
    u(1, 0);
    ue(wmb - 1);
    ue(hmb - 1);
    u(1, 1);
    u(1, 1);
    if (crop_bottom != 0) {
        u(1, 1);
        ue(0);
        ue(0);
        ue(0);
        ue(crop_bottom);
    } else {
        u(1, 0);
    }
    u(1, 0);
    // The stop bit is written even when the data already ends on a byte boundary; zeros then fill
    // the last byte, so the packing loop can read eight bits at a time.
    bits.push_back(1);
    while (bits.size() % 8 != 0)
        bits.push_back(0);
    byte_string out = {0x67};
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned b = 0;
        for (int k = 0; k < 8; ++k)
            b = b * 2 + bits[i + k];
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

// Puts a four-byte start code before every unit, the form the mute filter reads its stream in.
byte_string AnnexB(std::initializer_list<byte_string> units) {
    byte_string out;
    for (const auto& u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

struct MuteRig {
    MuteRig() { CodecConnect(mute, sink); }
    H264Mute mute;
    PktSink sink;
};

}  // namespace

// A wmb of 0 means a stream without an SPS. width and height are what the filter should have
// learned, and black_size tells which of its built-in pictures it should send.
struct MuteCase {
    unsigned wmb, hmb, crop;
    std::size_t black_size;
    unsigned width, height;
};

class H264MuteBlack : public ::testing::TestWithParam<MuteCase> {};

TEST_P(H264MuteBlack, SendsThreeBlackPicturesForTheLearnedShape) {
    MuteRig rig;
    const auto& c = GetParam();
    CompressedMedia media(true, PayloadClass::H264, 97, 90000, 0);
    media.SetTicksPerFrame(3000);
    ASSERT_EQ(CodecIn(rig.mute).OnMediaChange(media), Error::Success);
    ASSERT_EQ(CodecIn(rig.mute).OnStart(), Error::Success);
    // Without an SPS the size is never learned: width and height stay 0 and the 160x120 picture is
    // expected.
    byte_string stream = c.wmb != 0 ? AnnexB({MakeSps(c.wmb, c.hmb, c.crop), kPps, Nal(0x65, 40)})
                                    : AnnexB({Nal(0x41, 40)});
    PktFrame frame({stream});
    frame.block(0).time = 5'000'000'000;
    ASSERT_EQ(CodecIn(rig.mute).OnFrame(frame.head()), Error::Success);
    EXPECT_EQ(rig.mute.width(), c.width);
    EXPECT_EQ(rig.mute.height(), c.height);
    CodecIn(rig.mute).OnStop();
    // The stream's own frame comes first, then three black pictures sent at the stop.
    ASSERT_EQ(rig.sink.frames.size(), 4u);
    for (int i = 1; i <= 3; ++i) {
        const auto& black = rig.sink.frames[i].at(0);
        EXPECT_EQ(black.bytes.size(), c.black_size);
        // 3000 ticks at 90000 Hz are 33.3 ms. The expected step is 33 ms, so the fraction is
        // dropped, and times count on from the last frame's.
        EXPECT_EQ(black.time, 5'000'000'000 + i * 33'000'000);
        EXPECT_EQ(black.payload_type, 97);
        EXPECT_EQ(black.flags, 0u);
    }
    EXPECT_EQ(rig.sink.stops, 1);
}

// The wide shapes expect the 320x176 picture and the 4:3 one expects 160x120. 120 x 68 macroblocks
// with a crop of 4 give 1920x1080.
INSTANTIATE_TEST_SUITE_P(
    Shapes, H264MuteBlack,
    ::testing::Values(MuteCase{80, 45, 0, H264Mute::_black_frame_320x176_size, 1280, 720},
                      MuteCase{40, 30, 0, H264Mute::_black_frame_160x120_size, 640, 480},
                      MuteCase{120, 68, 4, H264Mute::_black_frame_320x176_size, 1920, 1080},
                      MuteCase{0, 0, 0, H264Mute::_black_frame_160x120_size, 0, 0}));

// Black pictures need both a media description and a start. With either one lacking, the stop is
// still passed on but no frame is sent.
TEST(H264Mute, WithoutDescriptorOrStartOnlyStops) {
    {
        MuteRig rig;
        CodecIn(rig.mute).OnStop();
        EXPECT_TRUE(rig.sink.frames.empty());
        EXPECT_EQ(rig.sink.stops, 1);
    }
    {
        MuteRig rig;
        ASSERT_EQ(CodecIn(rig.mute).OnStart(), Error::Success);
        CodecIn(rig.mute).OnStop();
        EXPECT_TRUE(rig.sink.frames.empty());
        EXPECT_EQ(CodecIn(rig.mute).OnFrame(nullptr), Error::InvalidInput);
    }
}

// With its switch off the filter only passes the stream through: no black
// pictures at the stop; switched on again, the next stop sends them.
TEST(H264Mute, SwitchOffPassesThroughWithoutBlackPictures) {
    MuteRig rig;
    EXPECT_TRUE(rig.mute.enabled());
    CompressedMedia media(true, PayloadClass::H264, 97, 90000, 0);
    media.SetTicksPerFrame(3000);
    ASSERT_EQ(CodecIn(rig.mute).OnMediaChange(media), Error::Success);
    // One rig serves both rounds, so the second also shows that the media description given before
    // the loop outlasts a stop. Frames are cleared per round but stops are not, hence the 2 at the
    // end.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        rig.mute.Enable(on);
        rig.sink.frames.clear();
        ASSERT_EQ(CodecIn(rig.mute).OnStart(), Error::Success);
        PktFrame frame({AnnexB({MakeSps(80, 45, 0), kPps, Nal(0x65, 40)})});
        ASSERT_EQ(CodecIn(rig.mute).OnFrame(frame.head()), Error::Success);
        CodecIn(rig.mute).OnStop();
        ASSERT_EQ(rig.sink.frames.size(), on ? 4u : 1u);
        EXPECT_EQ(rig.sink.frames[0].at(0).bytes.size(), frame.block(0).length);
    }
    EXPECT_EQ(rig.sink.stops, 2);
}

// Points at the filter's static arrays and does not own them; width and height are the visible
// size after cropping.
struct BlackCase {
    const std::uint8_t* bytes;
    std::size_t size;
    int width, height;
};

class H264MuteBlackDecodes : public ::testing::TestWithParam<BlackCase> {};

// The black pictures, cut into NAL units by the splitter as camera frames are,
// decode in libavcodec to an all-black picture of their size.
TEST_P(H264MuteBlackDecodes, InLibavcodecToBlack) {
    H264AnnexBSplitter splitter;
    PktSink sink;
    CodecConnect(splitter, sink);
    mem_block block(7);
    // The block's data pointer is not const, so the cast is needed; the array itself is constant
    // and must not be written through it.
    block.data = const_cast<std::uint8_t*>(GetParam().bytes);
    block.length = static_cast<std::uint32_t>(GetParam().size);
    ASSERT_EQ(CodecIn(splitter).OnFrame(&block), Error::Success);
    ASSERT_EQ(sink.frames.size(), 1u);
    const auto& units = sink.frames[0];
    // The order matters: the decoder needs the SPS (7) and PPS (8) before the IDR slice (5) that
    // uses them.
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].bytes[0] & 0x1F, 7);
    EXPECT_EQ(units[1].bytes[0] & 0x1F, 8);
    EXPECT_EQ(units[2].bytes[0] & 0x1F, 5);
    EXPECT_NE(units[2].flags & MEMBLK_FLAG_MARKER, 0u);
    unsigned w = 0;
    unsigned h = 0;
    // The filter's own SPS parser must find the same size that libavcodec reports below.
    ASSERT_TRUE(ParseSpsPictureSize(units[0].bytes.data(), units[0].bytes.size(), w, h));
    EXPECT_EQ(static_cast<int>(w), GetParam().width);
    EXPECT_EQ(static_cast<int>(h), GetParam().height);

    UcAvDecoder decoder;
    decoder.DecodeUnits({units[0].bytes, units[1].bytes, units[2].bytes});
    // A decoder may hold a picture back until it is drained, so the flush has to come before
    // pictures are counted.
    decoder.Flush();
    ASSERT_EQ(decoder.pictures.size(), 1u);
    EXPECT_EQ(decoder.errors, 0);
    const auto& pic = decoder.pictures[0];
    EXPECT_EQ(pic.width, GetParam().width);
    EXPECT_EQ(pic.height, GetParam().height);
    // Chroma 128 is neutral, so with luma at 0 over the whole picture no colour or brightness is
    // left.
    EXPECT_TRUE(std::all_of(pic.y.begin(), pic.y.end(), [](std::uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(pic.u.begin(), pic.u.end(), [](std::uint8_t v) { return v == 128; }));
    EXPECT_TRUE(std::all_of(pic.v.begin(), pic.v.end(), [](std::uint8_t v) { return v == 128; }));
}

// 120 is not a multiple of 16, so the smaller picture also checks that cropping is applied;
// 320x176 is exactly 20 x 11 macroblocks.
INSTANTIATE_TEST_SUITE_P(Pictures, H264MuteBlackDecodes,
                         ::testing::Values(BlackCase{H264Mute::_black_frame_160x120,
                                                     H264Mute::_black_frame_160x120_size, 160, 120},
                                           BlackCase{H264Mute::_black_frame_320x176,
                                                     H264Mute::_black_frame_320x176_size, 320,
                                                     176}));
