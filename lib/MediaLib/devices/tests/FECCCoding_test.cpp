/*
 * Tests the coding of camera control messages into H.224 frames and back. A FECCMemBlock is filled
 * by one of its Create calls and pushed into the encoder's input pin, and the bytes arrive at a
 * recording sink; the decoder is fed raw bytes and the sink turns the resulting blocks into short
 * texts. Two tables hold the byte-level cases for each direction, and a round trip joins both
 * filters in one chain. The remaining tests cover time stamps, media announcements, error returns
 * and the state a reused block keeps.
 */
#include "FECCTestSupport.h"
#include "LogCapture.h"
#include "SimulatedClock.h"
#include "zor/medialib/FECCDecoderFilter.h"
#include "zor/medialib/FECCEncoderFilter.h"
#include "zor/medialib/FECCMemBlock.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::FECCRecordingSink;
using Q = FECCVideoQuality;

// Puts the nine header bytes before an action byte and its data. One data byte makes 11 bytes in
// all, and a start command, with its time-out code, makes 12. The encoder writes 0x71 as the
// second byte; the decoder takes 0x61 as well.
Bytes Command(std::vector<std::uint8_t> tail, std::uint8_t second = 0x71) {
    Bytes b{0x00, second, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0xC0};
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// The tail begins at the thirteenth byte, which holds the preset count in its low four bits. The
// video sources follow it.
Bytes Capabilities(std::vector<std::uint8_t> tail) {
    Bytes b{0x00, 0x61, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x02, 0x00, 0x81};
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Adds the characters without a terminator. A case has to append the 0x00 itself, which lets
// another case leave it out on purpose.
Bytes WithName(Bytes b, const std::string& name) {
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The id is stored in the record as well as being the map key, so the cases pass the same number
// twice.
FECCMemBlock::VideoSource Source(std::uint8_t id, std::string name, bool pan, bool tilt, bool zoom,
                                 bool focus, bool motion, bool normal, bool dbl) {
    FECCMemBlock::VideoSource s;
    s.id = id;
    s.name = std::move(name);
    s.pan = pan;
    s.tilt = tilt;
    s.zoom = zoom;
    s.focus = focus;
    s.motionVideo = motion;
    s.normalResolutionSI = normal;
    s.doubleResolutionSI = dbl;
    return s;
}

// One message and the bytes it must become. The name turns into part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct EncodeCase {
    const char* name;
    std::function<void(FECCMemBlock&)> make;
    Bytes expected;  // empty: nothing sent
};

// The longest name that is accepted; k17 is one character too long.
const std::string k16 = "ABCDEFGHIJKLMNOP";
const std::string k17 = "ABCDEFGHIJKLMNOPQ";

// Refused input shows up as an empty expected frame: the Create call raises no error, and the
// encoder then has nothing to send.
const std::vector<EncodeCase>& EncodeCases() {
    // A start time-out is sent in steps of 50 ms, rounded down and kept within 1 to 15: 799 / 50
    // gives 15 and 49 gives 1. From 800 ms up the code is 0. A select or switched command packs
    // the source into the high four bits and the quality into the low ones, so source 3 with
    // NormalResolutionSI is 0x32. Quality 1 is not written as it is but becomes 2, giving 0x42 for
    // source 4. Presets use the high four bits alone, so 5 is 0x50.
    static const std::vector<EncodeCase> cases = {
        {"Start800IsCode0", [](auto& b) { b.CreateStartCommand(0xC0, 800); },
         Command({0x01, 0xC0, 0x00})},
        // An unlimited movement goes out as the longest code, 800 ms.
        {"Start32767IsCode0", [](auto& b) { b.CreateStartCommand(0x80, 32767); },
         Command({0x01, 0x80, 0x00})},
        {"Start799IsCode15", [](auto& b) { b.CreateStartCommand(0x20, 799); },
         Command({0x01, 0x20, 0x0F})},
        {"Start750IsCode15", [](auto& b) { b.CreateStartCommand(0x20, 750); },
         Command({0x01, 0x20, 0x0F})},
        {"Start300IsCode6", [](auto& b) { b.CreateStartCommand(0x30, 300); },
         Command({0x01, 0x30, 0x06})},
        {"Start50IsCode1", [](auto& b) { b.CreateStartCommand(0x08, 50); },
         Command({0x01, 0x08, 0x01})},
        // Below 50 ms is the shortest code, not code 0 (800 ms).
        {"Start49IsCode1", [](auto& b) { b.CreateStartCommand(0x08, 49); },
         Command({0x01, 0x08, 0x01})},
        {"Start0IsCode1", [](auto& b) { b.CreateStartCommand(0x02, 0); },
         Command({0x01, 0x02, 0x01})},
        {"Continue", [](auto& b) { b.CreateContinueCommand(0xF0); }, Command({0x02, 0xF0})},
        {"StopKeepsDirection", [](auto& b) { b.CreateStopCommand(0xC5); }, Command({0x03, 0xC5})},
        {"SelectMotion", [](auto& b) { b.CreateSelectVideoSourceCommand(2, Q::MotionVideo); },
         Command({0x04, 0x20})},
        {"SelectNormalSI",
         [](auto& b) { b.CreateSelectVideoSourceCommand(3, Q::NormalResolutionSI); },
         Command({0x04, 0x32})},
        {"SelectDoubleSI",
         [](auto& b) { b.CreateSelectVideoSourceCommand(1, Q::DoubleResolutionSI); },
         Command({0x04, 0x13})},
        {"SelectQuality1IsM10",
         [](auto& b) { b.CreateSelectVideoSourceCommand(4, static_cast<Q>(1)); },
         Command({0x04, 0x42})},
        {"Switched15", [](auto& b) { b.CreateVideoSourceSwitchedCommand(15, Q::MotionVideo); },
         Command({0x05, 0xF0})},
        // Out-of-range numbers are refused, not masked to another one.
        {"SelectSource0Refused",
         [](auto& b) { b.CreateSelectVideoSourceCommand(0, Q::MotionVideo); },
         {}},
        {"SelectSource16Refused",
         [](auto& b) { b.CreateSelectVideoSourceCommand(16, Q::MotionVideo); },
         {}},
        {"SwitchedSource17Refused",
         [](auto& b) { b.CreateVideoSourceSwitchedCommand(17, Q::MotionVideo); },
         {}},
        {"StorePreset5", [](auto& b) { b.CreateStorePresetCommand(5); }, Command({0x06, 0x50})},
        {"ActivatePreset0", [](auto& b) { b.CreateActivatePresetCommand(0); },
         Command({0x07, 0x00})},
        {"ActivatePreset15", [](auto& b) { b.CreateActivatePresetCommand(15); },
         Command({0x07, 0xF0})},
        {"ActivatePreset16Refused", [](auto& b) { b.CreateActivatePresetCommand(16); }, {}},
        {"StorePresetNegativeRefused", [](auto& b) { b.CreateStorePresetCommand(-1); }, {}},
        {"EmptyCapabilities", [](auto& b) { b.CreateExtraCapabilitiesCommand(0, {}); },
         Capabilities({0x00})},
        {"Capabilities",
         [](auto& b) {
             // Each source starts with its id in the high four bits plus 4 for motion, 2 for
             // normal and 1 for double resolution. Later comes a byte with 0x80 pan, 0x40 tilt,
             // 0x20 zoom and 0x10 focus. Source 1 is thus 0x14 0xE0. Sources 1 to 5 have names
             // known to both ends, so "ignored" is not sent; source 6 puts "Cam6" and a zero
             // between its two bytes. The list goes out by id, 1, 3, 6, whatever the order given
             // here.
             b.CreateExtraCapabilitiesCommand(
                 3, {{1, Source(1, "ignored", true, true, true, false, true, false, false)},
                     {6, Source(6, "Cam6", false, false, false, true, false, true, false)},
                     {3, Source(3, "", false, true, false, true, false, true, true)}});
         },
         Cat(WithName(Capabilities({0x03, 0x14, 0xE0, 0x33, 0x50, 0x62}), "Cam6"), {0x00, 0x10})},
        {"Name16Kept",
         [](auto& b) {
             b.CreateExtraCapabilitiesCommand(
                 1, {{15, Source(15, k16, true, false, false, false, true, true, true)}});
         },
         Cat(WithName(Capabilities({0x01, 0xF7}), k16), {0x00, 0x80})},
        // A name the far end must reject leaves that source out.
        {"Name17LeftOut",
         [](auto& b) {
             // Source 2 still goes out as 0x24 0x80, so one bad name does not cost the whole list.
             b.CreateExtraCapabilitiesCommand(
                 2, {{2, Source(2, "", true, false, false, false, true, false, false)},
                     {7, Source(7, k17, true, false, false, false, true, false, false)}});
         },
         Capabilities({0x02, 0x24, 0x80})},
        {"EmptyNameLeftOut",
         [](auto& b) {
             // Only sources above 5 need a name: source 2 in the case before is sent with an empty
             // one, source 8 is not.
             b.CreateExtraCapabilitiesCommand(
                 0, {{8, Source(8, "", true, false, false, false, true, false, false)}});
         },
         Capabilities({0x00})},
        {"Source0LeftOut",
         [](auto& b) {
             // An id has to fit four bits and 0 is not a source, so 0 and 16 are both left out.
             // The list itself is still sent, with no entries.
             b.CreateExtraCapabilitiesCommand(
                 0, {{0, Source(0, "", true, false, false, false, true, false, false)},
                     {16, Source(16, "x", true, false, false, false, true, false, false)}});
         },
         Capabilities({0x00})},
        {"Presets16Refused", [](auto& b) { b.CreateExtraCapabilitiesCommand(16, {}); }, {}},
        {"NoneNotSent", [](auto& b) { b.Clear(); }, {}},
    };
    return cases;
}

class FECCEncodeTest : public ::testing::TestWithParam<EncodeCase> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the body can rely on the
    // connection.
    void SetUp() override {
        encoder.SetPType(101);
        ASSERT_EQ(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    }
    // Holds the time still, which allows an exact comparison of the frame's stamp with
    // MonotonicNow.
    zor::base::test::SimulatedClock clock;
    FECCEncoderFilter encoder;
    FECCRecordingSink sink;
};

TEST_P(FECCEncodeTest, WritesTheFrameByteByByte) {
    FECCMemBlock block;
    GetParam().make(block);
    auto* in = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));
    // Success is returned even when nothing is sent, so only the sink can tell a refused message
    // from a sent one.
    EXPECT_EQ(in->OnFrame(&block), Error::Success);
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(sink.frames.empty());
        return;
    }
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].data, GetParam().expected);
    EXPECT_EQ(sink.frames[0].payloadType, 101);
    EXPECT_EQ(sink.frames[0].type, FECC_DATA_BLOCK_TYPE);
    // The stamp is the monotonic time in nanoseconds, not a count of 4800 Hz ticks.
    EXPECT_EQ(sink.frames[0].time, zor::base::MonotonicNow().count());
}

INSTANTIATE_TEST_SUITE_P(Cases, FECCEncodeTest, ::testing::ValuesIn(EncodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Stamps are in nanoseconds, so the delay of 4 ms is 4'000'000. The capability list is pushed
// second but stamped earlier than the start command, so stamps do not always rise in push order.
TEST(FECCEncoder, DelayedStartIsStampedFourMillisecondsLater) {
    zor::base::test::SimulatedClock clock;
    FECCEncoderFilter encoder;
    FECCRecordingSink sink;
    ASSERT_EQ(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    auto* in = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));
    FECCMemBlock block;
    block.CreateStartCommand(0x80, 500);
    block.delayed = true;
    in->OnFrame(&block);
    block.CreateExtraCapabilitiesCommand(0, {});  // delayed is left set
    in->OnFrame(&block);
    ASSERT_EQ(sink.frames.size(), 2u);
    const auto now = zor::base::MonotonicNow().count();
    EXPECT_EQ(sink.frames[0].time, now + 4'000'000);
    EXPECT_EQ(sink.frames[1].time, now);  // capability lists are never delayed
}

// The clock stands still, so both frames would get the same stamp. One tick is 1 / 4800 s, or
// 208333.3 ns, and the bound is rounded up to make it a full tick.
TEST(FECCEncoder, FramesOfOneInstantGetTimeStampsATickApart) {
    zor::base::test::SimulatedClock clock;
    FECCEncoderFilter encoder;
    FECCRecordingSink sink;
    ASSERT_EQ(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    auto* in = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));
    FECCMemBlock block;
    block.CreateStorePresetCommand(3);
    in->OnFrame(&block);
    block.CreateActivatePresetCommand(3);
    in->OnFrame(&block);
    ASSERT_EQ(sink.frames.size(), 2u);
    // 4800 Hz: at least one tick (208.3 us) apart.
    EXPECT_GE(sink.frames[1].time - sink.frames[0].time, 208'334);
}

TEST(FECCEncoder, AnnouncesH224AndRefusesOtherMedia) {
    FECCEncoderFilter encoder;
    FECCRecordingSink sink;
    ASSERT_EQ(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    encoder.SetPType(98);
    auto* in = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));
    // Refused in the encoder itself: nothing may reach the sink, as the next check shows.
    EXPECT_EQ(in->OnMediaChange(AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_TRUE(sink.media_types.empty());
    // From here on the sink refuses. A media change hands that error back to the caller, while a
    // start hides it.
    sink.result = Error::NotConnected;
    EXPECT_EQ(in->OnMediaChange(FECCMedia()), Error::NotConnected);
    const auto* media = dynamic_cast<const CompressedMedia*>(sink.last_media.get());
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->for_rtp);
    EXPECT_EQ(media->payload_class, PayloadClass::H224);
    EXPECT_EQ(media->payload_type, 98u);
    EXPECT_EQ(media->clock_rate, 4800u);
    // 96 ticks at 4800 Hz make 20 ms.
    EXPECT_EQ(media->ticks_per_frame, 96u);
    // Start succeeds whatever the sender says.
    EXPECT_EQ(in->OnStart(), Error::Success);
    EXPECT_EQ(sink.starts, 1);
}

// Bad input must not stop the stream, so a foreign block, a null pointer, a mislabelled block and
// a failed push all return Success. Apart from the log there is no sign of the loss.
TEST(FECCEncoder, DropsForeignBlocksAndLogsAFailedPush) {
    zor::net::test::LogCapture log("medialib.FECCEncoderFilter");
    FECCEncoderFilter encoder;
    FECCRecordingSink sink;
    ASSERT_EQ(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    auto* in = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));
    mem_block plain;
    EXPECT_EQ(in->OnFrame(&plain), Error::Success);
    EXPECT_EQ(in->OnFrame(nullptr), Error::Success);
    // The type tag alone must not be enough for a cast, because a plain mem_block has none of the
    // FECCMemBlock fields the encoder would then read.
    mem_block tagged(FECC_MEM_BLOCK_TYPE);  // the tag without the class
    EXPECT_EQ(in->OnFrame(&tagged), Error::Success);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(log.Count("Unknown input packet"), 2u);

    // The command is logged even though the push fails, so its log line does not prove that the
    // frame was sent.
    sink.frame_result = Error::NetworkFailure;
    FECCMemBlock block;
    block.CreateStopCommand(0x80);
    EXPECT_EQ(in->OnFrame(&block), Error::Success);
    EXPECT_EQ(log.Count("Cannot send FECC data, error 13"), 1u);
    EXPECT_EQ(log.Count("STOP COMMAND: command = 0x80"), 1u);
}

// Raw bytes and what must come out of the decoder. An empty expected list means that nothing may
// be pushed on.
struct DecodeCase {
    const char* name;
    Bytes frame;
    std::vector<std::string> expected;  // messages pushed on
    // Null leaves the log unchecked; it does not claim that nothing is logged.
    const char* log;                    // an expected log line, or null
};

// The decoder is more lenient than the encoder in unused bits: a time-out code counts only its low
// four bits, so 0xF6 is 6 * 50 = 300 ms, and 0xF3 means 3 presets. The direction byte, by
// contrast, is passed on unmasked, 0xFF included.
const std::vector<DecodeCase>& DecodeCases() {
    // Length is checked before the action, so action 9 is unknown in 11 bytes but a length error
    // in 12. In a capability list, a name that is empty or too long costs only its source, and the
    // byte after the terminator is still consumed to keep the next source in step. Source 0, a
    // missing terminator or no byte after the name drops the whole list, including sources already
    // read. A lone byte at the end is ignored, and a repeated id overwrites the earlier entry.
    static const std::vector<DecodeCase> cases = {
        {"StartCode0Is800", Command({0x01, 0xC0, 0x00}), {"start 0xc0 t=800"}, nullptr},
        {"StartCode3Is150", Command({0x01, 0x80, 0x03}), {"start 0x80 t=150"}, nullptr},
        {"StartCodeLowNibbleOnly", Command({0x01, 0x80, 0xF6}), {"start 0x80 t=300"}, nullptr},
        {"ContinueUnmasked", Command({0x02, 0xFF}), {"continue 0xff"}, nullptr},
        {"Stop", Command({0x03, 0x20}), {"stop 0x20"}, nullptr},
        {"Second61Accepted", Command({0x03, 0x80}, 0x61), {"stop 0x80"}, nullptr},
        {"Second51Unknown",
         Command({0x03, 0x80}, 0x51),
         {},
         "Unknown H224 input packet: 00 51 03 00 00 00 00 01 C0 03 80 "},
        {"FirstByteNotZeroUnknown",
         Bytes{0x01, 0x71, 0x03, 0, 0, 0, 0, 0x01, 0xC0, 0x03, 0x80},
         {},
         "Unknown H224 input packet: 01 71 03 00 00 00 00 01 C0 03 80 "},
        {"SegmentedUnknown",
         Bytes{0x00, 0x71, 0x03, 0, 0, 0, 0, 0x01, 0x80, 0x03, 0x80},
         {},
         nullptr},
        {"SelectMotion", Command({0x04, 0x21}), {"select 2 q=0"}, nullptr},
        {"SelectNormal", Command({0x04, 0x32}), {"select 3 q=2"}, nullptr},
        {"SelectDouble", Command({0x04, 0x33}), {"select 3 q=3"}, nullptr},
        {"Switched15", Command({0x05, 0xF2}), {"switched 15 q=2"}, nullptr},
        // Source 0 does not exist.
        {"SelectSource0Refused", Command({0x04, 0x02}), {}, nullptr},
        {"StorePreset", Command({0x06, 0x5F}), {"store 5"}, nullptr},
        {"ActivatePreset", Command({0x07, 0xF0}), {"activate 15"}, nullptr},
        {"TenBytes", Command({0x01}), {}, "Incorrect FECC Command"},
        {"ContinueOf12Bytes", Command({0x02, 0x80, 0x00}), {}, "Incorrect FECC Command length"},
        {"StartOf11Bytes", Command({0x01, 0x80}), {}, "Incorrect FECC Command length"},
        {"Action9", Command({0x09, 0x80}), {}, "Unknown FECC Command"},
        {"Action0", Command({0x00, 0x80}), {}, "Unknown FECC Command"},
        {"Action9Of12BytesIsALengthError",
         Command({0x09, 0x80, 0x00}),
         {},
         "Incorrect FECC Command length"},
        {"ClientListIgnored",
         Bytes{0x00, 0x61, 0x03, 0, 0, 0, 0, 0x00, 0xC0, 0x01, 0x00, 0x01, 0x80},
         {},
         nullptr},
        // A refused list is dropped, not passed on as an empty one.
        {"Capabilities12BytesDropped", Capabilities({}), {}, "Empty Extra Capabilities data"},
        {"Capabilities13Bytes", Capabilities({0xF3}), {"caps 3"}, nullptr},
        {"Capabilities",
         Cat(WithName(Capabilities({0x04, 0x14, 0xE0, 0x33, 0x50, 0x62}), "Cam6"), {0x00, 0x10}),
         {"caps 4 [1 'Main Camera' ptzf=1110 q=100] [3 'Document Camera' ptzf=0101 q=011]"
          " [6 'Cam6' ptzf=0001 q=010]"},
         nullptr},
        {"FixedNames",
         Capabilities({0x00, 0x20, 0x00, 0x40, 0x00, 0x50, 0x00}),
         {"caps 0 [2 'Auxiliary Camera' ptzf=0000 q=000] [4 'Auxiliary Document Camera' "
          "ptzf=0000 q=000] [5 'Video Playback Source' ptzf=0000 q=000]"},
         nullptr},
        {"TrailingByteIgnored",
         Capabilities({0x00, 0x10, 0x80, 0x20}),
         {"caps 0 [1 'Main Camera' ptzf=1000 q=000]"},
         nullptr},
        {"DuplicateReplaces",
         Capabilities({0x00, 0x10, 0x80, 0x14, 0x40}),
         {"caps 0 [1 'Main Camera' ptzf=0100 q=100]"},
         nullptr},
        {"Name16",
         Cat(WithName(Capabilities({0x01, 0xF7}), k16), {0x00, 0x80}),
         {"caps 1 [15 'ABCDEFGHIJKLMNOP' ptzf=1000 q=111]"},
         nullptr},
        // A bad name leaves out its source, the rest of the list stays.
        {"Name17LeftOut",
         Cat(Cat(WithName(Capabilities({0x01, 0x74}), k17), {0x00, 0x80}), {0x10, 0x40}),
         {"caps 1 [1 'Main Camera' ptzf=0100 q=000]"},
         "Incorrect Extra Capabilities data, video source 7 left out"},
        {"EmptyNameLeftOut",
         Capabilities({0x01, 0x74, 0x00, 0x80, 0x20, 0x40}),
         {"caps 1 [2 'Auxiliary Camera' ptzf=0100 q=000]"},
         nullptr},
        {"Source0Dropped",
         Capabilities({0x01, 0x10, 0x80, 0x04, 0x80}),
         {},
         "Incorrect Extra Capabilities data, Video source ID is out of range."},
        {"NameUnterminatedDropped",
         WithName(Capabilities({0x01, 0x74}), "abc"),
         {},
         "Incorrect Extra Capabilities data"},
        {"NoRoomAfterNameDropped",
         Cat(WithName(Capabilities({0x01, 0x74}), "abc"), {0x00}),
         {},
         "Incorrect Extra Capabilities data"},
        {"Empty", Bytes{}, {}, "Unknown H224 input packet: "},
    };
    return cases;
}

class FECCDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FECCDecodeTest, DecodesOrDrops) {
    zor::net::test::LogCapture log("medialib.FECCDecoderFilter");
    FECCDecoderFilter decoder;
    FECCRecordingSink sink;
    ASSERT_EQ(connect_out_to_in(&decoder, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    // A local copy, since the test parameter is const and the block is given a pointer to writable
    // bytes. It stays alive until OnFrame has returned.
    Bytes frame = GetParam().frame;
    mem_block block;
    // An empty vector may return a non-null pointer, so null is set explicitly. The decoder must
    // go by the length before it reads any header byte.
    block.data = frame.empty() ? nullptr : frame.data();
    block.length = static_cast<std::uint32_t>(frame.size());
    auto* in = static_cast<IPutBufferPin*>(decoder.find_pin(IN_PIN_NAME));
    // Success comes back for dropped frames too; the messages and the log show what really
    // happened.
    EXPECT_EQ(in->OnFrame(&block), Error::Success);
    EXPECT_EQ(sink.messages, GetParam().expected);
    if (GetParam().log != nullptr) {
        EXPECT_EQ(log.Count(GetParam().log), 1u) << ::testing::PrintToString(log.Messages());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FECCDecodeTest, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The incoming media type does not matter: even audio leads to an announcement of FECCMedia.
// Unlike the encoder, the decoder returns the sink's error from OnStart as well as from
// OnMediaChange, and logs both.
TEST(FECCDecoder, AnnouncesFECCMediaWhateverArrives) {
    zor::net::test::LogCapture log("medialib.FECCDecoderFilter");
    FECCDecoderFilter decoder;
    FECCRecordingSink sink;
    ASSERT_EQ(connect_out_to_in(&decoder, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    auto* in = static_cast<IPutBufferPin*>(decoder.find_pin(IN_PIN_NAME));
    EXPECT_EQ(in->OnMediaChange(CompressedMedia(true, PayloadClass::H224, 100, 4800, 0)),
              Error::Success);
    EXPECT_EQ(sink.media_types, std::vector<unsigned>{FECCMedia::kType});
    sink.result = Error::MediaNotSupported;
    EXPECT_EQ(in->OnMediaChange(AudioMedia()), Error::MediaNotSupported);
    EXPECT_EQ(in->OnStart(), Error::MediaNotSupported);
    EXPECT_EQ(log.Count("FECC decode chain failed to accept media change"), 1u);
    EXPECT_EQ(log.Count("FECC decode chain failed to start"), 1u);
}

// Every byte becomes two upper-case digits and a space, the last byte included. This is why the
// expected log lines of the decode cases end in a space.
TEST(FECCDecoder, HexRendering) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x0F};
    EXPECT_EQ(FECCDecoderFilter::GetHexString(bytes, 3), "00 AB 0F ");
}

// Every message the encoder writes reads back as it was sent (the time-out
// as its code's duration).
TEST(FECCCoding, RoundTrip) {
    FECCEncoderFilter encoder;
    FECCDecoderFilter decoder;
    FECCRecordingSink sink;
    // The decoder sits directly on the encoder's output, so one OnFrame call carries a message
    // through both filters to the sink.
    ASSERT_EQ(connect_out_to_in(&encoder, OUT_PIN_NAME, IN_PIN_NAME, &decoder), Error::Success);
    ASSERT_EQ(connect_out_to_in(&decoder, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    auto* in = static_cast<IPutBufferPin*>(encoder.find_pin(IN_PIN_NAME));
    // The values survive only as far as the wire format allows: 32767 ms becomes code 0 and
    // returns as 800, while 450 is exactly 9 * 50 and returns unchanged.
    const std::vector<std::function<void(FECCMemBlock&)>> makers = {
        [](auto& b) { b.CreateStartCommand(0xC0, 32767); },
        [](auto& b) { b.CreateStartCommand(0x3C, 450); },
        [](auto& b) { b.CreateContinueCommand(0xAA); },
        [](auto& b) { b.CreateStopCommand(0x02); },
        [](auto& b) { b.CreateSelectVideoSourceCommand(9, Q::DoubleResolutionSI); },
        [](auto& b) { b.CreateVideoSourceSwitchedCommand(1, Q::NormalResolutionSI); },
        [](auto& b) { b.CreateStorePresetCommand(15); },
        [](auto& b) { b.CreateActivatePresetCommand(0); },
        [](auto& b) {
            // Source 1 travels without its name, and the decoder fills in "Main Camera" from its
            // own list. "Whiteboard" belongs to source 10 and is really sent.
            b.CreateExtraCapabilitiesCommand(
                15, {{1, Source(1, FECC_VIDEO_SOURCE_NAME_1, true, true, true, true, true, false,
                                false)},
                     {10, Source(10, "Whiteboard", false, false, true, true, true, true, true)}});
        },
    };
    for (const auto& make : makers) {
        // A new block for each message, because the Create calls leave fields of other messages as
        // they were.
        FECCMemBlock block;
        make(block);
        in->OnFrame(&block);
    }
    EXPECT_EQ(sink.messages,
              (std::vector<std::string>{
                  "start 0xc0 t=800", "start 0x3c t=450", "continue 0xaa", "stop 0x02",
                  "select 9 q=3", "switched 1 q=2", "store 15", "activate 0",
                  "caps 15 [1 'Main Camera' ptzf=1111 q=100] [10 'Whiteboard' ptzf=0011 q=111]"}));
}

// Several tests reuse one block, so it matters what a Create call leaves behind: the preset count
// and the delayed flag survive a later start command, and only Clear resets them.
TEST(FECCMemBlock, CreatorsSetOnlyTheirFields) {
    FECCMemBlock block;
    EXPECT_EQ(block.type, FECC_MEM_BLOCK_TYPE);
    // The block carries its message in fields and not as bytes, so data and length stay empty.
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(block.length, 0u);
    EXPECT_EQ(block.action, FECCMemBlock::None);
    block.CreateExtraCapabilitiesCommand(4, {{2, Source(2, "x", 1, 0, 0, 0, 0, 0, 0)}});
    // The argument refers to the block's own map, so the call must not empty that map before it
    // has taken over the entries.
    block.CreateExtraCapabilitiesCommand(block.presetsCount, block.videoSources);  // self
    EXPECT_EQ(block.videoSources.size(), 1u);
    block.delayed = true;
    block.CreateStartCommand(0x80, 300);
    EXPECT_EQ(block.presetsCount, 4);
    EXPECT_TRUE(block.delayed);
    block.Clear();
    EXPECT_EQ(block.action, FECCMemBlock::None);
    EXPECT_EQ(block.presetsCount, 0);
    EXPECT_TRUE(block.videoSources.empty());
    EXPECT_FALSE(block.delayed);
}

}  // namespace
}  // namespace zor::medialib
