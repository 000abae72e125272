// Annotation over a real desktop: Xvfb and openbox (DesktopSession), red
// xterm windows shared, xdotool's pointer, with and without xcompmgr. Each
// case runs in a child of this program on the session (the xcb platform);
// its timers run on a ManualAppClock, real time only bounds the waits for X.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QLineEdit>
#include <QFileDialog>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <zor/medialib/X11Connection.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <PixelRules.h>
#include "Annotation/AnnotationScreenshotController.h"
#include "Annotation/AnnotationViewModel.h"
#include "Annotation/HVNAnnotationCanvas.h"
#include "Annotation/HVNAnnotationCanvasViewController.h"
#include "Annotation/HVNAnnotationPanel.h"
#include "Annotation/HVNAnnotationScreenshotManager.h"
#include "Annotation/HVNAnnotationTextView.h"
#include "Annotation/HVNAnnotationToolView.h"
#include "Annotation/HVNAnnotationToolViewController.h"
#include "Annotation/HVNAnnotationView.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "DesktopSession.h"
#include "ScreenSharing/HVNAnnotationSharedWindow.h"
#include "ScreenSharing/HVNAnnotationWindowController.h"
#include "ScreenSharing/tests/DesktopChild.h"
#include "ScreenSharing/tests/X11TestHelpers.h"
#include "TestFiles.h"
#include "UIControls/HVNFlatButton.h"

namespace orvo {
namespace {

using namespace x11test;

using namespace std::chrono_literals;
using test::DesktopSession;
using zor::screencapturelib::x11::Connection;

// The longest wait, in milliseconds, for a helper process to start, finish or be killed.
constexpr int kWaitMs = DesktopSession::kPatienceMs;
// The colour StrokeAt looks for on screen and in saved pictures: the one the pencil draws with
// when a case picks no other.
const QColor kStroke(0xFF, 0x3C, 0x0B);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);
// The overlay's outline. It and kPalette are looked for in saved pictures, where neither may have
// a single pixel.
const QColor kOutline(0x00, 0xA0, 0x7A);
const QColor kPalette(49, 60, 78);

// Runs a command line with stderr folded into stdout, so a failing tool's own message lands in the
// test's output. The check is an EXPECT because gtest's ASSERT macros work only in functions
// returning void; a caller goes on after a failure.
std::string Tool(const std::string& command) {
    auto r = zor::test::RunTool(command + " 2>&1", 30);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    return r.output;
}

// The stroke's colour at `p` or a neighbour (a 2-pixel line).
bool StrokeAt(const QImage& image, QPoint p) {
    // Looks at the 3x3 block around the point, so a line one pixel off the path still counts.
    // Neighbours outside the image are skipped, which lets a point lie on the image's edge.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (image.rect().contains(q) &&
                zvcontrols::test::detail::isNear(image.pixelColor(q), kStroke, 12)) {
                return true;
            }
        }
    }
    return false;
}

// How many of the points have the stroke's colour near them. The cases expect 5 of 5 for a stroke
// that shows whole and 0 after the undo. The points must be in the image's own coordinates, not
// the root's.
int StrokePoints(const QImage& image, const std::vector<QPoint>& points) {
    return int(std::count_if(points.begin(), points.end(),
                             [&](QPoint p) { return StrokeAt(image, p); }));
}

// Writes the picture as a PNG into the folder named by ORVO_DESKTOP_SHOTS. With the variable unset
// or empty nothing is written, and no case depends on the result.
void Keep(const QImage& image, const char* name) {
    if (const char* folder = std::getenv("ORVO_DESKTOP_SHOTS"); folder && *folder) {
        image.save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
    }
}

// The cases share this order: start the xterms, call annotate or annotateMonitorR, then work the
// palette and the overlay. probe_ is an X connection beside Qt's own, so window geometry, stacking
// and properties are read from the server and not from what Qt believes.
class AnnotationOnDesktopRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the case's body, but TearDown still runs; that is why it
        // checks controller_ first.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        probe_ = Connection::Open();
        ASSERT_TRUE(probe_);
    }
    void TearDown() override {
        // The controller goes before the xterms do: tracking stops first, so no check runs on a
        // target that is being killed, then the windows close, then the controller itself is
        // destroyed.
        if (controller_) {
            controller_->stopTargetTracking();
            controller_->removeAllWindows();
            controller_.reset();
        }
        for (auto& p : processes_) {
            p->kill();
            p->waitForFinished(kWaitMs);
        }
    }

    // Starts a program that lives until TearDown kills it. The processes are held by unique_ptr,
    // so the returned pointer stays valid when the vector grows. A started process has no window
    // yet: callers wait for what it does on the X server.
    QProcess* start(const QString& program, const QStringList& arguments) {
        processes_.push_back(std::make_unique<QProcess>());
        QProcess* p = processes_.back().get();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(program, arguments);
        EXPECT_TRUE(p->waitForStarted(kWaitMs)) << program.toStdString();
        return p;
    }
    void compositor() {
        start(QStringLiteral("xcompmgr"), {});
        // The process runs before it has claimed the screen, so the wait is for the server to
        // report a compositor. A controller made earlier could still find none.
        ASSERT_TRUE(WaitFor([&] { return probe_->CompositeManagerRunning(); }));
    }
    // An xterm of one colour titled `title`, managed and on screen.
    unsigned long xterm(const QString& title, const QColor& color, const QString& geometry) {
        // Background, text and cursor get one colour and the scroll bar is off, so a prompt or a
        // blinking cursor leaves the window one even area that shareNear can measure.
        const QString c = color.name();
        start(QStringLiteral("xterm"),
              {QStringLiteral("-T"), title, QStringLiteral("-geometry"), geometry,
               QStringLiteral("-bg"), c, QStringLiteral("-fg"), c, QStringLiteral("-cr"), c,
               QStringLiteral("+sb")});
        // The window is found by its title, so xterms of one case need different titles. The
        // result stays 0 when none appears in time, and the callers assert on that.
        unsigned long found = 0;
        WaitFor([&] {
            for (unsigned long id : probe_->TopLevelsFrontToBack()) {
                auto info = probe_->Window(id);
                if (info && info->name == title.toStdString() && probe_->IsOnScreen(id)) {
                    found = id;
                    return true;
                }
            }
            return false;
        });
        EXPECT_NE(found, 0u) << title.toStdString();
        return found;
    }
    // The window's rectangle in root coordinates as the server has it, or an empty one when the
    // server gives no geometry. A comparison in a WaitFor is then false and is tried again.
    QRect bounds(unsigned long id) {
        auto g = probe_->Geometry(id);
        return g ? QRect(int(g->bounds.x), int(g->bounds.y), int(g->bounds.width),
                         int(g->bounds.height))
                 : QRect();
    }
    bool viewable(unsigned long id) {
        auto g = probe_->Geometry(id);
        return g && g->viewable;
    }
    // The place among the top-level windows, 0 being the frontmost, so a smaller number means
    // higher up. A window not in the list gives -1.
    int stackIndex(unsigned long id) {
        auto list = probe_->TopLevelsFrontToBack();
        auto it = std::find(list.begin(), list.end(), id);
        return it == list.end() ? -1 : int(it - list.begin());
    }
    // The root's pixels of `area` as the screen shows them.
    QImage grab(const QRect& area) {
        // grabWindow with window 0 takes coordinates relative to its screen, so the screen's
        // origin is subtracted. For a screen starting at 960,0 an area at x 1200 is grabbed from x
        // 240. Pixel 0,0 of the result is the area's top left corner, hence the cases shift root
        // points by -area.topLeft() before they look.
        QScreen* screen = QGuiApplication::screenAt(area.center());
        if (!screen) {
            screen = QGuiApplication::primaryScreen();
        }
        const QPoint origin = screen->geometry().topLeft();
        return screen
            ->grabWindow(0, area.x() - origin.x(), area.y() - origin.y(), area.width(),
                         area.height())
            .toImage();
    }

    // A window overlay around `target`, tracking, annotation on.
    void annotate(unsigned long target) {
        controller_ = HVNAnnotationWindowController::forWindow(clock_, qint64(target));
        controller_->setGuiExecutor(&executor_);
        controller_->showWindow();
        controller_->startTargetTracking();
        // The overlay is the target plus a 5-pixel frame on each side: a window at 300,200 of
        // 400x300 gets an overlay at 295,195 of 410x310. Waiting for the exact rectangle means the
        // later offsets are taken from a settled overlay.
        const QRect expected = bounds(target).adjusted(-5, -5, 5, 5);
        ASSERT_TRUE(WaitFor([&] {
            return viewable(overlay()) && bounds(overlay()) == expected;
        }));
        // Activation is what brings up the panel, and it comes only once the overlay is in place.
        // The palette and besidePanel need the panel on screen.
        controller_->setIsAnnotationActive(true);
        ASSERT_TRUE(WaitFor([&] { return viewable(panel()); }));
    }
    unsigned long overlay() { return controller_->overlayWindowNumber(); }
    // The screen split into the monitors L and R, a half each; R's name
    // atom in monitorAtom_.
    static constexpr QRect kMonitorR{960, 0, 960, 1080};
    void splitIntoMonitors() {
        // A RandR monitor is given as width/millimetres x height/millimetres + x + y. The output
        // named screen goes to L, and R is made with none, since one output cannot belong to both.
        Tool("xrandr --setmonitor L 960/254x1080/286+0+0 screen");
        Tool("xrandr --setmonitor R 960/254x1080/286+960+0 none");
        // The atom is asked for after xrandr has made the monitor of that name. It serves as the
        // display's number in annotateMonitorR, so splitIntoMonitors must come first.
        monitorAtom_ = probe_->InternAtom("R", true);
        ASSERT_NE(monitorAtom_, 0u);
    }
    // A display overlay over monitor R, tracking, annotation on.
    void annotateMonitorR() {
        controller_ = HVNAnnotationWindowController::forDisplay(clock_, quint32(monitorAtom_));
        controller_->setGuiExecutor(&executor_);
        controller_->showWindow();
        controller_->startTargetTracking();
        // Over a display the overlay has exactly the monitor's rectangle, without the 5 pixels
        // added around a window. Overlay points are therefore root points less the monitor's
        // origin.
        ASSERT_TRUE(WaitFor([&] { return viewable(overlay()) && bounds(overlay()) == kMonitorR; }));
        controller_->setIsAnnotationActive(true);
        ASSERT_TRUE(WaitFor([&] { return viewable(panel()); }));
    }
    // How far into `area` the panel reaches from its left edge.
    int besidePanel(const QRect& area) {
        const QRect covered = bounds(panel()).intersected(area);
        return covered.isEmpty() ? 0 : covered.right() + 1 - area.x();
    }
    unsigned long panel() {
        // winId() creates a native window for a widget that has none yet. The test on
        // WA_WState_Created keeps this query from changing what it looks at, and gives 0 until the
        // panel has a window of its own.
        HVNAnnotationPanel* p = controller_->toolBarWindow();
        return p && p->testAttribute(Qt::WA_WState_Created) ? p->winId() : 0;
    }
    HVNAnnotationToolViewController* palette() { return controller_->annotationToolViewController(); }
    std::size_t strokes() {
        return controller_->annotationCanvasViewController()->displayedAnnotations().size();
    }
    // The window the manager calls active; 0 while the root has none.
    unsigned long active() {
        // _NET_ACTIVE_WINDOW on the root is where the window manager publishes the active window.
        // It is read afresh at each call, so it can be polled in a WaitFor.
        auto value = probe_->Property(probe_->Root(), probe_->InternAtom("_NET_ACTIVE_WINDOW"), 1);
        return value && !value->items.empty() ? value->items.front() : 0;
    }
    // Right after the manager starts the root may lack the property, and
    // xdotool's --sync returns at once: the property is waited for.
    void activate(unsigned long id) {
        Tool("xdotool windowactivate " + std::to_string(id));
        ASSERT_TRUE(WaitFor([&] { return active() == id; })) << active();
    }
    // xdotool's pointer, at root points; the event loop turns meanwhile, so
    // each step reaches the overlay before the next.
    static void pointer(const std::string& arguments) {
        QProcess xdotool;
        // The arguments go through a shell, and xdotool takes several commands in one call, as in
        // a move followed by a click. The process is polled with WaitFor because waitForFinished
        // would keep the overlay, which lives in this same thread, from handling the events
        // meanwhile.
        xdotool.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QString::fromStdString("xdotool " + arguments)});
        ASSERT_TRUE(xdotool.waitForStarted(kWaitMs)) << arguments;
        ASSERT_TRUE(WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, kWaitMs))
            << arguments;
        EXPECT_EQ(xdotool.exitCode(), 0) << arguments << xdotool.readAllStandardError().toStdString();
    }
    static std::string moveTo(QPoint p) {
        return "mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y());
    }
    static void clickAt(QPoint p) { pointer(moveTo(p) + " click 1"); }
    // One xdotool call per point, with the button held on the server between the calls. The press
    // comes with the move to the first point, and the release happens at the last. The points are
    // root points and there must be at least one.
    static void dragAlong(const std::vector<QPoint>& points) {
        pointer(moveTo(points.front()) + " mousedown 1");
        for (std::size_t i = 1; i < points.size(); ++i) {
            pointer(moveTo(points[i]));
        }
        pointer("mouseup 1");
    }
    // Clicks the middle of a palette button with the real pointer, so the press goes through the X
    // server and whatever window lies on top there. A plain click() on the button would skip that
    // path.
    static void pressButton(QWidget* button) {
        clickAt(button->mapToGlobal(button->rect().center()));
    }
    // The overlay back above the shared window after a click raised it (a
    // click on the panel may raise the overlay with it, over other windows).
    void restack(unsigned long shared) {
        // The tracking check hangs on the manual clock, so the order stays as the click left it
        // until the clock is advanced. One step of 100 ms lets the check run; the new order then
        // takes real time to reach the server.
        clock_.advance(100ms);
        ASSERT_TRUE(WaitFor([&] { return stackIndex(overlay()) < stackIndex(shared); }))
            << stackIndex(overlay()) << " " << stackIndex(shared);
    }
    // With the cursor a click over the overlay reaches the shared window
    // (it becomes active); with the pencil a drag over it draws one stroke
    // along the drag, seen on the screen; the cursor again lets clicks
    // through, also over the stroke.
    void pointerReachesWindowOrCanvas() {
        const unsigned long shared = xterm(QStringLiteral("Pointer xterm"), kRed, "60x20+300+200");
        const unsigned long other = xterm(QStringLiteral("Other xterm"), kBlue, "20x5+1300+700");
        ASSERT_NE(shared, 0u);
        ASSERT_NE(other, 0u);
        annotate(shared);
        const QRect area = bounds(shared);
        const int right = besidePanel(area);
        // The path starts 20 pixels right of the panel, or the press would land on the panel
        // instead of the overlay. across takes the same inset off the right end too.
        const std::vector<QPoint> path = across(area, right + 20);
        const std::vector<QPoint> points = five(path);
        ASSERT_EQ(points.size(), 5u);

        // The other window is made active first. Otherwise the shared one might be active already,
        // and the check would pass without the click having reached it.
        activate(other);
        clickAt(points[1]);
        EXPECT_TRUE(WaitFor([&] { return active() == shared; }))
            << "the cursor's click went to " << active();
        EXPECT_EQ(strokes(), 0u);
        restack(shared);

        // The palette by the real pointer as well.
        pressButton(palette()->pencilButton());
        ASSERT_TRUE(WaitFor([&] { return !controller_->window()->ignoresMouseEvents(); }));
        // Active again before the drag, so that a press falling through to the shared window would
        // show as a change of the active window. The check after the drag relies on this.
        activate(other);
        dragAlong(path);
        ASSERT_TRUE(WaitFor([&] { return strokes() == 1u; })) << strokes();
        EXPECT_NE(active(), shared) << "the press stayed on the overlay";
        HVNAnnotationView* stroke = controller_->annotationCanvasViewController()
                                        ->displayedAnnotations()
                                        .front();
        // The stroke's widget in root coordinates. Widened by 3 pixels it must hold both ends of
        // the path, and a height below 30 shows that the line ran level, without a jump to some
        // other point.
        const QRect drawn(stroke->mapToGlobal(QPoint(0, 0)), stroke->size());
        EXPECT_TRUE(drawn.adjusted(-3, -3, 3, 3).contains(path.front()) &&
                    drawn.adjusted(-3, -3, 3, 3).contains(path.back()) && drawn.height() < 30)
            << drawn.x() << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
        // The pointer's moves may be merged on their way, so not every point of the path need be
        // in the stroke. Half of them is enough to show that it followed the drag and did not just
        // join its ends.
        const auto& items = stroke->item().path();
        EXPECT_TRUE(items && items->items().size() >= path.size() / 2)
            << (items ? items->items().size() : 0);
        // Over the panel the pencil's pointer window lets the press through.
        pressButton(palette()->cursorButton());
        ASSERT_TRUE(WaitFor([&] { return controller_->window()->ignoresMouseEvents(); }));
        EXPECT_EQ(strokes(), 1u);
        // Deselected with the tool: no handles over the line.
        QImage shown;
        // The stroke reaches the screen some time after the controller has it, so a fresh picture
        // is taken at each try, and the last one is kept for the messages and checks below.
        EXPECT_TRUE(WaitFor([&] {
            shown = grab(area);
            return StrokePoints(shown, shifted(points, -area.topLeft())) == 5;
        })) << StrokePoints(shown, shifted(points, -area.topLeft()));
        Keep(shown, "annotation-pointer-stroke");
        // The top 40 rows right of the panel, away from the stroke at half height. Nearly all red
        // there means the overlay covers the window without hiding it.
        EXPECT_GT(
            zvcontrols::test::shareNear(shown, QRectF(right, 0, area.width() - right, 40), kRed),
            0.99)
            << "the window shows elsewhere";

        restack(shared);
        activate(other);
        // points[2] is the middle of the five and lies on the stroke, so this click tries the
        // overlay where it has something drawn. The stroke count afterwards shows that the canvas
        // did not take it.
        clickAt(points[2]);
        EXPECT_TRUE(WaitFor([&] { return active() == shared; }))
            << "the click over the stroke went to " << active();
        EXPECT_EQ(strokes(), 1u);
    }

    // With the text tool a real click opens a box and xdotool's keys reach
    // it: the overlay takes the keyboard as well.
    void typedTextReachesANewBox() {
        const unsigned long shared = xterm(QStringLiteral("Typed xterm"), kRed, "60x20+300+200");
        ASSERT_NE(shared, 0u);
        annotate(shared);
        const QRect area = bounds(shared);
        const int right = besidePanel(area);
        pressButton(palette()->textButton());
        ASSERT_TRUE(WaitFor([&] { return !controller_->window()->ignoresMouseEvents(); }));
        // 60 pixels right of the panel at half height, a spot on the overlay that the panel does
        // not cover.
        clickAt(QPoint(area.x() + right + 60, area.y() + area.height() / 2));
        ASSERT_TRUE(WaitFor([&] { return strokes() == 1u; })) << strokes();
        // The new annotation must be a text box; qobject_cast gives null for another kind of view,
        // and the case ends there.
        auto* box = qobject_cast<HVNAnnotationTextView*>(
            controller_->annotationCanvasViewController()->displayedAnnotations().front());
        ASSERT_TRUE(box);
        // The keys go to whichever window has the keyboard, since no window is named. The text
        // arrives in the box only if the overlay took the focus with the click.
        pointer("type --delay 30 Orvo");
        EXPECT_TRUE(WaitFor([&] { return box->textField()->toPlainText() == "Orvo"; }))
            << box->textField()->toPlainText().toStdString();
    }

    void grownOverlayTakesThePointerAllOver();

    // A pencil stroke given to the overlay's window by Qt (overlay points).
    void drawInQt(const std::vector<QPoint>& points) {
        QWindow* w = controller_->window()->windowHandle();
        QTest::mousePress(w, Qt::LeftButton, {}, points.front());
        for (std::size_t i = 1; i < points.size(); ++i) {
            QTest::mouseMove(w, points[i]);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, points.back());
    }
    // Along the middle of `area`: the points a drag passes, every 20.
    static std::vector<QPoint> across(const QRect& area, int inset = 40) {
        std::vector<QPoint> points;
        const int y = area.y() + area.height() / 2;
        for (int x = area.x() + inset; x <= area.right() - inset; x += 20) {
            points.emplace_back(x, y);
        }
        return points;
    }
    // Five of them, spread.
    static std::vector<QPoint> five(const std::vector<QPoint>& points) {
        std::vector<QPoint> picked;
        if (points.size() < 7) {
            ADD_FAILURE() << "a path of " << points.size() << " points";
            return picked;
        }
        for (int i = 0; i < 5; ++i) {
            picked.push_back(points[1 + (points.size() - 3) * std::size_t(i) / 4]);
        }
        return picked;
    }
    static std::vector<QPoint> shifted(std::vector<QPoint> points, QPoint by) {
        for (QPoint& p : points) {
            p += by;
        }
        return points;
    }

    // Save through the palette's delegate into `path`; the picture.
    QImage save(const QString& path, const std::function<void()>& beforeShot = {}) {
        controller_->annotationToolDidSelectSave();
        EXPECT_FALSE(controller_->window()->isBordered()) << "the outline goes for the shot";
        if (beforeShot) {
            beforeShot();
        }
        // The shot is put off by kShotDelay on the manual clock, so it happens here and not
        // earlier, however long the steps above took.
        clock_.advance(AnnotationScreenshotController::kShotDelay);
        HVNAnnotationScreenshotManager* manager = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            manager = controller_->screenshotController()->screenshotManager();
            return manager && manager->saveDialog();
        }));
        if (!manager || !manager->saveDialog()) {
            return {};
        }
        EXPECT_TRUE(controller_->window()->isBordered()) << "back after the shot";
        // fileNameEdit is the object name of the name field in Qt's own file dialog; a native
        // dialog would have no such child.
        auto* name = manager->saveDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_TRUE(name);
        if (!name) {
            return {};
        }
        name->setText(path);
        // QFileDialog::accept is protected, so it is invoked by name through the meta-object. The
        // name field holds a full path, so the folder the dialog shows does not matter.
        QMetaObject::invokeMethod(manager->saveDialog(), "accept");
        EXPECT_TRUE(WaitFor([&] { return QFile::exists(path); }));
        auto check = zor::test::RunTool("pngcheck " + zor::test::ShellQuote(path.toStdString()));
        EXPECT_EQ(check.status, 0) << check.output;
        return QImage(path);
    }

    // Members are destroyed in reverse order, so the clock and the executor, which the controller
    // is given, outlive it even without the reset in TearDown.
    ManualAppClock clock_;
    GuiExecutor executor_;
    std::unique_ptr<Connection> probe_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::unique_ptr<HVNAnnotationWindowController> controller_;
    unsigned long monitorAtom_ = 0;
};

// gtest leaves out names with the DISABLED_ prefix in a plain run, where there is no desktop of
// the case's own. The TESTs at the end of the file start each case in a child that has one.
TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithXcompmgrThePanelOpensBesideAndAStrokeShowsUntilUndone) {
    compositor();
    const unsigned long shared = xterm(QStringLiteral("Shared xterm"), kRed, "60x20+300+200");
    ASSERT_NE(shared, 0u);
    annotate(shared);
    const QRect area = bounds(shared);
    const QRect frame = bounds(overlay());

    // The panel just above the overlay.
    EXPECT_TRUE(WaitFor([&] { return stackIndex(panel()) + 1 == stackIndex(overlay()); }));
    // Raised over both, the shared window gets the overlay and the panel
    // back above it at the next check.
    Tool("xdotool windowraise " + std::to_string(shared));
    // Seen in front first: the clock has not moved, so the tracking check cannot have put the
    // overlay back yet. Without this wait the check below might pass on the old order.
    ASSERT_TRUE(WaitFor([&] { return stackIndex(shared) == 0; }));
    clock_.advance(100ms);
    EXPECT_TRUE(WaitFor([&] {
        return stackIndex(panel()) + 1 == stackIndex(overlay()) &&
               stackIndex(overlay()) + 1 == stackIndex(shared);
    })) << stackIndex(panel()) << " " << stackIndex(overlay()) << " " << stackIndex(shared);

    // The pencil draws in the palette's first colour.
    palette()->pencilButton()->click();
    EXPECT_FALSE(controller_->window()->windowHandle()->flags().testFlag(
        Qt::WindowTransparentForInput));
    // From the overlay's corner to the window's, 5,5 with the frame. Shifting by offset -
    // area.topLeft() turns root points into overlay points: with the window at 300,200 the shift
    // is -295,-195, and the root point 400,330 becomes 105,135.
    const QPoint offset = area.topLeft() - frame.topLeft();
    // Right of the panel, which covers the window's left edge.
    const int right = besidePanel(area);
    const std::vector<QPoint> path = across(area, right + 20);
    drawInQt(shifted(path, offset - area.topLeft()));
    ASSERT_EQ(strokes(), 1u);
    // The cursor again: the selection goes, the mouse passes.
    palette()->cursorButton()->click();
    EXPECT_TRUE(controller_->window()->windowHandle()->flags().testFlag(
        Qt::WindowTransparentForInput));
    // The same five points as the drawn path, now relative to the window's corner as in the
    // picture from grab.
    const std::vector<QPoint> points = shifted(five(path), -area.topLeft());
    ASSERT_EQ(points.size(), 5u);
    QImage shown;
    EXPECT_TRUE(WaitFor([&] {
        shown = grab(area);
        return StrokePoints(shown, points) == 5;
    })) << StrokePoints(shown, points);
    Keep(shown, "annotation-stroke-composited");
    EXPECT_GT(zvcontrols::test::shareNear(shown, QRectF(right, 0, area.width() - right, 40), kRed),
              0.99)
        << "the window shows elsewhere";

    // Undo from the palette takes it away.
    palette()->undoButton()->click();
    // Twelve rows, from 6 above the line to 5 below it. After the undo they must be red again, so
    // neither the line nor a black trace of it is left.
    const QRectF band(right, points[0].y() - 6, area.width() - right, 12);
    EXPECT_TRUE(WaitFor([&] {
        shown = grab(area);
        return StrokePoints(shown, points) == 0 &&
               zvcontrols::test::shareNear(shown, band, kRed) > 0.99;
    })) << zvcontrols::test::shareNear(shown, band, kRed);
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithoutCompositorTheStrokesAreaJoinsTheShape) {
    // The case holds only without a compositor: the overlay then cannot be translucent and shows
    // just the parts in its shape.
    ASSERT_FALSE(probe_->CompositeManagerRunning());
    const unsigned long shared = xterm(QStringLiteral("Shaped xterm"), kRed, "60x20+300+200");
    ASSERT_NE(shared, 0u);
    annotate(shared);
    ASSERT_TRUE(controller_->window()->isShaped());
    const QRect area = bounds(shared);
    const QPoint offset = area.topLeft() - bounds(overlay()).topLeft();
    palette()->pencilButton()->click();
    const int right = besidePanel(area);
    const std::vector<QPoint> path = across(area, right + 20);
    drawInQt(shifted(path, offset - area.topLeft()));
    ASSERT_EQ(strokes(), 1u);
    palette()->cursorButton()->click();
    const std::vector<QPoint> points = shifted(five(path), -area.topLeft());
    ASSERT_EQ(points.size(), 5u);
    // Beside the line, inside what was its frame: the window, not black.
    const QRectF beside(right, points[0].y() - 8, area.width() - right, 5);
    QImage shown;
    EXPECT_TRUE(WaitFor([&] {
        shown = grab(area);
        return StrokePoints(shown, points) == 5 &&
               zvcontrols::test::shareNear(shown, beside, kRed) > 0.99;
    })) << StrokePoints(shown, points) << " " << zvcontrols::test::shareNear(shown, beside, kRed);
    Keep(shown, "annotation-stroke-shaped");
    // What a share of the screen leaves out: the ring alone, not the
    // stroke, which joined the shape.
    const auto regionOf = [](const std::vector<zor::screencapturelib::x11::Rect>& rects) {
        QRegion region;
        for (const auto& r : rects) {
            region += QRect(int(r.x), int(r.y), int(r.width), int(r.height));
        }
        return region;
    };
    // The overlay's rectangle at the origin, as the areas read from the server are relative to the
    // window and not to the root.
    const QRect whole(QPoint(0, 0), bounds(overlay()).size());
    const auto excluded = probe_->CaptureExcludedAreas(overlay());
    const auto shape = probe_->BoundingShape(overlay());
    ASSERT_TRUE(excluded && shape);
    // The whole less the same rectangle taken in by 5 pixels: the frame around the target alone.
    const QRegion ring = QRegion(whole) - QRegion(whole.adjusted(5, 5, -5, -5));
    EXPECT_EQ(regionOf(*excluded), ring);
    // The two checks together say that the shape has the full ring and something more, which is
    // the stroke.
    EXPECT_NE(regionOf(*shape), ring);
    EXPECT_EQ(regionOf(*shape).intersected(ring), ring);
    EXPECT_GT(zvcontrols::test::shareNear(shown, QRectF(right, 0, area.width() - right, 40), kRed),
              0.99);

    // Undone, the line leaves the shape: the window shows there again.
    palette()->undoButton()->click();
    const QRectF band(right, points[0].y() - 6, area.width() - right, 12);
    EXPECT_TRUE(WaitFor([&] {
        shown = grab(area);
        return zvcontrols::test::shareNear(shown, band, kRed) > 0.99;
    })) << zvcontrols::test::shareNear(shown, band, kRed);
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_SaveOfACoveredWindowGivesItAndTheStrokeOnly) {
    const unsigned long shared = xterm(QStringLiteral("Saved xterm"), kRed, "60x20+300+200");
    ASSERT_NE(shared, 0u);
    // In a call the engine's capture keeps the shared window's contents.
    probe_->Redirect(shared);
    annotate(shared);
    const QRect area = bounds(shared);
    const QPoint offset = area.topLeft() - bounds(overlay()).topLeft();
    palette()->pencilButton()->click();
    const std::vector<QPoint> path = across(area);
    drawInQt(shifted(path, offset - area.topLeft()));
    ASSERT_EQ(strokes(), 1u);
    // The cover opens after the stroke is drawn and lies over the shared window, so a picture
    // taken from the screen would show blue. The overlap must exceed 5000 pixels, or the check for
    // red beneath it would measure next to nothing.
    const unsigned long cover = xterm(QStringLiteral("Cover"), kBlue, "30x10+420+260");
    ASSERT_NE(cover, 0u);
    const QRect covered = bounds(cover).intersected(area);
    ASSERT_GT(covered.width() * covered.height(), 5000);

    QTemporaryDir folder;
    const QImage picture = save(folder.filePath(QStringLiteral("Window.png")));
    Keep(picture, "annotation-save-window");
    // The size of the window itself: the 5-pixel frame of the overlay is not part of the picture.
    ASSERT_EQ(picture.size(), area.size());
    EXPECT_EQ(StrokePoints(picture, shifted(five(path), -area.topLeft())), 5);
    // The covered part in the picture's coordinates, taken in at the edges. Red there comes from
    // the window's own contents, since the screen had the cover at that place.
    EXPECT_GT(zvcontrols::test::shareNear(picture, QRectF(covered.translated(-area.topLeft()))
                                                       .adjusted(2, 2, -2, -14),
                                          kRed),
              0.97)
        << "the window under the cover";
    // Exactly zero, not merely few: a single pixel of the cover, the outline or the palette fails
    // the case.
    EXPECT_EQ(zvcontrols::test::shareNear(picture, picture.rect(), kBlue), 0.0);
    EXPECT_EQ(zvcontrols::test::shareNear(picture, picture.rect(), kOutline), 0.0);
    EXPECT_EQ(zvcontrols::test::shareNear(picture, picture.rect(), kPalette), 0.0);
    // Saved: the overlay takes the mouse for the banner.
    EXPECT_TRUE(WaitFor([&] {
        return controller_->annotationCanvasViewController()->isWarningViewShown();
    }));
    EXPECT_FALSE(controller_->window()->windowHandle()->flags().testFlag(
        Qt::WindowTransparentForInput));
    // The controller keeps the folder of the saved file, not the file's path.
    EXPECT_EQ(controller_->screenshotController()->screenshotUrl(), folder.path());
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_SaveOfMonitorRGivesTheStrokeWithoutOutlineAndPanel) {
    compositor();
    // A failed ASSERT in a helper returns from that helper only; ASSERT_NO_FATAL_FAILURE makes the
    // case stop as well, instead of going on without the monitors.
    ASSERT_NO_FATAL_FAILURE(splitIntoMonitors());
    const unsigned long window = xterm(QStringLiteral("On R"), kRed, "60x20+1200+300");
    ASSERT_NE(window, 0u);
    ASSERT_NO_FATAL_FAILURE(annotateMonitorR());
    // Above the overlay.
    EXPECT_TRUE(WaitFor([&] { return stackIndex(panel()) < stackIndex(overlay()); }));
    EXPECT_EQ(controller_->toolBarWindow()->level(), 26);
    // The palette's colour must be found on the screen first. Without that, its absence from the
    // saved picture would prove nothing.
    QImage before;
    EXPECT_TRUE(WaitFor([&] {
        before = grab(bounds(panel()));
        return zvcontrols::test::shareNear(before, QRectF(before.rect()), kPalette, 12) > 0.01;
    })) << "the palette shows before the shot";

    const QRect area = bounds(window);
    palette()->pencilButton()->click();
    const std::vector<QPoint> path = across(area);
    // The overlay begins at the monitor's corner, so the root point 1300,432 becomes 340,432 on
    // the overlay.
    drawInQt(shifted(path, -kMonitorR.topLeft()));
    ASSERT_EQ(strokes(), 1u);

    QTemporaryDir folder;
    const QImage picture = save(folder.filePath(QStringLiteral("Monitor.png")), [&] {
        // What the shot's 0.1 s gives the server: panel and outline gone.
        EXPECT_TRUE(WaitFor([&] { return !viewable(panel()); }));
        EXPECT_TRUE(WaitFor([&] {
            return zvcontrols::test::shareNear(grab(kMonitorR), QRectF(0, 0, 960, 1080),
                                               kOutline) == 0.0;
        }));
    });
    Keep(picture, "annotation-save-monitor");
    // The picture is the monitor's half of the screen, 960x1080, and not the whole desktop.
    ASSERT_EQ(picture.size(), kMonitorR.size());
    EXPECT_EQ(StrokePoints(picture, shifted(five(path), -kMonitorR.topLeft())), 5);
    EXPECT_GT(zvcontrols::test::shareNear(
                  picture, QRectF(area.translated(-kMonitorR.topLeft())).adjusted(4, 4, -4, -60),
                  kRed),
              0.9);
    EXPECT_EQ(zvcontrols::test::shareNear(picture, picture.rect(), kOutline), 0.0);
    EXPECT_EQ(zvcontrols::test::shareNear(picture, picture.rect(), kPalette, 12), 0.0);
    EXPECT_TRUE(WaitFor([&] { return viewable(panel()); })) << "the panel is back";
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithXcompmgrThePointerClicksThroughOrDraws) {
    compositor();
    pointerReachesWindowOrCanvas();
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithoutCompositorThePointerClicksThroughOrDraws) {
    ASSERT_FALSE(probe_->CompositeManagerRunning());
    pointerReachesWindowOrCanvas();
    // Checked after the pointer's work, so the overlay has kept to its shape through the drawing
    // and the tool changes.
    EXPECT_TRUE(controller_->window()->isShaped());
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_OverMonitorRThePointerClicksThroughOrDraws) {
    ASSERT_FALSE(probe_->CompositeManagerRunning());
    ASSERT_NO_FATAL_FAILURE(splitIntoMonitors());
    // One window on each monitor: onL lies outside the overlay, so it can be made active without
    // touching what is under test.
    const unsigned long onR = xterm(QStringLiteral("On R"), kRed, "60x20+1300+300");
    const unsigned long onL = xterm(QStringLiteral("On L"), kBlue, "20x5+100+700");
    ASSERT_NE(onR, 0u);
    ASSERT_NE(onL, 0u);
    ASSERT_NO_FATAL_FAILURE(annotateMonitorR());
    ASSERT_TRUE(controller_->window()->isShaped());
    const QRect area = bounds(onR);
    // The plain inset of 40 is used, as the window starts 340 pixels into the monitor and the path
    // is not measured against the panel.
    const std::vector<QPoint> path = across(area);
    const std::vector<QPoint> points = five(path);
    ASSERT_EQ(points.size(), 5u);

    // Above all normal windows, the overlay lets the click through.
    activate(onL);
    clickAt(points[1]);
    EXPECT_TRUE(WaitFor([&] { return active() == onR; })) << active();

    pressButton(palette()->pencilButton());
    ASSERT_TRUE(WaitFor([&] { return !controller_->window()->ignoresMouseEvents(); }));
    activate(onL);
    dragAlong(path);
    ASSERT_TRUE(WaitFor([&] { return strokes() == 1u; })) << strokes();
    // onL was made active before the drag; onR becoming active would mean that the press went
    // through the overlay.
    EXPECT_NE(active(), onR);
    pressButton(palette()->cursorButton());
    ASSERT_TRUE(WaitFor([&] { return controller_->window()->ignoresMouseEvents(); }));
    QImage shown;
    EXPECT_TRUE(WaitFor([&] {
        shown = grab(area);
        return StrokePoints(shown, shifted(points, -area.topLeft())) == 5;
    })) << StrokePoints(shown, shifted(points, -area.topLeft()));
    Keep(shown, "annotation-pointer-monitor");

    activate(onL);
    clickAt(points[3]);
    EXPECT_TRUE(WaitFor([&] { return active() == onR; })) << active();
    EXPECT_EQ(strokes(), 1u);
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithXcompmgrTypedTextReachesANewBox) {
    compositor();
    typedTextReachesANewBox();
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithoutCompositorTypedTextReachesANewBox) {
    ASSERT_FALSE(probe_->CompositeManagerRunning());
    typedTextReachesANewBox();
}

// The pointer window goes with the pencil in the middle of a drag: the
// press it took ends on the canvas, which draws again at the next drag.
TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithoutCompositorAToolChangeMidDragEndsThePress) {
    ASSERT_FALSE(probe_->CompositeManagerRunning());
    const unsigned long shared = xterm(QStringLiteral("Cut xterm"), kRed, "60x20+300+200");
    ASSERT_NE(shared, 0u);
    annotate(shared);
    const QRect area = bounds(shared);
    const std::vector<QPoint> path = across(area, besidePanel(area) + 20);
    // The first two points serve the drag that is cut short, and the second drag runs from path[1]
    // on, so it still has at least three points.
    ASSERT_GE(path.size(), 4u);
    HVNAnnotationCanvas* canvas = controller_->annotationCanvasViewController()->canvas();
    pressButton(palette()->pencilButton());
    // The drag must begin on the pointer window, as its going away in mid-drag is what the case is
    // about.
    ASSERT_TRUE(WaitFor([&] { return controller_->window()->pointerWindow() != 0; }));

    pointer(moveTo(path[0]) + " mousedown 1");
    pointer(moveTo(path[1]));
    ASSERT_TRUE(WaitFor([&] { return canvas->drawing(); }));
    // Clicked through Qt, because the real pointer is in the middle of the drag with its button
    // down. The window and the canvas are checked right after it without a wait, so both must have
    // let go within this call.
    palette()->cursorButton()->click();
    EXPECT_EQ(controller_->window()->pointerWindow(), 0u);
    EXPECT_FALSE(canvas->drawing()) << "the press went with the pointer window";
    // The server still holds the button down. It is released before the next real click, which
    // would otherwise start with the button already pressed.
    pointer("mouseup 1");

    pressButton(palette()->pencilButton());
    ASSERT_TRUE(WaitFor([&] { return controller_->window()->pointerWindow() != 0; }));
    // Counted afresh, as the drag cut short may or may not have left a stroke. Only the one added
    // by the second drag matters.
    const std::size_t before = strokes();
    dragAlong(std::vector<QPoint>(path.begin() + 1, path.end()));
    EXPECT_TRUE(WaitFor([&] { return strokes() == before + 1; })) << strokes();
}

// The shared window grown while the pencil is on: the overlay takes the
// pointer over its new size too.
void AnnotationOnDesktopRealPeer::grownOverlayTakesThePointerAllOver() {
    const unsigned long shared = xterm(QStringLiteral("Grown xterm"), kRed, "60x20+300+200");
    ASSERT_NE(shared, 0u);
    annotate(shared);
    pressButton(palette()->pencilButton());
    ASSERT_TRUE(WaitFor([&] { return !controller_->window()->ignoresMouseEvents(); }));
    const QRect before = bounds(shared);
    Tool("xdotool windowsize --sync " + std::to_string(shared) + " " +
         std::to_string(before.width() + 300) + " " + std::to_string(before.height() + 200));
    // More than 200 is asked for, not the full 300, because an xterm's size may be rounded to
    // whole character cells. The real size is read afterwards.
    ASSERT_TRUE(WaitFor([&] { return bounds(shared).width() > before.width() + 200; }));
    const QRect area = bounds(shared);
    // Hidden while it changes, shown at the new size 0.5 s after rest.
    for (int i = 0; i < 8; ++i) {
        clock_.advance(100ms);
    }
    ASSERT_TRUE(WaitFor([&] {
        return viewable(overlay()) && bounds(overlay()) == area.adjusted(-5, -5, 5, 5);
    }));
    // Below and right of the old size only.
    const int y = before.bottom() + 60;
    std::vector<QPoint> path;
    for (int x = before.right() + 40; x <= area.right() - 40; x += 20) {
        path.emplace_back(x, y);
    }
    ASSERT_GE(path.size(), 7u);
    dragAlong(path);
    EXPECT_TRUE(WaitFor([&] { return strokes() == 1u; })) << strokes();
    EXPECT_NE(active(), shared) << "the press stayed on the overlay";
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithXcompmgrTheGrownOverlayTakesThePointerAllOver) {
    compositor();
    grownOverlayTakesThePointerAllOver();
}

TEST_F(AnnotationOnDesktopRealPeer, DISABLED_WithoutCompositorTheGrownOverlayTakesThePointerAllOver) {
    ASSERT_FALSE(probe_->CompositeManagerRunning());
    grownOverlayTakesThePointerAllOver();
}

// Runs one of the cases above in a child on a desktop of its own.
void RunOnDesktop(const char* name) {
    x11test::RunOnDesktop("AnnotationOnDesktopRealPeer", name);
}

// Each TEST from here on passes a fixture case's name without its DISABLED_ prefix. The name is a
// plain string that the compiler does not check, so a renamed case needs the same change here.
TEST(HVNAnnotationWindowsRealPeer, WithXcompmgrThePanelOpensBesideAndAStrokeShowsUntilUndone) {
    RunOnDesktop("WithXcompmgrThePanelOpensBesideAndAStrokeShowsUntilUndone");
}
TEST(HVNAnnotationWindowsRealPeer, WithoutCompositorTheStrokesAreaJoinsTheShape) {
    RunOnDesktop("WithoutCompositorTheStrokesAreaJoinsTheShape");
}
TEST(HVNAnnotationWindowsRealPeer, SaveOfACoveredWindowGivesItAndTheStrokeOnly) {
    RunOnDesktop("SaveOfACoveredWindowGivesItAndTheStrokeOnly");
}
TEST(HVNAnnotationWindowsRealPeer, SaveOfMonitorRGivesTheStrokeWithoutOutlineAndPanel) {
    RunOnDesktop("SaveOfMonitorRGivesTheStrokeWithoutOutlineAndPanel");
}

TEST(HVNAnnotationWindowsRealPeer, WithXcompmgrThePointerClicksThroughOrDraws) {
    RunOnDesktop("WithXcompmgrThePointerClicksThroughOrDraws");
}
TEST(HVNAnnotationWindowsRealPeer, WithoutCompositorThePointerClicksThroughOrDraws) {
    RunOnDesktop("WithoutCompositorThePointerClicksThroughOrDraws");
}

TEST(HVNAnnotationWindowsRealPeer, OverMonitorRThePointerClicksThroughOrDraws) {
    RunOnDesktop("OverMonitorRThePointerClicksThroughOrDraws");
}

TEST(HVNAnnotationWindowsRealPeer, WithXcompmgrTypedTextReachesANewBox) {
    RunOnDesktop("WithXcompmgrTypedTextReachesANewBox");
}
TEST(HVNAnnotationWindowsRealPeer, WithoutCompositorTypedTextReachesANewBox) {
    RunOnDesktop("WithoutCompositorTypedTextReachesANewBox");
}

TEST(HVNAnnotationWindowsRealPeer, WithoutCompositorAToolChangeMidDragEndsThePress) {
    RunOnDesktop("WithoutCompositorAToolChangeMidDragEndsThePress");
}

TEST(HVNAnnotationWindowsRealPeer, WithXcompmgrTheGrownOverlayTakesThePointerAllOver) {
    RunOnDesktop("WithXcompmgrTheGrownOverlayTakesThePointerAllOver");
}
TEST(HVNAnnotationWindowsRealPeer, WithoutCompositorTheGrownOverlayTakesThePointerAllOver) {
    RunOnDesktop("WithoutCompositorTheGrownOverlayTakesThePointerAllOver");
}

}  // namespace
}  // namespace orvo
