/*
 * Checks the X11 capture filters against pictures obtained another way: ffmpeg's x11grab, colours
 * the test paints itself, or values worked out by hand. Two plain tests need no server; one runs
 * with DISPLAY unset, the other feeds rectangles to the monitor rule. The fixture's tests share
 * one Xvfb server, put up windows with xlogo or X11TestWindows and look at the pixels or events
 * that come back. Windows are drawn by other processes or over other connections, so the tests
 * poll with a limit until the expected picture or event is there. The running-capture test
 * collects what the filter reports in a sink and an error listener, which are filled by callbacks
 * and read under a mutex.
 */
#include "zor/medialib/X11ScreenCaptureFilter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "X11TestWindows.h"
#include "zor/medialib/X11Connection.h"
#include "PeerProcess.h"
#include "TestFiles.h"
#include "XvfbServer.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/ErrorListener.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/VideoSourceInfo.h"
#include "zor/medialib/mem_block.h"

namespace zor::screencapturelib {
namespace {

using namespace std::chrono_literals;
using zor::medialib::Error;
using zor::medialib::VideoMedia;
using Image = ScreenCaptureFilter::Image;

// Leaves DISPLAY as it was when the test ends.
class DisplayVariable {
public:
    // The value is copied into a string, because the pointer from getenv may no longer be valid
    // once setenv or unsetenv has run.
    DisplayVariable() {
        if (const char* d = std::getenv("DISPLAY")) {
            m_saved = d;
            m_had = true;
        }
    }
    // Runs on early exits too, so a failed ASSERT in the test still restores the variable.
    ~DisplayVariable() {
        if (m_had) {
            ::setenv("DISPLAY", m_saved.c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

private:
    std::string m_saved;
    // Tells a DISPLAY that was unset from one set to an empty string; m_saved is empty in both
    // cases.
    bool m_had = false;
};

TEST(X11ScreenCaptureNoDisplay, ChecksFailAndStartGives45) {
    // Has to be built before unsetenv, since its constructor reads the value to put back.
    DisplayVariable keep;
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(IsValidMonitorNumber(0));
    EXPECT_FALSE(IsValidWindow(0x200001));
    EXPECT_FALSE(IsValidArea(0, 0));
    // The three kinds of filter can be created without a server; the missing display shows when
    // Start is called.
    for (int type : {0, 1, 2}) {
        auto filter = CreateCaptureFilter(type);
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->Start(), Error::CaptureObjectsFailed);
    }
    // 3 is the first number past the known kinds, and the factory answers it with an empty
    // pointer.
    EXPECT_FALSE(CreateCaptureFilter(3));
}

TEST(X11ScreenCaptureMonitorRule, AreaMiddlePicksTheMonitor) {
    using x11::Rect;
    // The two displays share the line x = 1920. In the second layout 100 columns, from 1000 to
    // 1099, belong to no display.
    const std::vector<Rect> sideBySide = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const std::vector<Rect> withGap = {{0, 0, 1000, 1000}, {1100, 0, 1000, 1000}};
    struct Case {
        const std::vector<Rect>* monitors;
        Rect area;
        bool found;
        long monitorX;
    };
    // The middle is x + width / 2. 1500 + 420 = 1920 still counts as the left display, although
    // the right one starts there; 1600 + 400 = 2000 is on the right one. For the area at -5 the
    // middle is 0, but its origin lies on no display, so nothing is found. In the layout with a
    // gap, 900 + 200 = 1100 falls on the right display, which is refused because the origin's
    // display does not touch it.
    const Case cases[] = {
        {&sideBySide, {100, 100, 800, 600}, true, 0},
        {&sideBySide, {1500, 100, 840, 600}, true, 0},     // middle on the right edge
        {&sideBySide, {1600, 100, 800, 600}, true, 1920},  // middle on the right display
        {&sideBySide, {-5, 0, 10, 10}, false, 0},          // origin on no display
        {&withGap, {900, 0, 400, 100}, false, 0},          // right display does not adjoin
        {&withGap, {1200, 0, 100, 100}, true, 1100},
    };
    for (const Case& c : cases) {
        Rect monitor;
        EXPECT_EQ(x11::MonitorForArea(*c.monitors, c.area, monitor), c.found) << c.area.x;
        // In the cases without a monitor monitorX is just a filler, so it is not compared.
        if (c.found) {
            EXPECT_EQ(monitor.x, c.monitorX) << c.area.x;
        }
    }
}

// Gives the same layout as ffmpeg's rgb24 output, so that a captured image and an X11Grab result
// can be compared as whole strings.
std::string Bytes(const Image& image) {
    // R,G,B of every pixel, rows without padding.
    std::string out;
    out.reserve(std::size_t(image.width) * image.height * 3);
    for (unsigned y = 0; y < image.height; ++y) {
        // Rows are found by stride, not by width * 4, as a row may end in padding. Within a pixel
        // the bytes lie as blue, green, red and a fourth one that is skipped.
        const auto* p = image.pixels.get() + std::size_t(y) * image.stride;
        for (unsigned x = 0; x < image.width; ++x) {
            out.push_back(char(p[x * 4 + 2]));
            out.push_back(char(p[x * 4 + 1]));
            out.push_back(char(p[x * 4]));
        }
    }
    return out;
}

// Returns red, green, blue as ints, which gtest prints as numbers. There is no range check: x must
// be below the width and y below the height.
std::array<int, 3> PixelAt(const Image& image, unsigned x, unsigned y) {
    const auto* p = image.pixels.get() + std::size_t(y) * image.stride + x * 4;
    return {p[2], p[1], p[0]};
}

// Stands at the end of the filter's output pin and notes what arrives. Media changes, starts and
// stops are kept in order as text, while frames are merely counted, so an expected call list does
// not depend on how many frames came through.
class FrameSink : public zor::medialib::filter_with_in_pin<zor::medialib::PutBufferPin,
                                                           zor::medialib::IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "FrameSink"; }
    Error OnMediaChange(zor::medialib::IMediaPin*, const zor::medialib::Media& media) override {
        // The cast is to a reference, so media of another kind throws std::bad_cast instead of
        // being recorded wrongly.
        const auto& v = dynamic_cast<const VideoMedia&>(media);
        Record("media " + std::to_string(v.width) + "x" + std::to_string(v.height));
        return Error::Success;
    }
    Error OnStart(zor::medialib::IMediaPin*) override {
        Record("start");
        return Error::Success;
    }
    void OnStop(zor::medialib::IMediaPin*) override { Record("stop"); }
    Error OnFrame(zor::medialib::IPutBufferPin*, mem_block*) override {
        std::lock_guard lock(m_mutex);
        ++frames;
        m_changed.notify_all();
        return Error::Success;
    }
    zor::medialib::PutBufferPin& input() { return in_pin; }
    // The predicate runs with m_mutex held and gets the records as arguments. It must not call
    // Calls() or Wait() itself, because the mutex is not recursive. The result is false if the
    // predicate still fails when the limit is over.
    template <class Pred>
    bool Wait(Pred pred, std::chrono::seconds limit = 15s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return pred(calls, frames); });
    }
    // Returns a copy, so the caller can go through it without the lock while callbacks go on
    // adding.
    std::vector<std::string> Calls() {
        std::lock_guard lock(m_mutex);
        return calls;
    }

private:
    // Takes the lock itself; a caller that already holds m_mutex would deadlock.
    void Record(std::string call) {
        std::lock_guard lock(m_mutex);
        calls.push_back(std::move(call));
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> calls;
    // Guarded by m_mutex, like calls.
    int frames = 0;
};

// Keeps reported errors as plain numbers, in the order they come, for comparison with an expected
// list.
class Errors : public zor::medialib::ErrorListener {
public:
    void OnMediaLibError(const Error& e) override {
        std::lock_guard lock(m_mutex);
        errors.push_back(unsigned(e));
        m_changed.notify_all();
    }
    // Returns as soon as one error is there, or false after 15 seconds. Get() then tells whether
    // there were more.
    bool Wait() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 15s, [&] { return !errors.empty(); });
    }
    std::vector<unsigned> Get() {
        std::lock_guard lock(m_mutex);
        return errors;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<unsigned> errors;
};

// Xvfb 1920x1080 with xlogo windows of known colours; no window manager.
class X11ScreenCaptureRealPeer : public ::testing::Test {
protected:
    // The server is started once for the suite, so what a test leaves on the screen would be seen
    // by the next one. The windows therefore belong to objects that end with their test.
    static void SetUpTestSuite() {
        s_server = std::make_unique<zor::platform::test::XvfbServer>("1920x1080x24");
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        // An empty display name means there is no server to talk to. GTEST_SKIP in SetUp also
        // keeps the test body from running.
        if (s_server->Display().empty()) {
            GTEST_SKIP() << "Xvfb did not start";
        }
        ::setenv("DISPLAY", s_server->Display().c_str(), 1);
    }

    // Runs a shell command against the test server. A non-zero exit status is a non-fatal failure:
    // the output is still returned, and callers that parse it have to cope with an error text.
    std::string Tool(const std::string& command, int seconds = 20) {
        auto r = zor::test::RunTool("env DISPLAY=" + s_server->Display() + " " + command, seconds);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
        return r.output;
    }

    // An xlogo window with background `bg` at x,y of w x h; its window id.
    unsigned long Logo(const std::string& title, const std::string& bg, int x, int y, int w,
                       int h) {
        std::ostringstream geometry;
        geometry << w << "x" << h << "+" << x << "+" << y;
        // The process is kept in m_logos because the window lives as long as its xlogo does. A
        // local object here would take the window away on return.
        m_logos.push_back(std::make_unique<zor::sip::test::PeerProcess>(
            std::vector<std::string>{"env", "DISPLAY=" + s_server->Display(), "xlogo", "-title",
                                     title, "-bg", bg, "-fg", "black", "-geometry", geometry.str()},
            120, "", ""));
        // --sync makes xdotool wait until a visible window matches. The title goes into a quoted
        // regular expression, so it should be plain letters and unique within a test; ^ and $ keep
        // it from matching a longer title.
        std::string out = Tool("xdotool search --sync --onlyvisible --name '^" + title + "$'");
        // strtoul reads the first id in the output and gives 0 when there is no number, which the
        // next check reports.
        unsigned long id = std::strtoul(out.c_str(), nullptr, 10);
        EXPECT_NE(id, 0u) << out;
        // A mapped window may still be blank, and a picture taken now could miss the logo.
        WaitDrawn(id);
        return id;
    }

    struct Geometry {
        long x = 0, y = 0, w = 0, h = 0;  // outer corner, inner size
        // Added to x and y to reach the inside of the window, and counted twice in its outer width
        // and height.
        long border = 0;
    };
    // Where the window's inside lies, as xwininfo reports it.
    Geometry Where(unsigned long id) {
        std::istringstream in(Tool("xwininfo -id " + std::to_string(id)));
        // A line missing from the output leaves its field at 0.
        Geometry g;
        std::string line;
        // Takes the text after the first colon; stol skips the blanks before the number and throws
        // if there is none.
        auto value = [](const std::string& l) { return std::stol(l.substr(l.find(':') + 1)); };
        while (std::getline(in, line)) {
            if (line.find("Absolute upper-left X:") != std::string::npos)
                g.x = value(line);
            if (line.find("Absolute upper-left Y:") != std::string::npos)
                g.y = value(line);
            if (line.find("  Width:") != std::string::npos)
                g.w = value(line);
            if (line.find("  Height:") != std::string::npos)
                g.h = value(line);
            if (line.find("Border width:") != std::string::npos)
                g.border = value(line);
        }
        return g;
    }

    // Until the window shows its black logo: xlogo draws after it is mapped.
    void WaitDrawn(unsigned long id) {
        // There is no sleep here: every attempt runs xwininfo and ffmpeg, and starting them gives
        // xlogo its time.
        for (int attempt = 0; attempt < 100; ++attempt) {
            Geometry g = Where(id);
            // Only the inside of the window is grabbed. The empty screen around it is black as
            // well and would end the wait too early.
            std::string rgb = X11Grab(int(g.x + g.border), int(g.y + g.border), int(g.w), int(g.h));
            // i + 3 <= size keeps the three reads in range for an empty or cut-off grab too; size
            // - 3 would wrap around below 3 bytes.
            for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3) {
                if (rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0) {
                    return;
                }
            }
        }
        ADD_FAILURE() << "window " << id << " not drawn";
    }

    // ffmpeg's picture of a root area as R,G,B bytes.
    std::string X11Grab(int x, int y, int w, int h) {
        // Grabs what the screen shows, so a covered window appears covered. The pointer is left
        // out because it could differ between two grabs. Raw rgb24 has no header: 240x180 gives
        // 240 * 180 * 3 = 129600 bytes.
        std::ostringstream cmd;
        cmd << "ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size " << w << "x" << h
            << " -i " << s_server->Display() << "+" << x << "," << y
            << " -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
        auto r = zor::test::RunTool(cmd.str(), 30);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    static inline std::unique_ptr<zor::platform::test::XvfbServer> s_server;
    // Owns the xlogo processes of one test; gtest makes a new fixture object for each test, so
    // they end with it.
    std::vector<std::unique_ptr<zor::sip::test::PeerProcess>> m_logos;
    zor::test::TempDir m_dir;
};

TEST_F(X11ScreenCaptureRealPeer, MonitorCaptureEqualsX11grab) {
    Logo("MonitorRed", "red", 100, 100, 200, 150);
    Logo("MonitorGreen", "green", 400, 300, 300, 200);
    EXPECT_TRUE(IsValidMonitorNumber(0));
    // The server has a single monitor, number 0, so 1 is already out of range.
    EXPECT_FALSE(IsValidMonitorNumber(1));
    X11MonitorCaptureFilter filter;
    filter.SetMonitorNumber(0);
    zor::medialib::VideoSourceInfo info;
    filter.GetSourceInfo(info);
    EXPECT_EQ(info.width, 1920u);
    EXPECT_EQ(info.height, 1080u);
    // 1920x1080 is reduced by its common divisor 120 to 16:9.
    EXPECT_EQ(info.aspect_numerator, 16u);
    EXPECT_EQ(info.aspect_denominator, 9u);
    Image image;
    ASSERT_TRUE(filter.GetRGBImage(image));
    ASSERT_EQ(image.width, 1920);
    ASSERT_EQ(image.height, 1080);
    // Five pixels in from the window's corner, where the background shows and not the black logo.
    EXPECT_EQ(PixelAt(image, 105, 105), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(PixelAt(image, 405, 305), (std::array<int, 3>{0, 255, 0}));
    std::string ours = Bytes(image);
    std::string theirs = X11Grab(0, 0, 1920, 1080);
    ASSERT_EQ(theirs.size(), ours.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of 6220800 bytes on
    // a mismatch.
    EXPECT_TRUE(ours == theirs);
}

TEST_F(X11ScreenCaptureRealPeer, CoveredWindowEqualsItsRaisedPicture) {
    unsigned long covered = Logo("CoveredBlue", "blue", 100, 100, 240, 180);
    // Covers columns 180 to 339 and rows 150 to 279 of the blue window, so a plain screen grab
    // there cannot show it whole.
    unsigned long cover = Logo("CoverYellow", "yellow", 180, 150, 240, 180);
    ASSERT_TRUE(IsValidWindow(covered | (0x1234ul << 32)));  // upper half ignored
    // The reference: the window raised, as ffmpeg sees the screen.
    Tool("xdotool windowraise " + std::to_string(covered));
    Geometry g = Where(covered);
    std::string raised;
    // The first grab is compared with an empty string and so cannot end the loop. It takes two
    // equal grabs in a row, which means that the repaint after raising has settled.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::string grab = X11Grab(int(g.x + g.border), int(g.y + g.border), 240, 180);
        if (grab == raised) {
            break;  // drawn: two grabs agree
        }
        raised = grab;
    }
    // The cover has to be on top again before the capture; otherwise the filter could pass by
    // merely copying the screen.
    Tool("xdotool windowraise " + std::to_string(cover));
    X11WindowCaptureFilter filter;
    filter.SetWindowHandle(long(covered));
    zor::medialib::VideoSourceInfo info;
    filter.GetSourceInfo(info);
    EXPECT_EQ(info.width, 240u);
    EXPECT_EQ(info.height, 180u);
    // Covered again; the application repaints into its redirected window.
    Image image;
    std::string ours;
    // ours starts empty, so at least one capture is made. Early ones may lack parts the
    // application has not repainted yet, hence up to 100 tries.
    for (int attempt = 0; attempt < 100 && ours != raised; ++attempt) {
        ASSERT_TRUE(filter.GetRGBImage(image));
        ours = Bytes(image);
        if (ours != raised) {
            Where(covered);  // a round trip for the repaint
        }
    }
    ASSERT_EQ(image.width, 240);
    ASSERT_EQ(image.height, 180);
    EXPECT_TRUE(ours == raised);
    // The screen there shows the cover, not the window.
    std::string screen = X11Grab(int(g.x + g.border), int(g.y + g.border), 240, 180);
    // Shows that the cover really lay over the window at the end, without which the match above
    // would prove little.
    EXPECT_FALSE(screen == raised);
}

TEST_F(X11ScreenCaptureRealPeer, MaskedWindowIsAGreyBoxAndAnUnknownOneDropsTheFrame) {
    Logo("MaskBack", "red", 0, 0, 600, 400);
    unsigned long masked = Logo("MaskMe", "green", 100, 120, 200, 100);
    X11MonitorCaptureFilter filter;
    filter.SetMonitorNumber(0);
    // The list of masked windows is set by static calls and applies to the filters of the whole
    // process, not to this one alone.
    ASSERT_TRUE(ScreenCaptureFilter::AddMaskedWindowHandle(masked));
    Image image;
    bool captured = filter.GetRGBImage(image);
    // Taken off the list before the ASSERT, which may leave the test; an entry left behind would
    // affect later captures.
    ScreenCaptureFilter::RemoveMaskedWindowHandle(masked);
    ASSERT_TRUE(captured);
    Geometry g = Where(masked);
    const std::array<int, 3> grey{135, 135, 135};
    // The box covers the window with its border.
    long right = g.x + g.w + 2 * g.border;
    long bottom = g.y + g.h + 2 * g.border;
    for (auto [x, y] : {std::pair{g.x, g.y}, {right - 1, bottom - 1}, {g.x + 50, g.y + 50}}) {
        EXPECT_EQ(PixelAt(image, unsigned(x), unsigned(y)), grey) << x << "," << y;
    }
    EXPECT_EQ(PixelAt(image, unsigned(g.x - 1), unsigned(g.y)), (std::array<int, 3>{255, 0, 0}));
    // Here it is enough that the pixel is not grey, since it may be the background or the black
    // logo of the window behind.
    EXPECT_NE(PixelAt(image, unsigned(right), unsigned(bottom - 1)), grey);
    EXPECT_NE(PixelAt(image, unsigned(g.x), unsigned(bottom)), grey);

    // A listed window that cannot be found: no frame rather than an unmasked one.
    ASSERT_TRUE(ScreenCaptureFilter::AddMaskedWindowHandle(0x7FFFFF01));
    captured = filter.GetRGBImage(image);
    // A new area filter, which was told of no mask itself, has to refuse as well. The position of
    // the lost window is unknown, so it could lie in any area, even this small one.
    X11AreaCaptureFilter area;
    area.SetAreaData({0, 0, 100, 100, 0});
    Image areaImage;
    bool areaCaptured = area.GetRGBImage(areaImage);
    ScreenCaptureFilter::RemoveMaskedWindowHandle(0x7FFFFF01);
    EXPECT_FALSE(captured);
    EXPECT_FALSE(areaCaptured);
}

TEST_F(X11ScreenCaptureRealPeer, AreaIsScaledIntoTheMonitorWithBars) {
    Logo("AreaRed", "red", 0, 0, 400, 300);
    Logo("AreaBlue", "blue", 400, 300, 400, 300);
    X11AreaCaptureFilter filter;
    EXPECT_TRUE(IsValidArea(0, 0));
    EXPECT_FALSE(IsValidArea(-1, 10));
    // The four numbers are x, y, width and height, the fifth value is the anchor window. With 0
    // there is no anchor and the place is counted from the screen's origin.
    filter.SetAreaData({0, 0, 800, 600, 0});
    zor::medialib::VideoSourceInfo info;
    filter.GetSourceInfo(info);
    // The source has the size of the monitor the area lies on, not the 800x600 of the area.
    EXPECT_EQ(info.width, 1920u);
    EXPECT_EQ(info.height, 1080u);
    EXPECT_EQ(info.aspect_numerator, 16u);
    Image image;
    ASSERT_TRUE(filter.GetRGBImage(image));
    ASSERT_EQ(image.width, 1920);
    ASSERT_EQ(image.height, 1080);
    // 800x600 scaled by 1.8 to 1440x1080, 240-pixel bars left and right.
    for (unsigned y : {0u, 540u, 1079u}) {
        // The scale is the smaller of 1920 / 800 = 2.4 and 1080 / 600 = 1.8. That leaves 1920 -
        // 1440 = 480 columns, so the bars are columns 0 to 239 and 1680 to 1919; their first and
        // last columns are checked.
        EXPECT_EQ(PixelAt(image, 0, y), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(PixelAt(image, 239, y), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(PixelAt(image, 1680, y), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(PixelAt(image, 1919, y), (std::array<int, 3>{0, 0, 0}));
    }
    // Traced back, (250, 10) is (10 / 1.8, 10 / 1.8), about (5, 5) in the red window. (1678, 1077)
    // is about (798, 598), near the far corner of the blue one.
    EXPECT_EQ(PixelAt(image, 250, 10), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(PixelAt(image, 1678, 1077), (std::array<int, 3>{0, 0, 255}));
}

TEST_F(X11ScreenCaptureRealPeer, AnchoredAreaFollowsItsWindow) {
    unsigned long anchor = Logo("AnchorGreen", "green", 600, 500, 300, 200);
    X11AreaCaptureFilter filter;
    // With an anchor, x and y are counted from that window's corner: for a window at (600, 500)
    // the area starts at (580, 480) and reaches 40 pixels into the window.
    filter.SetAreaData({-20, -20, 60, 60, long(anchor)});
    zor::medialib::VideoSourceInfo info;
    filter.GetSourceInfo(info);
    EXPECT_EQ(info.width, 300u);  // the anchor window's size
    EXPECT_EQ(info.height, 200u);
    Image before;
    ASSERT_TRUE(filter.GetRGBImage(before));
    // --sync returns after the window has moved, so the next capture has to find the area near
    // (1180, 80).
    Tool("xdotool windowmove --sync " + std::to_string(anchor) + " 1200 100");
    Image after;
    ASSERT_TRUE(filter.GetRGBImage(after));
    // The area straddles the window's top-left corner: black screen outside
    // the window, green inside; the same after the move.
    EXPECT_TRUE(Bytes(before) == Bytes(after));
    // 60x60 is scaled by 200 / 60 to 200x200 with 50-pixel bars left and right. Column 55 is past
    // the bar and shows the screen about 1.5 pixels into the area, still outside the window.
    EXPECT_EQ(PixelAt(after, 55, 5), (std::array<int, 3>{0, 0, 0}));
    // Column 150 is (150 - 50) * 0.3 = 30 pixels into the area, row 190 is 57, so the point lies
    // about 10 pixels inside the window's left edge.
    EXPECT_EQ(PixelAt(after, 150, 190), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(X11ScreenCaptureRealPeer, RunningWindowCaptureFollowsResizeAndReportsClose) {
    unsigned long window = Logo("LiveWindow", "blue", 200, 200, 320, 240);
    X11WindowCaptureFilter filter;
    FrameSink sink;
    Errors errors;
    // The sink is connected before Start, so that it sees the first media change and start as
    // well.
    ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(&sink.input()), Error::Success);
    filter.SetErrorListener(&errors);
    filter.SetWindowHandle(long(window));
    filter.SetTicksPerFrame(6000);
    ASSERT_EQ(filter.Start(), Error::Success);
    filter.OptimizeDataSharing(false);
    // Waits for two frames, so the capture is known to be running at the old size before the
    // window is resized.
    ASSERT_TRUE(sink.Wait([](auto&, int frames) { return frames >= 2; }));
    Tool("xdotool windowsize --sync " + std::to_string(window) + " 400 300");
    // The resize must have reached the sink before the window is closed, or the second half of the
    // expected calls might be missing.
    ASSERT_TRUE(sink.Wait([](auto& calls, int) {
        return std::find(calls.begin(), calls.end(), "media 400x300") != calls.end();
    }));
    Tool("xdotool windowclose " + std::to_string(window));
    ASSERT_TRUE(errors.Wait());
    filter.Stop();
    // The closed window is reported once, with number 16, however long the filter went on before
    // Stop.
    EXPECT_EQ(errors.Get(), std::vector<unsigned>{16});
    auto calls = sink.Calls();
    // A new size ends the running stream and starts another: stop, the new media, start. The last
    // stop belongs to the end of the capture.
    const std::vector<std::string> expected = {"media 320x240", "start", "stop",
                                               "media 400x300", "start", "stop"};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(IsValidWindow(window));
}

TEST_F(X11ScreenCaptureRealPeer, DumpsAreValidPngsInAPrivateFolder) {
    unsigned long window = Logo("DumpMe", "red", 50, 50, 120, 90);
    std::string folder = m_dir.MakeDirectory("dumps");
    // chmod sets the mode exactly, whereas a mode given on creation is reduced by the umask.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    std::string open = m_dir.MakeDirectory("open");
    // Others may write to this folder, so it has to be refused even with dumping switched on.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    struct Case {
        std::string folder;
        bool dump;
        bool usable;
    };
    // A dump needs both the setting and a private, existing folder. The first case has both; the
    // others lack one: an open folder, the setting off, a folder that does not exist.
    for (const Case& c : {Case{folder, true, true}, Case{open, true, false},
                          Case{folder, false, false}, Case{m_dir.Path("none"), true, false}}) {
        auto settings = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("s.conf"));
        long error = 0;
        ASSERT_TRUE(settings.WriteBoolean(settingkeys::DUMP_CAPTURED_WINDOW, c.dump, error));
        ASSERT_TRUE(settings.WriteString(settingkeys::MEDIA_DUMP_FOLDER, c.folder, error));
        // 7 is above the highest capturing mode and has to come back as 4, as checked below.
        ASSERT_TRUE(
            settings.WriteLong(settingkeys::SCREEN_SHARING_WINDOW_CAPTURING_MODE, 7, error));
        X11WindowCaptureFilter filter;
        filter.load_knowledge(settings);
        EXPECT_EQ(filter.capturingMode(), 4);
        EXPECT_EQ(filter.dumpUsable(), c.usable) << c.folder;
        filter.SetWindowHandle(long(window));
        Image image;
        // The capture has to succeed in the cases without a usable dump folder too.
        ASSERT_TRUE(filter.GetRGBImage(image));
    }
    auto names = zor::test::ListNames(folder);
    // Two cases name this folder, one of them with dumping off. A second file would mean that the
    // setting was ignored.
    ASSERT_EQ(names.size(), 1u);
    // rfind with position 0 looks at the start of the name alone, so this is a prefix check.
    EXPECT_EQ(names[0].rfind("CapturedWindow-_" + std::to_string(window) + "-_", 0), 0u);
    // Owner read and write, nothing for group and others.
    EXPECT_EQ(zor::test::ModeOf(folder + "/" + names[0]) & 0777, 0600);
    auto check = zor::test::RunTool("pngcheck " + zor::test::ShellQuote(folder + "/" + names[0]));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_TRUE(zor::test::ListNames(open).empty());
}

TEST_F(X11ScreenCaptureRealPeer, AnnotationWindowIsComposedInEveryMode) {
    unsigned long shared = Logo("SharedBlue", "blue", 300, 300, 300, 200);
    // Lies at (400 - 300, 360 - 300) = (100, 60) in the shared window and covers columns 100 to
    // 199 and rows 60 to 139 there.
    unsigned long annotation = Logo("AnnotationYellow", "yellow", 400, 360, 100, 80);
    // The annotation window is ours: our pid and the editor's name.
    Tool("xprop -id " + std::to_string(annotation) + " -f _NET_WM_PID 32c -set _NET_WM_PID " +
         std::to_string(::getpid()));
    // The name is changed after Logo() has returned, because Logo() finds the window by its first
    // title.
    Tool("xdotool set_window --name Annotation-Editor " + std::to_string(annotation));
    for (long mode = 0; mode <= 4; ++mode) {
        auto settings = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("a.conf"));
        long error = 0;
        ASSERT_TRUE(
            settings.WriteLong(settingkeys::SCREEN_SHARING_WINDOW_CAPTURING_MODE, mode, error));
        X11WindowCaptureFilter filter;
        filter.load_knowledge(settings);
        EXPECT_EQ(filter.capturingMode(), mode);
        filter.SetWindowHandle(long(shared));
        Image image;
        ASSERT_TRUE(filter.GetRGBImage(image));
        ASSERT_EQ(image.width, 300);
        ASSERT_EQ(image.height, 200);
        // Where it lies: the annotation's 100x80 at (100, 60).
        EXPECT_EQ(PixelAt(image, 101, 61), (std::array<int, 3>{255, 255, 0})) << mode;
        EXPECT_EQ(PixelAt(image, 198, 138), (std::array<int, 3>{255, 255, 0})) << mode;
        EXPECT_EQ(PixelAt(image, 297, 197), (std::array<int, 3>{0, 0, 255})) << mode;
        EXPECT_EQ(PixelAt(image, 2, 2), (std::array<int, 3>{0, 0, 255})) << mode;
    }
    // Named by the handle's upper half instead of found.
    X11WindowCaptureFilter byHandle;
    // The lower 32 bits name the shared window and the upper 32 the annotation; X ids fit into 32
    // bits, so the two do not mix.
    byHandle.SetWindowHandle(long(shared | (annotation << 32)));
    Image image;
    ASSERT_TRUE(byHandle.GetRGBImage(image));
    EXPECT_EQ(PixelAt(image, 101, 61), (std::array<int, 3>{255, 255, 0}));
}

TEST_F(X11ScreenCaptureRealPeer, OverlayIsBlendedWhereItLiesInsideTheWindow) {
    zor::sip::test::PeerProcess compositor(
        {"env", "DISPLAY=" + s_server->Display(), "xcompmgr"}, 120, "", "");
    auto probe = x11::Connection::Open();
    ASSERT_TRUE(probe);
    // Waits at most 200 * 50 ms = 10 seconds for the compositing manager to announce itself.
    for (int i = 0; i < 200 && !probe->CompositeManagerRunning(); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(probe->CompositeManagerRunning());
    zor::medialib::test::X11TestWindows windows(s_server->Display());
    ASSERT_TRUE(windows.ok());
    // A 200x150 window of (0x33, 0x66, 0xCC); over it, from 50 px to its
    // left and 50 px down, a 200x100 overlay: an opaque #00A07A ring part
    // outside the window, then transparent, opaque red and half red.
    const std::uint32_t blue = 0xFF3366CC;
    unsigned long shared = windows.Create(24, 300, 300, 200, 150);
    // Depth 32 gives the overlay an alpha byte. A point (x, y) of the shared window is (x + 50, y
    // - 50) in the overlay.
    unsigned long overlay = windows.Create(32, 250, 350, 200, 100);
    ASSERT_NE(shared, 0u);
    ASSERT_NE(overlay, 0u);
    auto overlayPixel = [](int x, int) -> std::uint32_t {
        if (x < 50) {
            return 0xFF00A07A;
        }
        if (x < 100) {
            return 0x00000000;
        }
        if (x < 150) {
            return 0xFFFF0000;
        }
        // The colour is already multiplied by its alpha: red is 0x80 at alpha 0x80, so it is added
        // as it stands when blended.
        return 0x80800000;
    };
    X11WindowCaptureFilter filter;
    filter.SetWindowHandle(long(shared | (overlay << 32)));
    Image image;
    // Painted again after the capture redirected both windows.
    for (int round = 0; round < 2; ++round) {
        windows.Paint(shared, 200, 150, [&](int, int) { return blue; });
        windows.Paint(overlay, 200, 100, overlayPixel);
        ASSERT_TRUE(filter.GetRGBImage(image));
    }
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 150);
    using Rgb = std::array<int, 3>;
    const Rgb window{0x33, 0x66, 0xCC};
    // Expected colours by point of the shared window. (120, 100) is overlay point (170, 50), half
    // red: red is 128 + 51 * 127 / 255 = 153, green 102 * 127 / 255 = 51 and blue 204 * 127 / 255
    // = 102, rounded. (49, 149) is overlay point (99, 99), the last transparent column and the
    // last row of both windows.
    struct Case {
        unsigned x, y;
        Rgb expected;
    } cases[] = {
        {10, 10, window},           // above the overlay
        {10, 60, window},           // under its transparent part
        {49, 149, window},          // the same, last row
        {60, 60, {255, 0, 0}},      // opaque
        {120, 100, {153, 51, 102}},  // half: 128 + c * 127 / 255
        {170, 100, window},         // right of the overlay's end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelAt(image, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    for (unsigned y = 0; y < image.height; ++y) {
        for (unsigned x = 0; x < image.width; ++x) {
            // The ring part lies at columns -50 to -1 of the shared window, so its colour must be
            // cut off entirely. ASSERT stops at the first hit instead of reporting up to 30000
            // pixels.
            ASSERT_NE(PixelAt(image, x, y), (Rgb{0x00, 0xA0, 0x7A})) << x << "," << y;
        }
    }
}

// A display share: our own overlay over the whole monitor, titled as the
// sharing outline's and of our pid, outlines it with a 5-pixel #00A07A
// ring, which stays on the screen. The monitor's picture shows, where the
// ring lies, what is below it: the window's colour over the window, black
// elsewhere. Without a named outline the overlay's whole bounding shape is
// left out; with one (the application's, shaped without a compositing
// manager, whole under one) only the outline, a stroke inside stays.
TEST_F(X11ScreenCaptureRealPeer, OwnOverlayIsLeftOutOfTheMonitor) {
    using Rgb = std::array<int, 3>;
    const Rgb outline{0x00, 0xA0, 0x7A};
    const Rgb window{0x33, 0x66, 0xCC};
    const Rgb stroke{255, 0, 0};
    const Rgb black{0, 0, 0};
    constexpr int kW = 1920, kH = 1080, kB = 5;
    // The side strips start below the top one and are 1080 - 10 = 1070 high, so the four
    // rectangles do not overlap.
    const std::vector<x11::Rect> ring{
        {0, 0, kW, kB}, {0, kH - kB, kW, kB}, {0, kB, kB, kH - 2 * kB}, {kW - kB, kB, kB, kH - 2 * kB}};
    // Lies inside the ring and over the window created below, which spans columns 0 to 399 and
    // rows 100 to 399.
    const x11::Rect strokeRect{100, 150, 40, 10};
    struct Case {
        bool compositor;
        bool named;   // the outline named by the overlay
        bool shaped;  // else an ARGB overlay whose inside is transparent
    };
    // The overlay without a shape is tried with a compositing manager alone, since without one its
    // transparent pixels would not let the windows below show through.
    const Case cases[] = {
        {false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
    auto probe = x11::Connection::Open();
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->HasShape());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.compositor) + std::to_string(c.named) +
                     std::to_string(c.shaped));
        // Ends with the pass of the loop, so the next case starts without this compositing
        // manager.
        std::optional<zor::sip::test::PeerProcess> compositor;
        if (c.compositor) {
            compositor.emplace(
                std::vector<std::string>{"env", "DISPLAY=" + s_server->Display(), "xcompmgr"}, 120,
                "", "");
        }
        // Waits in both directions, for a new manager to appear or for the one of the previous
        // case to be gone, at most 5 seconds.
        for (int i = 0; i < 200 && probe->CompositeManagerRunning() != c.compositor; ++i) {
            std::this_thread::sleep_for(25ms);
        }
        ASSERT_EQ(probe->CompositeManagerRunning(), c.compositor);
        zor::medialib::test::X11TestWindows windows(s_server->Display());
        ASSERT_TRUE(windows.ok());
        // The window at the monitor's left edge, under the ring's left side.
        const unsigned long shared = windows.Create(24, 0, 100, 400, 300);
        // Created after the window, so it is stacked above it.
        const unsigned long overlay = windows.Create(32, 0, 0, kW, kH);
        ASSERT_NE(shared, 0u);
        ASSERT_NE(overlay, 0u);
        // The process id and the title together mark the overlay as our own; it is not handed to
        // the filter in any other way.
        windows.SetCardinals(overlay, "_NET_WM_PID", {std::uint32_t(::getpid())});
        windows.SetText(overlay, "_NET_WM_NAME", "UTF8_STRING", "Annotation-Editor");
        std::vector<x11::Rect> shape = ring;
        if (c.named) {
            shape.push_back(strokeRect);
            // The stroke belongs to the shape but is not named here, which is why it has to stay
            // in the picture.
            ASSERT_TRUE(probe->SetCaptureExcludedAreas(overlay, ring));
            auto named = probe->CaptureExcludedAreas(overlay);
            ASSERT_TRUE(named);
            EXPECT_EQ(named->size(), ring.size());
        }
        if (c.shaped) {
            ASSERT_TRUE(probe->SetShape(overlay, shape));
            auto bounding = probe->BoundingShape(overlay);
            ASSERT_TRUE(bounding);
            EXPECT_FALSE(bounding->empty());
        }
        const auto inStroke = [&](int x, int y) {
            return x >= strokeRect.x && x < strokeRect.x + strokeRect.width && y >= strokeRect.y &&
                   y < strokeRect.y + strokeRect.height;
        };
        // Paints the same picture in all cases. Where the overlay is shaped, the transparent
        // inside is cut away anyway; where it is not, alpha alone lets the window show.
        const auto overlayPixel = [&](int x, int y) -> std::uint32_t {
            if (x < kB || y < kB || x >= kW - kB || y >= kH - kB) {
                return 0xFF00A07A;
            }
            return inStroke(x, y) ? 0xFFFF0000 : 0x00000000;
        };
        windows.Paint(overlay, kW, kH, overlayPixel);
        X11MonitorCaptureFilter filter;
        filter.SetMonitorNumber(0);
        Image image;
        // The first capture redirects the window, which then paints again.
        ASSERT_TRUE(filter.GetRGBImage(image));
        windows.Paint(shared, 400, 300, [](int, int) { return 0xFF3366CCu; });
        // The screen keeps the outline over the window, and the stroke.
        const auto screenAt = [&](long x, long y) {
            Image pixel;
            // A failed grab gives -1, which equals no real colour, so the wait below goes on.
            return probe->GrabRoot({x, y, 1, 1}, pixel) ? PixelAt(pixel, 0, 0) : Rgb{-1, -1, -1};
        };
        const auto screenShows = [&] {
            return screenAt(2, 200) == outline && screenAt(200, 200) == window &&
                   (!c.named || screenAt(120, 155) == stroke);
        };
        // The window's repaint goes over another connection than the grabs, so its arrival has to
        // be waited for, here up to 5 seconds.
        for (int i = 0; i < 200 && !screenShows(); ++i) {
            std::this_thread::sleep_for(25ms);
        }
        ASSERT_TRUE(screenShows()) << "screen at the ring " << screenAt(2, 200)[1];

        // This second capture is the one examined; the first served to redirect the window.
        ASSERT_TRUE(filter.GetRGBImage(image));
        ASSERT_EQ(image.width, kW);
        ASSERT_EQ(image.height, kH);
        struct Point {
            unsigned x, y;
            Rgb expected;
        } points[] = {
            {2, 200, window},   // the ring over the window
            {0, 399, window},   // its last row
            {4, 100, window},   // the ring's inner edge, the window's top
            {2, 99, black},     // the ring above the window
            {200, 2, black},    // the top of the ring: no window there
            {1917, 500, black}, // its right side
            {960, 1077, black}, // its bottom
            {200, 200, window}, // inside the ring
        };
        for (const Point& p : points) {
            EXPECT_EQ(PixelAt(image, p.x, p.y), p.expected) << p.x << "," << p.y;
        }
        if (c.named) {
            // The stroke is part of the overlay too, so its colour shows that the named areas were
            // left out and not the whole shape.
            EXPECT_EQ(PixelAt(image, 120, 155), stroke);
        }
        // Counted over all 2073600 pixels and checked once, so a failure gives one number instead
        // of a flood of messages.
        long outlined = 0;
        for (unsigned y = 0; y < image.height; ++y) {
            for (unsigned x = 0; x < image.width; ++x) {
                outlined += PixelAt(image, x, y) == outline ? 1 : 0;
            }
        }
        EXPECT_EQ(outlined, 0);
        // Still on the screen.
        EXPECT_EQ(screenAt(2, 200), outline);
        EXPECT_EQ(screenAt(960, 2), outline);
    }
}

// A window without alpha (depth 24) as the overlay covers what it lies
// over: the fourth byte of its pixels is padding, whatever the server
// holds there (0 here).
TEST_F(X11ScreenCaptureRealPeer, AnOverlayWithoutAlphaIsOpaque) {
    zor::medialib::test::X11TestWindows windows(s_server->Display());
    ASSERT_TRUE(windows.ok());
    unsigned long shared = windows.Create(24, 300, 300, 200, 150);
    // Covers columns 50 to 99 and rows 50 to 89 of the shared window; the points checked below are
    // next to its first corner, its very last pixel and one outside.
    unsigned long overlay = windows.Create(24, 350, 350, 50, 40);
    ASSERT_NE(shared, 0u);
    ASSERT_NE(overlay, 0u);
    X11WindowCaptureFilter filter;
    filter.SetWindowHandle(long(shared | (overlay << 32)));
    Image image;
    // The first capture redirects the windows, the second sees what was painted afterwards.
    for (int round = 0; round < 2; ++round) {
        windows.Paint(shared, 200, 150, [](int, int) { return 0x000000FFu; });
        // Yellow with a fourth byte of 0. Were that byte taken as alpha, the overlay would not
        // cover the blue.
        windows.Paint(overlay, 50, 40, [](int, int) { return 0x00FFFF00u; });
        ASSERT_TRUE(filter.GetRGBImage(image));
    }
    EXPECT_EQ(PixelAt(image, 51, 51), (std::array<int, 3>{255, 255, 0}));
    EXPECT_EQ(PixelAt(image, 99, 89), (std::array<int, 3>{255, 255, 0}));
    EXPECT_EQ(PixelAt(image, 120, 120), (std::array<int, 3>{0, 0, 255}));
}

// The input-only window of an overlay: its input shape reads back as given,
// xdotool's clicks inside it arrive in order with their root places, a click
// in a hole of its shape passes to what is below; an empty area unmaps it.
TEST_F(X11ScreenCaptureRealPeer, InputWindowTakesClicksOutsideTheHolesOfItsShape) {
    auto x = x11::Connection::Open();
    ASSERT_TRUE(x);
    ASSERT_TRUE(x->HasShape());
    const unsigned long input = x->CreateInputWindow();
    ASSERT_NE(input, 0u);
    EXPECT_EQ(x->Parent(input), x->Root());
    ASSERT_TRUE(x->PlaceInputWindow(input, {100, 100, 200, 150}, 0));
    auto g = x->Geometry(input);
    ASSERT_TRUE(g && g->viewable);
    EXPECT_EQ(g->bounds.x, 100);
    EXPECT_EQ(g->bounds.width, 200);

    auto shape = [&] {
        // The rectangles become arrays of four numbers, which gtest can compare and print.
        std::vector<std::array<long, 4>> rects;
        for (const x11::Rect& r : x->InputShape(input).value_or(std::vector<x11::Rect>{})) {
            rects.push_back({r.x, r.y, r.width, r.height});
        }
        return rects;
    };
    using Rects = std::vector<std::array<long, 4>>;
    // An input shape that was not set reads back as the whole window.
    EXPECT_EQ(shape(), (Rects{{0, 0, 200, 150}}));
    // An empty shape is not the same as none: with it the window takes no pointer input at all,
    // while ClearInputShape brings the whole window back.
    ASSERT_TRUE(x->SetInputShape(input, {}));
    EXPECT_EQ(shape(), Rects{});
    ASSERT_TRUE(x->ClearInputShape(input));
    EXPECT_EQ(shape(), (Rects{{0, 0, 200, 150}}));
    // The left half takes the pointer, the right half is a hole.
    ASSERT_TRUE(x->SetInputShape(input, {{0, 0, 100, 150}, {0, 0, 0, 10}}));
    EXPECT_EQ(shape(), (Rects{{0, 0, 100, 150}}));

    // Until `count` events came, waking on the connection's socket (5 s at
    // most). A drain empties Xlib's queue, so whatever comes later is still
    // unread on the socket.
    std::vector<x11::Connection::InputEvent> events;
    // count is the total since the start, because events is not cleared between calls: 2 after the
    // first click, 4 after the second that arrives.
    auto await = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (true) {
            for (const auto& e : x->DrainInputEvents()) {
                // Motion is dropped, as the number of motion events from moving the pointer is not
                // fixed.
                if (e.window == input && e.kind != x11::Connection::InputEvent::Motion) {
                    events.push_back(e);
                }
            }
            // The time left is checked before poll, since poll takes a negative timeout as
            // endless. A timeout itself just goes round the loop once more and ends here.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (events.size() >= count || left <= 0ms) {
                return events.size() >= count;
            }
            pollfd socket{x->Fd(), POLLIN, 0};
            // An interrupted wait is no failure; the loop drains again and works out the time left
            // anew.
            if (::poll(&socket, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                return false;
            }
        }
    };
    // Root point (150, 160) is (50, 60) in the window, in the half that takes the pointer. A click
    // is a press and a release, so two events are awaited.
    Tool("xdotool mousemove --sync 150 160 click 1");
    ASSERT_TRUE(await(2));
    // In the hole, then inside again: only the second click arrives.
    Tool("xdotool mousemove --sync 250 160 click 1");
    // (120, 200) is (20, 100) in the window. Had the click at 250, which is column 150 in the
    // hole, arrived, its events would stand before these and the comparison below would fail.
    Tool("xdotool mousemove --sync 120 200 click 3");
    ASSERT_TRUE(await(4));
    using Kind = x11::Connection::InputEvent::Kind;
    const std::vector<std::array<long, 4>> expected{{Kind::Press, 1, 150, 160},
                                                    {Kind::Release, 1, 150, 160},
                                                    {Kind::Press, 3, 120, 200},
                                                    {Kind::Release, 3, 120, 200}};
    // Must hold before the loop, which indexes expected by the position in events.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ((std::array<long, 4>{long(events[i].kind), events[i].button, events[i].rootX,
                                       events[i].rootY}),
                  expected[i])
            << i;
    }
    // Bit 8 of an X event's state is button 1. The state describes the moment before the event, so
    // the bit is still set in the button's own release.
    constexpr unsigned kButton1Held = 1u << 8;
    EXPECT_EQ(events[1].state & kButton1Held, kButton1Held) << "held at its release";

    // An empty area unmaps it.
    ASSERT_TRUE(x->PlaceInputWindow(input, {}, 0));
    g = x->Geometry(input);
    ASSERT_TRUE(g && !g->viewable);
    x->DestroyInputWindow(input);
    // Asking for the geometry of a destroyed window gives an empty result.
    EXPECT_FALSE(x->Geometry(input));
}

}  // namespace
}  // namespace zor::screencapturelib
