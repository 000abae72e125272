/*
 * Checks the way of a decoded picture to the screen, from placement and colour conversion to the
 * pixels read back from an EGL pbuffer. The renderer is set up with a target, a media size and a
 * start; OnFrame then leaves a picture for the UI executor, and nothing reaches the view's layer
 * until the test calls RunAll. This lets a test stall the UI thread at will and see which pictures
 * are replaced, dropped or drawn. The placement, target and conversion tests need no GL context,
 * and the tests at the end drive GLVideoView and GLVideoLayer directly, without renderer or
 * executor.
 */
#include "zor/medialib/VideoRenderer.h"
#include "EglPbufferView.h"
#include "SimulatedClock.h"
#include "zor/medialib/GLVideoLayer.h"
#include "zor/medialib/GLVideoView.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoFrameConsumer.h"
#include "zor/medialib/VideoPlaybackInfo.h"
#include "zor/medialib/VideoTarget.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/ColorConversion.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace zor::medialib {
namespace {

using test::EglPbufferView;
using test::ManualUiExecutor;

// --- placement ---

struct PlacementCase {
    LetterBoxMode mode;
    double iw, ih, W, H;
    // Expected placement in points: x from the right, y from the top.
    double x, y, w, h;
};

TEST(VideoPlacement, FollowsTheLetterBoxRules) {
    // Worked cases: 1280x720 in 800x800 is limited by the width, and the height comes out as 449,
    // not the exact 450. Centred, the 351 points left are split into 175.5 above and below;
    // aligned, all 351 are above. In 1600x800 the height is the limit: 800 * 16 / 9 = 1422.2 is
    // cut to 1422, and centring leaves (1600 - 1422) / 2 = 89 on each side.
    const PlacementCase cases[] = {
        {LETTERBOX_CENTERED, 1280, 720, 800, 800, 0, 175.5, 800, 449},
        {LETTERBOX_ALIGNED, 1280, 720, 800, 800, 0, 351, 800, 449},
        {LETTERBOX_CENTERED, 1280, 720, 1600, 800, 89, 0, 1422, 800},
        {LETTERBOX_ALIGNED, 1280, 720, 1600, 800, 0, 0, 1422, 800},
        {LETTERBOX_CENTERED, 640, 480, 1280, 720, 160, 0, 960, 720},
        {LETTERBOX_ALIGNED, 640, 480, 1280, 720, 0, 0, 960, 720},
        {LETTERBOX_NONE, 640, 480, 1280, 720, 0, 0, 1280, 720},
        // Equal aspects take the height rule in single precision.
        {LETTERBOX_CENTERED, 1280, 720, 1280, 720, 0, 0.5, 1280, 719},
        {LETTERBOX_PREVIEW, 1280, 720, 1280, 720, 0, 0.5, 1280, 719},
        {LETTERBOX_PREVIEW, 1280, 720, 1600, 800, 89, 0, 1422, 800},
        // Other non-zero modes align.
        {static_cast<LetterBoxMode>(7), 1280, 720, 800, 800, 0, 351, 800, 449},
        {static_cast<LetterBoxMode>(-1), 1280, 720, 1600, 800, 0, 0, 1422, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.iw << "x" << c.ih << " in "
                                        << c.W << "x" << c.H);
        const VideoDestRect d = PlaceVideoPicture(c.mode, c.iw, c.ih, c.W, c.H, {});
        // The placement is in fractions of the view, so it is scaled back to points for the
        // comparison.
        EXPECT_DOUBLE_EQ(d.x * c.W, c.x);
        EXPECT_DOUBLE_EQ(d.y * c.H, c.y);
        EXPECT_DOUBLE_EQ(d.w * c.W, c.w);
        EXPECT_DOUBLE_EQ(d.h * c.H, c.h);
    }
}

TEST(VideoPlacement, ZeroHeightsKeepThePreviousPlacement) {
    // Values that no letterbox rule would produce for these sizes, so getting them back proves
    // that the previous placement was passed through.
    const VideoDestRect previous{0.1, 0.2, 0.3, 0.4};
    EXPECT_EQ(PlaceVideoPicture(LETTERBOX_CENTERED, 1280, 0, 800, 800, previous), previous);
    EXPECT_EQ(PlaceVideoPicture(LETTERBOX_CENTERED, 1280, 720, 800, 0, previous), previous);
    // Before the first picture a bounds change leaves the zero rect.
    EXPECT_EQ(PlaceVideoPicture(LETTERBOX_CENTERED, 0, 0, 800, 800, {}), VideoDestRect{});
}

TEST(VideoTarget, EqualityAndTypeNames) {
    // The target becomes set through object1 alone. The checks below then change one field at a
    // time, and b is reset to a in between, so each inequality has a single cause.
    auto view = std::make_shared<ManualUiExecutor>();  // any object identity
    VideoTarget empty;
    EXPECT_FALSE(empty.is_set());
    VideoTarget a;
    a.object1 = view;
    VideoTarget b = a;
    EXPECT_TRUE(a.is_set());
    EXPECT_EQ(a, b);
    b.extra = 1;
    EXPECT_FALSE(a == b);
    b = a;
    b.type = VideoTargetType::consumer;
    EXPECT_FALSE(a == b);
    EXPECT_STREQ(ToString(VideoTargetType::window), "window");
    EXPECT_STREQ(ToString(VideoTargetType::consumer), "consumer");
    EXPECT_STREQ(ToString(VideoTargetType::d3dimage), "d3dimage");
    // A value outside the named ones must still give a printable text.
    EXPECT_STREQ(ToString(static_cast<VideoTargetType>(3)), "<undefined>");
}

TEST(I420ToRGBA, IsTheARGBConversionInRGBAOrder) {
    // Odd sides reuse the last chroma; narrow pictures and the columns after
    // whole groups of 8 take the common path.
    const std::pair<int, int> sizes[] = {{37, 21}, {64, 64}, {7, 5},       {8, 2},
                                         {9, 3},   {1, 1},   {1920, 1080}, {41, 2}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // Chroma sides round down: 37 luma columns have 18 chroma columns, so luma column 36 would
        // need index 18 and takes 17 instead.
        const int cw = w / 2, ch = h / 2;
        // Strides differ from the widths, so a conversion that steps by the width reads wrong
        // samples. At a height of 1 there are no chroma rows by division, and max keeps the
        // buffers from being empty.
        const int ys = w + 3, cs = cw + 5;  // padded rows
        std::vector<std::uint8_t> y(ys * h), u(cs * std::max(ch, 1)), v(u.size());
        for (std::size_t i = 0; i < y.size(); ++i) {
            y[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        for (std::size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<std::uint8_t>(i * 13 + 40);
            // The subtraction wraps around in unsigned arithmetic once i * 11 passes 250. The cast
            // keeps the low byte, so the values stay well defined.
            v[i] = static_cast<std::uint8_t>(250 - i * 11);
        }
        // Eight spare bytes per row, preset to 7 like the rest, show whether a conversion writes
        // past the end of its row.
        const int os = w * 4 + 8;
        std::vector<std::uint8_t> rgba(os * h, 7), bgra(os * h, 7);
        ASSERT_EQ(zor::platform::I420ToRGBA_8u(y.data(), ys, u.data(), cs, v.data(), cs,
                                               rgba.data(), os, {w, h}),
                  0);
        ASSERT_EQ(zor::platform::I420ToARGB_8u(y.data(), ys, u.data(), cs, v.data(), cs,
                                               bgra.data(), os, {w, h}),
                  0);
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* a = &rgba[r * os + x * 4];
                const std::uint8_t* b = &bgra[r * os + x * 4];
                // Red and blue change places between the two outputs and green stays. Alpha is
                // checked on the RGBA side only.
                ASSERT_TRUE(a[0] == b[2] && a[1] == b[1] && a[2] == b[0] && a[3] == 255)
                    << x << "," << r;
            }
            // Row padding untouched.
            ASSERT_EQ(rgba[r * os + w * 4], 7);
        }
        // Short destination rows are refused.
        EXPECT_NE(zor::platform::I420ToRGBA_8u(y.data(), ys, u.data(), cs, v.data(), cs,
                                               rgba.data(), w * 4 - 1, {w, h}),
                  0);
    }
}

// --- renderer on an EGL pbuffer view ---

// One I420 picture, each quadrant of one (Y, U, V) colour.
struct I420Picture {
    // The block points into this object's own vectors, so a copy of the picture would still refer
    // to the planes of the source. The initialisers depend on the member order: v takes its size
    // from u, and both come after width and height. Sides should be even, as the chroma size is
    // halved by integer division: 64x64 gives 32 * 32 = 1024 samples.
    I420Picture(int w, int h) : width(w), height(h), y(w * h), u(w / 2 * (h / 2)), v(u.size()) {
        block.width = w;
        block.height = h;
        block.y = y.data();
        block.u = u.data();
        block.v = v.data();
        block.y_pitch = w;
        block.u_pitch = w / 2;
        block.v_pitch = w / 2;
    }
    // The rectangle excludes x1 and y1. Each 2x2 luma block shares one chroma sample, written when
    // its even corner is reached: in a picture 64 wide, row 4, column 2 writes index 2 * 32 + 1 =
    // 65. A rectangle starting at an odd row or column therefore leaves the chroma of its first
    // blocks unchanged.
    void Fill(int x0, int y0, int x1, int y1, std::uint8_t Y, std::uint8_t U, std::uint8_t V) {
        for (int r = y0; r < y1; ++r) {
            for (int c = x0; c < x1; ++c) {
                y[r * width + c] = Y;
                if (r % 2 == 0 && c % 2 == 0) {
                    u[r / 2 * (width / 2) + c / 2] = U;
                    v[r / 2 * (width / 2) + c / 2] = V;
                }
            }
        }
    }
    void FillAll(std::uint8_t Y, std::uint8_t U, std::uint8_t V) {
        Fill(0, 0, width, height, Y, U, V);
    }
    // Uses the platform's own conversion, so a comparison with this shows that GL and CPU agree.
    // The libswscale test below provides the independent reference.
    std::vector<std::uint8_t> ToRgba() const {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
        zor::platform::I420ToRGBA_8u(y.data(), width, u.data(), width / 2, v.data(), width / 2,
                                     out.data(), width * 4, {width, height});
        return out;
    }

    int width, height;
    std::vector<std::uint8_t> y, u, v;
    YUV420Block block;
};

VideoMedia VideoOf(std::uint32_t w, std::uint32_t h) {
    VideoMedia m;
    m.width = w;
    m.height = h;
    return m;
}

struct Rgba {
    int r, g, b, a;
};

// Rows are taken as tightly packed, so width has to be that of the buffer, for instance 128 for
// the wide view and not the picture's 64. Coordinates are not checked.
Rgba At(const std::vector<std::uint8_t>& px, int width, int x, int y) {
    const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The tolerance is inclusive and applies to each channel by itself, alpha included. Zero asks for
// equality.
bool Near(const Rgba& a, const Rgba& b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

class RendererOnEgl : public testing::Test {
protected:
    static constexpr int kW = 64;
    static constexpr int kH = 64;

    void SetUp() override {
        // Reads the size from members, so a derived fixture can set another one in its
        // constructor, which runs before SetUp.
        view = std::make_shared<EglPbufferView>(viewWidth, viewHeight);
        ASSERT_TRUE(view->ok()) << view->error();
        renderer = std::make_unique<VideoRenderer>(ui);
    }
    void TearDown() override {
        // Destroying the renderer posts the removal of its layer. Running the executor afterwards
        // carries that out while the view still exists.
        renderer.reset();
        ui->RunAll();
    }

    // Brings the renderer to the state in which frames are accepted. The layer is attached by
    // posted work, so it exists only after RunAll. A failed ASSERT here leaves this helper only;
    // the calling test goes on.
    void StartOn(LetterBoxMode mode, int w = kW, int h = kH) {
        renderer->set_video_target(VideoTarget(view), mode);
        ASSERT_EQ(renderer->OnMediaChange(nullptr, VideoOf(w, h)), Error::Success);
        ASSERT_EQ(renderer->OnStart(nullptr), Error::Success);
        ui->RunAll();
        ASSERT_TRUE(view->layer());
    }

    int viewWidth = kW;
    int viewHeight = kH;
    std::shared_ptr<ManualUiExecutor> ui = std::make_shared<ManualUiExecutor>();
    std::shared_ptr<EglPbufferView> view;
    std::unique_ptr<VideoRenderer> renderer;
};

TEST_F(RendererOnEgl, ContextIsGlCompatibility) {
    EXPECT_NE(view->GlVersion().find("Compatibility"), std::string::npos) << view->GlVersion();
}

TEST_F(RendererOnEgl, QuadrantPictureIsUprightAndUnmirrored) {
    I420Picture pic(kW, kH);
    // Four different colours reveal a flip or a mirroring, which a uniform or symmetric picture
    // would hide.
    pic.Fill(0, 0, kW / 2, kH / 2, 81, 90, 240);      // red, top left
    pic.Fill(kW / 2, 0, kW, kH / 2, 145, 54, 34);     // green, top right
    pic.Fill(0, kH / 2, kW / 2, kH, 41, 240, 110);    // blue, bottom left
    pic.Fill(kW / 2, kH / 2, kW, kH, 235, 128, 128);  // white, bottom right
    StartOn(LETTERBOX_NONE);
    ASSERT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::Success);
    ui->RunAll();
    const auto px = view->ReadPixels();
    const auto expected = pic.ToRgba();
    // Checks the reference itself first, so that a wrong conversion or fill is not mistaken for a
    // correct picture.
    EXPECT_GT(At(expected, kW, 5, 5).r, 200);
    EXPECT_GT(At(expected, kW, kW - 5, 5).g, 200);
    EXPECT_GT(At(expected, kW, 5, kH - 5).b, 200);
    // Every pixel equals the picture's, except within 1 px of a colour edge.
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // At a colour edge the filtering of the texture or the shared chroma may mix
            // neighbours, so columns and rows 31 to 33 are left out.
            if (std::abs(x - kW / 2) <= 1 || std::abs(y - kH / 2) <= 1) {
                continue;
            }
            ASSERT_TRUE(Near(At(px, kW, x, y), At(expected, kW, x, y), 1))
                << "at " << x << "," << y;
        }
    }
}

class RendererOnWideEgl : public RendererOnEgl {
protected:
    RendererOnWideEgl() { viewWidth = 128; }
};

TEST_F(RendererOnWideEgl, BarsAroundACentredPictureAreTransparentBlack) {
    I420Picture pic(kW, kH);
    pic.FillAll(235, 128, 128);
    StartOn(LETTERBOX_CENTERED);
    ASSERT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::Success);
    ui->RunAll();
    const auto px = view->ReadPixels();
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < 128; ++x) {
            const Rgba p = At(px, 128, x, y);
            // A 64-wide picture centred in 128 leaves bars of 32, so it covers columns 32 to 95.
            // The columns on both sides of each edge (31, 32, 95 and 96) are not checked.
            if (x < 31 || x > 96) {
                ASSERT_TRUE(Near(p, {0, 0, 0, 0}, 0)) << x << "," << y;
            } else if (x > 32 && x < 95) {
                ASSERT_TRUE(Near(p, {255, 255, 255, 255}, 1)) << x << "," << y;
            }
        }
    }
}

TEST_F(RendererOnEgl, DistinctChromaMatchesLibswscale) {
    I420Picture pic(kW, kH);
    for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c) {
            // The values stay within a byte, so the planes hold smooth ramps: luma runs from 40 to
            // 219, U from 30 to 216 and V from 220 down to 65.
            pic.y[r * kW + c] = static_cast<std::uint8_t>(40 + (r * 3 + c * 2) % 180);
        }
    }
    for (int r = 0; r < kH / 2; ++r) {
        for (int c = 0; c < kW / 2; ++c) {
            pic.u[r * (kW / 2) + c] = static_cast<std::uint8_t>(30 + c * 6);
            pic.v[r * (kW / 2) + c] = static_cast<std::uint8_t>(220 - r * 5);
        }
    }
    StartOn(LETTERBOX_NONE);
    ASSERT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::Success);
    ui->RunAll();
    const auto px = view->ReadPixels();

    std::vector<std::uint8_t> ref(static_cast<std::size_t>(kW) * kH * 4);
    // SWS_POINT takes the nearest chroma sample without blending. Neighbouring samples differ by 5
    // or 6 here, so a renderer that interpolated chroma would drift away from this reference.
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_RGBA,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const std::uint8_t* in[3] = {pic.y.data(), pic.u.data(), pic.v.data()};
    const int inStride[3] = {kW, kW / 2, kW / 2};
    std::uint8_t* out[1] = {ref.data()};
    const int outStride[1] = {kW * 4};
    sws_scale(sws, in, inStride, 0, kH, out, outStride);
    sws_freeContext(sws);
    int worst = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Rgba a = At(px, kW, x, y);
            const Rgba b = At(ref, kW, x, y);
            // Keeping the largest difference instead of asserting on each pixel makes a failure
            // report how far off the picture is. Alpha is left out.
            worst =
                std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(RendererOnEgl, StalledExecutorKeepsOnePendingPicture) {
    StartOn(LETTERBOX_NONE);
    const std::uint8_t greys[] = {50, 80, 110, 140, 170};
    // Held by pointer because each block refers to its own picture's planes, which must stay in
    // place while the vector grows.
    std::vector<std::unique_ptr<I420Picture>> pics;
    for (std::uint8_t g : greys) {
        pics.push_back(std::make_unique<I420Picture>(kW, kH));
        pics.back()->FillAll(g, 128, 128);
        ASSERT_EQ(renderer->OnFrame(nullptr, &pics.back()->block), Error::Success);
    }
    // The first frame posts a task, and the four that follow only replace the waiting picture.
    // Hence five in total, four skipped and one task.
    EXPECT_EQ(ui->pending(), 1u);
    const auto counts = renderer->GetFrameCounts();
    EXPECT_EQ(counts.total, 5u);
    EXPECT_EQ(counts.skipped, 4u);
    EXPECT_EQ(ui->RunAll(), 1);
    // The newest picture is the one drawn.
    const auto px = view->ReadPixels();
    // The last grey, 170, must be on screen. Any of the replaced ones would be at least 30 luma
    // steps away.
    EXPECT_TRUE(Near(At(px, kW, 10, 10), At(pics.back()->ToRgba(), kW, 10, 10), 1));
    // A later picture is posted afresh.
    ASSERT_EQ(renderer->OnFrame(nullptr, &pics.front()->block), Error::Success);
    EXPECT_EQ(ui->pending(), 1u);
}

TEST_F(RendererOnEgl, TheLayerCountsFramesDecodedGivenAndDrawnAcrossRestarts) {
    StartOn(LETTERBOX_NONE);
    I420Picture pic(kW, kH);
    pic.FillAll(100, 128, 128);
    // Five frames while the UI thread is stalled: one picture reaches it.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::Success);
    }
    ui->RunAll();
    // Kept across the restart below, to prove that the counts belong to the same layer and go on
    // from there.
    const auto layer = view->layer();
    auto counts = layer->GetPictureCounts();
    EXPECT_EQ(counts.decoded, 5u);
    EXPECT_EQ(counts.given, 1u);
    EXPECT_EQ(counts.drawn, 1u);
    EXPECT_EQ(counts.width, kW);
    EXPECT_EQ(counts.height, kH);
    // A new start numbers its frames from 0 again; the layer's counts go on.
    renderer->OnStop(nullptr);
    ASSERT_EQ(renderer->OnStart(nullptr), Error::Success);
    ui->RunAll();
    ASSERT_EQ(view->layer(), layer);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::Success);
        // Running the executor after each frame lets all three reach the layer: given goes from 1
        // to 4, while decoded goes from 5 to 8.
        ui->RunAll();
    }
    counts = layer->GetPictureCounts();
    EXPECT_EQ(counts.decoded, 8u);
    EXPECT_EQ(counts.given, 4u);
    EXPECT_EQ(counts.drawn, 4u);
}

TEST_F(RendererOnEgl, PicturesOfAStoppedStartAreNotDrawn) {
    StartOn(LETTERBOX_NONE);
    I420Picture white(kW, kH);
    white.FillAll(235, 128, 128);
    ASSERT_EQ(renderer->OnFrame(nullptr, &white.block), Error::Success);
    // Stop and start both happen while the white picture is still waiting. Its task runs in the
    // new start and has to recognise that the picture belongs to the old one; the view stays
    // transparent black.
    renderer->OnStop(nullptr);
    ASSERT_EQ(renderer->OnStart(nullptr), Error::Success);
    ui->RunAll();
    EXPECT_TRUE(Near(At(view->ReadPixels(), kW, 10, 10), {0, 0, 0, 0}, 0));
    // A picture of the new start must be drawn, so the drop above was not simply a renderer that
    // no longer draws.
    I420Picture grey(kW, kH);
    grey.FillAll(126, 128, 128);
    ASSERT_EQ(renderer->OnFrame(nullptr, &grey.block), Error::Success);
    ui->RunAll();
    EXPECT_TRUE(Near(At(view->ReadPixels(), kW, 10, 10), At(grey.ToRgba(), kW, 10, 10), 1));
}

TEST_F(RendererOnEgl, FramesAreSkippedUntilStartedConfiguredAndOfTheMediaSize) {
    I420Picture pic(kW, kH);
    pic.FillAll(100, 128, 128);
    // Stopped.
    EXPECT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::NotPassedOn);
    // Started without a target.
    ASSERT_EQ(renderer->OnMediaChange(nullptr, VideoOf(kW, kH)), Error::Success);
    ASSERT_EQ(renderer->OnStart(nullptr), Error::Success);
    EXPECT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::NotPassedOn);
    EXPECT_EQ(renderer->GetFrameCounts().skipped, 1u);
    // A view set while started attaches a layer.
    renderer->set_video_target(VideoTarget(view), LETTERBOX_NONE);
    ui->RunAll();
    ASSERT_TRUE(view->layer());
    // The executor is not run after this, so the picture keeps waiting and is the one replaced by
    // the next accepted frame.
    EXPECT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::Success);
    // Another size than the media's.
    I420Picture small(32, 16);
    EXPECT_EQ(renderer->OnFrame(nullptr, &small.block), Error::NotPassedOn);
    // Zero media size keeps the old one; other media are refused.
    EXPECT_EQ(renderer->OnMediaChange(nullptr, VideoOf(0, 16)), Error::PictureSizeMismatch);
    EXPECT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::Success);
    EXPECT_EQ(renderer->OnMediaChange(nullptr, AudioMedia()), Error::MediaNotSupported);
    const auto counts = renderer->GetFrameCounts();
    // The frame sent while stopped is not part of the total. The four are the one without a layer,
    // the first accepted, the one of the wrong size and the last accepted.
    EXPECT_EQ(counts.total, 4u);
    // No layer, wrong size, and the waiting picture the last one replaced.
    EXPECT_EQ(counts.skipped, 3u);
    // Reset detaches the layer: frames are skipped again.
    renderer->reset_video_target();
    ui->RunAll();
    EXPECT_FALSE(view->layer());
    EXPECT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::NotPassedOn);
}

TEST_F(RendererOnEgl, SameTargetTwiceKeepsTheLayerAndANewModeReplacesIt) {
    StartOn(LETTERBOX_NONE);
    const auto first = view->layer();
    renderer->set_video_target(VideoTarget(view), LETTERBOX_NONE);
    // Zero tasks run: an unchanged target and mode post nothing, so the layer and its picture
    // stay.
    EXPECT_EQ(ui->RunAll(), 0);
    renderer->set_video_target(VideoTarget(view), LETTERBOX_CENTERED);
    ui->RunAll();
    ASSERT_TRUE(view->layer());
    EXPECT_NE(view->layer(), first);
    EXPECT_EQ(view->layer()->GetLetterBoxMode(), LETTERBOX_CENTERED);
}

TEST_F(RendererOnEgl, PlaybackInfoWhileRunningOnly) {
    zor::base::test::SimulatedClock clock;
    VideoPlaybackInfo info;
    // Stale values are put in first, to show that a renderer that is not running clears the fields
    // rather than leaving them alone.
    info.method = "x";
    info.current_rate = 3;
    renderer->fill_playback_info(info);
    EXPECT_EQ(info.method, "");
    EXPECT_EQ(info.resolution, zor::mediadescription::VideoResolution(0, 0));
    EXPECT_EQ(info.current_rate, 0);

    renderer->set_video_target(VideoTarget(view), LETTERBOX_NONE);
    ASSERT_EQ(renderer->OnMediaChange(nullptr, VideoOf(1280, 720)), Error::Success);
    ASSERT_EQ(renderer->OnStart(nullptr), Error::Success);
    ui->RunAll();
    I420Picture pic(1280, 720);
    pic.FillAll(100, 128, 128);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::Success);
        ui->RunAll();
        // Frames 40 ms apart on the simulated clock mean 1000 / 40 = 25 per second, the rate
        // expected below.
        clock.Advance(std::chrono::milliseconds(40));
    }
    renderer->fill_playback_info(info);
    EXPECT_EQ(info.method, "VideoRenderer");
    EXPECT_EQ(info.resolution, zor::mediadescription::VideoResolution(1280, 720));
    EXPECT_EQ(info.picture_aspect_num, 16u);
    EXPECT_EQ(info.picture_aspect_den, 9u);
    EXPECT_NEAR(info.current_rate, 25.0, 0.5);
    EXPECT_GT(info.average_rate, 0);

    renderer->OnStop(nullptr);
    renderer->fill_playback_info(info);
    EXPECT_EQ(info.method, "");
    EXPECT_EQ(info.picture_aspect_num, 0u);
    EXPECT_EQ(info.average_rate, 0);
}

// Geometry announcements: (what happens, the slot calls it raises).
struct GeometryStep {
    enum Kind { Bounds, Scale, Stop, Start } kind;
    double w, h;
    std::vector<std::pair<unsigned, unsigned>> raised;
};

TEST_F(RendererOnEgl, GeometryReachesTheSlotOncePerWholeSizeWhileStarted) {
    std::vector<std::pair<unsigned, unsigned>> calls;
    VideoTarget target(view);
    // Connect before start; the start announces the attached view's size.
    auto c = renderer->connect(target, [&](unsigned w, unsigned h) { calls.emplace_back(w, h); });
    EXPECT_TRUE(c.connected());
    StartOn(LETTERBOX_NONE);
    EXPECT_EQ(calls, (std::vector<std::pair<unsigned, unsigned>>{{64, 64}}));
    calls.clear();
    // Sizes are cut to whole numbers and compared with the last one announced: 800.6x450.2 and
    // 800.2x450.9 are both 800x450, so the second is silent. With rounding they would be 801x450
    // and 800x451. A change while stopped is not announced, but the next start reports the size
    // reached by then.
    const GeometryStep steps[] = {
        {GeometryStep::Bounds, 800.6, 450.2, {{800, 450}}},
        {GeometryStep::Bounds, 800.2, 450.9, {}},
        {GeometryStep::Scale, 2.0, 0, {}},
        {GeometryStep::Bounds, 640, 360, {{640, 360}}},
        {GeometryStep::Stop, 0, 0, {}},
        {GeometryStep::Bounds, 320, 180, {}},
        {GeometryStep::Start, 0, 0, {{320, 180}}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << s.kind << " " << s.w << "x" << s.h);
        switch (s.kind) {
            case GeometryStep::Bounds:
                view->SetBounds(s.w, s.h);
                break;
            case GeometryStep::Scale:
                view->SetScale(s.w);
                break;
            case GeometryStep::Stop:
                renderer->OnStop(nullptr);
                break;
            case GeometryStep::Start:
                ASSERT_EQ(renderer->OnStart(nullptr), Error::Success);
                break;
        }
        ui->RunAll();
        EXPECT_EQ(calls, s.raised);
        calls.clear();
    }
}

TEST_F(RendererOnEgl, ConnectNeedsASetWindowOrConsumerTarget) {
    bool called = false;
    auto slot = [&](unsigned, unsigned) { called = true; };
    // Neither an empty target nor a d3dimage one gives a connection, even though the second holds
    // a valid view.
    EXPECT_FALSE(renderer->connect(VideoTarget(), slot).connected());
    VideoTarget other(view);
    other.type = VideoTargetType::d3dimage;
    EXPECT_FALSE(renderer->connect(other, slot).connected());
    StartOn(LETTERBOX_NONE);
    view->SetBounds(10, 10);
    EXPECT_FALSE(called);
}

class CountingConsumer : public VideoFrameConsumer {
public:
    void OnVideoFrame(const YUV420Block&) override { ++pictures; }
    int pictures = 0;
};

// Without a view, the consumer's picture size is what the slot hears, once
// per size and only while started.
TEST_F(RendererOnEgl, ConsumerTargetAnnouncesThePictureSize) {
    auto consumer = std::make_shared<CountingConsumer>();
    // No layer is involved on this path: the consumer gets the pictures and the view of the
    // fixture stays without one.
    const VideoTarget target = MakeConsumerTarget(consumer);
    std::vector<std::pair<unsigned, unsigned>> calls;
    auto c = renderer->connect(target, [&](unsigned w, unsigned h) { calls.emplace_back(w, h); });
    EXPECT_TRUE(c.connected());
    renderer->set_video_target(target, LETTERBOX_NONE);
    I420Picture pic(kW, kH);
    pic.FillAll(100, 128, 128);
    I420Picture small(32, 16);
    small.FillAll(100, 128, 128);
    EXPECT_EQ(renderer->OnFrame(nullptr, &pic.block), Error::NotPassedOn);  // stopped
    ASSERT_EQ(renderer->OnMediaChange(nullptr, VideoOf(kW, kH)), Error::Success);
    ASSERT_EQ(renderer->OnStart(nullptr), Error::Success);
    // Unlike with a view, a picture of another size than the media's is accepted here. Only a
    // change from the last size is announced, so the second 64x64 is silent, while the one after
    // 32x16 is announced again.
    for (I420Picture* p : {&pic, &pic, &small, &pic}) {
        EXPECT_EQ(renderer->OnFrame(nullptr, &p->block), Error::Success);
    }
    ui->RunAll();
    EXPECT_EQ(consumer->pictures, 4);
    EXPECT_EQ(calls, (std::vector<std::pair<unsigned, unsigned>>{{64, 64}, {32, 16}, {64, 64}}));
    EXPECT_FALSE(view->layer());
}

TEST_F(RendererOnEgl, ScaleChangeCallsTheLayerCallbackWithTheScale) {
    StartOn(LETTERBOX_NONE);
    std::vector<double> seen;
    // The callback runs within SetScale, so no executor pass is needed. Width and height stay in
    // points: 64x64 with scale 2, not 128x128.
    view->layer()->SetGeometryUpdateCallback([&](double w, double h, double s) {
        seen = {w, h, s};
    });
    view->SetScale(2.0);
    EXPECT_EQ(seen, (std::vector<double>{64, 64, 2.0}));
}

TEST_F(RendererOnEgl, DestroyingAStartedRendererDetachesItsLayer) {
    StartOn(LETTERBOX_NONE);
    // The detaching task runs only after the renderer is gone, so it must not rely on the renderer
    // any more.
    renderer.reset();
    ui->RunAll();
    EXPECT_FALSE(view->layer());
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

TEST(GLVideoViewOnEgl, PlacesAtReshapeOnceItsTextureExists) {
    auto parent = std::make_shared<test::EglPbufferView>(128, 64);
    ASSERT_TRUE(parent->ok()) << parent->error();
    GLVideoView view;
    view.SetParentView(parent.get());
    view.SetLetterBoxMode(LETTERBOX_CENTERED);
    std::vector<std::uint8_t> white(64 * 64 * 4, 255);
    view.DrawBuffer(white.data(), 64, 64);
    // A 64x64 picture in a 128x64 view leaves 32 on each side: 32 / 128 = 0.25 and 64 / 128 = 0.5.
    EXPECT_EQ(view.GetDestRect(), (VideoDestRect{0.25, 0, 0.5, 1}));
    auto px = parent->ReadPixels();
    EXPECT_EQ(px[(10 * 128 + 10) * 4 + 3], 0);    // bar: transparent black
    EXPECT_EQ(px[(10 * 128 + 64) * 4 + 0], 255);  // picture
    // A new size is uploaded but placed only at the next reshape.
    std::vector<std::uint8_t> narrow(32 * 64 * 4, 255);
    view.DrawBuffer(narrow.data(), 32, 64);
    EXPECT_EQ(view.GetDestRect(), (VideoDestRect{0.25, 0, 0.5, 1}));
    // Only now does the 32-wide picture get its own place: 48 / 128 = 0.375 and 32 / 128 = 0.25.
    view.Reshape();
    view.DrawRect();
    EXPECT_EQ(view.GetDestRect(), (VideoDestRect{0.375, 0, 0.25, 1}));
    px = parent->ReadPixels();
    // Column 40 was inside the old placement (32 to 95) and lies outside the new one (48 to 79),
    // so it shows that the bars were cleared.
    EXPECT_EQ(px[(10 * 128 + 40) * 4 + 3], 0);
    EXPECT_EQ(px[(10 * 128 + 64) * 4 + 0], 255);
    // Cleanup leaves the clear colour only.
    view.Cleanup();
    EXPECT_EQ(view.GetTexture(), 0u);
    px = parent->ReadPixels();
    EXPECT_EQ(px[(10 * 128 + 64) * 4 + 3], 0);
    view.SetParentView(nullptr);
}

}  // namespace
}  // namespace zor::medialib

namespace zor::medialib {
namespace {

TEST(GLVideoLayerOnEgl, NewSizesReplaceAtOnceAndAStoppedLayerKeepsItsPicture) {
    auto view = std::make_shared<test::EglPbufferView>(128, 64);
    ASSERT_TRUE(view->ok()) << view->error();
    auto layer = std::make_shared<GLVideoLayer>();
    view->AttachLayer(layer);
    layer->SetLetterBoxMode(LETTERBOX_CENTERED);
    layer->Setup();
    layer->Start();
    std::vector<std::uint8_t> white(64 * 64 * 4, 255);
    layer->RenderTheFrame(white.data(), 64, 64);
    EXPECT_EQ(layer->GetDestRect(), (VideoDestRect{0.25, 0, 0.5, 1}));
    std::vector<std::uint8_t> narrow(32 * 64 * 4, 255);
    // The layer places the new size with the picture itself, whereas GLVideoView waits for a
    // reshape.
    layer->RenderTheFrame(narrow.data(), 32, 64);
    EXPECT_EQ(layer->GetDestRect(), (VideoDestRect{0.375, 0, 0.25, 1}));
    auto px = view->ReadPixels();
    EXPECT_EQ(px[(10 * 128 + 40) * 4 + 3], 0);
    EXPECT_EQ(px[(10 * 128 + 64) * 4 + 0], 255);
    // Stopped: pictures are refused and nothing is redrawn.
    layer->Stop();
    // Taken after Stop, so neither the refused picture nor the explicit request may raise it.
    const int redraws = view->redraws();
    std::vector<std::uint8_t> black(32 * 64 * 4, 0);
    layer->RenderTheFrame(black.data(), 32, 64);
    view->RequestRedraw();
    EXPECT_EQ(view->redraws(), redraws);
    layer->Start();
    // White after the restart proves two things: the old picture was kept, and the black one sent
    // in between was not stored for later.
    px = view->ReadPixels();
    EXPECT_EQ(px[(10 * 128 + 64) * 4 + 0], 255);
    // A null picture is dropped.
    layer->RenderTheFrame(nullptr, 32, 64);
    EXPECT_EQ(layer->GetDestRect(), (VideoDestRect{0.375, 0, 0.25, 1}));
    layer->RemoveFromSuperlayer();
    EXPECT_FALSE(view->layer());
}

// A view that redraws on the next pass (Flush), as a widget's update() does.
class DeferringView : public test::EglPbufferView {
public:
    using EglPbufferView::EglPbufferView;
    // Only notes the request, so several pictures can arrive before one redraw, as they do between
    // two passes of a UI loop.
    void RequestRedraw() override { asked = true; }
    void Flush() {
        // Cleared before drawing, so a request made during the redraw is not lost.
        asked = false;
        // The qualified call reaches the base class, which draws. An unqualified one would only
        // set the flag again.
        EglPbufferView::RequestRedraw();
    }
    bool asked = false;
};

TEST(GLVideoLayerOnEgl, PicturesReplacedBeforeTheRedrawAndRepaintsOfTheSameAreNotCountedDrawn) {
    auto view = std::make_shared<DeferringView>(64, 64);
    ASSERT_TRUE(view->ok()) << view->error();
    auto layer = std::make_shared<GLVideoLayer>();
    view->AttachLayer(layer);
    layer->Setup();
    layer->Start();
    view->Flush();  // nothing held yet
    std::vector<std::uint8_t> grey(64 * 64 * 4, 120);
    // Three frames are decoded and two given to the layer before any redraw. The first of the two
    // is replaced unseen, so the next Flush draws one, and a further Flush repaints it without
    // counting it again.
    layer->CountDecoded(2);
    layer->RenderTheFrame(grey.data(), 64, 64);
    layer->CountDecoded(1);
    layer->RenderTheFrame(grey.data(), 64, 64);
    EXPECT_TRUE(view->asked);
    EXPECT_EQ(layer->GetPictureCounts().drawn, 0u);
    view->Flush();
    view->Flush();  // an expose: the same picture again
    auto counts = layer->GetPictureCounts();
    EXPECT_EQ(counts.decoded, 3u);
    EXPECT_EQ(counts.given, 2u);
    EXPECT_EQ(counts.drawn, 1u);
    layer->RenderTheFrame(grey.data(), 64, 64);
    view->Flush();
    counts = layer->GetPictureCounts();
    EXPECT_EQ(counts.given, 3u);
    EXPECT_EQ(counts.drawn, 2u);
    layer->RemoveFromSuperlayer();
}

// A view whose context cannot be made current while `refuse` holds.
class RefusingView : public test::EglPbufferView {
public:
    using EglPbufferView::EglPbufferView;
    // While refusing, the base class is not called at all, so no context becomes current by
    // accident.
    bool MakeCurrent() override { return !refuse && EglPbufferView::MakeCurrent(); }
    bool refuse = false;
};

TEST(GLVideoLayerOnEgl, ALayerAttachedWithoutAContextTakesItAtItsFirstPicture) {
    auto view = std::make_shared<RefusingView>(64, 64);
    ASSERT_TRUE(view->ok()) << view->error();
    // Covers attaching, Setup and Start, so the layer goes through its whole start without a
    // context and nothing is drawn.
    view->refuse = true;
    auto layer = std::make_shared<GLVideoLayer>();
    view->AttachLayer(layer);
    layer->Setup();
    layer->Start();
    EXPECT_EQ(view->redraws(), 0);
    view->refuse = false;
    std::vector<std::uint8_t> white(64 * 64 * 4, 255);
    // The context is available again, and this first picture has to bring the layer into use: one
    // redraw, with the picture visible in it.
    layer->RenderTheFrame(white.data(), 64, 64);
    EXPECT_EQ(view->redraws(), 1);
    const auto px = view->ReadPixels();
    // Makes sure the buffer was read in full before it is indexed. The pixel checked next is the
    // one at row 32, column 32.
    ASSERT_EQ(px.size(), white.size());
    EXPECT_EQ(px[(32 * 64 + 32) * 4 + 0], 255);
    layer->RemoveFromSuperlayer();
    EXPECT_FALSE(view->layer());
}

}  // namespace
}  // namespace zor::medialib
