// Thumbnails of real windows and displays (Xvfb and openbox: DesktopSession;
// xterm and windows of known colours), and the picker's X resources over
// many polls.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>

#include <zor/medialib/X11Connection.h>

#include "App/Bridge/AppSettings.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "DesktopSession.h"
#include "ScopedCatalog.h"
#include "ScreenSharing/ShareScreenViewModel.h"
#include "ScreenSharing/SharedDisplayImageLoader.h"
#include "ScreenSharing/SharedItemCaptureQueue.h"
#include "ScreenSharing/SharedItemImageCache.h"
#include "ScreenSharing/SharedItemInfo.h"
#include "ScreenSharing/SharedWindowImageLoader.h"
#include "ScreenSharing/tests/X11TestHelpers.h"
#include "TestFiles.h"
#include "X11TestWindows.h"

namespace orvo {
namespace {

using namespace x11test;

using namespace std::chrono_literals;
using zor::screencapturelib::x11::Connection;

// Runs the picker's thumbnail path against a live X server: windows are painted or started,
// loaders capture them through a worker queue, and the answers return through the GUI executor to
// callbacks the tests wait for. Small fakes take the place of the sharing controller, the call and
// the grid, so the view model can run with no call and nothing really shared. The tests share one
// desktop session, while each has its own probe connection and starts and ends with a cleared
// image cache. Where polls are counted, a manual clock decides when the next one happens.
struct Delivered {
    // Tells "no answer yet" from "answered with a null image", which the other two fields alone
    // cannot.
    int count = 0;
    QImage image;
    QString error;
};

// A sharing controller that shares nothing; the picker only reads it.
class IdleController final : public IScreenSharingController {
public:
    void setCallSessionController(std::shared_ptr<CallSessionController>) override {}
    void addObserver(const std::shared_ptr<ScreenSharingObserver>&) override {}
    void removeObserver(const ScreenSharingObserver*) override {}
    void start() override {}
    void stop() override {}
    // Derived from `window`, so a test makes a window count as shared by setting that one field.
    bool isSharing() const override { return window != 0; }
    void stopSharing() override {}
    bool isAnnotationActive() const override { return false; }
    void setIsAnnotationActive(bool) override {}
    qint64 displayNumber() const override { return 0; }
    qint64 windowNumber() const override { return window; }
    bool startDisplaySharing(qint64 id) override {
        // The kind is part of the entry, so starting a display and starting a window of the same
        // number leave different records.
        started.push_back("display " + std::to_string(id));
        return true;
    }
    bool startWindowSharing(qint64 id) override {
        started.push_back("window " + std::to_string(id));
        return true;
    }
    void stopSharingInternal() override {}
    qint64 window = 0;
    std::vector<std::string> started;
};

// Permits presenting at any time and drops its observers, so no change of the call reaches the
// picker during a test.
class PresentingCall final : public ShareScreenCallSession {
public:
    bool canStartOutgoingPresentation() const override { return true; }
    void addObserver(const std::shared_ptr<CallSessionObserver>&) override {}
    void removeObserver(const CallSessionObserver*) override {}
};

// Asks every item of the grid for a fresh thumbnail at each redraw, as the
// picker's items do while visible.
class GridView final : public ShareScreenViewModelViewDelegate {
public:
    void reloadList() override {
        // A test that leaves `model` null gets no requests from redraws and can ask for the
        // thumbnails itself.
        if (!model) {
            return;
        }
        for (std::size_t i = 0; i < model->numberOfItems(); ++i) {
            ++asked;
            // The cached picture within the call, the capture's later.
            const bool cached = model->itemForSelectionAtIndex(i)->loadImageWithBoundingSize(
                QSize(600, 450), true, [this](const QImage& image, const QString&) {
                    ++answered;
                    if (!image.isNull()) {
                        ++pictures;
                    }
                });
            // A cached item answers twice, within the call and after the capture; an uncached one
            // answers once. With 20 items, a first redraw with an empty cache adds 20 and a later
            // one with all of them cached adds 40. The answer within the call is counted before
            // this line runs, so `answered` and `expected` can be compared only once the loop is
            // over.
            expected += cached ? 2 : 1;
        }
    }
    void setScreenTitle(const QString&) override {}
    void setShareScreenMode(int) override {}
    void setShareButtonTitle(const QString& t, bool) override { title = t; }
    void setShareButtonEnabled(bool) override {}
    void showShareScreenWarningDialog() override {}
    void showScreenRecordingSettingsAlert() override {}
    // Not owned. It has to point to a live model whenever a redraw can arrive.
    ShareScreenViewModel* model = nullptr;
    int asked = 0, expected = 0, answered = 0, pictures = 0;
    QString title;
};

class SharedItemThumbnailsX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Started once for the suite, so whatever a test leaves in the session is visible to the
        // tests after it.
        s_session = new test::DesktopSession(QStringLiteral("1920x1080x24"));
    }
    static void TearDownTestSuite() {
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override {
        // Without a usable session the tests are skipped, not failed. TearDown still runs after a
        // skip, so it must not rely on `probe_`, which is null then.
        if (!s_session->ok()) {
            GTEST_SKIP() << s_session->why().toStdString();
        }
        ::setenv("DISPLAY", s_session->display().toUtf8().constData(), 1);
        // Open is given no display name, so DISPLAY has to be set before this call.
        probe_ = Connection::Open();
        ASSERT_TRUE(probe_);
        // The cache is one object for the whole process; a picture left by an earlier test would
        // add an unexpected answer within the call.
        SharedItemImageCache::cache().clearAsync();
    }

    void TearDown() override {
        SharedItemImageCache::cache().clearAsync();
        for (auto& xterm : xterms_) {
            // Each xterm is waited for after the kill, so its process is gone before the next test
            // lists windows.
            xterm->kill();
            xterm->waitForFinished(30000);
        }
    }

    unsigned long Xterm(const QString& title) {
        xterms_.push_back(s_session->start(QStringLiteral("xterm"), {QStringLiteral("-T"), title}));
        // The window is found by its title, so titles must be unique among the windows that are
        // open.
        unsigned long id = s_session->waitForWindow(title);
        EXPECT_NE(id, 0u) << title.toStdString();
        return id;
    }

    // One capture through a record, its answer delivered.
    Delivered Capture(std::shared_ptr<const SharedItemImageLoader> loader, qint64 id, QSize box,
                      std::shared_ptr<SharedItemCaptureQueue> queue) {
        Delivered d;
        auto item =
            SharedItemInfo::create(QStringLiteral("item"), QImage(), id, loader, executor_, queue);
        // A cached picture comes first, within the call; the capture's after.
        const bool cached =
            item->loadImageWithBoundingSize(box, true, [&d](const QImage& image, const QString& e) {
                ++d.count;
                d.image = image;
                d.error = e;
            });
        // With a cached picture the callback runs twice and the second answer overwrites the
        // first, so the result is in both cases that of the fresh capture.
        EXPECT_TRUE(WaitFor([&] { return d.count == (cached ? 2 : 1); }));
        return d;
    }

    std::string Tool(const std::string& command) {
        // The session's display is passed on the command line, so the tool looks at the same
        // server as the test. A non-zero exit marks the test as failed, but the output is still
        // returned.
        auto r = zor::test::RunTool(
            "env DISPLAY=" + s_session->display().toStdString() + " " + command, 30);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
        return r.output;
    }

    static inline test::DesktopSession* s_session = nullptr;
    ManualAppClock clock_;
    GuiExecutor executor_;
    std::unique_ptr<Connection> probe_;
    std::vector<std::unique_ptr<QProcess>> xterms_;
};

// Within 3 per channel: the box filter's fixed point may lose a little.
::testing::AssertionResult Near(QRgb actual, QRgb expected) {
    // The largest of the three channel differences decides, while alpha must match exactly:
    // 0xFFFD0000 is near 0xFFFF0000 (difference 2), 0xFEFF0000 is not.
    const int d = std::max({std::abs(qRed(actual) - qRed(expected)),
                            std::abs(qGreen(actual) - qGreen(expected)),
                            std::abs(qBlue(actual) - qBlue(expected))});
    if (d <= 3 && qAlpha(actual) == qAlpha(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
}

// The share of a picture's pixels that are not black.
double NonBlack(const QImage& image) {
    long lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 40) {
                ++lit;
            }
        }
    }
    // A null image has no pixels, so it is answered with 0 instead of dividing zero by zero.
    return image.isNull() ? 0.0 : double(lit) / (double(image.width()) * image.height());
}

// Each window has a size that takes a different path through the sizing rule, and a colour that
// shows whether the channels, the edges and the alpha survive the capture.
TEST_F(SharedItemThumbnailsX11, KnownColourWindowsXtermAndTheDisplayAtTheirSizes) {
    zor::medialib::test::X11TestWindows windows(s_session->display().toStdString());
    ASSERT_TRUE(windows.ok());
    const unsigned long red = windows.Create(24, 40, 60, 800, 600);
    // Covers x 900 to 1900 and y 700 to 1000: inside the screen and clear of the red window, which
    // the display capture below samples.
    const unsigned long wide = windows.Create(24, 900, 700, 1000, 300);
    for (unsigned long id : {red, wide}) {
        // Kept off screen from now on, so the paint stays.
        probe_->Redirect(id);
    }
    // The top byte is zero here, yet the picture is expected with alpha 0xFF: a window of depth 24
    // has to come out opaque.
    windows.Paint(red, 800, 600, [](int, int) { return 0x00FF0000u; });
    // Two different halves, so a mirrored picture would be noticed at the two sampled ends.
    windows.Paint(wide, 1000, 300, [](int x, int) { return x < 500 ? 0x000000FFu : 0x0000FF00u; });
    // An ARGB window: read over the socket, its alpha kept.
    const unsigned long argb = windows.Create(32, 1000, 60, 400, 300);
    probe_->Redirect(argb);
    // Premultiplied: a red of 0x80 under an alpha of 0x80 is full red at half opacity.
    windows.Paint(argb, 400, 300, [](int, int) { return 0x80800000u; });
    const unsigned long xterm = Xterm(QStringLiteral("thumbnail xterm"));
    auto queue = std::make_shared<SharedItemCaptureQueue>();
    auto windowLoader = std::make_shared<SharedWindowImageLoader>();

    Delivered r = Capture(windowLoader, qint64(red), QSize(600, 450), queue);
    ASSERT_EQ(r.image.size(), QSize(600, 450)) << r.error.toStdString();
    // Two opposite corners and the centre. Scaling that read past the picture's edge would show in
    // the corners first.
    for (QPoint p : {QPoint(0, 0), QPoint(300, 225), QPoint(599, 449)}) {
        EXPECT_TRUE(Near(r.image.pixel(p), 0xFFFF0000u)) << p.x() << "," << p.y();
    }
    Delivered w = Capture(windowLoader, qint64(wide), QSize(600, 450), queue);
    // Against the box the ratios are 1000 / 600 = 1.67 and 300 / 450 = 0.67. As the window exceeds
    // the box in one direction only, it keeps its size, and the unscaled pixels can be compared
    // exactly.
    ASSERT_EQ(w.image.size(), QSize(1000, 300));
    EXPECT_EQ(w.image.pixel(10, 150), 0xFF0000FFu);
    EXPECT_EQ(w.image.pixel(990, 150), 0xFF00FF00u);

    Delivered a = Capture(windowLoader, qint64(argb), QSize(200, 150), queue);
    // Both ratios are 2, so the 400x300 window is halved.
    ASSERT_EQ(a.image.size(), QSize(200, 150)) << a.error.toStdString();
    EXPECT_EQ(a.image.format(), QImage::Format_ARGB32_Premultiplied);
    // pixel() of a premultiplied image is the stored value.
    EXPECT_TRUE(Near(a.image.pixel(100, 75), 0x80800000u));

    Delivered x = Capture(windowLoader, qint64(xterm), QSize(600, 450), queue);
    ASSERT_FALSE(x.image.isNull()) << x.error.toStdString();
    // The text in the terminal is not known, so the test only asks that more than half of the
    // picture is lit, which a black or empty capture would not reach.
    EXPECT_GT(NonBlack(x.image), 0.5);

    auto monitors = probe_->RandrMonitors();
    ASSERT_FALSE(monitors.empty());
    Delivered d = Capture(std::make_shared<SharedDisplayImageLoader>(), qint64(monitors[0].name),
                          QSize(600, 450), queue);
    // The ratios are 1920 / 600 = 3.2 and 1080 / 450 = 2.4; the larger one scales both sides, and
    // 1080 / 3.2 = 337.5 is rounded up to 338. The point sampled next, (440, 360) on the screen,
    // is the centre of the red window.
    ASSERT_EQ(d.image.size(), QSize(600, 338)) << d.error.toStdString();
    // The red window at (40, 60) + (800, 600), scaled by 1920 / 600.
    EXPECT_TRUE(Near(d.image.pixel(int(440 / 3.2), int(360 / 3.2)), 0xFFFF0000u));

    // A display and a window of one number are cached apart.
    SharedItemImageCache& cache = SharedItemImageCache::cache();
    EXPECT_EQ(cache.imageForKey({SharedItemKind::window, qint64(red)})->width, 600);
    EXPECT_EQ(cache.imageForKey({SharedItemKind::display, qint64(monitors[0].name)})->height, 338);
}

TEST_F(SharedItemThumbnailsX11, AClosedWindowFailsWithCodeOneAndLosesItsPicture) {
    zor::medialib::test::X11TestWindows windows(s_session->display().toStdString());
    ASSERT_TRUE(windows.ok());
    const unsigned long id = windows.Create(24, 10, 10, 300, 200);
    probe_->Redirect(id);
    windows.Paint(id, 300, 200, [](int, int) { return 0x00FFFF00u; });
    auto queue = std::make_shared<SharedItemCaptureQueue>(1);
    auto loader = std::make_shared<SharedWindowImageLoader>();
    // Leaves a picture in the cache, which the failing capture further down has to remove.
    Delivered first = Capture(loader, qint64(id), QSize(600, 450), queue);
    ASSERT_EQ(first.image.size(), QSize(300, 200));
    EXPECT_EQ(first.image.pixel(5, 5), 0xFFFFFF00u);
    windows.Destroy(id);
    // The cached picture is delivered first and the failure second, so `second` ends up holding
    // the failure.
    Delivered second = Capture(loader, qint64(id), QSize(600, 450), queue);
    EXPECT_TRUE(second.image.isNull());
    // The callback receives only the message and not the code, so the text is what tells the two
    // failures apart.
    EXPECT_EQ(second.error, QStringLiteral("Could not load window image for sharing"));
    EXPECT_EQ(SharedItemImageCache::cache().imageForKey({SharedItemKind::window, qint64(id)}),
              nullptr);
    // An unknown display fails with code 2.
    Delivered display =
        Capture(std::make_shared<SharedDisplayImageLoader>(), 1, QSize(60, 45), queue);
    EXPECT_EQ(display.error, QStringLiteral("Could not load display image for sharing"));
}

TEST_F(SharedItemThumbnailsX11, ADisplayOfTheSharedWindowsNumberIsAnotherItem) {
    auto monitors = probe_->RandrMonitors();
    ASSERT_FALSE(monitors.empty());
    // Displays are identified by the number of the monitor's name, which may equal a window id;
    // the test forces exactly that clash.
    const qint64 number = qint64(monitors[0].name);
    WindowListMonitor monitor(clock_, executor_);
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    // The view ignores showShareScreenWarningDialog, so if the press asked for the warning first,
    // nothing would be started and the last check would fail.
    settings.setSharingWarningShown(true);
    auto controller = std::make_shared<IdleController>();
    controller->window = number;  // a window of the display's number is shared
    GridView view;
    ShareScreenViewModel::Dependencies deps{
        controller, &monitor, std::make_shared<PresentingCall>(), &settings, &clock_, &executor_,
        {},         nullptr};
    auto model = ShareScreenViewModel::create(std::move(deps), number, 0);
    model->setViewDelegate(&view);
    model->didLoadView();
    monitor.start();
    // The first list arrives on its own after start(), without the clock being advanced, but only
    // once events are processed.
    ASSERT_TRUE(WaitFor([&] { return !model->displays().empty(); }));
    // Mode 0 lists the displays, mode 1 the windows.
    model->didSelectShareScreenMode(0);
    // The number matches, but it is a window that is shared, so no display may be marked as the
    // shared item.
    EXPECT_EQ(model->sharedItemIndex(), kShareItemNotFound);
    model->didSelectItemAtIndex(0);
    EXPECT_EQ(model->itemIdentifierForRow(0), number);
    EXPECT_EQ(view.title, QStringLiteral("ShareMonitorButton_Text"));
    model->didPressShareButton();
    // The kind in the entry matters here: "window" with the same number would mean that the wrong
    // thing is shared.
    EXPECT_EQ(controller->started, std::vector<std::string>{"display " + std::to_string(number)});
    // The monitor stops first, so no new list reaches the model; then the model goes, and events
    // still queued run while the view, the settings and the controller exist.
    monitor.stop();
    model.reset();
    QCoreApplication::processEvents();
}

TEST_F(SharedItemThumbnailsX11, TwoMonitorsAreTwoDisplayItemsEachWithItsOwnPicture) {
    test::ScopedCatalog catalog(
        {{QStringLiteral("MacOS_ShareMonitor_MaskFormat"), QStringLiteral("Display %1")}});
    // The geometry reads width in pixels/millimetres x height in pixels/millimetres + x + y. L is
    // the left half of the 1920x1080 screen and R the right half; R has no output of its own, yet
    // it must be listed like L.
    Tool("xrandr --setmonitor L 960/254x1080/286+0+0 screen");
    Tool("xrandr --setmonitor R 960/254x1080/286+960+0 none");
    // Removed however the test ends.
    struct Removal {
        // The session outlives this test, and a monitor left behind after an early return would
        // change the displays that later tests see.
        std::function<void()> remove;
        ~Removal() { remove(); }
    } removal{[this] {
        Tool("xrandr --delmonitor L");
        Tool("xrandr --delmonitor R");
    }};
    zor::medialib::test::X11TestWindows windows(s_session->display().toStdString());
    ASSERT_TRUE(windows.ok());
    // Red over the right monitor only.
    const unsigned long red = windows.Create(24, 1000, 100, 800, 800);
    // Covers x 1000 to 1800, so all of it lies right of L, which ends at 960.
    windows.Paint(red, 800, 800, [](int, int) { return 0x00FF0000u; });
    WindowListMonitor monitor(clock_, executor_);
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    // Its `model` stays null, so redraws request nothing. The two requests below are then the only
    // ones, and with an empty cache each is answered exactly once.
    GridView view;
    ShareScreenViewModel::Dependencies deps{std::make_shared<IdleController>(),
                                            &monitor,
                                            std::make_shared<PresentingCall>(),
                                            &settings,
                                            &clock_,
                                            &executor_,
                                            {},
                                            nullptr};
    auto model = ShareScreenViewModel::create(std::move(deps), 0, 0);
    model->setViewDelegate(&view);
    model->didLoadView();
    monitor.start();
    ASSERT_TRUE(WaitFor([&] { return model->displays().size() == 2; }));
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < model->numberOfItems(); ++i) {
        titles.push_back(model->itemForSelectionAtIndex(i)->title().toStdString());
        EXPECT_FALSE(model->itemForSelectionAtIndex(i)->icon().isNull());
    }
    // The masks are numbered from 1 in the order of the list.
    EXPECT_EQ(titles, (std::vector<std::string>{"Display 1", "Display 2"}));
    // A display's id is the atom of its monitor's name, which ties the first row to L and the
    // second to R.
    EXPECT_EQ(model->itemIdentifierForRow(0), qint64(probe_->InternAtom("L", true)));
    EXPECT_EQ(model->itemIdentifierForRow(1), qint64(probe_->InternAtom("R", true)));
    // Sized before the callbacks are made: they keep a reference to the vector and an index into
    // it.
    std::vector<Delivered> pictures(2);
    for (std::size_t i = 0; i < 2; ++i) {
        auto item = model->itemForSelectionAtIndex(i);
        item->loadImageWithBoundingSize(QSize(600, 450), true,
                                        [&pictures, i](const QImage& image, const QString& e) {
                                            ++pictures[i].count;
                                            pictures[i].image = image;
                                            pictures[i].error = e;
                                        });
    }
    // The outcome is kept and asserted further down. The monitors have to exist until both
    // captures have answered, so they are removed only after this wait.
    const bool captured = WaitFor([&] { return pictures[0].count == 1 && pictures[1].count == 1; });
    Tool("xrandr --delmonitor L");
    Tool("xrandr --delmonitor R");
    ASSERT_TRUE(captured);
    for (const Delivered& d : pictures) {
        // Each half is 960x1080, with ratios 1.6 and 2.4 against the box. Divided by the larger,
        // that gives 400x450.
        ASSERT_EQ(d.image.size(), QSize(400, 450)) << d.error.toStdString();
    }
    // (1200, 500) of the screen: (240, 500) of R, scaled by 2.4.
    EXPECT_TRUE(Near(pictures[1].image.pixel(100, 208), 0xFFFF0000u));
    // The same spot of L is about (240, 500) on the screen, left of the red window. Were both
    // items given the same picture, one of the two checks would fail.
    EXPECT_FALSE(Near(pictures[0].image.pixel(100, 208), 0xFFFF0000u));
    monitor.stop();
    model.reset();
    QCoreApplication::processEvents();
}

TEST_F(SharedItemThumbnailsX11, XResourcesAndFdsAfter100PollsWithThumbnailsEqualTheFirst) {
    std::vector<unsigned long> ids;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(Xterm(QStringLiteral("picker xterm %1").arg(i)));
    }
    // All the windows must be listed before the monitor starts, or the first poll could see fewer
    // than 20 and be a wrong baseline.
    ASSERT_TRUE(WaitFor([&] {
        auto listed = probe_->TopLevelsFrontToBack();
        return std::all_of(ids.begin(), ids.end(), [&](unsigned long id) {
            return std::find(listed.begin(), listed.end(), id) != listed.end();
        });
    }));
    WindowListMonitor monitor(clock_, executor_);
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    GridView view;
    ShareScreenViewModel::Dependencies deps{std::make_shared<IdleController>(),
                                            &monitor,
                                            std::make_shared<PresentingCall>(),
                                            &settings,
                                            &clock_,
                                            &executor_,
                                            {},
                                            nullptr};
    auto model = ShareScreenViewModel::create(std::move(deps), 0, 0);
    // From here on each redraw asks for every item's thumbnail, which is the load this test
    // measures.
    view.model = model.get();
    model->setViewDelegate(&view);
    model->didLoadView();
    // Switched to windows before the monitor starts, so the first list is already shown as the
    // window grid.
    model->didSelectShareScreenMode(1);
    monitor.start();
    // A poll is over when its redraw's thumbnails have all come back.
    auto polled = [&](int polls) {
        return WaitFor([&] {
            // Counting the requests alone would pass while captures are still running; equal
            // answers and expectations show that none is outstanding.
            return view.asked >= 20 * polls && view.answered == view.expected &&
                   !model->displays().empty();
        });
    };
    ASSERT_TRUE(polled(1));
    ASSERT_EQ(model->numberOfItems(), 20u);
    // No capture failed; a failure is answered too, but with a null image.
    EXPECT_EQ(view.pictures, view.answered);
    // The baseline is taken after a complete poll, not before it: what the capture workers set up
    // once and keep is then part of it and does not look like growth.
    auto first = probe_->ResourcesOfProcess(::getpid());
    ASSERT_TRUE(first);
    // The same question put to a separate program, so the result does not rest on the probe's own
    // count alone.
    const Counted outside = Xrestop(Tool("xrestop -b -m 1"));
    const int fds = OpenFds();
    // The first poll is done, so 2 to 101 makes 100 more.
    for (int i = 2; i <= 101; ++i) {
        // Remembered before the clock moves; otherwise the requests of the previous poll could
        // satisfy the wait.
        const int asked = view.asked;
        // The clock is manual, so one interval makes one poll due, however long the captures take
        // in real time.
        clock_.advance(WindowListMonitor::kPollInterval);
        ASSERT_TRUE(WaitFor([&] {
            // Waiting for every answer keeps polls from overlapping, and it leaves nothing in
            // flight when the counts are read after the last one.
            return view.asked >= asked + 20 && view.answered == view.expected;
        })) << "poll "
            << i;
    }
    EXPECT_EQ(view.pictures, view.answered);
    auto after = probe_->ResourcesOfProcess(::getpid());
    ASSERT_TRUE(after);
    // Compared for equality and not against a limit: even one resource leaked over the 100 polls
    // fails the test.
    EXPECT_EQ(after->windows, first->windows);
    EXPECT_EQ(after->pixmaps, first->pixmaps);
    EXPECT_EQ(after->gcs, first->gcs);
    // Also the redirections and shared segments of the workers.
    EXPECT_EQ(after->total, first->total);
    // Covers what the X server does not count, such as sockets or files left open in this process.
    EXPECT_EQ(OpenFds(), fds);
    EXPECT_EQ(Xrestop(Tool("xrestop -b -m 1")), outside);
    // Stopped only after all the counts are read, since taking the picker down would change them.
    monitor.stop();
    model.reset();
    QCoreApplication::processEvents();
    // The picker gone, its thumbnails are too.
    EXPECT_EQ(SharedItemImageCache::cache().size(), 0u);
}

}  // namespace
}  // namespace orvo
