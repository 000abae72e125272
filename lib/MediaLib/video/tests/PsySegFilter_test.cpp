/*
 * Runs the segmentation filter against a test library whose extra entries inject failures and
 * report calls, live objects and the created size. Each test sets a mode, announces the media,
 * starts the filter and pushes solid pictures through to a sink that can inspect them during the
 * call. The tests cover fallback to bypass, padding, mask reuse, dropped frames and replaced
 * backgrounds. The library folder is a static setting of the filter, so the fixture saves and
 * restores it around each test. The define has to precede the Boost.DLL include to select
 * std::filesystem.
 */
#define BOOST_DLL_USE_STD_FS
#include "zor/medialib/PsySegFilter.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include "LogCapture.h"
#include "TestFiles.h"
#include "VideoTestPictures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <boost/dll/shared_library.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

// The test entries of the stand-in library (the same loaded object the
// filter binds).
struct PsySegFakeControls {
    // Resolves the entries by name. Boost.DLL throws if the library or a symbol is absent, so a
    // broken setup ends the test before its body runs.
    PsySegFakeControls() : library(std::string(PSYSEG_FAKE_DIR) + "/libpsyseg.so") {
        fail = &library.get<void(const char*, int)>("psy_seg_fake_fail");
        alpha_calls = &library.get<int()>("psy_seg_fake_alpha_calls");
        objects = &library.get<int()>("psy_seg_fake_objects");
        created = &library.get<void(std::uint32_t*, std::uint32_t*)>("psy_seg_fake_created_size");
    }
    // Keeps the library loaded. The function pointers below lead into it and must not be used
    // after it is gone.
    boost::dll::shared_library library;
    void (*fail)(const char*, int);
    int (*alpha_calls)();
    int (*objects)();
    void (*created)(std::uint32_t*, std::uint32_t*);
};

using video_test::I420Media;

// Luma 100 and U 60 are the values the tests look for in the output. Time 77 and the key frame
// flag show whether a block's metadata is carried over.
struct PsySegPicture : video_test::SolidPicture {
    PsySegPicture(std::uint32_t w, std::uint32_t h)
        : SolidPicture(w, h, 100, 60, 200, 77, MEMBLK_FLAG_SEND_IFRAME) {}
};

// Records frames; `look` reads the picture during the call.
class PsySegSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "PsySegSink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        ++frames;
        // Kept to compare addresses, which tells a block passed straight through from a new one.
        // The tests don't read through it after the call.
        last = block;
        if (look) {
            // The cast to a reference throws if the block is not a YUV420Block, so a wrong block
            // type can't go unnoticed once look is set.
            look(*dynamic_cast<YUV420Block*>(block));
        }
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }
    int frames = 0;
    mem_block* last = nullptr;
    std::function<void(const YUV420Block&)> look;
};

class PsySegFilterTest : public testing::Test {
protected:
    void SetUp() override {
        // The path is static and shared by all filters in the process. Left changed, it would leak
        // into tests that run later.
        saved = PsySegFilter::_frameworksFolderPath;
        PsySegFilter::_frameworksFolderPath = PSYSEG_FAKE_DIR;
        // Failures are armed inside the loaded library, not in the fixture, so one left by another
        // test is cleared before this one starts.
        controls.fail("", 0);
        ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    }
    void TearDown() override {
        controls.fail("", 0);
        PsySegFilter::_frameworksFolderPath = saved;
    }
    // Media first, then start, as the filter needs the picture size to set up the library. Tests
    // pick the mode before calling this. A failed ASSERT here leaves only the helper, not the
    // calling test.
    void Run(std::uint32_t w, std::uint32_t h) {
        ASSERT_EQ(filter.OnMediaChange(nullptr, I420Media(w, h)), Error::Success);
        ASSERT_EQ(filter.OnStart(nullptr), Error::Success);
    }
    // Goes through a real settings file, so the key name and the range check in load_knowledge are
    // both exercised.
    void SetKeyFrameRate(int rate) {
        zor::test::TempDir dir;
        auto io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        ASSERT_TRUE(io.WriteInt("PersonifyKeyFrameRate", rate, error));
        filter.load_knowledge(io);
    }

    std::string saved;
    // Declared before the filter and so destroyed after it, which keeps the library loaded while
    // the filter is torn down.
    PsySegFakeControls controls;
    PsySegFilter filter;
    PsySegSink sink;
};

TEST_F(PsySegFilterTest, NoLibraryInAnEmptyRelativeOrWrongFolder) {
    zor::test::TempDir empty;
    for (const std::string& folder :
         {std::string(), std::string("relative/psyseg"), empty.Path("")}) {
        PsySegFilter::_frameworksFolderPath = folder;
        EXPECT_FALSE(filter.is_supported()) << folder;
        EXPECT_EQ(PsySegFilter::getAPI(), nullptr) << folder;
    }
    PsySegFilter::_frameworksFolderPath = PSYSEG_FAKE_DIR;
    // The earlier failures are not remembered: once the folder is right again, the same filter
    // finds the library.
    EXPECT_TRUE(filter.is_supported());
}

TEST_F(PsySegFilterTest, MissingLibraryFallsBackToBypassAndFramesFlow) {
    PsySegFilter::_frameworksFolderPath = "";
    // Enabling succeeds even without a library. The failure comes out when the filter is run, and
    // that is where the mode drops to bypass.
    EXPECT_TRUE(filter.enable_blur(5));
    net::test::LogCapture log("medialib.PsySegFilter", zor::log::Priority::Error);
    Run(320, 240);
    EXPECT_EQ(log.Count("failed to initialize PsySeg library"), 1u);
    EXPECT_EQ(log.Count("Failed to init PsySeg"), 1u);
    EXPECT_EQ(filter.get_mode(), PsySegFilter::bypass);
    PsySegPicture p(320, 240);
    EXPECT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    // In bypass the sink receives the very block that was pushed, not a copy.
    EXPECT_EQ(sink.last, &p.block);
}

// The expected sizes round each side up to a multiple of 16 with a minimum of 176. For example,
// 360 becomes 368, 330x250 becomes 336x256, 160x120 becomes 176x176, and 1280x720 stays as it is.
struct PaddingCase {
    VideoResolution frame;
    VideoResolution working;
};

class PsySegPadding : public PsySegFilterTest, public testing::WithParamInterface<PaddingCase> {};

TEST_P(PsySegPadding, WorksOnPaddedPicturesWithGreyMargins) {
    const PaddingCase& c = GetParam();
    filter.enable_blur(3);
    Run(c.frame.width, c.frame.height);
    EXPECT_EQ(filter.get_working_size(), c.working);
    std::uint32_t w = 0, h = 0;
    // Asks the library what size it was created with, so the filter's own answer above is checked
    // against what it really passed on.
    controls.created(&w, &h);
    EXPECT_EQ((VideoResolution{w, h}), c.working);
    int grey = 0, picture = 0, other = 0;
    sink.look = [&](const YUV420Block& b) {
        // The output keeps the frame's width while its pitch is the working width. A reader that
        // honours both never sees the margins.
        EXPECT_EQ(b.width, c.frame.width);
        EXPECT_EQ(b.y_pitch, c.working.width);
        // The blur stand-in copies the working picture: margins included.
        for (std::uint32_t r = 0; r < c.working.height; ++r) {
            for (std::uint32_t x = 0; x < c.working.width; ++x) {
                const std::uint8_t v = b.y[r * b.y_pitch + x];
                const bool inside = r < c.frame.height && x < c.frame.width;
                (inside && v == 100) ? ++picture : (!inside && v == 128) ? ++grey : ++other;
            }
        }
        EXPECT_EQ(b.u[0], 60);
        EXPECT_EQ(b.time, 77);
        EXPECT_EQ(b.flags, MEMBLK_FLAG_SEND_IFRAME);
    };
    PsySegPicture p(c.frame.width, c.frame.height);
    ASSERT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(picture, static_cast<int>(c.frame.width * c.frame.height));
    // For 160x120 the working picture has 176 * 176 = 30976 samples, of which 19200 are picture
    // and 11776 grey.
    EXPECT_EQ(grey, static_cast<int>(c.working.width * c.working.height -
                                     c.frame.width * c.frame.height));
    filter.OnStop(nullptr);
    // Stopping must release whatever was created in the library, or the count would stay above
    // zero.
    EXPECT_EQ(controls.objects(), 0);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, PsySegPadding,
                         testing::Values(PaddingCase{{640, 360}, {640, 368}},
                                         PaddingCase{{160, 120}, {176, 176}},
                                         PaddingCase{{1280, 720}, {1280, 720}},
                                         PaddingCase{{330, 250}, {336, 256}}));

TEST_F(PsySegFilterTest, BlurLevelClampedAndSettings) {
    filter.enable_blur(0);
    EXPECT_EQ(filter.get_blur_level(), 1);
    filter.enable_blur(200);
    EXPECT_EQ(filter.get_blur_level(), 10);
    // Unlike the blur level, a rate out of range is not clamped to the nearest limit: both 0 and
    // 11 give 2.
    for (int bad : {0, 11}) {
        SetKeyFrameRate(bad);
        EXPECT_EQ(filter.get_key_frame_rate(), 2) << bad;
    }
    SetKeyFrameRate(7);
    EXPECT_EQ(filter.get_key_frame_rate(), 7);
}

TEST_F(PsySegFilterTest, DisableInBypassLogsNothing) {
    // Captured from Info upwards, because the message for leaving blur is informational. An Error
    // capture could not prove the silence in bypass.
    net::test::LogCapture log("medialib.PsySegFilter", zor::log::Priority::Info);
    EXPECT_TRUE(filter.disable());
    EXPECT_TRUE(log.Messages().empty());
    filter.enable_blur(2);
    EXPECT_TRUE(filter.is_enabled());
    EXPECT_TRUE(filter.disable());
    EXPECT_EQ(log.Count("Personify blur mode was disabled"), 1u);
    EXPECT_FALSE(filter.is_enabled());
}

TEST_F(PsySegFilterTest, SegmentsEveryKeyFrameRateThFrameAndRetriesAFailure) {
    SetKeyFrameRate(3);
    filter.enable_blur(4);
    Run(320, 240);
    PsySegPicture p(320, 240);
    std::string pattern;
    for (int i = 0; i < 9; ++i) {
        // The library keeps a running count, so only its growth during this frame tells a new
        // segmentation from a reused mask.
        const int before = controls.alpha_calls();
        controls.fail("psy_seg_get_alpha", i == 3 ? -7 : 0);
        const Error e = filter.OnFrame(nullptr, &p.block);
        // The failure is tested first, since a failed segmentation may also raise the call count
        // and would otherwise pass for an S.
        pattern += e == Error::NotCarriedOut ? 'X' : controls.alpha_calls() > before ? 'S' : '.';
    }
    // Frame 3 fails and is dropped; frame 4 takes its turn.
    EXPECT_EQ(pattern, "S..XS..S.");
    // Nine frames went in and the failed one was dropped. With a rate of 3, frame 0 segments, 1
    // and 2 reuse its mask, 3 fails, 4 retries, and the count restarts there, so 7 is next.
    EXPECT_EQ(sink.frames, 8);
}

TEST_F(PsySegFilterTest, RefusesOtherSizesBlocksAndMedia) {
    EXPECT_EQ(
        filter.OnMediaChange(nullptr, CompressedMedia(false, PayloadClass::H264, 96, 90000, 0)),
        Error::MediaNotSupported);
    VideoMedia rgb = I420Media(320, 240);
    // Everything else in this media is valid, so the colour kind alone causes the refusal.
    rgb.color_kind = VideoMedia::COLOR_RGB;
    EXPECT_EQ(filter.OnMediaChange(nullptr, rgb), Error::MediaNotSupported);
    EXPECT_EQ(filter.OnMediaChange(nullptr, I420Media(0, 240)), Error::MediaNotSupported);
    filter.enable_blur(1);
    Run(320, 240);
    PsySegPicture other(640, 480);
    EXPECT_EQ(filter.OnFrame(nullptr, &other.block), Error::InvalidDestination);
    // A plain block is no YUV420Block and has to be refused before its planes are used.
    mem_block plain;
    EXPECT_EQ(filter.OnFrame(nullptr, &plain), Error::InvalidDestination);
    EXPECT_EQ(sink.frames, 0);
}

TEST_F(PsySegFilterTest, EffectErrorsDropTheFrameAndKeepTheMode) {
    filter.enable_blur(1);
    Run(320, 240);
    PsySegPicture p(320, 240);
    controls.fail("psy_seg_blur_effect_colorspace", 3);
    EXPECT_EQ(filter.OnFrame(nullptr, &p.block), Error::NotCarriedOut);
    // An error on a single frame costs that frame only. The mode stays, and the next frame goes
    // through once the failure is cleared.
    EXPECT_EQ(filter.get_mode(), PsySegFilter::blur);
    controls.fail("", 0);
    EXPECT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
}

TEST_F(PsySegFilterTest, CreateFailureFallsBackToBypass) {
    // Armed before Run, since the library object is created there. Unlike an effect error, a
    // failed creation switches the filter to bypass for the frames that follow.
    controls.fail("psy_seg_create", 1);
    filter.enable_blur(1);
    net::test::LogCapture log("medialib.PsySegFilter", zor::log::Priority::Error);
    Run(320, 240);
    EXPECT_EQ(log.Count("psy_seg_create function failed"), 1u);
    EXPECT_EQ(filter.get_mode(), PsySegFilter::bypass);
    PsySegPicture p(320, 240);
    EXPECT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(sink.last, &p.block);
}

// A PNG of w x h whose outer columns (outside the centred 4:3 region) are
// white and whose centre is black.
std::string WriteBackground(zor::test::TempDir& dir, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * h * 4);
    // At 1920x1080 the kept region is 1440 columns wide and starts at 240, so columns 240..1679
    // are black. The picture must be at least as wide as 4:3, or the unsigned subtraction below
    // would wrap.
    const std::uint32_t keep = h * 4 / 3;
    const std::uint32_t x0 = (w - keep) / 2;
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t v = (x < x0 || x >= x0 + keep) ? 255 : 0;
            std::uint8_t* px = &bgra[(static_cast<std::size_t>(r) * w + x) * 4];
            px[0] = px[1] = px[2] = v;
            px[3] = 255;
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_BGRA;
    const std::string path = dir.Path("background.png");
    EXPECT_NE(png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), 0, nullptr), 0);
    return path;
}

TEST_F(PsySegFilterTest, BackgroundIsTheCentredRegionOfThePictureShape) {
    zor::test::TempDir dir;
    const std::string path = WriteBackground(dir, 1920, 1080);
    ASSERT_TRUE(filter.enable_background(std::wstring(path.begin(), path.end())));
    EXPECT_EQ(filter.get_mode(), PsySegFilter::background);
    Run(640, 480);
    std::uint8_t person = 0, left = 0, right = 0;
    sink.look = [&](const YUV420Block& b) {
        person = b.y[240 * b.y_pitch + 10];  // the stand-in's mask: left half
        left = b.y[240 * b.y_pitch + 330];   // background, left edge of the cut
        // This sample tells a cut from a squeeze. Scaling the whole 1920 columns down to 640 would
        // put the white bar from column 560 on, and column 639 would be near 235 instead of 16.
        right = b.y[240 * b.y_pitch + 639];  // background, right edge of the cut
    };
    PsySegPicture p(640, 480);
    ASSERT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    EXPECT_EQ(person, 100);
    // The white side bars lie outside the cut: studio black across.
    EXPECT_NEAR(left, 16, 2);
    EXPECT_NEAR(right, 16, 2);
    controls.fail("psy_seg_overlay_bg_colorspace", 9);
    EXPECT_EQ(filter.OnFrame(nullptr, &p.block), Error::NotCarriedOut);
    EXPECT_EQ(filter.get_mode(), PsySegFilter::background);
}

TEST_F(PsySegFilterTest, JpegBackgroundFromCjpegAtTheStreamSize) {
    // A 320x240 mid-grey PPM through cjpeg: same size, copied, no scaling.
    zor::test::TempDir dir;
    const std::string ppm = dir.Path("grey.ppm");
    const std::string jpg = dir.Path("grey.jpg");
    {
        std::string data = "P6\n320 240\n255\n";
        data.append(320 * 240 * 3, static_cast<char>(200));
        FILE* f = std::fopen(ppm.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        // Closing flushes the buffered bytes, so that cjpeg reads a complete file.
        std::fclose(f);
    }
    const auto r = zor::test::RunTool("cjpeg -quality 95 -outfile " + zor::test::ShellQuote(jpg) +
                                      " " + zor::test::ShellQuote(ppm));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(filter.enable_background(std::wstring(jpg.begin(), jpg.end())));
    Run(320, 240);
    std::uint8_t background = 0;
    // Column 300 of 320 lies in the right half, where the library's mask lets the background
    // through.
    sink.look = [&](const YUV420Block& b) { background = b.y[120 * b.y_pitch + 300]; };
    PsySegPicture p(320, 240);
    ASSERT_EQ(filter.OnFrame(nullptr, &p.block), Error::Success);
    // BT.601 studio range: 16 + 219 * 200 / 255 = 188.
    EXPECT_NEAR(background, 188, 2);
}

TEST_F(PsySegFilterTest, UnreadableBackgroundKeepsTheMode) {
    filter.enable_blur(2);
    zor::test::TempDir dir;
    // A missing file, a directory, a file that is no picture.
    for (const std::string& path :
         {dir.Path("missing.jpg"), dir.Path(), dir.Write("notes.txt", "no picture")}) {
        // A failed load must leave the current effect alone, so blur stays in use after each bad
        // path.
        EXPECT_FALSE(filter.enable_background(std::wstring(path.begin(), path.end()))) << path;
        EXPECT_EQ(filter.get_mode(), PsySegFilter::blur) << path;
    }
}

}  // namespace
}  // namespace zor::medialib
