// The sharing controller against a real X server: Xvfb and openbox
// (DesktopSession) with two RandR monitors and xterm windows, the window
// list monitor and slide-show follower as they are, and the real call
// session controller over a facade call whose presentation records every
// request. Timers run on the test clock; real time only bounds the waits
// for the X server.
#include "ScreenSharing/ScreenSharingController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <zor/medialib/X11Connection.h>

#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallSession.h"
#include "BridgeTestEngine.h"
#include "Call/CallSessionController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "DesktopSession.h"
#include "FakeAnnotationOverlay.h"
#include "FakeEngineMeeting.h"
#include "ScreenSharing/tests/X11TestHelpers.h"
#include "TestFiles.h"

namespace orvo {
namespace {

using namespace x11test;

using namespace std::chrono_literals;
using zor::screencapturelib::x11::Connection;
using Strings = std::vector<std::string>;

// The manual clock, counting the repeating timers each context holds.
class CountingClock final : public AppClock {
public:
    std::chrono::milliseconds now() const override { return inner.now(); }
    TimerId singleShot(std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> work) override {
        return inner.singleShot(delay, context, std::move(work));
    }
    TimerId repeating(std::chrono::milliseconds interval, QObject* context,
                      std::function<void()> work) override {
        // The inner clock's id is the key, so a cancel() with the same id finds the entry again.
        TimerId id = inner.repeating(interval, context, std::move(work));
        live[id] = context;
        return id;
    }
    void cancel(TimerId id) override {
        // Erasing an id that is not in the map, such as a single shot's, does nothing, so both
        // kinds of timer can be cancelled here.
        live.erase(id);
        inner.cancel(id);
    }
    void advance(std::chrono::milliseconds by) { inner.advance(by); }
    // Contexts are compared by address and not dereferenced. An entry leaves the map only through
    // cancel(), so a count that drops to 0 after a stop means the owner cancelled its timer
    // explicitly.
    int repeatingOf(const QObject* context) const {
        return int(std::count_if(live.begin(), live.end(),
                                 [&](const auto& entry) { return entry.second == context; }));
    }

    ManualAppClock inner;
    std::map<TimerId, const QObject*> live;
};

// What the observers are told: the share in `seen`, the panel in `panel`.
class Heard final : public QObject, public ScreenSharingObserver {
public:
    void screenSharingControllerDidStartSharing(IScreenSharingController*) override {
        seen.push_back("start");
    }
    void screenSharingControllerDidContinueSharing(IScreenSharingController*) override {
        seen.push_back("continue");
    }
    void screenSharingControllerDidStopSharing(IScreenSharingController* c) override {
        // The state is read inside the callback. A controller that told its observers before
        // clearing the share would log "stop while sharing" and fail the expected lists, which
        // hold plain "stop".
        seen.push_back(c->isSharing() ? "stop while sharing" : "stop");
    }
    void screenSharingControllerDidHideSharePanel(IScreenSharingController*,
                                                  const QPointF& at) override {
        panel.push_back("hide");
        // Grows in step with the "hide" entries of `panel`, so hiddenAt.back() is the pointer
        // position of the latest hide.
        hiddenAt.push_back(at);
    }
    void screenSharingControllerDidShowSharePanel(IScreenSharingController*) override {
        panel.push_back("show");
    }
    Strings seen;
    Strings panel;
    std::vector<QPointF> hiddenAt;
};

// Counts notifications, so that a wait can ask for a count above the one it noted beforehand.
class MonitorUpdates final : public QObject, public WindowListMonitorObserver {
public:
    void windowListMonitorDidUpdateApplicationWindows(WindowListMonitor*,
                                                      std::optional<AppError>) override {
        // Counted whether or not the update carries an error, so a wait on it ends with the poll.
        ++windows;
    }
    void windowListMonitorDidUpdateMonitors(WindowListMonitor*) override { ++monitors; }
    int windows = 0;
    int monitors = 0;
};

// A mouse monitor of the controller's making, counted while it lives, its
// handler's calls counted.
class CountedMonitor final : public MouseEventMonitor {
public:
    // The counter is held by reference and written again in the destructor, so it has to outlive
    // the monitor. In the fixture it is declared after controller_ and would go first; TearDown()
    // therefore resets the controller while the counter is still there.
    CountedMonitor(std::unique_ptr<MouseEventMonitor> inner, int& alive)
        : inner_(std::move(inner)), alive_(alive) {
        ++alive_;
    }
    ~CountedMonitor() override { --alive_; }
    QPointF mouseLocation() const override { return inner_->mouseLocation(); }
    bool isWatching() const override { return inner_->isWatching(); }

private:
    std::unique_ptr<MouseEventMonitor> inner_;
    int& alive_;
};

// The overlay number fills the high 32 bits and the window number the low 32: Packed(500, 42) is
// 500 * 4294967296 + 42 = 2147483648042. With overlay 0 the result is the plain window number. The
// cast to 32 bits keeps a wider window value out of the overlay's half.
std::string Packed(qint64 overlay, unsigned long window) {
    return std::to_string((quint64(overlay) << 32) | quint64(std::uint32_t(window)));
}

// One X session serves the whole suite, while each test gets its own clock and window list monitor
// and, through MakeController(), its own call and controller. Tests push the work along
// themselves: clock_.advance() fires timers, Settle() delivers posted calls, and WaitFor() waits
// in real time for what the X server or another program does.
class ScreenSharingControllerX11 : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        s_session = new test::DesktopSession(QStringLiteral("1920x1080x24"));
        // Without a session there is nothing to set up; SetUp() looks at ok() again and skips each
        // test.
        if (s_session->ok()) {
            // Splits the 1920x1080 screen into two logical monitors of 960x1080 at x = 0 and x =
            // 960; the numbers after the slashes are sizes in millimetres. L takes the output
            // `screen`, and R is made with no output of its own.
            RunX("xrandr --setmonitor L 960/254x1080/286+0+0 screen");
            RunX("xrandr --setmonitor R 960/254x1080/286+960+0 none");
        }
    }
    static void TearDownTestSuite() {
        delete s_session;
        s_session = nullptr;
    }
    // DISPLAY is put in the command's own environment, so this already works in SetUpTestSuite(),
    // before SetUp() changes that of the process. A failing command marks the test as failed with
    // its output but does not end it, since a fatal assertion cannot be used in a function that
    // returns a value.
    static std::string RunX(const std::string& command) {
        auto r = zor::test::RunTool(
            "env DISPLAY=" + s_session->display().toStdString() + " " + command, 30);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
        return r.output;
    }

    void SetUp() override {
        if (!s_session->ok()) {
            GTEST_SKIP() << s_session->why().toStdString();
        }
        ::setenv("DISPLAY", s_session->display().toUtf8().constData(), 1);
        // No display name is passed, so DISPLAY has to point at the test server by now. This
        // connection belongs to the test, which lets it check the server's state apart from the
        // monitor under test.
        probe_ = Connection::Open();
        ASSERT_TRUE(probe_);
        monitor_ = std::make_shared<WindowListMonitor>(clock_, executor_);
        // Added before start(), so that the first notifications are counted too.
        monitor_->addObserver(&updates_);
        monitor_->start();
        // The display ids below and the first window list are there only once both kinds of update
        // have arrived.
        ASSERT_TRUE(WaitFor([&] { return updates_.monitors >= 1 && updates_.windows >= 1; }));
        ASSERT_EQ(monitor_->displays().size(), 2u);
        // The order matters to the expected requests: the first display is "monitor 0" to the
        // call, the second "monitor 1".
        displayA_ = monitor_->displays()[0].displayID;
        displayB_ = monitor_->displays()[1].displayID;
    }

    // GoogleTest runs this after a skipped or failed SetUp() as well, so each step has to cope
    // with members that were not set: resetting an empty pointer and looping over no xterms do
    // nothing.
    void TearDown() override {
        // Users go before what they use: the controller holds the call session and the window list
        // monitor, so it is released ahead of both.
        controller_.reset();
        callSession_.reset();
        monitor_.reset();
        for (auto& [id, xterm] : xterms_) {
            xterm->kill();
            // Waits for the process to end before its QProcess is destroyed; QProcess complains
            // when destroyed while still running. For an xterm that Kill() has already ended, both
            // calls return at once.
            xterm->waitForFinished(30000);
        }
    }

    // A new call and a started controller over it and the monitor.
    void MakeController(qint64 overlayWindow = 500) {
        // A test may come here several times, so the old controller and session are dropped first,
        // in the order TearDown() uses, before the engine call under them is replaced.
        controller_.reset();
        callSession_.reset();
        engineCall_ = std::make_shared<test::FakeEngineCall>();
        engineCall_->outgoing = std::make_shared<test::FakeEngineOutgoingPresentation>();
        zvCall_ = std::make_shared<ZVCall>(engineCall_);
        callSession_ = std::make_shared<CallSessionController>(
            ZVCallSession::create(nullptr, ZVP2PCallRoom::create(zvCall_)), nullptr, clock_);
        overlayLog_ = std::make_shared<test::OverlayLog>();
        // The number the fake overlays give as their own window. For a window share it ends up in
        // the high half of the request, see Packed().
        overlayWindow_ = std::make_shared<qint64>(overlayWindow);
        controller_ = std::make_shared<ScreenSharingController>(
            clock_, executor_, test::FakeOverlays(overlayLog_, overlayWindow_));
        // The session, the window list and the monitor factory are in place before start(), so the
        // first share already goes through the counted mouse monitors.
        controller_->setCallSessionController(callSession_);
        controller_->setWindowListMonitor(monitor_);
        // Wraps the real monitors rather than faking them, so the events come from Qt or the X
        // server while the test counts them. The global monitor takes the test clock because its
        // pointer check is timed; the local one needs no clock.
        controller_->setMouseMonitorFactory([this](bool local, MouseEventMonitor::Handler h) {
            auto counted = [this, h] {
                // Counted before the controller's handler decides anything, so a move the
                // controller ignores still raises the number.
                ++handled_;
                h();
            };
            // MakeController() does not clear made_ or handled_; a test that makes several
            // controllers sees their sum.
            made_.push_back(local ? "local" : "global");
            return std::unique_ptr<MouseEventMonitor>(std::make_unique<CountedMonitor>(
                local ? MouseEventMonitor::addLocalMonitor(counted)
                      : MouseEventMonitor::addGlobalMonitor(counted, clock_),
                aliveMonitors_));
        });
        heard_ = std::make_shared<Heard>();
        // Also added before start(), so that no notice of the new controller is missed.
        controller_->addObserver(heard_);
        controller_->start();
    }

    // Delivers what the call and the controller posted.
    void Settle() {
        // Handling one batch can post to the other queue, so a single pass could leave work
        // behind. Three rounds are a fixed bound, not a loop until both queues are empty; a longer
        // chain of posts would need more.
        for (int i = 0; i < 3; ++i) {
            test::drainPosted();
            test::drainPosted(executor_);
        }
    }
    // The engine reports the presentation's state (3 active, 0 inactive).
    void Outgoing(int state) {
        // Nothing in the fixture reports a state by itself. A test that needs the engine to have
        // confirmed a share calls this after the start.
        zvCall_->OnOutgoingPresentationState(engineCall_, state, 0);
        Settle();
    }
    void Incoming(int state) {
        zvCall_->OnIncomingPresentationState(engineCall_, state, 0);
        Settle();
    }
    // Refers into the current engine call, which MakeController() replaces, so a reference kept
    // across that call would dangle.
    const Strings& Requests() const { return engineCall_->outgoing->requests; }
    // One poll of the window list, its notification delivered.
    void Poll() {
        // Noted before the clock moves, so that an earlier update cannot satisfy the wait.
        // Advancing the clock starts the poll, but its answer depends on the X server and is
        // waited for in real time. The advance also moves the controller's timers on, which counts
        // towards the idle time before a hide.
        int before = updates_.windows;
        clock_.advance(WindowListMonitor::kPollInterval);
        ASSERT_TRUE(WaitFor([&] { return updates_.windows > before; }));
        Settle();
    }

    // Asks the server through the test's own connection. A minimised window can still be listed
    // here; IsOnScreen() is the check for that.
    bool Listed(unsigned long id) {
        auto ids = probe_->TopLevelsFrontToBack();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // The title is how the window is found, so it has to match the one in the arguments and differ
    // from those of other open windows.
    unsigned long Xterm(const QStringList& arguments, const QString& title) {
        auto xterm = s_session->start(QStringLiteral("xterm"), arguments);
        unsigned long id = s_session->waitForWindow(title);
        EXPECT_NE(id, 0u) << title.toStdString();
        // Finding the title is not enough: the window must be among the top levels too, or the
        // next poll could miss it.
        EXPECT_TRUE(WaitFor([&] { return Listed(id); }));
        xterms_.emplace_back(id, std::move(xterm));
        return id;
    }
    void Kill(unsigned long id) {
        // The entry stays in xterms_, so TearDown() visits the process once more, by then without
        // effect.
        for (auto& [xid, xterm] : xterms_) {
            if (xid == id) {
                xterm->kill();
                xterm->waitForFinished(30000);
            }
        }
        // The server drops the window when it notices the closed connection, which can be after
        // the process has ended.
        ASSERT_TRUE(WaitFor([&] { return !Listed(id); }));
    }
    // 0 while the window manager has focused nothing yet: xdotool then fails,
    // and its `windowactivate --sync` returns without waiting.
    unsigned long ActiveWindow() {
        auto r = zor::test::RunTool(
            "env DISPLAY=" + s_session->display().toStdString() + " xdotool getactivewindow", 30);
        // The status is looked at first, so an error message is not parsed as a number; std::stoul
        // stops at the newline after the id.
        return r.status == 0 && !r.output.empty() ? std::stoul(r.output) : 0;
    }

    static inline test::DesktopSession* s_session = nullptr;
    // Declared ahead of the monitor and the controller, which are handed the clock and the
    // executor, so that both are destroyed after them.
    CountingClock clock_;
    GuiExecutor executor_;
    std::unique_ptr<Connection> probe_;
    std::shared_ptr<WindowListMonitor> monitor_;
    MonitorUpdates updates_;
    quint32 displayA_ = 0;
    quint32 displayB_ = 0;
    std::shared_ptr<test::FakeEngineCall> engineCall_;
    std::shared_ptr<ZVCall> zvCall_;
    std::shared_ptr<CallSessionController> callSession_;
    std::shared_ptr<test::OverlayLog> overlayLog_;
    std::shared_ptr<qint64> overlayWindow_;
    std::shared_ptr<ScreenSharingController> controller_;
    std::shared_ptr<Heard> heard_;
    int aliveMonitors_ = 0;
    int handled_ = 0;
    Strings made_;
    std::vector<std::pair<unsigned long, std::unique_ptr<QProcess>>> xterms_;
};

// Starts, switches and stops as the call and the observers see them.
TEST_F(ScreenSharingControllerX11, SequencesOfStartsSwitchesAndStops) {
    using F = ScreenSharingControllerX11;
    // The overlay log names a display by its id, the call's requests by its index, hence "display
    // A" beside "monitor 0".
    const std::string A = std::to_string(displayA_);
    const std::string B = std::to_string(displayB_);
    const std::string W = Packed(500, 42);
    // A row holds the steps and the full state expected after them. The lists are compared whole,
    // so an extra or missing entry fails the row. Window 42 need not exist on the server: the
    // clock is not advanced in this test, so no timed poll looks for it.
    const struct Case {
        const char* name;
        std::function<void(F&)> steps;
        Strings requests;
        Strings seen;
        qint64 display;  // 0, or displayA_ / displayB_
        qint64 window;
        bool tracking;
        test::OverlayLog overlay;
        // Last and with a default, so that the one row without an overlay window is the one to
        // name it.
        qint64 overlayWindow = 500;
    } cases[] = {
        {"display A, then B",
         [&](F& f) {
             EXPECT_TRUE(f.controller_->startDisplaySharing(f.displayA_));
             // The second start goes out as a "continue", with no stop between. The overlay, in
             // contrast, is not moved: the old one is removed and a new one shown.
             EXPECT_TRUE(f.controller_->startDisplaySharing(f.displayB_));
         },
         {"start monitor 0", "continue monitor 1"},
         {"start", "continue"},
         displayB_,
         0,
         true,
         {"display " + A + " show", "track", "stop tracking", "remove", "display " + B + " show",
          "track"}},
        {"window, then display",
         [&](F& f) {
             EXPECT_TRUE(f.controller_->startWindowSharing(42));
             // The selection is already in place when the start returns, without a Settle().
             EXPECT_EQ(f.monitor_->selectedWinID(), 42u);
             // Has to clear the selection again; the loop below expects selectedWinID() to be 0
             // for a display share.
             EXPECT_TRUE(f.controller_->startDisplaySharing(f.displayA_));
         },
         {"start window " + W, "continue monitor 0"},
         {"start", "continue"},
         displayA_,
         0,
         true,
         {"window 42 show", "track", "stop tracking", "remove", "display " + A + " show", "track"}},
        {"window 42 over overlay window 500",
         [&](F& f) { EXPECT_TRUE(f.controller_->startWindowSharing(42)); },
         {"start window 2147483648042"},
         {"start"},
         0,
         42,
         true,
         {"window 42 show", "track"}},
        {"window 42 without an overlay window",
         [&](F& f) { EXPECT_TRUE(f.controller_->startWindowSharing(42)); },
         {"start window 42"},
         {"start"},
         0,
         42,
         true,
         {"window 42 show", "track"},
         0},
        {"the far end presents",
         [&](F& f) {
             EXPECT_TRUE(f.controller_->startDisplaySharing(f.displayA_));
             f.Outgoing(3);
             // The far end turning active ends the local share. Observers hear a stop, but no
             // "stop" request is sent.
             f.Incoming(3);
         },
         {"start monitor 0"},
         {"start", "stop"},
         0,
         0,
         false,
         {"display " + A + " show", "track", "stop tracking", "remove"}},
        {"the call stops presenting",
         [&](F& f) {
             EXPECT_TRUE(f.controller_->startWindowSharing(42));
             f.Outgoing(3);
             // Here the report comes from the engine, so the share is cleared without a "stop"
             // request in return.
             f.Outgoing(0);
         },
         {"start window " + W},
         {"start", "stop"},
         0,
         0,
         false,
         {"window 42 show", "track", "stop tracking", "remove"}},
        {"a second stop sends nothing",
         [&](F& f) {
             EXPECT_TRUE(f.controller_->startDisplaySharing(f.displayA_));
             f.Outgoing(3);
             // This stop sends the request. The inactive report that follows and both later stops
             // find no share, so neither the call nor the observers hear of them again.
             f.controller_->stopSharing();
             f.Outgoing(0);
             f.controller_->stopSharing();
             f.controller_->stopSharingInternal();
         },
         {"start monitor 0", "stop"},
         {"start", "stop"},
         0,
         0,
         false,
         {"display " + A + " show", "track", "stop tracking", "remove"}},
        {"a refused display start",
         [&](F& f) {
             f.engineCall_->outgoing->refuse = true;
             // The overlay goes up before the call is asked, so a refusal has to take it down
             // again. The request is recorded although it was refused, and the observers are told
             // nothing.
             EXPECT_FALSE(f.controller_->startDisplaySharing(f.displayA_));
         },
         {"start monitor 0"},
         {},
         0,
         0,
         false,
         {"display " + A + " show", "track", "stop tracking", "remove"}},
        {"a refused window start",
         [&](F& f) {
             f.engineCall_->outgoing->refuse = true;
             EXPECT_FALSE(f.controller_->startWindowSharing(42));
             // A refusal must also undo the selection made for the window, or the monitor would go
             // on watching it.
             EXPECT_EQ(f.monitor_->selectedWinID(), 0u);
         },
         {"start window " + W},
         {},
         0,
         0,
         false,
         {"window 42 show", "track", "stop tracking", "remove"}},
        {"a refused continue ends the share it would have switched",
         [&](F& f) {
             EXPECT_TRUE(f.controller_->startDisplaySharing(f.displayA_));
             f.Outgoing(3);
             f.engineCall_->outgoing->refuse = true;
             // By the time the call refuses, the display's overlay has been replaced by the
             // window's, so the old share is not resumed: it is ended with a "stop" request and
             // the new overlay is removed as well.
             EXPECT_FALSE(f.controller_->startWindowSharing(42));
         },
         {"start monitor 0", "continue window " + W, "stop"},
         {"start", "stop"},
         0,
         0,
         false,
         {"display " + A + " show", "track", "stop tracking", "remove", "window 42 show", "track",
          "stop tracking", "remove"}},
        {"a display that is not listed",
         [&](F& f) { EXPECT_FALSE(f.controller_->startDisplaySharing(12345)); },
         {},
         {},
         0,
         0,
         false,
         {"display 12345 show", "track", "stop tracking", "remove"}},
        {"window numbers that are no X window",
         [&](F& f) {
             // The range has to be checked on the 64-bit value: 4294967338 cut to 32 bits would be
             // 42 and pass for a window. These numbers are turned down before an overlay is made,
             // unlike an unlisted display, whose overlay is shown and then removed.
             EXPECT_FALSE(f.controller_->startWindowSharing((qint64(1) << 32) + 42));
             EXPECT_FALSE(f.controller_->startWindowSharing(0));
             EXPECT_FALSE(f.controller_->startWindowSharing(-42));
         },
         {},
         {},
         0,
         0,
         false,
         {}},
        {"a slide show reported while idle",
         [&](F& f) {
             // With no share to take over, neither report may start one or touch the overlay.
             f.controller_->ppointDidStartPresentationAtWindowNumber(77);
             f.controller_->ppointDidStopPresentationAtWindowNumber(77);
         },
         {},
         {},
         0,
         0,
         false,
         {}},
        {"the bookkeeping stop ends mouse tracking",
         [&](F& f) {
             EXPECT_TRUE(f.controller_->startWindowSharing(42));
             // Clears the share, the overlay and the tracking and tells the observers, but leaves
             // the call without a "stop" request.
             f.controller_->stopSharingInternal();
         },
         {"start window " + W},
         {"start", "stop"},
         0,
         0,
         false,
         {"window 42 show", "track", "stop tracking", "remove"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeController(c.overlayWindow);
        c.steps(*this);
        // The steps may end with calls still posted; the state is compared after they are
        // delivered.
        Settle();
        EXPECT_EQ(Requests(), c.requests);
        EXPECT_EQ(heard_->seen, c.seen);
        EXPECT_EQ(controller_->isSharing(), c.display != 0 || c.window != 0);
        EXPECT_EQ(controller_->displayNumber(), c.display);
        EXPECT_EQ(controller_->windowNumber(), c.window);
        // Ties the monitor's selection to the controller's window: 42 while it is shared, 0 for a
        // display or no share.
        EXPECT_EQ(monitor_->selectedWinID(), std::uint32_t(c.window));
        EXPECT_EQ(*overlayLog_, c.overlay);
        EXPECT_EQ(controller_->mouseEventMonitor() != nullptr, c.tracking);
        // The repeating timer lives exactly as long as the mouse tracking.
        EXPECT_EQ(clock_.repeatingOf(controller_.get()), c.tracking ? 1 : 0);
        // No row shares a presentation window, so the follower stays off throughout.
        EXPECT_EQ(controller_->ppointObserver().isStarted(), false);
    }
}

// However often a share starts or switches, one mouse monitor and one
// hide timer are installed; a local stop removes both.
TEST_F(ScreenSharingControllerX11, StartingTwiceLeavesOneMonitorAndOneTimer) {
    MakeController();
    EXPECT_TRUE(controller_->startDisplaySharing(displayA_));
    EXPECT_TRUE(controller_->startDisplaySharing(displayA_));
    // Two monitors were made by now, see made_ below, so a count of 1 shows that the second start
    // destroyed the first.
    EXPECT_EQ(aliveMonitors_, 1);
    EXPECT_EQ(clock_.repeatingOf(controller_.get()), 1);
    EXPECT_TRUE(controller_->startWindowSharing(42));
    EXPECT_TRUE(controller_->startWindowSharing(42));
    EXPECT_EQ(aliveMonitors_, 1);
    EXPECT_EQ(clock_.repeatingOf(controller_.get()), 1);
    // Each start makes a new monitor, even for the same target. A display share takes the local
    // kind, a window share the global one.
    EXPECT_EQ(made_, (Strings{"local", "local", "global", "global"}));
    controller_->stopSharing();
    EXPECT_EQ(aliveMonitors_, 0);
    EXPECT_EQ(clock_.repeatingOf(controller_.get()), 0);
}

// The shared xterm killed: the next poll stops the share with a stop
// request; minimised it is still shared.
TEST_F(ScreenSharingControllerX11, KilledWindowStopsWithinOnePollMinimisedDoesNot) {
    unsigned long shared = Xterm({QStringLiteral("-T"), QStringLiteral("Shared")},
                                 QStringLiteral("Shared"));
    // Puts the new xterm in the monitor's window list before the controller shares it.
    Poll();
    MakeController();
    ASSERT_TRUE(controller_->startWindowSharing(qint64(shared)));
    Outgoing(3);
    // `windowminimize --sync` returns before the window manager acts.
    RunX("xdotool windowminimize " + std::to_string(shared));
    // Without this wait the poll could run while the window is still on screen and prove nothing
    // about a minimised one.
    ASSERT_TRUE(WaitFor([&] { return !probe_->IsOnScreen(shared); }));
    Poll();
    EXPECT_TRUE(controller_->isSharing());
    EXPECT_EQ(monitor_->selectedWinID(), std::uint32_t(shared));
    RunX("xdotool windowkill " + std::to_string(shared));
    // The poll below has to see the server without the window; one that ran too early would find
    // it still listed and keep the share.
    ASSERT_TRUE(WaitFor([&] { return !Listed(shared); }));
    Poll();
    EXPECT_FALSE(controller_->isSharing());
    EXPECT_EQ(Requests(), (Strings{"start window " + Packed(500, shared), "stop"}));
    EXPECT_EQ(heard_->seen, (Strings{"start", "stop"}));
    EXPECT_EQ(controller_->mouseEventMonitor(), nullptr);
}

// Sharing a window of another program brings it to the front.
TEST_F(ScreenSharingControllerX11, SharedWindowBecomesTheActiveWindow) {
    unsigned long first = Xterm({QStringLiteral("-T"), QStringLiteral("First")},
                                QStringLiteral("First"));
    unsigned long second = Xterm({QStringLiteral("-T"), QStringLiteral("Second")},
                                 QStringLiteral("Second"));
    Poll();
    // Gives the focus to the other window first, so that `first` becoming active can be put down
    // to the share.
    RunX("xdotool windowactivate " + std::to_string(second));
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == second; }, 10000))
        << "active " << ActiveWindow() << ", activated " << second;
    MakeController();
    ASSERT_TRUE(controller_->startWindowSharing(qint64(first)));
    // Activation goes through the window manager, so it is waited for in real time.
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == first; }, 10000))
        << "active " << ActiveWindow() << ", shared " << first;
}

// The global pointer monitor: one hide carrying the pointer 5 s after the
// start, no more while hidden, one show on the first move after 4.9 s, a
// move within 4.9 s of it ignored (so the next hide comes 5 s after the
// accepted one). xdotool's mousemove warps the pointer (seen by the 0.1 s
// check); its relative move and click are device events (raw XInput2).
TEST_F(ScreenSharingControllerX11, GlobalPointerMonitorHidesAfterFiveIdleSecondsAndShowsOnce) {
    unsigned long shared = Xterm({QStringLiteral("-T"), QStringLiteral("Shared")},
                                 QStringLiteral("Shared"));
    Poll();
    // Puts the pointer at a known place before the monitor starts, so that the hide's position can
    // be compared and the first check sees no move.
    RunX("xdotool mousemove --sync 300 200");
    MakeController();
    ASSERT_TRUE(controller_->startWindowSharing(qint64(shared)));
    ASSERT_NE(controller_->mouseEventMonitor(), nullptr);
    ASSERT_TRUE(controller_->mouseEventMonitor()->isWatching());
    clock_.advance(4999ms);
    Settle();
    EXPECT_EQ(heard_->panel, Strings{});
    // The pointer checks have been running for almost 5 s, but a pointer at rest does not call the
    // handler.
    EXPECT_EQ(handled_, 0);
    clock_.advance(1ms);
    Settle();
    ASSERT_EQ(heard_->panel, Strings{"hide"});
    EXPECT_EQ(heard_->hiddenAt, std::vector<QPointF>{QPointF(300, 200)});
    // Now t = 14.9 s. More than another 5 idle seconds have passed, and a panel that is already
    // hidden is not hidden again.
    clock_.advance(9900ms);
    Settle();
    EXPECT_EQ(heard_->panel, Strings{"hide"});
    // t = 15 s: the move is accepted at the check.
    RunX("xdotool mousemove --sync 400 300");
    clock_.advance(100ms);
    EXPECT_EQ(handled_, 1);
    Settle();
    EXPECT_EQ(heard_->panel, (Strings{"hide", "show"}));
    // t = 19.9 s, 4.9 s after the accepted one: ignored.
    clock_.advance(4800ms);
    // Warped at t = 19.8 s, between two checks; the one at 19.9 s reports it.
    RunX("xdotool mousemove --sync 420 320");
    clock_.advance(100ms);
    // The handler did run; it is the controller that ignores the move, so the panel list below
    // stays as it was.
    EXPECT_EQ(handled_, 2);
    Settle();
    EXPECT_EQ(heard_->panel, (Strings{"hide", "show"}));
    // t = 20 s: 5 s after the accepted move.
    clock_.advance(100ms);
    Settle();
    EXPECT_EQ(heard_->panel, (Strings{"hide", "show", "hide"}));
    // The hide carries the pointer's current position, here that of the ignored move, not the 400,
    // 300 of the accepted one.
    EXPECT_EQ(heard_->hiddenAt.back(), QPointF(420, 320));
    // Device events arrive without the clock: a relative move, a click.
    for (const char* device : {"mousemove_relative --sync 5 5", "click 1"}) {
        SCOPED_TRACE(device);
        const int before = handled_;
        RunX(std::string("xdotool ") + device);
        // Looks for more calls rather than one more, since a command can cause several events: a
        // click is a press and a release.
        EXPECT_TRUE(WaitFor([&] { return handled_ > before; }));
    }
    Settle();
    EXPECT_EQ(heard_->panel, (Strings{"hide", "show", "hide", "show"}));
    EXPECT_TRUE(controller_->isSharing());
    controller_->stopSharing();
    EXPECT_EQ(aliveMonitors_, 0);
}

// The local monitor sees the mouse events sent to the application.
TEST_F(ScreenSharingControllerX11, LocalMonitorSeesTheApplicationsMouseEvents) {
    MakeController();
    ASSERT_TRUE(controller_->startDisplaySharing(displayA_));
    EXPECT_EQ(made_, Strings{"local"});
    // Hides the panel first, as a show is reported only for a hidden one.
    clock_.advance(5000ms);
    Settle();
    ASSERT_EQ(heard_->panel, Strings{"hide"});
    QWidget target;
    // The event is a button release, which the local monitor has to pass over: handled_ stays 0.
    QMouseEvent press(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::MiddleButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(handled_, 0);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent() delivers before it returns, so handled_ can be read at once; the observer's
    // notice still needs the Settle().
    QCoreApplication::sendEvent(&target, &move);
    EXPECT_GE(handled_, 1);
    Settle();
    EXPECT_EQ(heard_->panel, (Strings{"hide", "show"}));
}

// A slide show of the shared presentation takes the share over as a
// continue and gives it back when it ends, whether the follower or the
// window list sees the end first; a display share stops the follower.
TEST_F(ScreenSharingControllerX11, SlideShowTakesTheShareAndGivesItBack) {
    const QString program = QString::fromLatin1(HVNPPointWindowsObserver::kOwnerName);
    // The -class option gives the xterm the window class that the follower looks for, so it stands
    // in for the presentation program.
    unsigned long deck = Xterm({QStringLiteral("-class"), program, QStringLiteral("-T"),
                                QStringLiteral("Deck")},
                               QStringLiteral("Deck"));
    Poll();
    // Both rounds use the same deck window, each with a new controller and so an empty request
    // list.
    for (const bool followerFirst : {true, false}) {
        SCOPED_TRACE(followerFirst ? "the follower sees the end" : "the window list sees the end");
        MakeController();
        int checks = 0;
        QObject::connect(&controller_->ppointObserver(), &HVNPPointWindowsObserver::checkFinished,
                         [&] { ++checks; });
        ASSERT_TRUE(controller_->startWindowSharing(qint64(deck)));
        ASSERT_TRUE(controller_->ppointObserver().isStarted());
        // Starting the share runs one check without being asked. Waiting for it keeps the counts
        // below exact.
        ASSERT_TRUE(WaitFor([&] { return checks == 1; }));
        const QString title = QStringLiteral("PowerPoint Slide Show - deck");
        unsigned long show =
            Xterm({QStringLiteral("-class"), program, QStringLiteral("-T"), title}, title);
        // The clock stands still in this test, so the check is asked for by hand, after the slide
        // show window is known to be listed.
        controller_->ppointObserver().checkAppWindows();
        ASSERT_TRUE(WaitFor([&] { return checks == 2; }));
        Settle();
        EXPECT_EQ(controller_->windowNumber(), qint64(show));
        EXPECT_EQ(monitor_->selectedWinID(), std::uint32_t(show));
        // Returns once the server no longer lists the window, so in both rounds the end is there
        // to be seen.
        Kill(show);
        if (followerFirst) {
            controller_->ppointObserver().checkAppWindows();
            ASSERT_TRUE(WaitFor([&] { return checks == 3; }));
        } else {
            // The window list finds the shared window gone. In contrast to a plain window, this
            // must lead back to the deck instead of ending the share.
            monitor_->pollingTimerAction();
            ASSERT_TRUE(WaitFor([&] { return controller_->windowNumber() == qint64(deck); }));
            // The follower now reports an end that has already been handled. The request list
            // below has a single return to the deck, so this late report must not send another.
            controller_->ppointObserver().checkAppWindows();
            ASSERT_TRUE(WaitFor([&] { return checks == 3; }));
        }
        Settle();
        EXPECT_TRUE(controller_->isSharing());
        EXPECT_EQ(controller_->windowNumber(), qint64(deck));
        EXPECT_EQ(monitor_->selectedWinID(), std::uint32_t(deck));
        EXPECT_EQ(Requests(),
                  (Strings{"start window " + Packed(500, deck),
                           "continue window " + Packed(500, show),
                           "continue window " + Packed(500, deck)}));
        EXPECT_EQ(heard_->seen, (Strings{"start", "continue", "continue"}));
        EXPECT_TRUE(controller_->startDisplaySharing(displayB_));
        EXPECT_FALSE(controller_->ppointObserver().isStarted());
    }
}

// Sharing a window that is not a presentation stops a follower started
// for an earlier one.
TEST_F(ScreenSharingControllerX11, AnotherWindowStopsTheFollower) {
    const QString program = QString::fromLatin1(HVNPPointWindowsObserver::kOwnerName);
    unsigned long deck = Xterm({QStringLiteral("-class"), program, QStringLiteral("-T"),
                                QStringLiteral("Deck")},
                               QStringLiteral("Deck"));
    unsigned long other = Xterm({QStringLiteral("-T"), QStringLiteral("Other")},
                                QStringLiteral("Other"));
    Poll();
    MakeController();
    ASSERT_TRUE(controller_->startWindowSharing(qint64(deck)));
    EXPECT_TRUE(controller_->ppointObserver().isStarted());
    // Replaces the share directly, without a stop, so the follower has to be ended by the switch
    // itself.
    ASSERT_TRUE(controller_->startWindowSharing(qint64(other)));
    EXPECT_FALSE(controller_->ppointObserver().isStarted());
    Settle();
    EXPECT_EQ(heard_->seen, (Strings{"start", "continue"}));
}

}  // namespace
}  // namespace orvo
