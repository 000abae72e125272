// OrvoTestGallery's views window, window buttons, pop-up and error toggle
// and its floating panel on a private desktop: the screen by pixel rules at
// scale 1 and 2 with the animations on the gallery's manual clock, the keys,
// the screen readers, the panel's drags over two monitors and a dock, and
// its frame restored from the settings only where one monitor holds it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <PixelRules.h>
#include "DesktopSession.h"
#include "GalleryReader.h"
#include "UIControls/PlatformHelpers.h"

// Last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using orvo::test::DesktopSession;
using orvo::test::readerSpecs;
using orvo::test::readGallery;
using zvcontrols::test::borderMidpointsAre;
using zvcontrols::test::over;
using zvcontrols::test::regionIs;
using zvcontrols::test::ringShare;
using zvcontrols::test::shareNear;

const QColor kBlue(0x15, 0x90, 0xD4);
const QColor kPaleGrey(0xE4, 0xE6, 0xEA);
const QColor kDarkGrey(0x55, 0x55, 0x55);
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kRed(0xFF, 0x3B, 0x30);
const QColor kGreen(0x28, 0xC8, 0x40);
const QColor kErrorRed(0xF9, 0x3B, 0x3D);
const QColor kCloseRed(0xFF, 0x5F, 0x57);

const char* const kControls = "Controls";
const char* const kCustom = "Custom controls";
const char* const kViews = "Views";

bool run(const DesktopSession& session, const QString& program, const QStringList& args) {
    QProcess tool;
    tool.setProcessEnvironment(session.environment());
    tool.start(program, args);
    return tool.waitForFinished(DesktopSession::kPatienceMs) &&
           tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool xdotool(const DesktopSession& session, const QStringList& args) {
    return run(session, QStringLiteral("xdotool"), args);
}

// The gallery with `arguments` on a session until destroyed; the places of
// its window's entries, read off its log.
class Program {
public:
    Program(DesktopSession& session, const QString& title, const QStringList& arguments)
        : session_(session) {
        from_ = log().size();
        process_ = session.start(ORVO_TEST_GALLERY, arguments);
        window_ = session.waitForWindow(title);
        ok_ = window_ != 0 && session.waitForContent(window_);
        session.keepCapture(window_, title + arguments.join('_'));
    }
    ~Program() {
        process_->kill();
        process_->waitForFinished(DesktopSession::kPatienceMs);
    }
    bool ok() const { return ok_; }
    unsigned long window() const { return window_; }
    QString log() const { return session_.log(ORVO_TEST_GALLERY); }
    QString since() const { return log().mid(from_); }
    // Whether `line` is logged after character `from` of the log.
    bool waitFor(const QString& line, qsizetype from) const {
        return session_.waitForLog(ORVO_TEST_GALLERY, line + "\n", DesktopSession::kPatienceMs,
                                   from);
    }
    // An entry's place in the window (logical), once the window is shown.
    QRect place(const QString& control) const {
        static const QRegularExpression entry(
            QStringLiteral("^entry (\\S+) (\\d+) (\\d+) (\\d+) (\\d+)$"),
            QRegularExpression::MultilineOption);
        auto it = entry.globalMatch(since());
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.captured(1).replace('_', ' ') == control) {
                return QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                             m.captured(5).toInt());
            }
        }
        return {};
    }
    // Where the last presented controller showed ("at" line), logical.
    QRect presented() const {
        static const QRegularExpression at(
            QStringLiteral("^action \\S+ at (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"),
            QRegularExpression::MultilineOption);
        QRect last;
        auto it = at.globalMatch(since());
        while (it.hasNext()) {
            const auto m = it.next();
            last = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                         m.captured(4).toInt());
        }
        return last;
    }
    QImage shot(const QRect& area, int scale) const {
        QImage part = session_.capture(window_).copy(area.x() * scale, area.y() * scale,
                                                     area.width() * scale, area.height() * scale);
        part.setDevicePixelRatio(scale);
        return part;
    }
    // Clicks (logical) point `at` of the window.
    bool click(QPointF at, int scale) const {
        return xdotool(session_,
                       {"mousemove", "--window", QString::number(window_),
                        QString::number(qRound(at.x() * scale)),
                        QString::number(qRound(at.y() * scale)), "sleep", "0.2", "click", "1"});
    }
    bool hover(QPointF at, int scale) const {
        return xdotool(session_, {"mousemove", "--window", QString::number(window_),
                                  QString::number(qRound(at.x() * scale)),
                                  QString::number(qRound(at.y() * scale))});
    }

private:
    DesktopSession& session_;
    std::unique_ptr<QProcess> process_;
    unsigned long window_ = 0;
    bool ok_ = false;
    qsizetype from_ = 0;
};

// What a row does first; then its rule is checked on the place.
// ClickDismiss: the last presented controller's Dismiss button.
enum class Do { Nothing, Click, Hover, ClickDismiss };
enum class Rule { Region, Absent, NotAll, Some, Ring, Border };

struct ShotRow {
    const char* control;  // the entry done to (Click, Hover)
    Do what;
    const char* checked;  // an entry; "presented": the last presented controller
    Rule rule;
    QRectF region;  // in the place; for Ring: centre x, y, radius, width
    QColor colour;
    // Ring: the share of the ring in the colour, within 0.1; Some: the least
    // share of the region.
    double share = 0.9;
};

// The concentric indicator's blue at `alpha` over its white.
QColor ringAt(int alpha) {
    return over(QColor(0x15, 0x90, 0xD4, alpha), Qt::white);
}

// In order: a row's doing stays for the rows after it.
const std::vector<std::pair<const char*, std::vector<ShotRow>>> kShotRows = {
    {kViews,
     {
         // Before the clock moves: the ring shows no stroke (its end at 0),
         // the enabled rings their alpha less 0.3 per ring.
         {"", Do::Nothing, "Spinning progress", Rule::Absent, {0, 0, 48, 48}, kBlue},
         {"", Do::Nothing, "Concentric indicator", Rule::Ring, {32, 32, 8, 6}, kBlue, 0.95},
         {"", Do::Nothing, "Concentric indicator", Rule::Ring, {32, 32, 18, 6}, ringAt(179), 0.95},
         {"", Do::Nothing, "Concentric indicator", Rule::Ring, {32, 32, 28, 6}, ringAt(102), 0.95},
         // Volume 0.5 of the capsule's 33 points: grey above 16.5, white below.
         {"", Do::Nothing, "Microphone indicator", Rule::Region, {8, 4, 8, 10}, kGrey},
         {"", Do::Nothing, "Microphone indicator", Rule::Region, {8, 19, 8, 12}, Qt::white},
         // The 60 x 20 logo at (70, 30) of 200 x 180 on the background image.
         {"", Do::Nothing, "Connection progress", Rule::Region, {70, 30, 60, 20}, kBlue},
         {"", Do::Nothing, "Connection progress", Rule::Region, {0, 0, 60, 14}, kDarkGrey},
         {"", Do::Nothing, "Connection progress", Rule::Region, {140, 40, 60, 20}, kDarkGrey},
         // Preparing: the bar (40, 166, 120, 12) at 40 of 100.
         {"", Do::Nothing, "Connection progress", Rule::Region, {40, 166, 48, 12}, kBlue},
         {"", Do::Nothing, "Connection progress", Rule::Region, {88, 166, 72, 12}, kPaleGrey},
         // Dual video: the primary area from the middle, the secondary up to it.
         {"", Do::Nothing, "Video view", Rule::Region, {80, 0, 80, 90}, kRed},
         {"", Do::Nothing, "Video view", Rule::Region, {0, 0, 80, 90}, kGreen},
         // Plain text restyled white, the link in its colour.
         {"", Do::Nothing, "Agreement", Rule::Region, {150, 0, 30, 12}, kDarkGrey},
         {"", Do::Nothing, "Agreement", Rule::Some, {4, 4, 72, 9}, Qt::white, 0.02},
         {"", Do::Nothing, "Agreement", Rule::Some, {2, 18, 180, 36}, kRed, 0.05},
         {"", Do::Nothing, "Presenting view", Rule::Region, {0, 0, 200, 120}, kPaleGrey},
         // Half the ring: each of the two arcs a quarter at the cycle's middle.
         {"Settle", Do::Click, "Spinning progress", Rule::Ring, {24, 24, 21, 6}, kBlue, 0.5},
         {"", Do::Nothing, "Concentric indicator", Rule::Ring, {32, 32, 8, 6}, ringAt(128), 0.95},
         {"", Do::Nothing, "Concentric indicator", Rule::Ring, {32, 32, 28, 6}, ringAt(51), 0.95},
         // The overlay fades in from 0 on the clock.
         {"Overlay", Do::Click, "presented", Rule::Region, {4, 4, 52, 28}, kPaleGrey},
         {"Settle", Do::Click, "presented", Rule::Region, {4, 4, 52, 28}, kBlue},
         {"Non-modal", Do::Click, "presented", Rule::Region, {4, 4, 52, 28}, kBlue},
         // Over the window: its client area covered (dimmed where windows
         // blend; black on this server, which has no compositing manager).
         {"Semi-modal", Do::Click, "presented", Rule::Region, {4, 4, 52, 28}, kBlue},
         {"", Do::Nothing, "Presenting view", Rule::NotAll, {0, 0, 200, 120}, kPaleGrey},
         {"", Do::ClickDismiss, "Presenting view", Rule::Region, {0, 0, 30, 120}, kPaleGrey},
         {"Sheet", Do::Click, "presented", Rule::Region, {4, 4, 52, 28}, kBlue},
         {"", Do::ClickDismiss, "Presenting view", Rule::Region, {0, 0, 30, 120}, kPaleGrey},
         {"Popover", Do::Click, "presented", Rule::Region, {4, 4, 52, 28}, kBlue},
         // The popover's white insets of 8 around the presented view.
         {"", Do::Nothing, "presented", Rule::Region, {-8, 8, 8, 40}, Qt::white},
         {"", Do::Nothing, "presented", Rule::Region, {120, 8, 8, 40}, Qt::white},
     }},
    {kControls,
     {
         {"", Do::Nothing, "Window buttons", Rule::Region, {3, 3, 8, 8}, kCloseRed},
         // Over the group: the symbol on the disc.
         {"Window buttons", Do::Hover, "Window buttons", Rule::NotAll, {3, 3, 8, 8}, kCloseRed},
     }},
    {kCustom,
     {
         // The first field has the focus when the window opens.
         {"", Do::Nothing, "Name field", Rule::Border, {}, kPaleGrey},
         {"Error toggle", Do::Click, "Word field", Rule::Border, {}, kErrorRed},
         {"", Do::Nothing, "Name field", Rule::Border, {}, kErrorRed},
         {"Error toggle", Do::Click, "Name field", Rule::Border, {}, kPaleGrey},
         {"", Do::Nothing, "Password field", Rule::Border, {}, kPaleGrey},
     }},
};

class OrvoTestGalleryEntriesScreen : public ::testing::TestWithParam<int> {};

TEST_P(OrvoTestGalleryEntriesScreen, EachEntryShowsItsColoursAndGeometry) {
    const int scale = GetParam();
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    for (const auto& [window, rows] : kShotRows) {
        Program gallery(session, window,
                        {"--scale", QString::number(scale), "--window", window, "--manual-clock"});
        ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString()
                                  << session.describeWindows().toStdString();
        int index = 0;
        for (const ShotRow& row : rows) {
            SCOPED_TRACE(std::string(window) + " row " + std::to_string(index++) + " " +
                         row.checked + " at scale " + std::to_string(scale));
            const QRect target = gallery.place(row.control);
            const qsizetype from = gallery.log().size();
            if (row.what == Do::Click) {
                ASSERT_FALSE(target.isEmpty()) << gallery.since().toStdString();
                ASSERT_TRUE(gallery.click(QRectF(target).center(), scale));
                ASSERT_TRUE(session.waitForLog(ORVO_TEST_GALLERY,
                                               QStringLiteral("action ") + row.control,
                                               DesktopSession::kPatienceMs, from))
                    << gallery.since().toStdString();
            } else if (row.what == Do::ClickDismiss) {
                const QRect presented = gallery.presented();
                ASSERT_FALSE(presented.isEmpty()) << gallery.since().toStdString();
                ASSERT_TRUE(gallery.click(QPointF(presented.topLeft()) + QPointF(88, 46), scale));
                ASSERT_TRUE(session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("dismissed"),
                                               DesktopSession::kPatienceMs, from))
                    << gallery.since().toStdString();
            } else if (row.what == Do::Hover) {
                ASSERT_TRUE(gallery.hover(QRectF(target).center(), scale));
            }
            const QRect place = QLatin1String(row.checked) == QLatin1String("presented")
                                    ? gallery.presented()
                                    : gallery.place(row.checked);
            ASSERT_FALSE(place.isEmpty()) << gallery.since().toStdString();
            const QRectF region = row.region.translated(8, 8);
            const auto holds = [&](const QImage& image) -> ::testing::AssertionResult {
                const auto share = [&](double value, bool ok) {
                    return ok ? ::testing::AssertionSuccess()
                              : ::testing::AssertionFailure() << "share " << value;
                };
                switch (row.rule) {
                    case Rule::Region:
                        return regionIs(image, region, row.colour);
                    case Rule::Absent: {
                        const double v = shareNear(image, region, row.colour);
                        return share(v, v < 0.01);
                    }
                    case Rule::NotAll: {
                        const double v = shareNear(image, region, row.colour);
                        return share(v, v < 0.9);
                    }
                    case Rule::Some: {
                        const double v = shareNear(image, region, row.colour);
                        return share(v, v > row.share);
                    }
                    case Rule::Ring: {
                        const double v =
                            ringShare(image, QPointF(region.x(), region.y()), row.region.width(),
                                      row.region.height(), row.colour);
                        return share(v, std::abs(v - row.share) <= 0.1);
                    }
                    case Rule::Border:
                        return borderMidpointsAre(
                            image, QRectF(8, 8, place.width(), place.height()), 1, row.colour);
                }
                return ::testing::AssertionFailure();
            };
            // The screen once the program has drawn the change (its windows
            // map and paint in their own time), within a bound.
            QImage image;
            ::testing::AssertionResult result = ::testing::AssertionFailure();
            QDeadlineTimer deadline(10000);
            do {
                QTest::qWait(200);
                image = gallery.shot(place.adjusted(-8, -8, 8, 8), scale);
                result = holds(image);
            } while (!result && !deadline.hasExpired());
            if (qEnvironmentVariableIsSet("ORVO_DESKTOP_SHOTS")) {
                image.save(qEnvironmentVariable("ORVO_DESKTOP_SHOTS") + "/entries-" + window + "-" +
                           QString::number(index) + "-" + QString::number(scale) + ".png");
            }
            EXPECT_TRUE(result);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, OrvoTestGalleryEntriesScreen, ::testing::Values(1, 2));

// Tab from the window's start until `control` has the focus, then `keys`:
// the action a click gives.
struct KeyRow {
    const char* window;
    const char* control;
    const char* keys;
    const char* action;
};

const KeyRow kKeyRows[] = {
    {kControls, "Window buttons", "Return", "action Window buttons close"},
    {kControls, "Window buttons", "Tab space", "action Window buttons minimize"},
    {kCustom, "Custom pop-up", "Down", "action Custom pop-up 2"},
    {kCustom, "Error toggle", "space", "action Error toggle on"},
    {kViews, "Settle", "space", "action Settle"},
    {kViews, "Overlay", "space", "action Overlay presented"},
    {kViews, "Non-modal", "Return", "action Non-modal presented"},
};

TEST(OrvoTestGalleryEntriesKeys, TabReachesEachEntryAndItsKeysGiveItsAction) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    for (const KeyRow& row : kKeyRows) {
        SCOPED_TRACE(std::string(row.control) + " " + row.keys);
        Program gallery(session, row.window, {"--window", row.window, "--manual-clock"});
        ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
        ASSERT_TRUE(session.activate(gallery.window()));
        const QString focus = QStringLiteral("focus ") + row.control;
        bool reached = gallery.since().endsWith(focus + "\n");
        for (int tab = 0; tab < 40 && !reached; ++tab) {
            const qsizetype from = gallery.log().size();
            ASSERT_TRUE(xdotool(session, {"key", "Tab"}));
            // The next control's focus line, then whether it is the one.
            session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("focus "), 1000, from);
            reached = gallery.log().mid(from).contains(focus + "\n");
        }
        ASSERT_TRUE(reached) << gallery.since().toStdString();
        const qsizetype before = gallery.log().size();
        ASSERT_TRUE(xdotool(session, QStringList{"key"} + QString(row.keys).split(' ')));
        EXPECT_TRUE(gallery.waitFor(row.action, before)) << gallery.since().toStdString();
    }
}

// Through the accessibility bus: found by name and role, the action fires.
struct ReaderRow {
    const char* window;
    const char* control;
    const char* role;
    const char* action;  // empty: none invoked
    const char* logged;
};

const ReaderRow kReaderRows[] = {
    {kControls, "Close", "push button", "Press", "action Window buttons close"},
    {kControls, "Zoom", "push button", "Press", "action Window buttons zoom"},
    {kCustom, "Error toggle", "push button", "Press", "action Error toggle on"},
    {kCustom, "Custom pop-up", "combo box", "", ""},
    {kViews, "Settle", "push button", "Press", "action Settle"},
    {kViews, "Non-modal", "push button", "Press", "action Non-modal presented"},
    {kViews, "Microphone indicator", "progress bar", "", ""},
    {kViews, "Concentric indicator", "progress bar", "", ""},
    {kViews, "Spinning progress", "progress bar", "", ""},
};

TEST(OrvoTestGalleryEntriesReader, ScreenReadersFindEachEntryAndItsActionFires) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    for (const char* window : {kControls, kCustom, kViews}) {
        Program gallery(session, window, {"--window", window, "--manual-clock"});
        ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
        const qsizetype from = gallery.log().size();
        const auto reading = readGallery(session, readerSpecs(kReaderRows, window));
        const QString& out = reading.text;
        ASSERT_TRUE(reading.ok) << out.toStdString();
        for (const ReaderRow& row : kReaderRows) {
            if (QLatin1String(row.window) != QLatin1String(window)) {
                continue;
            }
            SCOPED_TRACE(row.control);
            EXPECT_TRUE(out.contains(QStringLiteral("found %1|%2|").arg(row.control, row.role)))
                << out.toStdString();
            if (*row.action != 0) {
                EXPECT_TRUE(
                    out.contains(QStringLiteral("invoked %1 %2").arg(row.control, row.action)))
                    << out.toStdString();
                EXPECT_TRUE(gallery.waitFor(row.logged, from)) << gallery.since().toStdString();
            }
        }
    }
}

}  // namespace

namespace {

// A dock along the screen's bottom, `height` high, reserving it with a
// strut, while the object lives.
class BottomDock {
public:
    BottomDock(const QString& display, int height) {
        x_ = XOpenDisplay(display.toLocal8Bit().constData());
        if (x_ == nullptr) {
            return;
        }
        const Window root = DefaultRootWindow(x_);
        const int width = DisplayWidth(x_, DefaultScreen(x_));
        const int screenHeight = DisplayHeight(x_, DefaultScreen(x_));
        dock_ = XCreateSimpleWindow(x_, root, 0, screenHeight - height, width, height, 0, 0, 0);
        Atom dockType = XInternAtom(x_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(x_, dock_, XInternAtom(x_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&dockType), 1);
        // left, right, top, bottom, then the start and end of each along its edge.
        long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
        XChangeProperty(x_, dock_, XInternAtom(x_, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
        XChangeProperty(x_, dock_, XInternAtom(x_, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
        XMapWindow(x_, dock_);
        XSync(x_, False);
    }
    ~BottomDock() {
        if (x_ != nullptr) {
            XDestroyWindow(x_, dock_);
            XCloseDisplay(x_);
        }
    }
    // The work area's height openbox announces on the root (_NET_WORKAREA).
    long workAreaHeight() const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        long height = -1;
        if (XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_WORKAREA", False),
                               0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr && count >= 4) {
            height = reinterpret_cast<long*>(data)[3];
        }
        if (data != nullptr) {
            XFree(data);
        }
        return height;
    }

private:
    ::Display* x_ = nullptr;
    Window dock_ = 0;
};

// A panel of 200 x 120 with its frame at `start` dragged by `by` in steps
// of 10 on a screen of 1280 x 1024: two monitors of 640 side by side, or one
// with a dock of 100 along its bottom. It ends at start + by, or, where a
// step would take its frame past `edge` (x for a move right, y down), within
// one step before it; mode 3 does not move.
struct PanelRow {
    const char* what;
    bool twoMonitors;
    unsigned mode;
    QPoint start, by;
    int edge;  // 0: none in the way
};

const PanelRow kPanelRows[] = {
    {"mode 2 crosses to the other monitor", true, 2, {400, 400}, {200, 0}, 0},
    {"mode 1 stops at its monitor's edge", true, 1, {400, 400}, {200, 0}, 640},
    {"mode 3 moves nothing", true, 3, {400, 400}, {200, 0}, 0},
    {"mode 1 stops at the dock", false, 1, {500, 700}, {0, 150}, 924},
    {"mode 2 stops at the dock", false, 2, {500, 700}, {0, 150}, 924},
};

// Splits the session's screen into two monitors of 640 x 1024 side by side.
bool twoMonitors(const DesktopSession& session) {
    return run(session, "xrandr", {"--setmonitor", "left", "640/169x1024/271+0+0", "screen"}) &&
           run(session, "xrandr", {"--setmonitor", "right", "640/169x1024/271+640+0", "none"});
}

// The panel's frame by its last "panel" line; null before one.
QRect lastPanelFrame(const QString& log) {
    static const QRegularExpression place(QStringLiteral("^panel (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"),
                                          QRegularExpression::MultilineOption);
    QRect last;
    auto it = place.globalMatch(log);
    while (it.hasNext()) {
        const auto m = it.next();
        last = QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                     m.captured(4).toInt());
    }
    return last;
}

TEST(OrvoTestGalleryEntriesPanel, DragsKeepToTheScreensAndADoubleClickMovesNothing) {
    for (const PanelRow& row : kPanelRows) {
        SCOPED_TRACE(row.what);
        DesktopSession session;
        if (!session.ok()) {
            GTEST_SKIP() << session.why().toStdString();
        }
        std::unique_ptr<BottomDock> dock;
        if (row.twoMonitors) {
            ASSERT_TRUE(twoMonitors(session));
        } else {
            dock = std::make_unique<BottomDock>(session.display(), 100);
            QDeadlineTimer deadline(DesktopSession::kPatienceMs);
            while (dock->workAreaHeight() != 924 && !deadline.hasExpired()) {
                QThread::msleep(50);
            }
            ASSERT_EQ(dock->workAreaHeight(), 924);
        }
        Program panel(session, "Floating panel",
                      {"--panel", QString::number(row.mode), QString::number(row.start.x()),
                       QString::number(row.start.y())});
        ASSERT_TRUE(panel.ok()) << panel.log().toStdString();
        // The screens the panel keeps to, as Qt gives them.
        const QString screens = row.twoMonitors ? QStringLiteral(
                                                      "screen 0 0 640 1024 available 0 0 640 "
                                                      "1024\nscreen 640 0 640 1024 available 640 0 "
                                                      "640 1024\n")
                                                : QStringLiteral(
                                                      "screen 0 0 1280 1024 available 0 0 1280 "
                                                      "924\n");
        ASSERT_TRUE(panel.since().contains(screens)) << panel.since().toStdString();
        const QString started =
            QStringLiteral("panel %1 %2 ").arg(row.start.x()).arg(row.start.y());
        ASSERT_TRUE(session.waitForLog(ORVO_TEST_GALLERY, started)) << panel.since().toStdString();
        QTest::qWait(300);
        const QString window = QString::number(panel.window());
        const QPoint step = row.by / (std::max(std::abs(row.by.x()), std::abs(row.by.y())) / 10);
        QStringList drag{"mousemove", "--window", window,      "100", "60",
                         "sleep",     "0.2",      "mousedown", "1"};
        for (QPoint moved; moved != row.by; moved += step) {
            drag << "sleep"
                 << "0.1"
                 << "mousemove_relative"
                 << "--" << QString::number(step.x()) << QString::number(step.y());
        }
        drag << "sleep"
             << "0.2"
             << "mouseup"
             << "1";
        const qsizetype dragged = panel.log().size();
        ASSERT_TRUE(xdotool(session, drag));
        QTest::qWait(500);
        const QRect frame = lastPanelFrame(panel.since());
        const QString moves = panel.log().mid(dragged);
        if (row.mode == 3) {
            EXPECT_FALSE(moves.contains(QStringLiteral("\npanel "))) << moves.toStdString();
        } else if (row.edge == 0) {
            EXPECT_EQ(frame.topLeft(), row.start + row.by) << moves.toStdString();
        } else {
            const int far = row.by.x() != 0 ? frame.right() + 1 : frame.bottom() + 1;
            EXPECT_LE(far, row.edge) << moves.toStdString();
            EXPECT_GT(far, row.edge - 10) << moves.toStdString();
        }
        // A double click: the delegate's report, no move.
        const qsizetype before = panel.log().size();
        ASSERT_TRUE(xdotool(session, {"mousemove", "--window", window, "100", "60", "sleep", "0.2",
                                      "click", "--repeat", "2", "--delay", "80", "1"}));
        EXPECT_TRUE(panel.waitFor(QStringLiteral("action Floating panel double click"), before))
            << panel.since().toStdString();
        EXPECT_FALSE(panel.log().mid(before).contains(QStringLiteral("\npanel ")))
            << panel.log().mid(before).toStdString();
    }
}

// A panel given the frame {100, 100, 200, 120} and a saved frame, on the two
// monitors: it shows at the saved frame only when one monitor holds all of it.
struct RestoreRow {
    const char* what;
    QRect saved;
    bool restored;
};

const RestoreRow kRestoreRows[] = {
    {"inside the right monitor", {800, 300, 200, 120}, true},
    {"across both monitors", {560, 300, 200, 120}, false},
    {"past the right monitor's far edge", {1180, 300, 200, 120}, false},
};

TEST(OrvoTestGalleryEntriesPanel, ASavedFrameIsRestoredOnlyWhereOneMonitorHoldsIt) {
    const QRect given(100, 100, 200, 120);
    for (const RestoreRow& row : kRestoreRows) {
        SCOPED_TRACE(row.what);
        DesktopSession session;
        if (!session.ok()) {
            GTEST_SKIP() << session.why().toStdString();
        }
        ASSERT_TRUE(twoMonitors(session));
        {
            QSettings settings(
                session.xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/Orvo/OrvoTestGallery.conf"),
                QSettings::IniFormat);
            orvo::saveWindowFrame(settings, row.saved, QStringLiteral("Floating panel frame"));
            ASSERT_EQ(settings.status(), QSettings::NoError);
        }
        Program panel(session, "Floating panel",
                      {"--panel", "1", QString::number(given.x()), QString::number(given.y()),
                       "--restore-frame", "Floating panel frame"});
        ASSERT_TRUE(panel.ok()) << panel.log().toStdString();
        const QRect wanted = row.restored ? row.saved : given;
        const auto shown = session.waitForGeometry(panel.window(), [&](const auto& g) {
            return QRect(g.x, g.y, g.width, g.height) == wanted;
        });
        EXPECT_TRUE(shown.has_value()) << session.describeWindows().toStdString();
        // The frame the program gave it, and not the other one.
        auto line = [](const QRect& r) {
            return QStringLiteral("\npanel %1 %2 %3 %4\n")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        const QString since = panel.since();
        EXPECT_TRUE(since.contains(line(wanted))) << since.toStdString();
        EXPECT_FALSE(since.contains(line(row.restored ? given : row.saved))) << since.toStdString();
    }
}

}  // namespace
