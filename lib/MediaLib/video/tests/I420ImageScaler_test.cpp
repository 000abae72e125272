/*
 * Drives the I420 scaling filter by calling its media, start, frame and stop handlers directly and
 * checks what reaches a recording sink connected to its output. A typical run sets an output size,
 * sends a media description, starts the filter and pushes frames. The sink logs every call in
 * order and copies a few pixels while the frame is still being delivered, so tests can compare
 * both the call sequence and the picture. Whether a frame was scaled or passed through shows in
 * the block address: a bypassed frame arrives as the very block that was pushed.
 */
#include "zor/medialib/I420ImageScaler.h"

#include "LogCapture.h"
#include "TestFiles.h"
#include "VideoTestPictures.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using Method = I420ImageScaler::Method;
using zor::mediadescription::VideoResolution;

// Keeps what leaves the scaler: descriptions, calls (with "!" when made
// inside a restart marker), and each frame's size and first luma bytes.
class ScalerSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "ScalerSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        // The description is copied, so the entry outlives the call. The cast to a reference
        // throws std::bad_cast for anything that is not video.
        media_seen.push_back(dynamic_cast<const VideoMedia&>(media));
        Mark("media " + std::to_string(media_seen.back().width) + "x" +
             std::to_string(media_seen.back().height));
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        Mark("start");
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { Mark("stop"); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        auto* f = dynamic_cast<YUV420Block*>(block);
        // Kept to compare addresses later; the pixels are copied below during the call, so no test
        // has to read through this pointer.
        last = f;
        Mark("frame " + std::to_string(f->width) + "x" + std::to_string(f->height));
        last_flags = block->flags;
        last_time = block->time;
        luma.assign(f->y, f->y + f->width);
        u_first = f->u[0];
        // Bottom right chroma sample, found through the pitch so that padding is skipped. For
        // 960x540 it is row 269, column 479.
        v_last = f->v[(f->height / 2 - 1) * f->v_pitch + f->width / 2 - 1];
        return Error::Success;
    }
    void Mark(std::string call) {
        // The prefix is decided when the call arrives, so the log shows which calls fell inside
        // the restart marker and which came after it.
        calls.push_back(media_chain_restart::is_restart() ? "!" + call : call);
    }
    PutBufferPin& input() { return in_pin; }

    std::vector<VideoMedia> media_seen;
    std::vector<std::string> calls;
    const YUV420Block* last = nullptr;
    std::uint32_t last_flags = 0;
    std::int64_t last_time = 0;
    std::vector<std::uint8_t> luma;
    std::uint8_t u_first = 0;
    std::uint8_t v_last = 0;
};

using video_test::I420Media;

// A frame of w x h with a horizontal ramp.
struct Frame {
    yuv420_image_t image;
    YUV420Block block;
    Frame(std::uint32_t w, std::uint32_t h) {
        // An EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(image.allocate(w, h));
        for (std::uint32_t r = 0; r < h; ++r) {
            for (std::uint32_t c = 0; c < w; ++c) {
                // Integer ramp from 0 to just below 255: at width 1280, column 640 holds 127 and
                // the last column 254. Rows are stepped by the stride, which may exceed the width.
                image.y.data()[r * image.y.stride + c] = static_cast<std::uint8_t>(c * 255 / w);
            }
        }
        image.u.fill(90, 0, 0, w / 2, h / 2);
        image.v.fill(170, 0, 0, w / 2, h / 2);
        // The block points into the planes of the image above, so both live in one struct and the
        // frame must outlive its use by the filter.
        image.compose(block);
    }
};

struct I420ScalerTest : ::testing::Test {
    I420ScalerTest() {
        EXPECT_EQ(scaler.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }
    // Passes the switch through a settings file in the test's own directory. The tests call it
    // before the media change, where the method is chosen.
    void SuperSampling(bool on) {
        auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        io.WriteBoolean("SuperSampling", on, error);
        scaler.load_knowledge(io);
    }
    Error Media(const VideoMedia& m) { return scaler.OnMediaChange(nullptr, m); }
    Error Push(YUV420Block& b) { return scaler.OnFrame(nullptr, &b); }

    zor::test::TempDir dir;
    I420ImageScaler scaler;
    ScalerSink sink;
};

struct MethodCase {
    // Capital letters give the input size, small letters the output size.
    std::uint32_t W, H;
    VideoMedia::SourceType source;
    std::uint32_t w, h;
    bool superSampling;
    Method method;
};

class I420ImageScalerMethod : public I420ScalerTest,
                              public ::testing::WithParamInterface<MethodCase> {};

TEST_P(I420ImageScalerMethod, ChoosesByTheTable) {
    const MethodCase& c = GetParam();
    SuperSampling(c.superSampling);
    scaler.set_output_resolution({c.w, c.h});
    // The switch and the output size must be in place by now: this call picks the method and sends
    // the new description on to the sink.
    ASSERT_EQ(Media(I420Media(c.W, c.H, c.source)), Error::Success);
    EXPECT_EQ(scaler.method(), c.method);
    EXPECT_TRUE(scaler.enabled());
    ASSERT_EQ(sink.media_seen.size(), 1u);
    EXPECT_EQ(sink.media_seen[0].width, c.w);
    EXPECT_EQ(sink.media_seen[0].height, c.h);
}

// The rows vary reduction ratio, source type and switch one against another. For LIVE with the
// switch on, a reduction to 1/2 takes the super-sampler while one to 2/3 takes the cubic; SCREEN
// reductions take the super-sampler with the switch on or off.
INSTANTIATE_TEST_SUITE_P(
    Table, I420ImageScalerMethod,
    ::testing::Values(
        MethodCase{1280, 720, VideoMedia::LIVE, 640, 360, false, Method::CubicSmoothEdge},
        MethodCase{1280, 720, VideoMedia::LIVE, 640, 360, true, Method::SuperSampling},
        MethodCase{1920, 1080, VideoMedia::LIVE, 1280, 720, false, Method::Bilinear},
        MethodCase{1920, 1080, VideoMedia::LIVE, 1280, 720, true, Method::CubicSmoothEdge},
        MethodCase{1920, 1080, VideoMedia::SCREEN, 1280, 720, false, Method::SuperSampling},
        MethodCase{1920, 1080, VideoMedia::SCREEN, 1280, 720, true, Method::SuperSampling},
        MethodCase{640, 360, VideoMedia::SCREEN, 960, 540, false, Method::Lanczos},
        MethodCase{320, 180, VideoMedia::LIVE, 640, 360, true, Method::CubicSmoothEdge},
        // The super-sampler of chroma 320x240 -> 320x180 cannot be had: the
        // general resampler of the same row takes over.
        MethodCase{641, 481, VideoMedia::LIVE, 640, 360, true, Method::CubicSmoothEdge},
        MethodCase{641, 481, VideoMedia::SCREEN, 640, 360, true, Method::Lanczos}));

TEST_F(I420ScalerTest, FallbackFromTheSuperSamplerLogsNoError) {
    // Opened ahead of the media change because the fallback happens there, and it must stay silent
    // at error level.
    zor::net::test::LogCapture log("medialib.i420imagescaler", zor::log::Priority::Error);
    SuperSampling(true);
    scaler.set_output_resolution({640, 360});
    ASSERT_EQ(Media(I420Media(641, 481)), Error::Success);
    EXPECT_TRUE(log.Messages().empty());
    Frame f(641, 481);
    scaler.OnStart(nullptr);
    ASSERT_EQ(Push(f.block), Error::Success);
    EXPECT_EQ(sink.calls.back(), "frame 640x360");
}

TEST_F(I420ScalerTest, BypassesZeroAndEqualOutputs) {
    for (VideoResolution out : {VideoResolution{0, 0}, VideoResolution{1280, 720}}) {
        // A new capture for each output size, so the count of one holds per pass and does not add
        // up over the loop.
        zor::net::test::LogCapture log("medialib.i420imagescaler", zor::log::Priority::Info);
        scaler.set_output_resolution(out);
        ASSERT_EQ(Media(I420Media(1280, 720)), Error::Success);
        EXPECT_EQ(log.Count("image scaling bypassed for 1280x720"), 1u);
        EXPECT_FALSE(scaler.enabled());
        EXPECT_EQ(sink.media_seen.back().width, 1280u);
        EXPECT_EQ(sink.media_seen.back().y_pitch, 1280u);
        Frame f(1280, 720);
        ASSERT_EQ(Push(f.block), Error::Success);
        // Same address, so the frame went through without a copy.
        EXPECT_EQ(sink.last, &f.block);
    }
}

TEST_F(I420ScalerTest, RefusesOtherLayouts) {
    VideoMedia yuy2 = I420Media(320, 180);
    yuy2.pixel_format = VideoMedia::YUY2;
    EXPECT_EQ(Media(yuy2), Error::MediaNotSupported);
    // The refusal comes before anything is forwarded; downstream never hears of the unsupported
    // layout.
    EXPECT_TRUE(sink.media_seen.empty());
}

TEST_F(I420ScalerTest, ForwardsOutputSizeWithTheImagePitches) {
    scaler.set_output_resolution({100, 50});
    ASSERT_EQ(Media(I420Media(320, 180)), Error::Success);
    const VideoMedia& out = sink.media_seen.at(0);
    EXPECT_EQ(out.width, 100u);
    EXPECT_EQ(out.height, 50u);
    // Pitches are those of the scaler's own padded image: 100 rounds up to 128 and the chroma
    // width 50 to 64. The size then counts padded rows, 50 * 128 + 128 * 25 = 9600 bytes.
    EXPECT_EQ(out.y_pitch, 128u);
    EXPECT_EQ(out.u_pitch, 64u);
    EXPECT_EQ(out.v_pitch, 64u);
    EXPECT_EQ(out.size, 50u * 128 + (64u + 64u) * 25);
    EXPECT_EQ(out.clock_rate, 90000u);
    EXPECT_EQ(out.source_type, VideoMedia::LIVE);
}

TEST_F(I420ScalerTest, ScalesWithTheChosenInterpolationAndKeepsUserFields) {
    // 1280x720 -> 960x540 without "SuperSampling": bilinear.
    scaler.set_output_resolution({960, 540});
    ASSERT_EQ(Media(I420Media(1280, 720)), Error::Success);
    ASSERT_EQ(scaler.OnStart(nullptr), Error::Success);
    ASSERT_EQ(scaler.method(), Method::Bilinear);
    Frame f(1280, 720);
    // Values unlike the sink's initial zeros, so a field lost on the way to the scaled block would
    // show.
    f.block.flags = MEMBLK_FLAG_SEND_IFRAME;
    f.block.time = 123456789;
    ASSERT_EQ(Push(f.block), Error::Success);
    ASSERT_NE(sink.last, &f.block);
    EXPECT_EQ(sink.last_flags, MEMBLK_FLAG_SEND_IFRAME);
    EXPECT_EQ(sink.last_time, 123456789);
    // The expected row is made with the linear plane resampler on the same input, which ties the
    // filter's output to the method it reports. Chroma is flat in the input and so must come out
    // unchanged at 90 and 170.
    yuv420_image_t expected;
    ASSERT_TRUE(expected.allocate(960, 540));
    plane_resampler_t luma;
    ASSERT_TRUE(luma.init(1280, 720, 960, 540, kInterpolationLinear));
    ASSERT_TRUE(
        luma.resample(f.image.y.data(), f.image.y.stride, expected.y.data(), expected.y.stride));
    EXPECT_EQ(sink.luma, std::vector<std::uint8_t>(expected.y.data(), expected.y.data() + 960));
    EXPECT_EQ(sink.u_first, 90);
    EXPECT_EQ(sink.v_last, 170);
}

TEST_F(I420ScalerTest, AlwaysScaleDecidesOnSmallerFrames) {
    scaler.set_output_resolution({640, 360});
    scaler.always_scale = false;
    ASSERT_EQ(Media(I420Media(320, 180)), Error::Success);
    // Frames pass at their own size, and the description says so.
    EXPECT_EQ(sink.media_seen.back().width, 320u);
    scaler.OnStart(nullptr);
    Frame f(320, 180);
    ASSERT_EQ(Push(f.block), Error::Success);
    EXPECT_EQ(sink.last, &f.block);

    // The flag is followed by a new media change, which lets the scaler decide again; the start
    // from above still holds.
    scaler.always_scale = true;
    ASSERT_EQ(Media(I420Media(320, 180)), Error::Success);
    EXPECT_EQ(sink.media_seen.back().width, 640u);
    ASSERT_EQ(Push(f.block), Error::Success);
    EXPECT_EQ(sink.calls.back(), "frame 640x360");
}

TEST_F(I420ScalerTest, NewOutputSizeRestartsTheOutputBeforeTheFrame) {
    scaler.set_output_resolution({640, 360});
    ASSERT_EQ(Media(I420Media(1280, 720)), Error::Success);
    ASSERT_EQ(scaler.OnStart(nullptr), Error::Success);
    Frame f(1280, 720);
    ASSERT_EQ(Push(f.block), Error::Success);
    // Drops the calls of the set-up, leaving what the next frame causes.
    sink.calls.clear();
    scaler.set_output_resolution({320, 180});
    ASSERT_EQ(Push(f.block), Error::Success);
    // The resize waits for the next frame. Downstream is stopped, told the new size and started
    // again inside the marker, and the frame follows once the marker is gone, hence without "!".
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"!stop", "!media 320x180", "!start", "frame 320x180"}));
    EXPECT_FALSE(media_chain_restart::is_restart());
    // Back to the input size: bypass, announced the same way.
    sink.calls.clear();
    scaler.set_output_resolution({1280, 720});
    ASSERT_EQ(Push(f.block), Error::Success);
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"!stop", "!media 1280x720", "!start", "frame 1280x720"}));
}

TEST_F(I420ScalerTest, FailedPreparationAnnouncesTheInputSize) {
    zor::net::test::LogCapture log("medialib.i420imagescaler", zor::log::Priority::Error);
    scaler.set_output_resolution({640, 360});
    ASSERT_EQ(Media(I420Media(1280, 720)), Error::Success);
    ASSERT_EQ(scaler.OnStart(nullptr), Error::Success);
    sink.calls.clear();
    // A 1x1 output has no chroma plane to scale to.
    scaler.set_output_resolution({1, 1});
    Frame f(1280, 720);
    ASSERT_EQ(Push(f.block), Error::Success);
    // Chroma of a 1x1 output is 1 / 2 = 0 samples wide. The frame is still delivered, at the input
    // size, after a restart that announces that size.
    EXPECT_EQ(log.Count("Failed to init chroma plane resampler"), 1u);
    EXPECT_FALSE(scaler.enabled());
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"!stop", "!media 1280x720", "!start", "frame 1280x720"}));
    // Failing already at the media change: the input size goes out.
    ASSERT_EQ(Media(I420Media(1280, 720)), Error::Success);
    EXPECT_EQ(sink.media_seen.back().width, 1280u);
}

TEST_F(I420ScalerTest, StopDisables) {
    scaler.set_output_resolution({640, 360});
    ASSERT_EQ(Media(I420Media(1280, 720)), Error::Success);
    ASSERT_EQ(scaler.OnStart(nullptr), Error::Success);
    EXPECT_TRUE(scaler.enabled());
    scaler.OnStop(nullptr);
    // Stopping turns scaling off and is also passed on to the sink.
    EXPECT_FALSE(scaler.enabled());
    EXPECT_EQ(sink.calls.back(), "stop");
    EXPECT_EQ(scaler.GetFilterName(), std::string("I420ImageScaler"));
}

}  // namespace
}  // namespace zor::medialib
