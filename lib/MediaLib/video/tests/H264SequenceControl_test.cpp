// Receive-side H.264 frame check: losses, markers, STAP-A/FU-A unpacking and
// the wait for SPS, PPS and IDR.
#include <gtest/gtest.h>

#include "H264PayloadChain.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "RecordingAppender.h"
#include "zor/log/Category.h"
#include "zor/medialib/H264SequenceControl.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;
using zor::log::Priority;
using zor::log::test::RecordingAppender;

namespace {

namespace {

// The low five bits of the first byte give the NAL unit type: 0x67 is 7 (SPS), 0x68 is 8 (PPS),
// 0x65 is 5 (IDR slice) and 0x41 is 1 (other slice).
const byte_string kSps = {0x67, 0x42, 0x00, 0x1F};
const byte_string kPps = {0x68, 0xCE, 0x3C};
const byte_string kIdr = {0x65, 0x88, 0x84, 0x00};
const byte_string kSlice = {0x41, 0x9A, 0x02};

// Packs the units into one aggregation packet: the first creates it, the others are appended. An
// empty list gives an empty payload.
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

// A frame of blocks over payloads it owns; sequence numbers run from first.
class SeqFrame : public zor::medialib::test::H264PayloadChain {
public:
    // The numbers follow the payload count: two payloads from 65534 get 65534 and 65535. Tests
    // that need a hole or other flags edit the blocks afterwards.
    SeqFrame(std::uint32_t ssrc, std::uint16_t first, std::vector<byte_string> payloads)
        : H264PayloadChain(payloads, Consecutive(first, payloads.size()), ssrc) {}
};

// Records the lines of the sequence control's log category while it is in scope. Tests create it
// after the setup frames when only later lines matter.
class SeqLog {
public:
    SeqLog() : m_category(zor::log::Category::GetInstance("medialib.H264SequenceControl")) {
        auto appender = std::make_unique<RecordingAppender>();
        // The plain pointer is taken before ownership moves to the category, because Has still has
        // to read from the appender.
        m_appender = appender.get();
        m_category.SetPriority(Priority::Trace);
        m_category.AddAppender(std::move(appender));
    }
    // The category is shared by the whole process, so appender and priority are undone here to
    // keep one test from affecting the next.
    ~SeqLog() {
        m_category.remove_all_appenders();
        m_category.SetPriority(Priority::NotSet);
    }
    // Compares whole lines, not parts of them, so finding "reset on new stream" says nothing about
    // a separate line "reset".
    bool Has(const std::string& text) const {
        const auto lines = m_appender->Messages();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

private:
    zor::log::Category& m_category;
    RecordingAppender* m_appender;
};

// Two packets, so the frame after a key frame starts two numbers later: a key frame from 11 is
// followed by 13.
std::vector<byte_string> KeyFrame() {
    return {Stap({kSps, kPps}), kIdr};
}

}  // namespace

TEST(H264SequenceControl, FirstFrameNeedsSpsPpsIdr) {
    H264SequenceControl control;
    SeqFrame slices(1, 10, {kSlice});
    // A marker value that must still be there after a refusal, which shows that the output list is
    // written on success only.
    byte_string_list units = {{0xAA}};
    EXPECT_FALSE(control.is_sequence_correct(slices.head(), &units));
    EXPECT_EQ(units, (byte_string_list{{0xAA}}));

    SeqLog log;
    SeqFrame key(1, 11, KeyFrame());
    ASSERT_TRUE(control.is_sequence_correct(key.head(), &units));
    // The aggregation packet is opened, its units come out in sending order, and the old content
    // of the list is replaced.
    EXPECT_EQ(units, (byte_string_list{kSps, kPps, kIdr}));
    EXPECT_TRUE(log.Has("SPS+PPS+IDR received (2 packets)"));
    EXPECT_TRUE(log.Has("STAP-A:  SPS PPS"));

    SeqFrame next(1, 13, {kSlice});
    ASSERT_TRUE(control.is_sequence_correct(next.head(), &units));
    EXPECT_EQ(units, (byte_string_list{kSlice}));
}

TEST(H264SequenceControl, GapBeforeFrameWaitsUnlessKeyFrame) {
    H264SequenceControl control;
    SeqFrame key(1, 100, KeyFrame());
    // The unit list may be null when only the verdict is wanted.
    ASSERT_TRUE(control.is_sequence_correct(key.head(), nullptr));
    {
        SeqLog log;
        // The key frame took 100 and 101, so 102 to 104 are missing. The log line counts these
        // three but names the received numbers on both sides of the hole.
        SeqFrame after_gap(1, 105, {kSlice});
        EXPECT_FALSE(control.is_sequence_correct(after_gap.head(), nullptr));
        EXPECT_TRUE(log.Has("3 packets lost (101-105) since last frame"));
    }
    // This frame follows a gap too, but it brings its own SPS, PPS and IDR and needs nothing from
    // before.
    SeqFrame key_after_gap(1, 110, KeyFrame());
    EXPECT_TRUE(control.is_sequence_correct(key_after_gap.head(), nullptr));
}

TEST(H264SequenceControl, GapInsideFrameRejectsIt) {
    H264SequenceControl control;
    SeqFrame key(1, 1, KeyFrame());
    ASSERT_TRUE(control.is_sequence_correct(key.head(), nullptr));
    SeqLog log;
    SeqFrame holed(1, 3, {Stap({kSps, kPps}), kIdr});
    // Moves the second packet from 4 to 5, so that just number 4 is missing inside the frame.
    holed.block(1).sequence_number = 5;
    EXPECT_FALSE(control.is_sequence_correct(holed.head(), nullptr));
    EXPECT_TRUE(log.Has("1 packets lost (3-5) inside frame"));
    EXPECT_FALSE(log.Has("waiting for IDR"));
    // Number 6 directly follows 5, so the refusal is not due to a new gap but to the wait left by
    // the damaged frame.
    SeqFrame slices(1, 6, {kSlice});
    EXPECT_FALSE(control.is_sequence_correct(slices.head(), nullptr));
    SeqFrame key2(1, 7, KeyFrame());
    EXPECT_TRUE(control.is_sequence_correct(key2.head(), nullptr));
}

TEST(H264SequenceControl, SequenceWrapsAndFecPlaceholder) {
    H264SequenceControl control;
    SeqFrame key(1, 65534, KeyFrame());
    ASSERT_TRUE(control.is_sequence_correct(key.head(), nullptr));
    // The key frame ended at 65535, and 0 is its successor in 16-bit arithmetic, so no loss may be
    // seen here.
    SeqFrame wrapped(1, 0, {kSlice, byte_string{}});
    // An empty block with the protection flag takes up a sequence number but adds no unit to the
    // output.
    wrapped.block(1).flags |= MEMBLK_FLAG_PROTECTION;
    byte_string_list units;
    ASSERT_TRUE(control.is_sequence_correct(wrapped.head(), &units));
    EXPECT_EQ(units, (byte_string_list{kSlice}));
    // Even a frame made of nothing else is accepted, and the list left from the previous call
    // comes back empty.
    SeqFrame only_fec(1, 2, {byte_string{}});
    only_fec.block(0).flags |= MEMBLK_FLAG_PROTECTION;
    ASSERT_TRUE(control.is_sequence_correct(only_fec.head(), &units));
    EXPECT_TRUE(units.empty());
}

// One malformed frame: its payloads are sent right after a good key frame, and warning is the
// complete log line expected.
struct UnpackFailure {
    const char* name;
    std::vector<byte_string> payloads;
    const char* warning;
};

TEST(H264SequenceControl, UnpackFailuresWaitForIdr) {
    // 0x7C is a fragment of type 28, and 0x85 sets its start bit for an IDR slice without an end
    // bit, so a sequence stays open. The last case announces a 9-byte unit in an aggregation
    // packet with one byte left.
    const UnpackFailure cases[] = {
        {"stap-a in fu-a",
         {{0x7C, 0x85, 0x01}, Stap({kSps})},
         "STAP-A inside incomplete FU-A sequence"},
        {"single unit in fu-a", {{0x7C, 0x85, 0x01}, kSlice}, "Non-FU-A inside FU-A sequence"},
        {"second start in fu-a",
         {{0x7C, 0x85, 0x01}, {0x7C, 0x85, 0x02}},
         "Failed to combine FU-A units"},
        {"open at end", {Stap({kSps, kPps}), {0x7C, 0x85, 0x01}}, "FU-A sequence incomplete"},
        {"stap-a past end", {{0x18, 0x00, 0x09, 0x67}}, "Failed to split STAP-A"},
    };
    for (const auto& c : cases) {
        // A new control per case, so the wait caused by one failure cannot hide the result of the
        // next.
        H264SequenceControl control;
        SeqFrame key(1, 1, KeyFrame());
        ASSERT_TRUE(control.is_sequence_correct(key.head(), nullptr));
        SeqLog log;
        SeqFrame bad(1, 3, c.payloads);
        byte_string_list units = {{0xAA}};
        EXPECT_FALSE(control.is_sequence_correct(bad.head(), &units)) << c.name;
        EXPECT_EQ(units, (byte_string_list{{0xAA}})) << c.name;
        EXPECT_TRUE(log.Has(c.warning)) << c.name;
        // Continues right after the bad frame, at 5 after two payloads and at 4 after one, so only
        // the wait for an IDR can cause the refusal.
        SeqFrame slices(1, static_cast<std::uint16_t>(3 + c.payloads.size()), {kSlice});
        EXPECT_FALSE(control.is_sequence_correct(slices.head(), nullptr)) << c.name;
    }
}

TEST(H264SequenceControl, FuAReassembledAcrossPackets) {
    H264SequenceControl control;
    // Far larger than the 1200 passed to the splitter, so the slice travels in several fragments
    // behind the parameter sets.
    byte_string idr(3000, 0x5A);
    idr[0] = 0x65;
    byte_string_list fragments;
    RFC6184::split_to_fu_a(idr, 1200, fragments);
    std::vector<byte_string> payloads = {Stap({kSps, kPps})};
    payloads.insert(payloads.end(), fragments.begin(), fragments.end());
    SeqFrame key(9, 40, payloads);
    byte_string_list units;
    ASSERT_TRUE(control.is_sequence_correct(key.head(), &units));
    // The comparison includes the first byte, which fragments do not carry as such: it is rebuilt
    // from their two header bytes.
    EXPECT_EQ(units, (byte_string_list{kSps, kPps, idr}));
}

TEST(H264SequenceControl, NewSsrcAndMarkerWarnings) {
    H264SequenceControl control;
    SeqFrame key(1, 1, KeyFrame());
    ASSERT_TRUE(control.is_sequence_correct(key.head(), nullptr));
    SeqLog log;
    SeqFrame other(2, 500, {kSlice, kSlice});
    // The marker is set on the first packet and cleared on the last, the reverse of a proper
    // frame, to provoke both warnings in one call.
    other.block(0).flags |= MEMBLK_FLAG_MARKER;
    other.block(1).flags &= ~MEMBLK_FLAG_MARKER;
    EXPECT_FALSE(control.is_sequence_correct(other.head(), nullptr));
    EXPECT_TRUE(log.Has("reset on new stream"));
    EXPECT_TRUE(log.Has("reset"));
    EXPECT_TRUE(log.Has("non-last RTP packet have Marker set"));
    EXPECT_TRUE(log.Has("last RTP packet have Marker reset"));
    EXPECT_FALSE(log.Has("1 packets lost (1-500) since last frame"));
    // A key frame of the new stream is enough to go on, even though the stream began with slices
    // that were refused.
    SeqFrame key2(2, 502, KeyFrame());
    EXPECT_TRUE(control.is_sequence_correct(key2.head(), nullptr));
    control.reset();
    // 504 follows 503 on the same SSRC, so without the reset this slice would have been accepted.
    SeqFrame slices(2, 504, {kSlice});
    EXPECT_FALSE(control.is_sequence_correct(slices.head(), nullptr));
}

}  // namespace
