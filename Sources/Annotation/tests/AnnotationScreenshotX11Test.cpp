// Annotation screenshots against a real X server (Xvfb and openbox,
// DesktopSession): xterm windows of known colours, the PNG and JPEG files
// checked by pngcheck and file, Send through xdg-email to a mailto handler
// of a private XDG data folder.
#include "Annotation/AnnotationScreenshotController.h"
#include "Annotation/HVNAnnotationScreenshotManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>

#include <cstdlib>

#include <zor/medialib/X11Connection.h>

#include "CapturedLog.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "DesktopSession.h"
#include "ScopedCatalog.h"
#include "ScreenSharing/tests/X11TestHelpers.h"
#include "TestFiles.h"

namespace orvo {
namespace {

using namespace x11test;

using namespace std::chrono_literals;
using zor::screencapturelib::x11::Connection;

// The colours lie further apart than the tolerances used below, so a pixel that counts for one of
// them does not count for another.
const QColor kShared(0x00, 0xC0, 0x00);
const QColor kCover(0x00, 0x00, 0xF0);
const QColor kStroke(0xFF, 0x3C, 0x0B);
const QColor kOutline(0x00, 0xA0, 0x7A);
const QColor kPanel(49, 60, 78);

// Each channel is compared by itself, the tolerance included; alpha is ignored.
bool Near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Share of the pixels of `rect` in `image` near `color`.
double ShareOf(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 8) {
    long hits = 0, all = 0;
    // Parts of the rectangle outside the image are left out and do not lower the share. If nothing
    // is left the share is 0, which fails a "greater than" check but would satisfy a check for 0,
    // so the tests compare the picture's size first.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            ++all;
            hits += Near(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
        }
    }
    return all ? double(hits) / double(all) : 0;
}

// Keeps a picture as <name>.png in the folder ORVO_DESKTOP_SHOTS names, when
// it names one: to look at a run's shots.
void Keep(const QImage& picture, const QString& name) {
    const QString folder = qEnvironmentVariable("ORVO_DESKTOP_SHOTS");
    if (!folder.isEmpty()) {
        picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// The stroke the tests draw on the annotation layer, in overlay points.
const QRect kStrokeRect(20, 30, 60, 16);

// An annotation layer of the overlay's size: the stroke, and the outline
// ring while the overlay is bordered.
QImage Layer(QSize size, bool bordered) {
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.fillRect(kStrokeRect, kStroke);
    if (bordered) {
        painter.setPen(QPen(kOutline, 6));
        painter.drawRect(QRect(QPoint(3, 3), size - QSize(6, 6)));
    }
    return layer;
}

// Counts the reports and keeps the last one's values. A save may finish after saveTo has returned,
// so tests wait for the count to rise before they read the other two.
class Saves : public HVNAnnotationScreenshotManagerDelegate {
public:
    void annotationScreenshotManagerDidSaveScreenshot(HVNAnnotationScreenshotManager*, bool s,
                                                      const QString& folder) override {
        ++calls;
        saved = s;
        this->folder = folder;
    }
    int calls = 0;
    bool saved = false;
    QString folder;
};

class AnnotationScreenshotX11 : public ::testing::Test {
protected:
    // One session serves the whole suite. The tests therefore share a screen, and each has to take
    // its windows away again.
    static void SetUpTestSuite() {
        s_session = new test::DesktopSession(QStringLiteral("1280x1024x24"));
    }
    static void TearDownTestSuite() {
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override {
        if (!s_session->ok()) {
            // Without a usable session the tests are skipped, not failed. The return leaves probe_
            // null, which does no harm because the test body is not run; TearDown still is, with
            // no xterm to stop.
            GTEST_SKIP() << s_session->why().toStdString();
        }
        ::setenv("DISPLAY", s_session->display().toUtf8().constData(), 1);
        probe_ = Connection::Open();
        ASSERT_TRUE(probe_);
    }

    void TearDown() override {
        // kill only asks for the end, so the wait is needed: a window still on the screen could
        // cover those of the next test.
        for (auto& xterm : xterms_) {
            xterm->kill();
            xterm->waitForFinished(30000);
        }
    }

    // An xterm filled with one colour (text and cursor in it too).
    unsigned long Xterm(const QString& title, const QColor& color, const QString& geometry) {
        // The name has the form #rrggbb, which xterm accepts. The scroll bar is switched off
        // because it would bring in other colours.
        const QString c = color.name();
        xterms_.push_back(s_session->start(
            QStringLiteral("xterm"), {QStringLiteral("-T"), title, QStringLiteral("-geometry"),
                                      geometry, QStringLiteral("-bg"), c, QStringLiteral("-fg"), c,
                                      QStringLiteral("-cr"), c, QStringLiteral("+sb")}));
        // The window is found by its title, so two windows of one test need different titles. A
        // failure is only noted here and gives 0; the caller must stop on that before using the
        // id.
        const unsigned long id = s_session->waitForWindow(title);
        EXPECT_NE(id, 0u) << title.toStdString();
        return id;
    }

    QRect Bounds(unsigned long id) {
        auto info = probe_->Window(id);
        // An unknown window gives an empty rectangle.
        return info ? QRect(int(info->bounds.x), int(info->bounds.y), int(info->bounds.width),
                            int(info->bounds.height))
                    : QRect();
    }

    void Tool(const QString& command) {
        auto r = zor::test::RunTool(
            "env DISPLAY=" + s_session->display().toStdString() + " " + command.toStdString(), 30);
        EXPECT_EQ(r.status, 0) << command.toStdString() << "\n" << r.output;
    }

    // The screen shows `color` over most of `rect` (root coordinates).
    bool ScreenShows(const QRect& rect, const QColor& color) {
        // Polls, because a window can be mapped before it has painted itself. Callers pass the
        // bounds shrunk by a few pixels, so that what is drawn along the window's edge does not
        // lower the share.
        return WaitFor([&] { return ShareOf(s_session->captureScreen(), rect, color) > 0.95; });
    }

    // A shot of `manager`, its picture decoded.
    QImage Shot(HVNAnnotationScreenshotManager& manager) {
        // Captured by reference, so this function has to wait for the completion before it
        // returns. Data that is empty or no PNG gives a null image, which the failure test relies
        // on.
        bool done = false;
        manager.shot([&] { done = true; });
        EXPECT_TRUE(WaitFor([&] { return done; }));
        return QImage::fromData(manager.screenshotData(), "PNG");
    }

    static inline test::DesktopSession* s_session = nullptr;
    // The clock moves only when a test advances it, so delays are exact. Clock and executor are
    // fixture members and so outlive the controllers and managers that the test bodies create as
    // locals.
    ManualAppClock clock_;
    GuiExecutor executor_;
    std::unique_ptr<Connection> probe_;
    std::vector<std::unique_ptr<QProcess>> xterms_;
};

TEST_F(AnnotationScreenshotX11, SaveOfACoveredWindowShowsTheWindowAndStrokesWithoutTheCover) {
    const unsigned long shared = Xterm(QStringLiteral("shared"), kShared, "60x20+100+100");
    ASSERT_NE(shared, 0u);
    const QRect bounds = Bounds(shared);
    ASSERT_TRUE(ScreenShows(bounds.adjusted(4, 4, -4, -4), kShared));
    // While a window is shared the engine's capture keeps its contents off
    // screen (XComposite), so what covers it later does not erase them.
    probe_->Redirect(shared);
    const unsigned long cover = Xterm(QStringLiteral("cover"), kCover, "30x10+200+160");
    ASSERT_NE(cover, 0u);
    const QRect covered = Bounds(cover).intersected(bounds);
    // The overlap must be large, or the later look under the cover would prove little.
    ASSERT_GT(covered.width() * covered.height(), 5000);
    ASSERT_TRUE(ScreenShows(covered.adjusted(4, 4, -4, -4), kCover)) << "the cover is on top";

    // The overlay lies over the window, a 10-point ring beyond its edges.
    QWidget overlay;
    // The overlay is never shown, here or in the other tests; it serves for its geometry and as
    // the parent handed over.
    overlay.setGeometry(bounds.adjusted(-10, -10, 10, 10));
    struct Hooks {
        QStringList calls;
        // The layer hook draws the outline according to this flag, so the picture itself tells
        // whether the border was off when the layer was taken.
        bool bordered = true;
    } seen;
    Saves saves;
    test::ScopedCatalog catalog({{QStringLiteral("Annotations_Save_Title"),
                                  QStringLiteral("Save the annotation")}});
    AnnotationScreenshotController controller(
        clock_, executor_, &overlay,
        {[&] { seen.calls << QStringLiteral("reset selection"); },
         [&](bool on) {
             seen.bordered = on;
             seen.calls << (on ? QStringLiteral("bordered") : QStringLiteral("not bordered"));
         },
         [&](const QString& folder) { seen.calls << QStringLiteral("saved in ") + folder; },
         [&] {
             seen.calls << QStringLiteral("layer");
             return Layer(overlay.size(), seen.bordered);
         }});
    controller.setTarget(qint64(shared), 77);
    controller.annotationToolDidSelectSave();
    // Both hooks have run before the clock moves: the press clears the selection and the border at
    // once, and only the shot waits.
    EXPECT_EQ(seen.calls, (QStringList{"reset selection", "not bordered"}));
    ASSERT_TRUE(controller.screenshotManager());
    // The second argument of setTarget comes first in the list, the shared window after it.
    EXPECT_EQ(controller.screenshotManager()->windowIds(), (QList<qint64>{77, qint64(shared)}));
    // 99 ms must not start the shot and 1 ms more must. The events are processed in between so
    // that a shot started too early would show up in the calls.
    clock_.advance(99ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.calls.size(), 2) << "the shot waits 0.1 s";
    clock_.advance(1ms);
    // The capture finishes some time after the clock has moved. The border coming back is the
    // fourth call, and it must follow the layer, or the outline would be drawn into the picture.
    ASSERT_TRUE(WaitFor([&] { return seen.calls.size() == 4; })) << seen.calls.join(", ").toStdString();
    EXPECT_EQ(seen.calls.mid(2), (QStringList{"layer", "bordered"}));

    HVNAnnotationScreenshotManager* manager = controller.screenshotManager();
    const QImage picture = QImage::fromData(manager->screenshotData(), "PNG");
    Keep(picture, QStringLiteral("annotation-window-shot"));
    // The picture has the window's size, not the overlay's, which is 20 points larger each way.
    ASSERT_EQ(picture.size(), bounds.size());
    // The stroke at its place, the window's colour elsewhere, also under the
    // cover, and nothing of the cover or the outline.
    const QRect stroke = kStrokeRect.translated(-10, -10);
    EXPECT_GT(ShareOf(picture, stroke.adjusted(1, 1, -1, -1), kStroke), 0.99);
    // The bounds are in root coordinates; taking off the window's origin makes them picture
    // coordinates.
    const QRect under = covered.translated(-bounds.topLeft());
    EXPECT_GT(ShareOf(picture, under, kShared), 0.98);
    EXPECT_EQ(ShareOf(picture, picture.rect(), kCover), 0);
    EXPECT_EQ(ShareOf(picture, picture.rect(), kOutline), 0);

    // The save dialog, titled by its key, writes where it is told.
    QFileDialog* dialog = manager->saveDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save the annotation"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Shot.png"));
    // Typed into the name field as the user does (a selectFile may still be
    // overridden by the dialog's own pending selection of the default name).
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Screenshot.png"));
    name->setText(path);
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(WaitFor([&] { return seen.calls.size() == 5; }));
    // The hook and the controller get the folder, not the path of the file.
    EXPECT_EQ(seen.calls.last(), QStringLiteral("saved in ") + folder.path());
    EXPECT_EQ(controller.screenshotUrl(), folder.path());
    auto check = zor::test::RunTool("pngcheck " + zor::test::ShellQuote(path.toStdString()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("OK"), std::string::npos) << check.output;
    EXPECT_EQ(QImage(path).size(), bounds.size());
}

TEST_F(AnnotationScreenshotX11, MonitorShotShowsTheMonitorWithTheStrokesWithoutOutlineAndToolPanel) {
    const unsigned long window = Xterm(QStringLiteral("on the monitor"), kShared, "40x12+300+200");
    ASSERT_NE(window, 0u);
    const QRect bounds = Bounds(window);
    ASSERT_TRUE(ScreenShows(bounds.adjusted(4, 4, -4, -4), kShared));
    // A tool panel in the palette's colour, over the window and the desktop.
    const unsigned long panel = Xterm(QStringLiteral("tool panel"), kPanel, "8x16+330+120");
    ASSERT_NE(panel, 0u);
    const QRect panelBounds = Bounds(panel);
    // The panel has to lie over part of the window; otherwise hiding it would uncover nothing that
    // the picture could be checked for.
    ASSERT_TRUE(panelBounds.intersects(bounds));
    ASSERT_TRUE(ScreenShows(panelBounds.adjusted(4, 4, -4, -4), kPanel));
    // The overlay covers the monitor: the screen's left half.
    QWidget overlay;
    // It starts at the screen's origin, so root coordinates serve unchanged as picture coordinates
    // below.
    overlay.setGeometry(0, 0, 640, 1024);
    ASSERT_TRUE(overlay.geometry().contains(bounds));
    bool bordered = true;
    QStringList panelShown;
    AnnotationScreenshotController controller(
        clock_, executor_, &overlay,
        {{},
         [&](bool on) { bordered = on; },
         {},
         [&] { return Layer(overlay.size(), bordered); },
         [&](bool shown) {
             panelShown << (shown ? QStringLiteral("shown") : QStringLiteral("hidden"));
             // The panel is a real window of another process and is really unmapped. With --sync
             // the tool returns only once the map state has changed, so the hook does not return
             // too early.
             Tool(QStringLiteral("xdotool %1 --sync %2")
                      .arg(shown ? QStringLiteral("windowmap") : QStringLiteral("windowunmap"))
                      .arg(panel));
         }});
    // No window at all: this selects the shot of the monitor, and the manager's list of windows
    // stays empty.
    controller.setTarget(0, 0);
    controller.annotationToolDidSelectSave();
    EXPECT_FALSE(bordered);
    EXPECT_EQ(panelShown, QStringList{"hidden"});
    ASSERT_TRUE(controller.screenshotManager());
    EXPECT_TRUE(controller.screenshotManager()->windowIds().isEmpty());
    // What the 0.1 s gives the window server: the window repainted where the
    // panel was.
    ASSERT_TRUE(ScreenShows(panelBounds.intersected(bounds).adjusted(2, 2, -2, -2), kShared));
    clock_.advance(AnnotationScreenshotController::kShotDelay);
    // The border is put back at the end of the shot, so this also tells that the picture is ready.
    ASSERT_TRUE(WaitFor([&] { return bordered; }));
    EXPECT_EQ(panelShown, (QStringList{"hidden", "shown"}));
    const QImage picture =
        QImage::fromData(controller.screenshotManager()->screenshotData(), "PNG");
    Keep(picture, QStringLiteral("annotation-monitor-shot"));
    ASSERT_EQ(picture.size(), overlay.size());
    EXPECT_GT(ShareOf(picture, kStrokeRect.adjusted(1, 1, -1, -1), kStroke), 0.99);
    EXPECT_GT(ShareOf(picture, bounds.adjusted(4, 4, -4, -4), kShared), 0.98);
    EXPECT_EQ(ShareOf(picture, picture.rect(), kOutline), 0);
    // A tolerance of 2 instead of 8, so that other dark pixels of the screen are not taken for the
    // panel.
    EXPECT_EQ(ShareOf(picture, picture.rect(), kPanel, 2), 0);
    // The desktop around it as the screen shows it.
    EXPECT_GT(ShareOf(picture, QRect(0, 990, 640, 30),
                      QColor::fromRgb(test::DesktopSession::kRootColour)),
              0.9);
    EXPECT_TRUE(ScreenShows(panelBounds.adjusted(4, 4, -4, -4), kPanel)) << "the panel is back";
}

TEST_F(AnnotationScreenshotX11, AMonitorShotAddsTheLayerOnlyWhileTheOverlayIsNotOnTheScreen) {
    const unsigned long window = Xterm(QStringLiteral("under the overlay"), kShared,
                                       "40x12+20+500");
    ASSERT_NE(window, 0u);
    const QRect bounds = Bounds(window);
    ASSERT_TRUE(ScreenShows(bounds.adjusted(4, 4, -4, -4), kShared));
    QWidget overlay;
    overlay.setGeometry(bounds);
    // The overlay's window number: none, a window the server shows (its
    // pixels are on the screen already), one it does not know.
    struct Case {
        qint64 overlayNumber;
        bool strokeAdded;
    } cases[] = {{0, true}, {qint64(window), false}, {0x7ffffff, true}};
    for (const Case& c : cases) {
        // With no window ids the manager takes what the screen shows within the overlay's
        // geometry, here exactly the window.
        HVNAnnotationScreenshotManager manager(executor_, &overlay, {});
        manager.setOverlayWindowNumber(c.overlayNumber);
        manager.setLayerProvider([&] { return Layer(overlay.size(), false); });
        const QImage picture = Shot(manager);
        ASSERT_EQ(picture.size(), bounds.size());
        // The comparison itself is the result: over 0.99 if the layer was drawn in. If it was not,
        // the same place shows the window's own colour and the share is far below that.
        EXPECT_EQ(ShareOf(picture, kStrokeRect.adjusted(1, 1, -1, -1), kStroke) > 0.99,
                  c.strokeAdded)
            << c.overlayNumber;
    }
}

TEST_F(AnnotationScreenshotX11, TwoQuickPressesActOnTheManagerCurrentWhenTheyRun) {
    const unsigned long window = Xterm(QStringLiteral("pressed twice"), kShared, "30x8+700+600");
    ASSERT_NE(window, 0u);
    QWidget overlay;
    overlay.setGeometry(Bounds(window));
    // A running balance: each press switches the border off and takes 1, each finished shot
    // switches it on and adds 1. Two presses bring it to -2, so 0 means that both shots have
    // completed.
    int bordered = 0, saved = 0;
    AnnotationScreenshotController controller(
        clock_, executor_, &overlay,
        {{}, [&](bool on) { bordered += on ? 1 : -1; },
         [&](const QString&) { ++saved; },
         [&] { return Layer(overlay.size(), false); }});
    controller.setTarget(qint64(window), 5);
    controller.annotationToolDidSelectSave();
    // A QPointer turns null when its object is deleted, which is how the test sees the first
    // manager go.
    QPointer<HVNAnnotationScreenshotManager> first = controller.screenshotManager();
    clock_.advance(50ms);
    controller.annotationToolDidSelectSend();
    QPointer<HVNAnnotationScreenshotManager> second = controller.screenshotManager();
    ASSERT_NE(first, second);
    // The clock now stands at 150 ms. The first press's shot was due at 100 and the second's at
    // 150, so this one step releases both, after the manager has been replaced.
    clock_.advance(100ms);
    // Both shots ran on the second manager; the first one is gone (deleted
    // later, as the event loop does between events).
    ASSERT_TRUE(WaitFor([&] {
        // Deferred deletions are not delivered by merely processing events outside an event loop,
        // so they are sent by hand; without this the first manager would stay.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return bordered == 0 && !first;
    })) << bordered;
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->screenshotData().isEmpty());
    // The first press's handler saves with the current manager: its dialog.
    ASSERT_TRUE(second->saveDialog());
    // Rejecting the dialog ends the save, so the saved hook must not have been called.
    second->saveDialog()->reject();
    EXPECT_EQ(saved, 0);
}

TEST_F(AnnotationScreenshotX11, SaveWritesTheTypeItsNameAsks) {
    const unsigned long window = Xterm(QStringLiteral("typed"), kShared, "30x8+50+50");
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(ScreenShows(Bounds(window).adjusted(4, 4, -4, -4), kShared));
    QWidget overlay;
    overlay.setGeometry(Bounds(window));
    HVNAnnotationScreenshotManager manager(executor_, &overlay, {1, qint64(window)});
    Saves saves;
    manager.setDelegate(&saves);
    ASSERT_FALSE(Shot(manager).isNull());
    QTemporaryDir folder;
    struct Case {
        const char* name;
        const char* fileSays;
    } cases[] = {
        {"a.png", "PNG image data"},
        {"b.jpg", "JPEG image data"},
        {"c.jpeg", "JPEG image data"},
        {"D.JPG", "JPEG image data"},
        {"e.PNG", "PNG image data"},
    };
    for (const Case& c : cases) {
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        // Taken before the save, so the wait below is for this save's report and not an earlier
        // one's.
        const int calls = saves.calls;
        manager.saveTo(path);
        ASSERT_TRUE(WaitFor([&] { return saves.calls > calls; })) << c.name;
        EXPECT_TRUE(saves.saved) << c.name;
        EXPECT_EQ(saves.folder, folder.path());
        auto file = zor::test::RunTool("file -b " + zor::test::ShellQuote(path.toStdString()));
        // rfind with position 0 matches only at the start, so the output has to begin with the
        // type. The tool looks at the contents, which shows that the suffix chose the encoding, in
        // capitals too.
        EXPECT_EQ(file.output.rfind(c.fileSays, 0), 0u) << c.name << ": " << file.output;
        const QImage read(path);
        EXPECT_EQ(read.size(), Bounds(window).size()) << c.name;
        // The share leaves room for the window's edge, and the tolerance for the small colour
        // shifts of JPEG.
        EXPECT_GT(ShareOf(read, read.rect(), kShared), 0.95) << c.name;
    }
    // A folder that cannot be written: reported, nothing saved.
    test::CapturedLog log;
    const int calls = saves.calls;
    // The subfolder does not exist and is not made by the save. Unlike the calls after it, this
    // one has data and a name, so it must report its failure.
    manager.saveTo(folder.filePath(QStringLiteral("missing/x.png")));
    ASSERT_TRUE(WaitFor([&] { return saves.calls > calls; }));
    EXPECT_FALSE(saves.saved);
    EXPECT_EQ(log.count("Screenshot not saved"), 1);
    // Nothing to save, or no name: nothing happens.
    manager.saveTo(QString());
    HVNAnnotationScreenshotManager empty(executor_, &overlay, {});
    empty.setDelegate(&saves);
    empty.saveTo(folder.filePath(QStringLiteral("none.png")));
    empty.saveAs();
    empty.send();
    EXPECT_FALSE(empty.saveDialog());
    QCoreApplication::processEvents();
    // One more than before: the failed save. The empty name and the three calls on the manager
    // without a picture reported nothing.
    EXPECT_EQ(saves.calls, calls + 1);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("none.png"))));
}

TEST_F(AnnotationScreenshotX11, ACancelledSaveWritesNothing) {
    const unsigned long window = Xterm(QStringLiteral("cancelled"), kShared, "30x8+50+400");
    ASSERT_NE(window, 0u);
    QWidget overlay;
    overlay.setGeometry(Bounds(window));
    HVNAnnotationScreenshotManager manager(executor_, &overlay, {1, qint64(window)});
    Saves saves;
    manager.setDelegate(&saves);
    ASSERT_FALSE(Shot(manager).isNull());
    manager.saveAs();
    ASSERT_TRUE(manager.saveDialog());
    EXPECT_EQ(manager.saveDialog()->selectedFiles().value(0).section('/', -1), "Screenshot.png");
    QTemporaryDir folder;
    // The dialog is pointed at an empty folder first, so a file written despite the cancel would
    // be found there.
    manager.saveDialog()->setDirectory(folder.path());
    manager.saveDialog()->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(saves.calls, 0);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(AnnotationScreenshotX11, AFailedCaptureLeavesNoPictureAndStillCompletes) {
    QWidget overlay;
    overlay.setGeometry(10, 10, 100, 100);
    test::CapturedLog log;
    // A window that does not exist.
    HVNAnnotationScreenshotManager manager(executor_, &overlay, {1, 0x7ffffff});
    // Earlier data must not survive a failed shot, or a later save would write a picture that does
    // not belong to it.
    manager.setScreenshotData("old");
    // Shot also expects the completion to be called, so this line covers that half of the test as
    // well.
    EXPECT_TRUE(Shot(manager).isNull());
    EXPECT_TRUE(manager.screenshotData().isEmpty());
    EXPECT_EQ(log.count("screenshot data not created@"), 1);
    EXPECT_EQ(log.count("Screenshoter unknown error:"), 1);
}

TEST_F(AnnotationScreenshotX11, DataThatIsNoImageIsNeitherSavedNorSent) {
    QWidget overlay;
    HVNAnnotationScreenshotManager manager(executor_, &overlay, {});
    Saves saves;
    manager.setDelegate(&saves);
    // The length is given because the bytes are data, not text. They begin like a PNG and are not
    // empty, so the save is attempted and reported as failed, where a manager without data would
    // stay silent.
    manager.setScreenshotData(QByteArray("\x89PNG but not really", 19));
    test::CapturedLog log;
    QTemporaryDir folder;
    manager.saveTo(folder.filePath(QStringLiteral("x.png")));
    ASSERT_TRUE(WaitFor([&] { return saves.calls == 1; }));
    EXPECT_FALSE(saves.saved);
    manager.saveTo(folder.filePath(QStringLiteral("x.jpg")));
    ASSERT_TRUE(WaitFor([&] { return saves.calls == 2; }));
    EXPECT_FALSE(saves.saved);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    manager.send();
    // One message for each of the two saves and one for the send, which has no report of its own
    // to wait for.
    ASSERT_TRUE(WaitFor([&] { return log.count("Screenshot data is not an image") == 3; }));
    EXPECT_TRUE(manager.lastSendFolder().isEmpty());
}

// A private XDG data and configuration folder (this process's environment
// while it lives, so the programs it starts see it) with handler programs:
// scripts made the default for a MIME type by xdg-mime, each writing the
// arguments it was given to a file.
class PrivateHandlers {
public:
    PrivateHandlers() {
        data_ = home_.filePath(QStringLiteral("data"));
        config_ = home_.filePath(QStringLiteral("config"));
        QDir().mkpath(data_ + QStringLiteral("/applications"));
        QDir().mkpath(config_);
        const struct {
            const char* name;
            QByteArray value;  // empty: unset
        } env[] = {{"XDG_DATA_HOME", data_.toUtf8()},
                   {"XDG_CONFIG_HOME", config_.toUtf8()},
                   {"XDG_DATA_DIRS", home_.path().toUtf8()},
                   {"XDG_CURRENT_DESKTOP", {}},
                   {"DESKTOP_SESSION", {}},
                   {"KDE_FULL_SESSION", {}},
                   {"GNOME_DESKTOP_SESSION_ID", {}},
                   {"MAILER", {}},
                   {"BROWSER", {}}};
        for (const auto& e : env) {
            const char* old = ::getenv(e.name);
            // The old value is copied before the variable is changed, since getenv's pointer need
            // not stay valid after that. An unset variable is kept apart from an empty one, so
            // that the destructor can unset it again.
            saved_.emplace_back(e.name, old ? std::optional<std::string>(old) : std::nullopt);
            e.value.isEmpty() ? ::unsetenv(e.name) : ::setenv(e.name, e.value.constData(), 1);
        }
    }
    ~PrivateHandlers() {
        for (auto& [name, value] : saved_) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
    }

    // The handler `name` of `mime`; its arguments land in received(name).
    bool install(const QString& name, const QString& mime) {
        const std::string script = home_.filePath(name + QStringLiteral(".sh")).toStdString();
        const std::string out = received(name).toStdString();
        // The script writes to a .part file and then renames it. The final name thus appears only
        // with its full contents, and wait can take the file's existence as the sign that it may
        // be read.
        zor::test::WriteWholeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                                              zor::test::ShellQuote(out + ".part") + " && mv " +
                                              zor::test::ShellQuote(out + ".part") + " " +
                                              zor::test::ShellQuote(out) + "\n");
        ::chmod(script.c_str(), 0700);
        const std::string desktop = "orvo-test-" + name.toStdString() + ".desktop";
        // The entry must be in place before xdg-mime names it the default. %u passes a single URL,
        // so the handler receives one argument.
        zor::test::WriteWholeFile(
            (data_ + QStringLiteral("/applications/")).toStdString() + desktop,
            "[Desktop Entry]\nType=Application\nName=" + name.toStdString() + "\nExec=" +
                script + " %u\nMimeType=" + mime.toStdString() + ";\nNoDisplay=true\n");
        // It writes its setting below the folders the constructor put into the environment, so the
        // user's own defaults stay as they are.
        auto r = zor::test::RunTool("xdg-mime default " + desktop + " " + mime.toStdString());
        EXPECT_EQ(r.status, 0) << r.output;
        return r.status == 0;
    }
    QString received(const QString& name) const {
        return home_.filePath(name + QStringLiteral(".received"));
    }
    // What the handler was given, once it ran (within `ms`).
    QString wait(const QString& name, int ms = 60000) const {
        // An empty result means that the handler did not run in time. The trim takes off the
        // newline the script puts after each argument.
        if (!WaitFor([&] { return QFile::exists(received(name)); }, ms)) {
            return {};
        }
        QFile file(received(name));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).trimmed();
    }

private:
    QTemporaryDir home_;
    QString data_, config_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(AnnotationScreenshotX11, SendHandsSubjectAndAPrivateAttachmentToTheMailtoHandler) {
    PrivateHandlers handlers;
    // Installed before anything is sent, as the tools look up the default when they are started.
    ASSERT_TRUE(handlers.install(QStringLiteral("mail"), QStringLiteral("x-scheme-handler/mailto")));

    const unsigned long window = Xterm(QStringLiteral("sent"), kShared, "30x8+600+50");
    ASSERT_NE(window, 0u);
    QWidget overlay;
    overlay.setGeometry(Bounds(window));
    HVNAnnotationScreenshotManager manager(executor_, &overlay, {1, qint64(window)});
    ASSERT_FALSE(Shot(manager).isNull());
    manager.send();
    const QString url = handlers.wait(QStringLiteral("mail"));
    ASSERT_TRUE(url.startsWith(QStringLiteral("mailto:"))) << url.toStdString();
    const QUrlQuery query(QUrl(url).query());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Annotation with Orvo"));
    // The attachment may arrive as a plain path or as a file URL; both are brought to a local path
    // before the folder is compared.
    QString attachment = query.queryItemValue(QStringLiteral("attach"), QUrl::FullyDecoded);
    if (attachment.startsWith(QStringLiteral("file://"))) {
        attachment = QUrl(attachment).toLocalFile();
    }
    ASSERT_FALSE(attachment.isEmpty()) << url.toStdString();
    const QString attachedFolder = QFileInfo(attachment).absolutePath();
    EXPECT_EQ(attachedFolder, manager.lastSendFolder());
    struct stat st{};
    ASSERT_EQ(::stat(attachedFolder.toUtf8().constData(), &st), 0);
    // The mask leaves out the file type bits. 0700 lets the owner alone list or open what is in
    // the folder, and the next check makes sure that the owner is this user.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    auto check = zor::test::RunTool("pngcheck " + zor::test::ShellQuote(attachment.toStdString()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(QImage(attachment).size(), Bounds(window).size());
}

// The canvas banner's folder button shows the folder of the last save, in
// the desktop's file manager (the handler of inode/directory).
TEST_F(AnnotationScreenshotX11, TheFolderButtonOpensTheFolderOfTheLastSave) {
    PrivateHandlers handlers;
    ASSERT_TRUE(handlers.install(QStringLiteral("files"), QStringLiteral("inode/directory")));
    const unsigned long window = Xterm(QStringLiteral("folder"), kShared, "30x8+900+50");
    ASSERT_NE(window, 0u);
    QWidget overlay;
    overlay.setGeometry(Bounds(window));
    AnnotationScreenshotController controller(clock_, executor_, &overlay, {});
    controller.didClickFolderButton();  // nothing saved yet: nothing opens
    controller.setTarget(qint64(window), 3);
    controller.annotationToolDidSelectSave();
    clock_.advance(AnnotationScreenshotController::kShotDelay);
    ASSERT_TRUE(WaitFor([&] { return controller.screenshotManager()->saveDialog(); }));
    QTemporaryDir folder;
    // Saves straight to a path without going through the open dialog; the controller still learns
    // the folder from the manager's report.
    controller.screenshotManager()->saveTo(folder.filePath(QStringLiteral("kept.png")));
    ASSERT_TRUE(WaitFor([&] { return !controller.screenshotUrl().isEmpty(); }));
    EXPECT_EQ(controller.screenshotUrl(), folder.path());
    // Neither the click before the save nor the save itself may have started the handler; looked
    // at before the second click, whose result could not be told from theirs.
    EXPECT_FALSE(QFile::exists(handlers.received(QStringLiteral("files"))));
    controller.didClickFolderButton();
    const QString opened = handlers.wait(QStringLiteral("files"));
    // The handler may be given the plain path or a file URL, depending on the tool that starts it.
    EXPECT_TRUE(opened == folder.path() || QUrl(opened).toLocalFile() == folder.path())
        << opened.toStdString();
}

}  // namespace
}  // namespace orvo
