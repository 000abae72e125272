/*
 * Renders a white 1280x720 frame into real X11 windows on an Xvfb server and checks where the
 * picture lands under several letterbox modes. For each case a view is handed to a VideoRenderer,
 * media change, start and one frame are delivered in that order, and ffmpeg grabs the screen into
 * a raw RGB file. BrightBox then reduces the grab to the picture's edges, which are compared with
 * the expected box to within one pixel.
 */
#include "zor/medialib/X11WindowView.h"
#include "EglPbufferView.h"
#include "TestFiles.h"
#include "XvfbServer.h"
#include "zor/medialib/GLVideoLayer.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoRenderer.h"
#include "zor/medialib/VideoTarget.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

// Stays at -1 on all sides when no bright pixel is found, so an all-black grab fails the
// comparison instead of matching a box at the origin.
struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;  // right, bottom exclusive
};

// The bounding box of the bright pixels of a packed RGB24 grab.
Box BrightBox(const std::string& rgb, int w, int h) {
    Box b;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red alone is enough, since the picture is white and what surrounds it is dark. The
            // cast to size_t comes first so the whole index is computed in the wide type, and
            // unsigned char keeps values above 127 from turning negative.
            const auto r =
                static_cast<unsigned char>(rgb[(static_cast<std::size_t>(y) * w + x) * 3]);
            if (r > 128) {
                if (b.left < 0 || x < b.left)
                    b.left = x;
                if (b.top < 0 || y < b.top)
                    b.top = y;
                // One past the pixel, so a full row in an 800 wide window gives left 0 and right
                // 800.
                if (x + 1 > b.right)
                    b.right = x + 1;
                if (y + 1 > b.bottom)
                    b.bottom = y + 1;
            }
        }
    }
    return b;
}

struct WindowCase {
    LetterBoxMode mode;
    int W, H;
    // The expected picture box in pixels, from the left and the top.
    Box expected;
};

TEST(X11WindowViewRealPeer, GrabbedWindowsShowThePlacement) {
    zor::platform::test::XvfbServer xvfb("1920x1080x24");
    ASSERT_FALSE(xvfb.Display().empty());
    // Mesa's driver leaks a little at every unload: one connection with a
    // context keeps it loaded for the process (deliberately never freed).
    static X11WindowView* const keep_driver_loaded =
        X11WindowView::Create(xvfb.Display(), 0, 0, 16, 16).release();
    ASSERT_TRUE(keep_driver_loaded->ok());
    // A window id naming nothing fails the view, not the process.
    X11WindowView missing(xvfb.Display(), 0x7ffffff);
    EXPECT_FALSE(missing.ok());
    zor::test::TempDir dir;
    // A white 1280x720 picture.
    std::vector<std::uint8_t> y(1280 * 720, 235), u(640 * 360, 128), v(640 * 360, 128);
    YUV420Block frame;
    frame.width = 1280;
    frame.height = 720;
    frame.y = y.data();
    frame.u = u.data();
    frame.v = v.data();
    frame.y_pitch = 1280;
    frame.u_pitch = 640;
    frame.v_pitch = 640;
    VideoMedia media;
    media.width = 1280;
    media.height = 720;

    // At 800x800 the 16:9 picture is 800x450: centred it leaves 175 rows above, aligned it sits at
    // the bottom with 350 above. At 1600x800 it is about 1422 wide, giving 89 columns on the left
    // when centred and 178 when aligned.
    const WindowCase cases[] = {
        {LETTERBOX_NONE, 800, 800, {0, 0, 800, 800}},
        {LETTERBOX_CENTERED, 800, 800, {0, 176, 800, 625}},
        {LETTERBOX_ALIGNED, 800, 800, {0, 351, 800, 800}},
        {LETTERBOX_PREVIEW, 800, 800, {0, 176, 800, 625}},
        {LETTERBOX_CENTERED, 1600, 800, {89, 0, 1511, 800}},
        {LETTERBOX_ALIGNED, 1600, 800, {178, 0, 1600, 800}},
        {LETTERBOX_CENTERED, 1280, 720, {0, 1, 1280, 720}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " in " << c.W << "x" << c.H);
        auto view = std::shared_ptr<X11WindowView>(
            X11WindowView::Create(xvfb.Display(), 0, 0, c.W, c.H).release());
        ASSERT_TRUE(view->ok()) << view->error();
        auto ui = std::make_shared<test::ManualUiExecutor>();
        {
            VideoRenderer renderer(ui);
            renderer.set_video_target(VideoTarget(view), c.mode);
            ASSERT_EQ(renderer.OnMediaChange(nullptr, media), Error::Success);
            ASSERT_EQ(renderer.OnStart(nullptr), Error::Success);
            // Runs the work queued on ui, then lets the view handle its X events, before a frame
            // arrives.
            ui->RunAll();
            view->ProcessEvents();
            ASSERT_EQ(renderer.OnFrame(nullptr, &frame), Error::Success);
            ui->RunAll();
            view->ProcessEvents();
            const std::string out = dir.Path() + "/grab.rgb";
            // The window was created at 0,0, so grabbing from +0,0 makes grab coordinates equal
            // window coordinates. The widest case, 1600x800, fits the 1920x1080 screen, and -y
            // overwrites the previous case's file.
            const auto r = zor::test::RunTool("ffmpeg -loglevel error -y -f x11grab -video_size " +
                                              std::to_string(c.W) + "x" + std::to_string(c.H) +
                                              " -i " + xvfb.Display() +
                                              "+0,0 -frames:v 1 -f rawvideo -pix_fmt rgb24 " + out);
            ASSERT_EQ(r.status, 0) << r.output;
            const std::string rgb = zor::test::ReadWholeFile(out);
            // Three bytes per pixel, 1,920,000 for 800x800; a short grab must stop here because
            // BrightBox indexes without bounds checks.
            ASSERT_EQ(rgb.size(), static_cast<std::size_t>(c.W) * c.H * 3);
            const Box b = BrightBox(rgb, c.W, c.H);
            EXPECT_NEAR(b.left, c.expected.left, 1);
            EXPECT_NEAR(b.top, c.expected.top, 1);
            EXPECT_NEAR(b.right, c.expected.right, 1);
            EXPECT_NEAR(b.bottom, c.expected.bottom, 1);
        }
        // The renderer is gone by now; anything its teardown queued runs while view and ui still
        // exist.
        ui->RunAll();
    }
}

}  // namespace
}  // namespace zor::medialib
