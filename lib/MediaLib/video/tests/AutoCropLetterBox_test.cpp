/*
 * Checks how AutoCrop cuts pictures and LetterBox pads them, by watching what comes out of their
 * output pins. Each test connects a ShapeSink to the filter, then calls OnMediaChange, OnStart and
 * OnFrame on the filter directly with a null pin. The sink logs the calls as text in order of
 * arrival and keeps the last media, block and pixels for the expectations. Tables cover the
 * geometry; single tests cover restarts, bar colour and the life of the canvas.
 */
#include "VideoTestPictures.h"
#include "zor/medialib/AutoCrop.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/LetterBox.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using zor::mediadescription::VideoResolution;

// Records calls and the pictures and media sizes that reach it.
class ShapeSink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "ShapeSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        // The cast is to a reference, so any media other than VideoMedia throws std::bad_cast
        // instead of being logged as something else.
        const auto& v = dynamic_cast<const VideoMedia&>(media);
        // The suffix is taken from media_chain_restart at the moment of the call, so the log tells
        // a restart from an ordinary start or stop.
        calls.push_back("media " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                        (media_chain_restart::is_restart() ? " restart" : ""));
        last_media = v;
        return Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        calls.push_back(std::string("start") +
                        (media_chain_restart::is_restart() ? " restart" : ""));
        return Error::Success;
    }
    void OnStop(IMediaPin*) override {
        calls.push_back(std::string("stop") +
                        (media_chain_restart::is_restart() ? " restart" : ""));
    }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        last_block = block;
        // A block that is not a YUV420Block is logged as a bare "frame" and leaves last, luma and
        // chroma_u as the previous picture set them.
        auto* p = dynamic_cast<YUV420Block*>(block);
        calls.push_back(p ? "frame " + std::to_string(p->width) + "x" + std::to_string(p->height)
                          : "frame");
        if (p != nullptr) {
            last = {p->y,       p->u,       p->v,    p->width, p->height,
                    p->y_pitch, p->u_pitch, p->time, p->flags};
            // Keep a copy of the visible pixels, rows packed.
            luma.clear();
            chroma_u.clear();
            // Goes row by row because the pitch may be larger than the width. Without the padding,
            // pixel (x, y) is at y * width + x in luma.
            for (std::uint32_t r = 0; r < p->height; ++r) {
                luma.insert(luma.end(), p->y + r * p->y_pitch, p->y + r * p->y_pitch + p->width);
            }
            for (std::uint32_t r = 0; r < p->height / 2; ++r) {
                chroma_u.insert(chroma_u.end(), p->u + r * p->u_pitch,
                                p->u + r * p->u_pitch + p->width / 2);
            }
        }
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }

    // Holds the plane pointers exactly as received, without owning them. The tests compare these
    // addresses to see whether pixels were moved or merely pointed at.
    struct Picture {
        std::uint8_t* y = nullptr;
        std::uint8_t* u = nullptr;
        std::uint8_t* v = nullptr;
        std::uint32_t width = 0, height = 0, y_pitch = 0, u_pitch = 0;
        std::int64_t time = 0;
        std::uint32_t flags = 0;
    } last;
    std::vector<std::uint8_t> luma, chroma_u;
    std::vector<std::string> calls;
    mem_block* last_block = nullptr;
    VideoMedia last_media;
};

using video_test::I420Media;

// A picture whose luma value is 100 and chroma 60 / 200.
struct TestPicture : video_test::SolidPicture {
    // The odd time and the flag are there to be recognised: a filter that builds a new block has
    // to carry both over.
    TestPicture(std::uint32_t w, std::uint32_t h)
        : SolidPicture(w, h, 100, 60, 200, 123456789, MEMBLK_FLAG_SEND_IFRAME) {}
};

// ---- AutoCrop ----

struct CropCase {
    const char* name;
    AutoCrop::Mode mode;
    VideoResolution in;
    VideoResolution out;
    std::uint32_t x0, y0;  // luma offset of the cut
};

class AutoCropTable : public testing::TestWithParam<CropCase> {};

// Cropping is expected to shift the plane pointers and shrink the size while the pitches stay
// those of the input, so no pixel is copied.
TEST_P(AutoCropTable, MovesPlanePointersOnly) {
    const CropCase& c = GetParam();
    AutoCrop crop;
    ShapeSink sink;
    ASSERT_EQ(crop.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    crop.set_mode(c.mode);
    ASSERT_EQ(crop.OnMediaChange(nullptr, I420Media(c.in.width, c.in.height)), Error::Success);
    EXPECT_EQ(sink.last_media.width, c.out.width);
    EXPECT_EQ(sink.last_media.height, c.out.height);
    EXPECT_EQ(sink.last_media.y_pitch, c.in.width);  // pitches as received
    TestPicture picture(c.in.width, c.in.height);
    ASSERT_EQ(crop.OnFrame(nullptr, &picture.block), Error::Success);
    const auto& p = sink.last;
    EXPECT_EQ(p.width, c.out.width);
    EXPECT_EQ(p.height, c.out.height);
    EXPECT_EQ(p.y, picture.block.y + c.y0 * picture.block.y_pitch + c.x0);
    // Chroma offsets are half the luma offsets, rounded up: 160 gives 80, 60 gives 30, and an odd
    // 3 would give 2.
    const std::uint32_t cy = (c.y0 + 1) / 2, cx = (c.x0 + 1) / 2;
    EXPECT_EQ(p.u, picture.block.u + cy * picture.block.u_pitch + cx);
    EXPECT_EQ(p.v, picture.block.v + cy * picture.block.v_pitch + cx);
    EXPECT_EQ(p.y_pitch, picture.block.y_pitch);
    EXPECT_EQ(p.time, picture.block.time);
    EXPECT_EQ(p.flags, picture.block.flags);
    // Set-up only: media then frame, no restart for a mode set before the media.
    EXPECT_EQ(sink.calls.size(), 2u);
}

// Offsets centre the cut. 4:3 of 1280x720 keeps 720 * 4 / 3 = 960 columns, so x0 is (1280 - 960) /
// 2 = 160. 16:9 of 640x480 keeps 640 * 9 / 16 = 360 rows, so y0 is 60. The portrait picture comes
// out as 3:4 in the 16:9 mode: 720 * 4 / 3 = 960 rows, y0 160. For 641x481 the spare single row
// and column leave the offset at 0.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, AutoCropTable,
    testing::Values(CropCase{"Mode43Of720p", AutoCrop::CROP_4_3, {1280, 720}, {960, 720}, 160, 0},
                    CropCase{"Mode169Of720p", AutoCrop::CROP_16_9, {1280, 720}, {1280, 720}, 0, 0},
                    CropCase{"Mode169OfVga", AutoCrop::CROP_16_9, {640, 480}, {640, 360}, 0, 60},
                    CropCase{
                        "Mode169OfPortrait", AutoCrop::CROP_16_9, {720, 1280}, {720, 960}, 0, 160},
                    CropCase{"Mode43OfOdd", AutoCrop::CROP_4_3, {641, 481}, {640, 480}, 0, 0},
                    CropCase{"Off", AutoCrop::OFF, {1280, 720}, {1280, 720}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// No mode is set here, so this also fixes OFF as the default. Comparing block addresses rules out
// even a copied header.
TEST(AutoCrop, OffForwardsTheVerySameBlock) {
    AutoCrop crop;
    ShapeSink sink;
    ASSERT_EQ(crop.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    crop.OnMediaChange(nullptr, I420Media(640, 480));
    TestPicture picture(640, 480);
    crop.OnFrame(nullptr, &picture.block);
    EXPECT_EQ(sink.last_block, &picture.block);
}

TEST(AutoCrop, ModeChangeWhileStartedRestartsTheChainWithTheNewSize) {
    AutoCrop crop;
    ShapeSink sink;
    ASSERT_EQ(crop.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    crop.OnMediaChange(nullptr, I420Media(1280, 720));
    crop.OnStart(nullptr);
    TestPicture picture(1280, 720);
    crop.OnFrame(nullptr, &picture.block);
    crop.set_mode(AutoCrop::CROP_4_3);
    crop.OnFrame(nullptr, &picture.block);
    // The same mode again changes no size: no restart.
    crop.set_mode(AutoCrop::CROP_4_3);
    crop.OnFrame(nullptr, &picture.block);
    // The restart has to reach the sink between the two frames, as stop, media, start, so that no
    // 960x720 frame arrives under the 1280x720 media. The list does not tell whether set_mode or
    // the following OnFrame sends it.
    const std::vector<std::string> expected = {
        "media 1280x720",        "start",         "frame 1280x720", "stop restart",
        "media 960x720 restart", "start restart", "frame 960x720",  "frame 960x720"};
    EXPECT_EQ(sink.calls, expected);
    // The restart state is read without a filter object, so it has to be cleared again once the
    // chain has restarted.
    EXPECT_FALSE(media_chain_restart::is_restart());
}

// ---- LetterBox ----

struct BoxCase {
    const char* name;
    VideoResolution in;
    bool padded;
    std::uint32_t x0, y0;
};

class LetterBoxTable : public testing::TestWithParam<BoxCase> {};

TEST_P(LetterBoxTable, PadsOnlyPicturesThatFitInside) {
    const BoxCase& c = GetParam();
    LetterBox box;
    ShapeSink sink;
    ASSERT_EQ(box.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    box.set_output_resolution({1280, 720});
    ASSERT_EQ(box.OnMediaChange(nullptr, I420Media(c.in.width, c.in.height)), Error::Success);
    ASSERT_EQ(box.OnStart(nullptr), Error::Success);
    TestPicture picture(c.in.width, c.in.height);
    ASSERT_EQ(box.OnFrame(nullptr, &picture.block), Error::Success);
    // A picture that is not padded must arrive as the same block under its own media size; the
    // canvas checks below do not apply to it.
    if (!c.padded) {
        EXPECT_EQ(sink.last_block, &picture.block);
        EXPECT_EQ(sink.last_media.width, c.in.width);
        return;
    }
    EXPECT_EQ(sink.last_media.width, 1280u);
    EXPECT_EQ(sink.last_media.height, 720u);
    EXPECT_EQ(sink.last_media.y_pitch, 1280u);
    EXPECT_EQ(sink.last_media.u_pitch, 640u);
    const auto& p = sink.last;
    ASSERT_EQ(p.width, 1280u);
    ASSERT_EQ(p.height, 720u);
    EXPECT_EQ(p.time, picture.block.time);
    EXPECT_EQ(p.flags, MEMBLK_FLAG_SEND_IFRAME);
    // Both helpers index the packed copies made by the sink, hence the width and not the pitch as
    // row length.
    auto Y = [&](std::uint32_t x, std::uint32_t y) { return sink.luma[y * p.width + x]; };
    auto U = [&](std::uint32_t x, std::uint32_t y) { return sink.chroma_u[y * (p.width / 2) + x]; };
    // Dark-grey bars around the picture, the picture at (x0, y0).
    EXPECT_EQ(Y(c.x0, c.y0), 100);
    // The opposite corner shows that the whole picture was copied, not just its start.
    EXPECT_EQ(Y(c.x0 + c.in.width - 1, c.y0 + c.in.height - 1), 100);
    if (c.x0 > 0) {
        EXPECT_EQ(Y(c.x0 - 1, c.y0), 32);
        EXPECT_EQ(Y(c.x0 + c.in.width, c.y0), 32);
        // With x0 160 the chroma edge is at (160 + 1) / 2 = 80: column 79 is still neutral 128 and
        // column 80 is the picture's 60.
        EXPECT_EQ(U((c.x0 + 1) / 2 - 1, (c.y0 + 1) / 2), 128);
        EXPECT_EQ(U((c.x0 + 1) / 2, (c.y0 + 1) / 2), 60);
    }
    if (c.y0 > 0) {
        EXPECT_EQ(Y(c.x0, c.y0 - 1), 32);
        EXPECT_EQ(Y(c.x0, c.y0 + c.in.height), 32);
        // The same edge vertically: y0 90 gives chroma row 45, so row 44 belongs to the bar.
        EXPECT_EQ(U(c.x0 / 2, (c.y0 + 1) / 2 - 1), 128);
        EXPECT_EQ(U(c.x0 / 2 + 1, (c.y0 + 1) / 2), 60);
    }
}

// The output is 1280x720 throughout, and offsets are half the spare space: (1280 - 960) / 2 = 160
// and (720 - 540) / 2 = 90. Both sides have to fit. 1440x400 has 576000 pixels against 921600, yet
// it is too wide and passes unpadded.
INSTANTIATE_TEST_SUITE_P(
    WorkedAndMended, LetterBoxTable,
    testing::Values(BoxCase{"Pillarbox960x720", {960, 720}, true, 160, 0},
                    BoxCase{"Letterbox1280x540", {1280, 540}, true, 0, 90},
                    BoxCase{"BothSides640x360", {640, 360}, true, 320, 180},
                    BoxCase{"SameSize", {1280, 720}, false, 0, 0},
                    BoxCase{"Larger", {1920, 1080}, false, 0, 0},
                    // Wider than the output though smaller in area: passes as it is.
                    BoxCase{"WiderSmallerArea", {1440, 400}, false, 0, 0},
                    BoxCase{"TallerSmallerArea", {640, 1080}, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LetterBox, BlackBarsAfterTheNextRebuildAreStudioBlack) {
    LetterBox box;
    ShapeSink sink;
    ASSERT_EQ(box.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    box.set_output_resolution({640, 480});
    box.OnStart(nullptr);
    TestPicture picture(320, 240);
    // Set after the start and before the first frame, which still gets bars of 32: the field is
    // not read per frame.
    box.black_bars = true;
    box.OnFrame(nullptr, &picture.block);
    EXPECT_EQ(sink.luma[0], 32) << "taken only at the next rebuild";
    // A different size forces the rebuild that picks up black_bars.
    box.set_output_resolution({640, 360});
    box.OnFrame(nullptr, &picture.block);
    EXPECT_EQ(sink.luma[0], 16);
    EXPECT_EQ(sink.chroma_u[0], 128);
    // The picture is centred at x (640 - 320) / 2 = 160 and y (360 - 240) / 2 = 60, so this index
    // is its first pixel.
    EXPECT_EQ(sink.luma[60 * sink.last.width + 160], 100);
}

TEST(LetterBox, SameOutputSizeKeepsTheCanvasAndStopFreesIt) {
    LetterBox box;
    ShapeSink sink;
    ASSERT_EQ(box.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    box.set_output_resolution({640, 480});
    box.OnStart(nullptr);
    TestPicture picture(320, 240);
    box.OnFrame(nullptr, &picture.block);
    // The address stands for the canvas: the same pointer after the next frame means that the same
    // memory is in use.
    std::uint8_t* canvas = sink.last.y;
    box.black_bars = true;
    box.set_output_resolution({640, 480});  // unchanged: nothing is rebuilt
    box.OnFrame(nullptr, &picture.block);
    EXPECT_EQ(sink.last.y, canvas);
    // Still 32 although black_bars is set, which shows that the bars were not repainted either.
    EXPECT_EQ(sink.luma[0], 32);
    box.OnStop(nullptr);
    EXPECT_EQ(box.OnFrame(nullptr, &picture.block), Error::NotCarriedOut);  // no canvas
    // The refused frame must not reach the sink, so the stop stays the last entry.
    EXPECT_EQ(sink.calls.back(), "stop");
}

}  // namespace
}  // namespace zor::medialib
