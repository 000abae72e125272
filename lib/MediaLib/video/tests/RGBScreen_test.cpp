// RGB-to-I420 conversion filter and the RGB screen buffer on the test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "DispatcherFixture.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RGB2I420Filter.h"
#include "zor/medialib/RGBScreenBuffer.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// With the 90000 clock the tests expect, 9000 ticks per frame means ten pictures a second.
VideoMedia RgbMedia(std::uint32_t w, std::uint32_t h, VideoMedia::RGBFormat format) {
    VideoMedia m(VideoMedia::SCREEN);
    m.width = w;
    m.height = h;
    m.color_kind = VideoMedia::COLOR_RGB;
    m.pixel_format = format;
    m.SetTicksPerFrame(9000);
    return m;
}

// Keeps the last media and a copy of each picture's planes or bytes.
class ScreenSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "ScreenSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        // Clone hands over a new object, which the sink then owns. The static_cast relies on these
        // tests sending only video media.
        media_seen.reset(static_cast<VideoMedia*>(media.Clone()));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        ++frames;
        if (auto* yuv = dynamic_cast<YUV420Block*>(block)) {
            width = yuv->width;
            y_pitch = yuv->y_pitch;
            // Copies pitch times height bytes, row padding included, so tests index with y_pitch.
            // The copy stays valid after the call, when the sender may change its picture.
            luma.assign(yuv->y, yuv->y + std::size_t{yuv->y_pitch} * yuv->height);
            u0 = yuv->u[0];
            time = block->time;
        } else if (auto* rgb = dynamic_cast<RGBBlock*>(block)) {
            width = rgb->width;
            y_pitch = rgb->stride;
            luma.assign(rgb->data, rgb->data + rgb->length);
        }
        // Lets a test make the sink refuse a picture. The frame is counted and recorded even then.
        return answer;
    }

    Error answer = Error::Success;
    std::unique_ptr<VideoMedia> media_seen;
    int frames = 0;
    std::uint32_t width = 0;
    std::uint32_t y_pitch = 0;
    Bytes luma;
    std::uint8_t u0 = 0;
    std::int64_t time = 0;
};

TEST(RGB2I420Filter, OddSizeGivesEvenI420Description) {
    RGB2I420Filter filter;
    ScreenSink sink;
    ASSERT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    ASSERT_EQ(filter.OnMediaChange(nullptr, RgbMedia(1279, 719, VideoMedia::RGB32)),
              Error::Success);
    ASSERT_TRUE(sink.media_seen);
    const VideoMedia& m = *sink.media_seen;
    EXPECT_EQ(m.color_kind, VideoMedia::COLOR_YUV);
    EXPECT_EQ(m.pixel_format, VideoMedia::YV12);
    // I420 halves both directions for chroma, so odd sides are rounded down: 1279x719 becomes
    // 1278x718 with chroma rows of 639 bytes.
    EXPECT_EQ(m.width, 1278u);
    EXPECT_EQ(m.height, 718u);
    EXPECT_EQ(m.y_pitch, 1278u);
    EXPECT_EQ(m.u_pitch, 639u);
    EXPECT_EQ(m.v_pitch, 639u);
    // Twelve bits per pixel: 1278 * 718 * 12 / 8 = 1376406 bytes. Multiplying before dividing
    // keeps the half byte per pixel.
    EXPECT_EQ(m.size, 1278u * 718 * 12 / 8);
    EXPECT_EQ(m.source_type, VideoMedia::SCREEN);
    EXPECT_EQ(m.clock_rate, 90000u);
    EXPECT_EQ(m.ticks_per_frame, 9000u);
}

TEST(RGB2I420Filter, RefusesYuvAndFailsBeforeMedia) {
    RGB2I420Filter filter;
    ScreenSink sink;
    ASSERT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    VideoMedia yuv(VideoMedia::LIVE);
    yuv.width = 64;
    yuv.height = 64;
    yuv.color_kind = VideoMedia::COLOR_YUV;
    yuv.pixel_format = VideoMedia::YV12;
    EXPECT_EQ(filter.OnMediaChange(nullptr, yuv), Error::MediaNotSupported);
    Bytes pixels(64 * 64 * 3);
    RGBBlock block;
    block.width = block.height = 64;
    block.bits_per_pixel = 24;
    block.stride = 64 * 3;
    block.data = pixels.data();
    block.length = static_cast<std::uint32_t>(pixels.size());
    // The block itself is well formed, with 64 * 64 * 3 bytes. It fails because the refused media
    // left the filter with no picture to convert into.
    EXPECT_EQ(filter.OnFrame(nullptr, &block), Error::ConversionFailed);
    EXPECT_EQ(sink.frames, 0);

    RGBScreenBuffer screen;
    EXPECT_EQ(screen.OnMediaChange(nullptr, yuv), Error::MediaNotSupported);
}

// A 100 x 70 block under a 128 x 72 output (the 1000 x 700 under 1280 x 720
// case, scaled down): the block's region converts, luma column 101 takes
// column 100 in its rows and row 71 takes row 70.
TEST(RGB2I420Filter, SmallerBlockConvertsCornerAndFillsEdge) {
    RGB2I420Filter filter;
    ScreenSink sink;
    ASSERT_EQ(connect_out_to_in(&filter, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
    ASSERT_EQ(filter.OnMediaChange(nullptr, RgbMedia(128, 72, VideoMedia::RGB24)), Error::Success);

    // A full white frame comes first, so that any sample the smaller black block leaves alone can
    // be recognised by its 235.
    Bytes white(128 * 72 * 3, 255);
    RGBBlock full;
    full.width = 128;
    full.height = 72;
    full.bits_per_pixel = 24;
    full.stride = 128 * 3;
    full.data = white.data();
    full.length = static_cast<std::uint32_t>(white.size());
    full.time = 5;
    ASSERT_EQ(filter.OnFrame(nullptr, &full), Error::Success);
    EXPECT_EQ(sink.luma[0], 235);  // studio-range white
    EXPECT_EQ(sink.u0, 128);
    EXPECT_EQ(sink.time, 5);

    Bytes black(100 * 70 * 3, 0);
    RGBBlock part;
    part.width = 100;
    part.height = 70;
    part.bits_per_pixel = 24;
    part.stride = 100 * 3;
    part.data = black.data();
    part.length = static_cast<std::uint32_t>(black.size());
    ASSERT_EQ(filter.OnFrame(nullptr, &part), Error::Success);
    const std::uint32_t p = sink.y_pitch;
    EXPECT_EQ(sink.luma[0], 16);
    EXPECT_EQ(sink.luma[69 * p + 99], 16);
    // The block covers columns 0..99, so column 100 is not written. It still being white shows
    // that the filter keeps one picture from frame to frame.
    EXPECT_EQ(sink.luma[10 * p + 100], 235);  // kept from the first frame
    EXPECT_EQ(sink.luma[10 * p + 101], sink.luma[10 * p + 100]);
    EXPECT_EQ(sink.luma[10 * p + 102], 235);
    for (std::uint32_t c = 0; c < 128; ++c) {
        EXPECT_EQ(sink.luma[71 * p + c], sink.luma[70 * p + c]) << c;
    }

    // A block whose data is shorter than its rows is refused.
    part.length = 100;
    // The 70 rows of 300 bytes need 21000 bytes, and only 100 are declared. Converting anyway
    // would read past the stated data.
    EXPECT_EQ(filter.OnFrame(nullptr, &part), Error::ConversionFailed);
}

// The screen draws from a timer on the dispatcher. Once it may be running, the tests reach the
// screen and the sink through SyncCall, so that no state is touched from two threads at once.
class RGBScreenBufferTest : public zor::net::test::DispatcherFixture {
protected:
    RGBScreenBufferTest() {
        EXPECT_EQ(connect_out_to_in(&screen, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        EXPECT_EQ(screen.OnMediaChange(nullptr, RgbMedia(100, 40, VideoMedia::RGB32)),
                  Error::Success);
    }
    // Stops on the dispatcher while the members still exist, since screen and sink are destroyed
    // only after this body.
    ~RGBScreenBufferTest() override {
        m_dispatcher->SyncCall([this] { screen.OnStop(nullptr); });
    }
    int Frames() {
        return m_dispatcher->SyncCall([this] { return sink.frames; });
    }
    Error Push(mem_block& block) {
        return m_dispatcher->SyncCall([&] { return screen.OnFrame(nullptr, &block); });
    }

    RGBScreenBuffer screen;
    ScreenSink sink;
};

TEST_F(RGBScreenBufferTest, DescribesPaddedRowsAndDrawsOnTimer) {
    ASSERT_TRUE(sink.media_seen);
    // y_offset carries the row length in bytes here: 100 pixels are padded to 128, which at 4
    // bytes each makes 512.
    EXPECT_EQ(sink.media_seen->y_offset, 128u * 4);  // 64-pixel rows
    mem_block redraw;
    redraw.flags = kScreenRedrawRequestFlag;
    // Before OnStart there is no drawing to resume, so the request is turned down.
    EXPECT_EQ(screen.OnFrame(nullptr, &redraw), Error::RequestCancelled);

    ASSERT_EQ(m_dispatcher->SyncCall([this] { return screen.OnStart(nullptr); }), Error::Success);
    // The first picture comes a full second after the start. Stopping 1 ms short and then adding
    // it pins the delay exactly.
    Advance(999ms);
    EXPECT_EQ(Frames(), 0);
    Advance(1ms);
    EXPECT_EQ(Frames(), 1);
    EXPECT_EQ(sink.width, 100u);
    EXPECT_EQ(sink.y_pitch, 512u);
    // The height is padded as well, from 40 rows to 64, and the block's length covers the padded
    // rows.
    EXPECT_EQ(sink.luma.size(), 512u * 64);
    Advance(200ms);
    EXPECT_EQ(Frames(), 2);

    // A refused picture pauses drawing until a redraw request.
    m_dispatcher->SyncCall([this] { sink.answer = Error::MediaNotSupported; });
    Advance(200ms);
    // The refused picture still reached the sink, hence the third frame. The silent second after
    // it shows that the timer no longer draws.
    EXPECT_EQ(Frames(), 3);
    Advance(1s);
    EXPECT_EQ(Frames(), 3);
    m_dispatcher->SyncCall([this] { sink.answer = Error::Success; });
    EXPECT_EQ(Push(redraw), Error::Success);
    Advance(33ms);
    // A redraw request doesn't draw at once: the picture follows 34 ms later, and the 200 ms
    // rhythm then resumes from there.
    EXPECT_EQ(Frames(), 3);
    Advance(1ms);
    EXPECT_EQ(Frames(), 4);
    Advance(200ms);
    EXPECT_EQ(Frames(), 5);
}

TEST_F(RGBScreenBufferTest, CopiesAndMovesRectanglesClipped) {
    // Rows 0..9 of a 4-pixel-wide block, each row filled with its number + 1.
    Bytes pixels(4 * 4 * 10);
    for (int r = 0; r < 10; ++r) {
        std::fill(pixels.begin() + r * 16, pixels.begin() + (r + 1) * 16,
                  static_cast<std::uint8_t>(r + 1));
    }
    RGBBlock copy;
    copy.width = 4;
    copy.height = 10;
    copy.bits_per_pixel = 32;
    copy.stride = 16;
    copy.data = pixels.data();
    copy.length = static_cast<std::uint32_t>(pixels.size());
    // The rectangle is the destination on the screen, with right and bottom exclusive: 14 - 10 = 4
    // columns and 15 - 5 = 10 rows, the size of the block.
    copy.left = 10;
    copy.top = 5;
    copy.right = 14;
    copy.bottom = 15;
    EXPECT_EQ(Push(copy), Error::Success);

    // Move those 10 rows one row down.
    RGBBlock move;
    move.stride = 16;
    move.left = 10;
    move.top = 6;
    move.right = 14;
    move.bottom = 16;
    move.source_x = 10;
    move.source_y = 5;
    EXPECT_EQ(Push(move), Error::Success);

    // Draws directly, without OnStart or the timer, to hand the screen's current content to the
    // sink.
    m_dispatcher->SyncCall([this] { (void)screen.Draw(); });
    const std::size_t pitch = 512;
    for (int r = 0; r < 10; ++r) {
        // Byte 40 is the first one of pixel column 10. After the move, screen row 6 + r holds r +
        // 1, for example 1 in row 6 and 10 in row 15.
        EXPECT_EQ(sink.luma[(6 + r) * pitch + 40], r + 1) << r;
    }
    EXPECT_EQ(sink.luma[5 * pitch + 40], 1);  // the old top row stays

    // Rectangles and sources reaching outside the screen or the block's data.
    RGBBlock wild;
    wild.stride = 4096;
    wild.data = pixels.data();
    wild.length = static_cast<std::uint32_t>(pixels.size());
    wild.left = 120;
    wild.top = -3;
    wild.right = 200;
    wild.bottom = 90;
    wild.source_x = -5;
    wild.source_y = -2;
    EXPECT_EQ(Push(wild), Error::Success);
    // The same for a move: the target starts left of the screen and below its 40 rows, the source
    // above it, and the stride is far larger than a screen row. Nothing is left to copy, and that
    // is no error.
    RGBBlock wildMove;
    wildMove.stride = 100000;
    wildMove.left = -50;
    wildMove.top = 60;
    wildMove.bottom = 1000;
    wildMove.source_x = 90;
    wildMove.source_y = -10;
    EXPECT_EQ(Push(wildMove), Error::Success);
}

}  // namespace
}  // namespace zor::medialib
