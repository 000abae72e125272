// The window and display lists against a real X server: Xvfb and openbox
// (DesktopSession), xterm windows and windows of known properties.
#include "ScreenSharing/WindowListMonitor.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include <zor/medialib/X11Connection.h>

#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "DesktopSession.h"
#include "ScreenSharing/tests/X11TestHelpers.h"
#include "TestFiles.h"
#include "X11TestWindows.h"

namespace orvo {
namespace {

using namespace x11test;

using namespace std::chrono_literals;
using zor::screencapturelib::x11::Connection;

// Counts the monitor's notifications.
class Observer : public QObject, public WindowListMonitorObserver {
public:
    // Tests compare these counts exactly or as growth since a poll, so each call counts. The error
    // is overwritten at every call, and a later update without one clears it.
    void windowListMonitorDidUpdateApplicationWindows(WindowListMonitor*,
                                                      std::optional<AppError> e) override {
        ++windowUpdates;
        error = e;
    }
    void windowListMonitorDidUpdateMonitors(WindowListMonitor*) override { ++monitorUpdates; }
    int windowUpdates = 0;
    int monitorUpdates = 0;
    std::optional<AppError> error;
};

// One desktop session serves the whole suite, so a window or monitor left behind by one test is
// still there for the next. The xterms are therefore killed in TearDown, and the display test
// deletes the monitors it made.
class WindowListMonitorX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_session = new test::DesktopSession(QStringLiteral("1920x1080x24"));
    }
    static void TearDownTestSuite() {
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override {
        // Without a usable session the test is skipped, not failed. TearDown still runs after a
        // skip, with xterms_ empty and probe_ null.
        if (!s_session->ok()) {
            GTEST_SKIP() << s_session->why().toStdString();
        }
        ::setenv("DISPLAY", s_session->display().toUtf8().constData(), 1);
        // Opened after DISPLAY is set, since Open() is given no display name here.
        probe_ = Connection::Open();
        ASSERT_TRUE(probe_);
    }

    void TearDown() override {
        for (auto& xterm : xterms_) {
            xterm->kill();
            // Waiting for the process to end keeps its window from lingering on the shared server
            // while the next test compares whole window lists.
            xterm->waitForFinished(30000);
        }
    }

    // DISPLAY is passed through env, so the tool talks to the session's server. A non-zero status
    // is recorded as a failure, but the output is returned and the test goes on.
    std::string Tool(const std::string& command) {
        auto r = zor::test::RunTool(
            "env DISPLAY=" + s_session->display().toStdString() + " " + command, 30);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
        return r.output;
    }

    // Until openbox manages every one of `ids`.
    bool WaitManaged(const std::vector<unsigned long>& ids) {
        // The list is read afresh at each try, and one missing id makes that try fail. An empty
        // list of ids holds at once; after WaitFor's default 30 seconds the answer is false.
        return WaitFor([&] {
            auto listed = probe_->TopLevelsFrontToBack();
            return std::all_of(ids.begin(), ids.end(), [&](unsigned long id) {
                return std::find(listed.begin(), listed.end(), id) != listed.end();
            });
        });
    }

    unsigned long Xterm(const QStringList& arguments, const QString& title) {
        // The process is stored before its window is awaited, so TearDown kills it even when the
        // window never shows. In that case the failure is recorded and the returned id is 0.
        xterms_.push_back(s_session->start(QStringLiteral("xterm"), arguments));
        unsigned long id = s_session->waitForWindow(title);
        EXPECT_NE(id, 0u) << title.toStdString();
        return id;
    }

    // One poll through the timer, its results delivered.
    // xdotool's `windowminimize --sync` returns at once, before the window
    // manager has acted: wait until the server shows the window hidden.
    void Minimise(unsigned long id) {
        Tool("xdotool windowminimize " + std::to_string(id));
        // In a helper ASSERT_TRUE leaves only the helper: the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(WaitFor([&] { return !probe_->IsOnScreen(id); }));
    }

    void Poll(WindowListMonitor& monitor, Observer& observer) {
        // Both counts are taken before the clock moves, so an update that arrives at once still
        // counts as new. Windows and monitors are announced separately, and the poll is complete
        // only when both counts have grown.
        int windows = observer.windowUpdates;
        int monitors = observer.monitorUpdates;
        clock_.advance(WindowListMonitor::kPollInterval);
        ASSERT_TRUE(WaitFor([&] {
            return observer.windowUpdates > windows && observer.monitorUpdates > monitors;
        }));
    }

    static inline test::DesktopSession* s_session = nullptr;
    ManualAppClock clock_;
    GuiExecutor executor_;
    // The tests' own view of the server, to wait for the window manager and to check what a
    // monitor reports. It belongs to this process, so its resources are part of what
    // ResourcesOfProcess(getpid()) may count.
    std::unique_ptr<Connection> probe_;
    // In order of starting: xterms_[1] is the process behind ids[1] in the stacking test. The icon
    // test keeps its sleep process here too, so that TearDown ends it.
    std::vector<std::unique_ptr<QProcess>> xterms_;
};

// The rows vary one property at a time around a plain 300x300 window of another process. The size
// rows show that both limits are exclusive: 21x101 is listed, while a width of 20 or a height of
// 100 is not, however large the other side.
TEST_F(WindowListMonitorX11, WindowFilterTable) {
    zor::medialib::test::X11TestWindows windows(s_session->display().toStdString());
    ASSERT_TRUE(windows.ok());
    // The parent's pid belongs to a real process that is not this one, so these windows count as
    // another program's.
    const std::uint32_t foreign = std::uint32_t(::getppid());
    const std::uint32_t ours = std::uint32_t(::getpid());
    struct Case {
        const char* name;
        int w, h;
        std::optional<std::uint32_t> opacity;
        const char* type;
        std::optional<std::uint32_t> pid;  // none: the X client's (ours)
        bool listed;
    } cases[] = {
        {"21x101", 21, 101, std::nullopt, nullptr, foreign, true},
        {"20x500", 20, 500, std::nullopt, nullptr, foreign, false},
        {"500x100", 500, 100, std::nullopt, nullptr, foreign, false},
        {"alpha 0", 300, 300, 0u, nullptr, foreign, false},
        {"alpha 0.5", 300, 300, 0x7FFFFFFFu, nullptr, foreign, true},
        {"a dock", 300, 300, std::nullopt, "_NET_WM_WINDOW_TYPE_DOCK", foreign, false},
        {"a dialog", 300, 300, std::nullopt, "_NET_WM_WINDOW_TYPE_DIALOG", foreign, true},
        {"ours by _NET_WM_PID", 300, 300, std::nullopt, nullptr, ours, false},
        {"ours by its X client", 300, 300, std::nullopt, nullptr, std::nullopt, false},
    };
    // Maps each window to its row. The pointers go into the cases array, which must outlive the
    // map.
    std::map<unsigned long, const Case*> made;
    int x = 0;
    for (const Case& c : cases) {
        unsigned long id = windows.Create(24, x, 40, c.w, c.h, /*overrideRedirect=*/false);
        ASSERT_NE(id, 0u) << c.name;
        x += 40;
        windows.SetText(id, "_NET_WM_NAME", "UTF8_STRING", c.name);
        // The length of 8 keeps the NULs inside the string: "t", NUL, "Table", NUL. Without it the
        // string would end after "t", and there would be no class part to serve as the owner name
        // expected below.
        windows.SetText(id, "WM_CLASS", "STRING", std::string("t\0Table\0", 8));
        if (c.opacity) {
            windows.SetCardinals(id, "_NET_WM_WINDOW_OPACITY", {*c.opacity});
        }
        if (c.type) {
            windows.SetAtoms(id, "_NET_WM_WINDOW_TYPE", {c.type});
        }
        if (c.pid) {
            windows.SetCardinals(id, "_NET_WM_PID", {*c.pid});
        }
        made[id] = &c;
    }
    std::vector<unsigned long> ids;
    for (const auto& [id, c] : made) {
        ids.push_back(id);
    }
    // Rows that must not be listed are awaited too. Otherwise such a window could be missing just
    // because openbox had not managed it yet, and the filter would go untested.
    ASSERT_TRUE(WaitManaged(ids));
    WindowListMonitor monitor(clock_, executor_);
    std::optional<AppError> error;
    // Asked without start(): the list comes back from the call itself, with no timer or observer
    // involved.
    auto listed = monitor.availableAppWindowsWithError(&error);
    EXPECT_FALSE(error);  // the server has Composite
    for (const auto& [id, c] : made) {
        auto it = std::find_if(listed.begin(), listed.end(),
                               [&](const ApplicationWindowInfo& w) { return w.winID == id; });
        EXPECT_EQ(it != listed.end(), c->listed) << c->name;
        if (it != listed.end()) {
            // The size is that of the client window as created, without the frame the window
            // manager puts around it.
            EXPECT_EQ(it->bounds.size(), QSize(c->w, c->h)) << c->name;
            EXPECT_EQ(it->windowTitle, QString::fromUtf8(c->name));
            EXPECT_EQ(it->ownerName, QStringLiteral("Table"));
            // Holds for each listed row, as all three of them carry the foreign pid.
            EXPECT_EQ(it->ownerPID, qint64(foreign));
        }
    }
}

// Checks one monitor against two independent tools: xprop for which windows are listed and in what
// order, wmctrl for pid, size and title. The second half follows the selection through a minimised
// and then a closed window.
TEST_F(WindowListMonitorX11, ApplicationWindowsMatchWmctrlAndTheStackingList) {
    std::vector<unsigned long> ids;
    for (const char* title : {"first", "second", "third"}) {
        ids.push_back(Xterm({QStringLiteral("-T"), QString::fromLatin1(title)},
                            QString::fromLatin1(title)));
    }
    ASSERT_TRUE(WaitManaged(ids));
    Minimise(ids[1]);
    WindowListMonitor monitor(clock_, executor_);
    Observer observer;
    monitor.addObserver(&observer);
    monitor.start();
    // The first update comes from start() alone, as the clock has not been moved.
    ASSERT_TRUE(WaitFor([&] { return observer.windowUpdates == 1; }));
    // xprop's list is bottom to top; the minimised one is off screen.
    std::vector<unsigned long> stacking;
    {
        std::string out = Tool("xprop -root _NET_CLIENT_LIST_STACKING");
        // The ids follow the '#', separated by commas, as in "# 0x60000c, 0x80000c". strtoul stops
        // at the comma, so the words need no trimming.
        std::istringstream in(out.substr(out.find('#') + 1));
        std::string word;
        while (in >> word) {
            // Inserting at the front turns the order round: bottom to top 1, 2, 3 becomes 3, 2, 1,
            // the front to back order of the monitor's list.
            stacking.insert(stacking.begin(), std::strtoul(word.c_str(), nullptr, 16));
        }
    }
    stacking.erase(std::remove(stacking.begin(), stacking.end(), ids[1]), stacking.end());
    std::vector<unsigned long> ours;
    for (const auto& w : monitor.applicationWindows()) {
        ours.push_back(w.winID);
    }
    // Compares whole lists, so a window too many fails the test just as a wrong order does.
    EXPECT_EQ(ours, stacking);
    // wmctrl -lpG: id, desktop, pid, x, y, width, height, host, title.
    std::istringstream lines(Tool("wmctrl -lpG"));
    std::string line;
    int compared = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string id, host, title;
        long desktop = 0, pid = 0, x = 0, y = 0, w = 0, h = 0;
        in >> id >> desktop >> pid >> x >> y >> w >> h >> host;
        // The title is the rest of the line after the host, so a title with spaces stays whole.
        std::getline(in >> std::ws, title);
        auto* info = monitor.applicationWindowInfoForWindowID(
            std::uint32_t(std::strtoul(id.c_str(), nullptr, 16)));
        // wmctrl still lists the minimised window, while the monitor must have no entry for it.
        if (std::strtoul(id.c_str(), nullptr, 16) == ids[1]) {
            EXPECT_FALSE(info);
            continue;
        }
        ASSERT_TRUE(info) << line;
        EXPECT_EQ(info->ownerPID, pid) << line;
        // Only the size is compared; x and y are read to get past them. Positions are checked
        // against xwininfo in the next test.
        EXPECT_EQ(info->bounds.size(), QSize(int(w), int(h))) << line;
        EXPECT_EQ(info->windowTitle, QString::fromStdString(title)) << line;
        EXPECT_EQ(info->ownerName, QStringLiteral("XTerm")) << line;
        ++compared;
    }
    // Guards against a loop that compared nothing, for instance on empty output. Two is the three
    // xterms less the minimised one.
    EXPECT_EQ(compared, 2);
    // The minimised window keeps the selection; a closed one clears it.
    monitor.setSelectedWinID(std::uint32_t(ids[1]));
    Poll(monitor, observer);
    EXPECT_EQ(monitor.selectedWinID(), std::uint32_t(ids[1]));
    xterms_[1]->kill();
    // The poll must come after the server has dropped the window, or it could still find the
    // window and keep the selection.
    ASSERT_TRUE(WaitFor([&] {
        auto listed = probe_->TopLevelsFrontToBack();
        return std::find(listed.begin(), listed.end(), ids[1]) == listed.end();
    }));
    Poll(monitor, observer);
    // 0 stands for no selection.
    EXPECT_EQ(monitor.selectedWinID(), 0u);
}

TEST_F(WindowListMonitorX11, MovedResizedAndHiddenWindowsAreSeenAtTheNextPoll) {
    unsigned long id = Xterm({QStringLiteral("-T"), QStringLiteral("mover")},
                             QStringLiteral("mover"));
    ASSERT_TRUE(WaitManaged({id}));
    WindowListMonitor monitor(clock_, executor_);
    Observer observer;
    monitor.addObserver(&observer);
    monitor.start();
    ASSERT_TRUE(WaitFor([&] { return observer.windowUpdates == 1; }));
    ASSERT_TRUE(monitor.applicationWindowInfoForWindowID(std::uint32_t(id)));
    // xwininfo: the window's inside in root coordinates.
    auto where = [&] {
        // The lines may come in any order: moveLeft and moveTop keep the size, setWidth and
        // setHeight keep the top left corner. stoi skips the spaces after the colon, so "  Width:
        // 400" gives 400.
        std::istringstream in(Tool("xwininfo -id " + std::to_string(id)));
        QRect r;
        std::string line;
        auto value = [](const std::string& l) { return std::stoi(l.substr(l.find(':') + 1)); };
        while (std::getline(in, line)) {
            if (line.find("Absolute upper-left X:") != std::string::npos)
                r.moveLeft(value(line));
            if (line.find("Absolute upper-left Y:") != std::string::npos)
                r.moveTop(value(line));
            if (line.find("  Width:") != std::string::npos)
                r.setWidth(value(line));
            if (line.find("  Height:") != std::string::npos)
                r.setHeight(value(line));
        }
        return r;
    };
    // %1 takes the window id. Each step is followed by exactly one poll interval, so a change
    // noticed only at the second poll fails.
    for (const char* step : {"windowmove --sync %1 300 200", "windowsize --sync %1 400 300",
                             "windowmove --sync %1 20 500"}) {
        Tool("xdotool " + QString::fromLatin1(step).arg(id).toStdString());
        Poll(monitor, observer);
        auto* info = monitor.applicationWindowInfoForWindowID(std::uint32_t(id));
        ASSERT_TRUE(info) << step;
        // The expected rectangle is read back from the server and not taken from the step: xterm
        // asks for sizes in whole character cells, so 400x300 may be rounded.
        EXPECT_EQ(info->bounds, where()) << step;
    }
    Minimise(id);
    Poll(monitor, observer);
    EXPECT_FALSE(monitor.applicationWindowInfoForWindowID(std::uint32_t(id)));
    Tool("xdotool windowmap --sync " + std::to_string(id));
    Poll(monitor, observer);
    EXPECT_TRUE(monitor.applicationWindowInfoForWindowID(std::uint32_t(id)));
    // A window manager may hide a window by its frame alone (openbox does so
    // first when it minimises): the client sees no event of its own.
    std::istringstream tree(Tool("xwininfo -tree -id " + std::to_string(id)));
    std::string frame;
    for (std::string line; std::getline(tree, line);) {
        // "Parent window id: " is 18 characters long; the id runs from there to the next space.
        // From "Parent window id: 0x600123 (has no name)" the frame becomes "0x600123".
        if (const auto at = line.find("Parent window id: "); at != std::string::npos) {
            frame = line.substr(at + 18, line.find(' ', at + 18) - at - 18);
        }
    }
    ASSERT_FALSE(frame.empty());
    // With its frame unmapped the client window is itself still mapped but no longer viewable, so
    // the monitor has to look beyond the window's own map state.
    Tool("xdotool windowunmap --sync " + frame);
    Poll(monitor, observer);
    EXPECT_FALSE(monitor.applicationWindowInfoForWindowID(std::uint32_t(id)));
}

TEST_F(WindowListMonitorX11, IconsNearest64CachedPerProcessAndClassElseDefault) {
    zor::medialib::test::X11TestWindows windows(s_session->display().toStdString());
    ASSERT_TRUE(windows.ok());
    // Builds the _NET_WM_ICON layout: width, height, then one ARGB item per pixel. A side of 16
    // gives 2 + 256 = 258 items.
    auto icon = [](std::uint32_t side, std::uint32_t pixel) {
        std::vector<std::uint32_t> v{side, side};
        v.insert(v.end(), std::size_t(side) * side, pixel);
        return v;
    };
    // Red 16, green 48 and blue 128 in one property. From 64 they are 48, 16 and 64 away, so the
    // green one must win, and its colour tells which was taken.
    std::vector<std::uint32_t> icons = icon(16, 0xFFFF0000);
    for (auto part : {icon(48, 0xFF00FF00), icon(128, 0xFF0000FF)}) {
        icons.insert(icons.end(), part.begin(), part.end());
    }
    // A process of another name: its comm names the class-less window.
    std::unique_ptr<QProcess> sleeper = s_session->start(QStringLiteral("sleep"),
                                                         {QStringLiteral("60")});
    // The pid is only valid once the process has started.
    ASSERT_TRUE(sleeper->waitForStarted());
    xterms_.push_back(std::move(sleeper));
    const auto foreign = std::uint32_t(xterms_.back()->processId());
    // Front to back: the window with icons is read first, and its class's
    // icon serves the other (openbox gives class-less windows its own).
    struct Case {
        const char* title;
        const char* wmClass;  // null: none
        bool withIcon;
        QSize iconSize;  // (64, 64): the default
        const char* owner;
    } cases[] = {
        {"with icons", "Painted", true, QSize(48, 48), "Painted"},
        {"same class, no icon", "Painted", false, QSize(48, 48), "Painted"},
        {"no class, no icon", nullptr, false, QSize(64, 64), "sleep"},
    };
    std::vector<unsigned long> ids(std::size(cases));
    // Created last row first, as each new window opens above the earlier ones and row 0 has to end
    // up in front. The index runs 2, 1, 0; the test before the decrement keeps the unsigned value
    // from wrapping.
    for (std::size_t i = std::size(cases); i-- > 0;) {
        const Case& c = cases[i];
        unsigned long id = windows.Create(24, 100, 100, 300, 200, false);
        windows.SetText(id, "_NET_WM_NAME", "UTF8_STRING", c.title);
        windows.SetCardinals(id, "_NET_WM_PID",
                             {c.wmClass ? std::uint32_t(::getppid()) : foreign});
        if (c.wmClass) {
            // Instance "i", NUL, then the class without a closing NUL, which must be accepted as
            // well.
            windows.SetText(id, "WM_CLASS", "STRING", std::string("i\0", 2) + c.wmClass);
        }
        if (c.withIcon) {
            windows.SetCardinals(id, "_NET_WM_ICON", icons);
        }
        ids[i] = id;
    }
    ASSERT_TRUE(WaitManaged(ids));
    WindowListMonitor monitor(clock_, executor_);
    // The error argument is optional: null is passed here.
    auto listed = monitor.availableAppWindowsWithError(nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Case& c = cases[i];
        auto it = std::find_if(listed.begin(), listed.end(),
                               [&](const ApplicationWindowInfo& w) { return w.winID == ids[i]; });
        ASSERT_NE(it, listed.end()) << c.title;
        EXPECT_EQ(it->appIconImage.size(), c.iconSize) << c.title;
        EXPECT_EQ(it->ownerName, QString::fromLatin1(c.owner)) << c.title;
        // The bundle id is present only for a window that has a class.
        EXPECT_EQ(it->appBundleID.has_value(), c.wmClass != nullptr) << c.title;
        if (c.withIcon) {
            EXPECT_EQ(it->appIconImage.pixel(10, 10), 0xFF00FF00u);
        }
    }
}

TEST_F(WindowListMonitorX11, TwoSetMonitorsAreTheDisplaysInServerOrder) {
    // Splits the 1920 pixel wide screen into two halves, each 960 pixels (254 mm) by 1080 pixels
    // (286 mm), the second starting at x = 960. L takes the output "screen", R has none.
    Tool("xrandr --setmonitor L 960/254x1080/286+0+0 screen");
    Tool("xrandr --setmonitor R 960/254x1080/286+960+0 none");
    WindowListMonitor monitor(clock_, executor_);
    Observer observer;
    monitor.addObserver(&observer);
    monitor.start();
    ASSERT_TRUE(WaitFor([&] { return observer.monitorUpdates == 1; }));
    // xrandr --listmonitors: " 0: +L 960/254x1080/286+0+0  screen".
    std::istringstream lines(Tool("xrandr --listmonitors"));
    std::string line;
    // The first line is the "Monitors:" heading, not a monitor.
    std::getline(lines, line);
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string index, name;
        in >> index >> name;
        // Strips the flags before the name: "+L" gives "L" and "+*L" would too.
        names.push_back(name.substr(name.find_first_not_of("+*")));
    }
    // Deleted before the checks, so that a failing one does not leave them to the later tests of
    // this session. The monitor keeps what it read at start(), because the clock stands still and
    // no further poll runs.
    Tool("xrandr --delmonitor L");
    Tool("xrandr --delmonitor R");
    ASSERT_EQ(names, (std::vector<std::string>{"L", "R"}));
    const auto& displays = monitor.displays();
    ASSERT_EQ(displays.size(), 2u);
    for (std::size_t i = 0; i < displays.size(); ++i) {
        EXPECT_EQ(displays[i].title, QStringLiteral("Monitor %1").arg(i));
        EXPECT_EQ(displays[i].displayNumber, int(i));
        // The id is the atom of the monitor's name. Atoms stay in the server after the monitors
        // are gone, so it can still be looked up here.
        EXPECT_EQ(displays[i].displayID, probe_->InternAtom(names[i].c_str(), true));
        EXPECT_EQ(monitor.engineMonitorNumberForDisplayID(displays[i].displayID), int(i));
    }
    // An id that belongs to no display gives -1, for 0 as for a large number.
    EXPECT_EQ(monitor.engineMonitorNumberForDisplayID(0), -1);
    EXPECT_EQ(monitor.engineMonitorNumberForDisplayID(0x7FFFFFFF), -1);
}

TEST_F(WindowListMonitorX11, OneTimerAndANotificationAfterEveryPoll) {
    WindowListMonitor monitor(clock_, executor_);
    Observer observer;
    monitor.addObserver(&observer);
    monitor.start();
    // A second start() lists again at once but adds no timer: 3000 ms then bring two more updates
    // of each kind, from 2 to 4, where two timers would bring four more.
    monitor.start();
    ASSERT_TRUE(WaitFor([&] { return observer.windowUpdates == 2 && observer.monitorUpdates == 2; }));
    clock_.advance(3000ms);
    ASSERT_TRUE(WaitFor([&] { return observer.windowUpdates == 4 && observer.monitorUpdates == 4; }));
    monitor.stop();
    clock_.advance(3000ms);
    // Runs whatever may have been posted, so an update still on its way after stop() would show in
    // the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(observer.windowUpdates, 4);
    EXPECT_FALSE(monitor.isStarted());
}

TEST_F(WindowListMonitorX11, XResourcesAndFdsAfter100PollsEqualTheFirst) {
    std::vector<unsigned long> ids;
    for (int i = 0; i < 20; ++i) {
        QString title = QStringLiteral("xterm %1").arg(i);
        ids.push_back(Xterm({QStringLiteral("-T"), title}, title));
    }
    ASSERT_TRUE(WaitManaged(ids));
    WindowListMonitor monitor(clock_, executor_);
    Observer observer;
    monitor.addObserver(&observer);
    monitor.start();
    ASSERT_TRUE(WaitFor([&] { return observer.windowUpdates == 1 && observer.monitorUpdates == 1; }));
    ASSERT_EQ(monitor.applicationWindows().size(), 20u);
    // The baseline is taken after the first listing, so what the monitor sets up once is in it and
    // only growth from poll to poll shows.
    auto first = probe_->ResourcesOfProcess(::getpid());
    ASSERT_TRUE(first);
    const Counted outside = Xrestop(Tool("xrestop -b -m 1"));
    // Proves that the output was parsed at all: two empty results would be equal as well, and the
    // comparison at the end would mean nothing.
    EXPECT_GT(outside.windows, 20);
    // The count includes "." and ".." and the descriptor of the directory being read. They are
    // there at both readings, so only the difference matters.
    const int fds = OpenFds();
    for (int i = 0; i < 100; ++i) {
        Poll(monitor, observer);
    }
    auto after = probe_->ResourcesOfProcess(::getpid());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->windows, first->windows);
    EXPECT_EQ(after->pixmaps, first->pixmaps);
    EXPECT_EQ(after->gcs, first->gcs);
    EXPECT_EQ(after->total, first->total);
    EXPECT_EQ(OpenFds(), fds);
    EXPECT_EQ(Xrestop(Tool("xrestop -b -m 1")), outside);
    // Still 20 windows at the end, so the polls did list them and did not keep the counts steady
    // by failing.
    EXPECT_EQ(monitor.applicationWindows().size(), 20u);
}

}  // namespace
}  // namespace orvo
