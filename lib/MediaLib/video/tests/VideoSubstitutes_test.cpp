// Freezer, mute and test patterns on the simulated clock.

#include "DispatcherFixture.h"
#include "TestFiles.h"
#include "zor/base/Clock.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/VideoFreezer.h"
#include "zor/medialib/VideoMute.h"
#include "zor/medialib/VideoPatternGenerator.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// What reaches it, read under its lock (frames may come on the dispatcher).
class SubstituteSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    // Values are copied while the call runs, because a test may change its block afterwards. The
    // block pointer is kept only to compare identity and is never followed later.
    struct Seen {
        std::uint32_t width, height, flags;
        std::uint8_t y, u, v;  // first sample of each plane
        std::int64_t time;
        const mem_block* block;
    };
    const char* GetFilterName() const override { return "SubstituteSink"; }
    Error OnMediaChange(IMediaPin*, const Media& m) override {
        std::lock_guard lock(mutex);
        // The reference form of the cast throws std::bad_cast if anything but a video description
        // arrives, so a wrong media type cannot pass unnoticed.
        const auto& v = dynamic_cast<const VideoMedia&>(m);
        calls.push_back("media " + std::to_string(v.width) + "x" + std::to_string(v.height));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        std::lock_guard lock(mutex);
        calls.push_back("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override {
        std::lock_guard lock(mutex);
        calls.push_back("stop");
    }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::lock_guard lock(mutex);
        const auto* f = dynamic_cast<const YUV420Block*>(block);
        frames.push_back(
            {f->width, f->height, block->flags, f->y[0], f->u[0], f->v[0], block->time, block});
        return frameResult;
    }
    // Returns a copy, so a test can examine it with the lock released while later frames are still
    // being added. A copy taken before Advance does not grow, which is why the tests fetch it
    // again.
    std::vector<Seen> Frames() {
        std::lock_guard lock(mutex);
        return frames;
    }
    PutBufferPin& input() { return in_pin; }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<Seen> frames;
    Error frameResult = Error::Success;
};

// ticks counts 1/90000 s per frame: the default 3003 is 33.37 ms, or about 29.97 frames a second.
VideoMedia I420(std::uint32_t w, std::uint32_t h, std::uint32_t ticks = 3003) {
    VideoMedia m(VideoMedia::LIVE);
    m.width = w;
    m.height = h;
    m.ticks_per_frame = ticks;
    m.color_kind = VideoMedia::COLOR_YUV;
    m.pixel_format = VideoMedia::YV12;
    return m;
}

// The whole area gets one colour, so the single sample per plane that the sink records stands for
// the entire picture.
struct Picture {
    yuv420_image_t image;
    YUV420Block block;
    Picture(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
        EXPECT_TRUE(image.allocate(w, h));
        const std::uint8_t c[3] = {y, u, v};
        EXPECT_TRUE(image.fill(c, 0, 0, w, h));
        image.compose(block);
    }
};

class VideoFreezerTest : public zor::net::test::DispatcherFixture {
protected:
    VideoFreezerTest() { freezer.find_pin(OUT_PIN_NAME)->connect(&sink.input()); }
    // Stops the freezer on the dispatcher, where its repeats run. This body finishes before
    // freezer and sink are destroyed, so no repeat can reach a dead object.
    ~VideoFreezerTest() override {
        m_dispatcher->SyncCall([&] { freezer.OnStop(nullptr); });
    }
    // The mode is set first because the media check depends on it and a new mode becomes active
    // only at a start. A failed ASSERT leaves just the lambda: OnStart is then skipped, but the
    // calling test goes on.
    void Start(VideoFreezer::Mode mode, std::uint32_t ticks = 3003) {
        m_dispatcher->SyncCall([&] {
            freezer.set_mode(mode);
            ASSERT_EQ(freezer.OnMediaChange(nullptr, I420(64, 32, ticks)), Error::Success);
            ASSERT_EQ(freezer.OnStart(nullptr), Error::Success);
        });
    }
    // Runs OnFrame on the dispatcher and waits for its result, so a forwarded frame is already in
    // the sink when this returns.
    Error Push(YUV420Block& b) {
        return m_dispatcher->SyncCall([&] { return freezer.OnFrame(nullptr, &b); });
    }

    VideoFreezer freezer;
    SubstituteSink sink;
};

// Repeats begin 5 s after the last real frame and then follow at the repeat interval. Each repeat
// cuts the distance of u and v from the neutral 128 to three quarters of what the previous one
// had, and leaves y alone.
TEST_F(VideoFreezerTest, RepeatsTheLastPictureFadingItsColour) {
    Start(VideoFreezer::SEND_FROZEN_VIDEO);
    // Ten frame times are 10 * 3003 / 90000 s = 333.67 ms, and the fraction is cut off.
    EXPECT_EQ(freezer.repeat_interval(), 333ms);
    Picture p(64, 32, 100, 228, 28);
    ASSERT_EQ(Push(p.block), Error::Success);
    // One millisecond short of the 5 s delay: only the pushed frame has arrived.
    Advance(4999ms);
    EXPECT_EQ(sink.Frames().size(), 1u);
    Advance(1ms);
    auto frames = sink.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].y, 100);
    EXPECT_EQ(frames[1].u, 203);  // 128 + 0.75 * 100
    EXPECT_EQ(frames[1].v, 53);   // 128 - 0.75 * 100
    Advance(332ms);
    EXPECT_EQ(sink.Frames().size(), 2u);
    Advance(1ms);
    frames = sink.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].u, 184);  // 128 + 0.75 * 75, cut toward zero
    EXPECT_EQ(frames[2].y, 100);
    // A new frame restores full colour and stops the repeats.
    ASSERT_EQ(Push(p.block), Error::Success);
    // Still inside the new 5 s delay, so the only addition is the pushed frame itself, the fourth.
    Advance(4s);
    frames = sink.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3].u, 228);
    // The fade starts over from the new frame: 228 gives 203 again. Carrying on from the old 184
    // would have given 170.
    Advance(1s);
    frames = sink.Frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[4].u, 203);
}

TEST_F(VideoFreezerTest, RepeatIntervalIsTenFrameTimesInWholeMilliseconds) {
    // 10 * 6006 / 90000 s = 667.33 ms, cut to 667. The interval follows the announced frame time,
    // not a fixed rate.
    Start(VideoFreezer::SEND_BLACK_FRAMES, 6006);
    EXPECT_EQ(freezer.repeat_interval(), 667ms);
}

TEST_F(VideoFreezerTest, BlackModeRepeatsStudioBlack) {
    Start(VideoFreezer::SEND_BLACK_FRAMES);
    // The colours are far from black, so the 16 and 128 expected below cannot come from the pushed
    // picture.
    Picture p(64, 32, 200, 10, 20);
    ASSERT_EQ(Push(p.block), Error::Success);
    Advance(5s);
    auto frames = sink.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].y, 16);
    EXPECT_EQ(frames[1].u, 128);
    Advance(333ms);
    EXPECT_EQ(sink.Frames().size(), 3u);
}

TEST_F(VideoFreezerTest, NoRepeatBeforeTheFirstFrameOrInPassThru) {
    Start(VideoFreezer::SEND_FROZEN_VIDEO);
    // Twice the repeat delay, yet nothing is sent: without a first frame there is no picture to
    // repeat.
    Advance(10s);
    EXPECT_TRUE(sink.Frames().empty());
    // The freezer is stopped before the second Start, so the new mode is taken up by a fresh
    // start.
    m_dispatcher->SyncCall([&] { freezer.OnStop(nullptr); });
    Start(VideoFreezer::PASS_THRU);
    Picture p(64, 32, 1, 2, 3);
    ASSERT_EQ(Push(p.block), Error::Success);
    // Pass-thru hands on the very same block; comparing addresses proves that no copy was made.
    EXPECT_EQ(sink.Frames().at(0).block, &p.block);
    Advance(10s);
    EXPECT_EQ(sink.Frames().size(), 1u);
}

// A picture that does not match the announced 64x32 still goes to the sink, but OnFrame reports an
// error and the running delay is left as it was.
TEST_F(VideoFreezerTest, FrameOfAnotherSizeIsForwardedButDoesNotRearm) {
    Start(VideoFreezer::SEND_FROZEN_VIDEO);
    Picture good(64, 32, 50, 60, 70);
    Picture other(32, 16, 50, 60, 70);
    ASSERT_EQ(Push(good.block), Error::Success);
    Advance(3s);
    EXPECT_EQ(Push(other.block), Error::MediaNotSupported);
    EXPECT_EQ(sink.Frames().size(), 2u);
    // 3 s + 2 s reach the delay counted from the good frame. Had the other frame restarted it, the
    // repeat would be due only after 8 s and the count would still be 2.
    Advance(2s);  // five seconds after the good frame
    EXPECT_EQ(sink.Frames().size(), 3u);
}

TEST_F(VideoFreezerTest, ModeNamesAndMediaChecks) {
    EXPECT_STREQ(VideoFreezer::ModeName(VideoFreezer::PASS_THRU), "pass-thru");
    EXPECT_STREQ(VideoFreezer::ModeName(VideoFreezer::SEND_BLACK_FRAMES), "send-black_frames");
    EXPECT_STREQ(VideoFreezer::ModeName(VideoFreezer::SEND_FROZEN_VIDEO), "send-frozen_video");
    // 9 is none of the named modes; the lookup must return a text for it and not a null pointer.
    EXPECT_STREQ(VideoFreezer::ModeName(static_cast<VideoFreezer::Mode>(9)), "<unknown_mode>");
    // The checks apply in a repeating mode, which has to understand the picture to produce it
    // again. The same bad description is accepted further down once the mode is pass-thru.
    freezer.set_mode(VideoFreezer::SEND_FROZEN_VIDEO);
    VideoMedia bad = I420(64, 32);
    bad.pixel_format = VideoMedia::YUY2;
    EXPECT_EQ(freezer.OnMediaChange(nullptr, bad), Error::MediaNotSupported);
    EXPECT_EQ(freezer.OnMediaChange(nullptr, AudioMedia(1, 8000, 160, AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    freezer.set_mode(VideoFreezer::PASS_THRU);
    EXPECT_EQ(freezer.OnMediaChange(nullptr, bad), Error::Success);  // passes unchecked
}

TEST_F(VideoFreezerTest, EnableFreezerSettingPicksFrozenVideo) {
    zor::test::TempDir dir;
    auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    // Nothing has been written yet, so this load shows that a missing setting leaves the mode at
    // pass-thru.
    freezer.load_knowledge(io);
    EXPECT_EQ(freezer.mode(), VideoFreezer::PASS_THRU);
    long error = 0;
    io.WriteBoolean("EnableFreezer", true, error);
    freezer.load_knowledge(io);
    EXPECT_EQ(freezer.mode(), VideoFreezer::SEND_FROZEN_VIDEO);
    EXPECT_EQ(freezer.active_mode(), VideoFreezer::PASS_THRU);  // until the next start
}

// Frames are handed to the mute directly from the test thread; the dispatcher fixture supplies the
// simulated clock that Advance moves.
class VideoMuteTest : public zor::net::test::DispatcherFixture {
protected:
    VideoMuteTest() { mute.find_pin(OUT_PIN_NAME)->connect(&sink.input()); }
    VideoMute mute;
    SubstituteSink sink;
};

TEST_F(VideoMuteTest, KeyFramesWhenMutingBeginsChangesSizeEveryMinuteAndEnds) {
    Picture hd(1280, 720, 90, 80, 70);
    Picture small(640, 360, 90, 80, 70);
    // An unusual time, to show that the black picture takes over the time of the frame it
    // replaces.
    hd.block.time = 42;
    ASSERT_EQ(mute.OnFrame(nullptr, &hd.block), Error::Success);
    mute.set_mute(true);
    ASSERT_EQ(mute.OnFrame(nullptr, &hd.block), Error::Success);
    ASSERT_EQ(mute.OnFrame(nullptr, &hd.block), Error::Success);
    ASSERT_EQ(mute.OnFrame(nullptr, &small.block), Error::Success);
    ASSERT_EQ(mute.OnFrame(nullptr, &small.block), Error::Success);
    // Just over a minute since the last key frame, so the next muted frame must ask for a new one
    // although neither size nor mute state changed.
    Advance(61s);
    ASSERT_EQ(mute.OnFrame(nullptr, &small.block), Error::Success);
    ASSERT_EQ(mute.OnFrame(nullptr, &small.block), Error::Success);
    mute.set_mute(false);
    ASSERT_EQ(mute.OnFrame(nullptr, &small.block), Error::Success);
    small.block.flags = 0;  // the flag went onto the camera block itself
    ASSERT_EQ(mute.OnFrame(nullptr, &small.block), Error::Success);
    const auto f = sink.Frames();
    ASSERT_EQ(f.size(), 9u);
    // By index: 0 is unmuted, 1 the first muted, 2 a plain muted one, 3 the first at 640x360, 4
    // plain, 5 the first after 61 s, 6 plain, 7 the first after unmuting, 8 plain. Index 8 is
    // false only because the flag was cleared on the reused block before that push.
    const bool keyFrame[9] = {false, true, false, true, false, true, false, true, false};
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ((f[i].flags & MEMBLK_FLAG_SEND_IFRAME) != 0, keyFrame[i]) << i;
    }
    EXPECT_EQ(f[1].y, 16);
    EXPECT_EQ(f[1].u, 128);
    EXPECT_EQ(f[1].width, 1280u);
    EXPECT_EQ(f[1].time, 42);
    EXPECT_EQ(f[3].width, 640u);
    // Once unmuted, the camera block itself is forwarded, with its own luma of 90 instead of
    // black.
    EXPECT_EQ(f[7].block, &small.block);
    EXPECT_EQ(f[7].y, 90);
}

// Draws one full sweep, a picture for each of the 288 rows. The moving line and the box both start
// at the current row, and the background changes a little with each picture.
TEST(LineAndBox, BackgroundSweepsAndTheBoxSkipsTheLast24Rows) {
    LineAndBox pattern;
    pattern.set_resolution({352, 288});
    yuv420_image_t image;
    ASSERT_TRUE(image.allocate(352, 288));
    // Rows are reached through the stride, since a plane may be padded beyond its width. The u and
    // v helpers take chroma coordinates, which are half the luma ones in both directions.
    auto y = [&](unsigned c, unsigned r) { return image.y.data()[r * image.y.stride + c]; };
    auto u = [&](unsigned c, unsigned r) { return image.u.data()[r * image.u.stride + c]; };
    auto v = [&](unsigned c, unsigned r) { return image.v.data()[r * image.v.stride + c]; };
    for (unsigned m = 0; m < 288; ++m) {
        // row() names the row the next generate call will use; generate then moves it on by one.
        ASSERT_EQ(pattern.row(), m);
        pattern.generate(image);
        if (m == 0) {
            EXPECT_EQ(y(10, 100), 48);
            EXPECT_EQ(u(10, 100), 16);
            EXPECT_EQ(v(10, 100), 16);
            EXPECT_EQ(y(0, 0), 127);
            EXPECT_EQ(y(351, 1), 240);
            EXPECT_EQ(y(5, 2), 127);
            EXPECT_EQ(u(0, 0), 240);
            EXPECT_EQ(u(0, 1), 127);
            EXPECT_EQ(v(0, 2), 240);
        }
        if (m == 1) {
            // From one picture to the next the background gains 1 in y, 1 in u and 3 in v: 48, 16,
            // 16 become 49, 17, 19.
            EXPECT_EQ(y(10, 100), 49);
            EXPECT_EQ(u(10, 100), 17);
            EXPECT_EQ(v(10, 100), 19);
        }
        // The box is 24 rows high and is drawn only while m + 24 stays below 288, so the last
        // picture with a box is m = 263. The modulo in the check below keeps the row inside the
        // image: m = 285 looks at row 0.
        const bool box = m + 24 < 288;
        // Row m + 3 is inside the box and on no line.
        EXPECT_EQ(y(130, (m + 3) % 288) == 127, box) << m;
        EXPECT_EQ(box, m <= 263);
        if (box) {
            // Column 143 and row m + 23 are the last ones of the box. In chroma that corner is
            // column 71 and row m / 2 + 11, and column 144 is already background.
            EXPECT_EQ(y(143, m + 23), 127);
            EXPECT_EQ(u(71, m / 2 + 11), 240);
            EXPECT_EQ(v(60, m / 2 + 5), 60);
            EXPECT_NE(y(144, m + 10), 127);
        }
    }
    EXPECT_EQ(pattern.row(), 0u);  // wrapped
}

class PatternGeneratorTest : public zor::net::test::DispatcherFixture {
protected:
    PatternGeneratorTest() { generator.find_pin(OUT_PIN_NAME)->connect(&sink.input()); }
    ~PatternGeneratorTest() override {
        m_dispatcher->SyncCall([&] { generator.Stop(); });
    }
    VideoPatternGenerator generator;
    SubstituteSink sink;
};

TEST_F(PatternGeneratorTest, SendsPicturesEveryFrameTime) {
    m_dispatcher->SyncCall([&] {
        generator.set_resolution({160, 90});
        ASSERT_EQ(generator.Start(), Error::Success);
    });
    // Starting sends no picture at once; the first one comes a full frame time later.
    EXPECT_TRUE(sink.Frames().empty());
    // A frame time is 1001/30000 s = 33366666.67 ns. Due times are cut to whole nanoseconds from
    // the start, 33366666 and 66733333, so the two steps differ by 1 ns and the rounding error
    // does not build up.
    Advance(33366666ns);
    Advance(33366667ns);
    const auto frames = sink.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].width, 160u);
    EXPECT_EQ(frames[0].y, 16);  // black
    EXPECT_EQ(frames[1].time - frames[0].time, 33366667);
    EXPECT_EQ(frames[1].time, zor::base::MonotonicNow().count());
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"media 160x90", "start"}));
}

TEST_F(PatternGeneratorTest, RefusedMediaLeavesItStopped) {
    class Refusing : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
    public:
        const char* GetFilterName() const override { return "Refusing"; }
        Error OnMediaChange(IMediaPin*, const Media&) override { return Error::MediaNotSupported; }
        Error OnStart(IMediaPin*) override { return Error::Success; }
        void OnStop(IMediaPin*) override {}
        Error OnFrame(IPutBufferPin*, mem_block*) override { return Error::Success; }
        PutBufferPin& input() { return in_pin; }
    } refusing;
    // Moves the generator's output from the fixture's sink to the refusing filter.
    generator.find_pin(OUT_PIN_NAME)->connect(&refusing.input());
    m_dispatcher->SyncCall([&] { EXPECT_EQ(generator.Start(), Error::MediaNotSupported); });
    EXPECT_FALSE(generator.running());
    // The refusing filter is local to this test and is gone before the fixture's destructor calls
    // Stop. Reconnecting to the sink keeps the pin from pointing at a destroyed object.
    generator.find_pin(OUT_PIN_NAME)->connect(&sink.input());
}

TEST_F(PatternGeneratorTest, NewResolutionRestartsAndPatternsSwitchWhileRunning) {
    m_dispatcher->SyncCall([&] {
        generator.set_resolution({352, 288});
        ASSERT_EQ(generator.Start(), Error::Success);
        // A new size cannot be slipped into a running stream: the generator stops, announces the
        // new media and starts again. Changing the pattern causes no such calls.
        generator.set_resolution({176, 144});
        generator.set_pattern(VideoPatternGenerator::LINE_AND_BOX);
        generator.set_pattern(static_cast<VideoPatternGenerator::pattern_t>(7));  // kept
    });
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"media 352x288", "start", "stop",
                                                    "media 176x144", "start"}));
    // Slightly more than one frame time of 33.37 ms, so exactly one picture is due, at the new
    // size.
    Advance(34ms);
    const auto frames = sink.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, 176u);
    EXPECT_EQ(frames[0].y, 127);  // line-and-box: the line starts on row 0
    m_dispatcher->SyncCall([&] { generator.Stop(); });
    EXPECT_FALSE(generator.running());
    // About thirty frame times pass without a picture, so Stop also ended the timer.
    Advance(1s);
    EXPECT_EQ(sink.Frames().size(), 1u);
}

}  // namespace
}  // namespace zor::medialib
