/*
 * Keeps an annotation overlay on one shared display or window and ties the tool palette to the
 * drawing canvas inside it. window() builds overlay, canvas and tool panel together on first use,
 * so code that must not create them reads window_ instead and accepts null. A window target is
 * polled by a repeating timer through checkIsWindowOnDesktop(), while a display target follows
 * Qt's screen signals. Palette choices arrive through Delegates and go on to the canvas; canvas
 * changes come back as didEnableUndo(), which renews the palette buttons and the overlay's shape.
 * Teardown has a fixed order, because screenshot hooks, delegates and event filters all reach into
 * these objects.
 */
#include "ScreenSharing/HVNAnnotationWindowController.h"

#include <QApplication>
#include <QImage>
#include <QRegion>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include <zor/medialib/X11Connection.h>

#include "Annotation/AnnotationScreenshotController.h"
#include "Annotation/HVNAnnotationCanvas.h"
#include "Annotation/HVNAnnotationCanvasViewController.h"
#include "Annotation/HVNAnnotationPanel.h"
#include "Annotation/HVNAnnotationToolView.h"
#include "Annotation/HVNAnnotationToolViewController.h"
#include "Annotation/HVNAnnotationView.h"
#include "App/Bridge/AppLog.h"
#include "ScreenSharing/HVNAnnotationSharedWindow.h"
#include "ui_HVNAnnotationWindowController.h"

namespace orvo {

// The palette's and the canvas controller's delegate: the controller.
struct HVNAnnotationWindowController::Delegates final
    : HVNAnnotationToolViewControllerDelegate,
      HVNAnnotationCanvasViewControllerDelegate {
    explicit Delegates(HVNAnnotationWindowController& c) : c(c) {}
    void annotationToolDidSelectTool(HVNAnnotationToolViewController* p, unsigned tool) override {
        c.annotationToolDidSelectTool(p, tool);
    }
    void annotationToolDidSelectColor(HVNAnnotationToolViewController* p,
                                      const QColor& color) override {
        c.annotationToolDidSelectColor(p, color);
    }
    void annotationToolDidSelectPencilSize(HVNAnnotationToolViewController* p,
                                           double size) override {
        c.annotationToolDidSelectPencilSize(p, size);
    }
    void annotationToolDidSelectTextFont(HVNAnnotationToolViewController* p,
                                         const QFont& font) override {
        c.annotationToolDidSelectTextFont(p, font);
    }
    void annotationToolDidSelectTextAlignment(HVNAnnotationToolViewController* p,
                                              int alignment) override {
        c.annotationToolDidSelectTextAlignment(p, alignment);
    }
    void annotationToolDidSelectClearAll() override { c.annotationToolDidSelectClearAll(); }
    void annotationToolDidSelectSave() override { c.annotationToolDidSelectSave(); }
    void annotationToolDidSelectSend() override { c.annotationToolDidSelectSend(); }
    void didEnableUndo(bool undo, bool redo, bool clearAll) override {
        c.didEnableUndo(undo, redo, clearAll);
    }
    void didClickFolderButton() override { c.didClickFolderButton(); }

    // A plain reference: the controller holds this object in delegates_, and its destructor takes
    // it off the palette and the canvas controller before the members go.
    HVNAnnotationWindowController& c;
};

// Passes window id 0, which the later `targetWindowID_ <= 0` tests read as "no window target".
std::unique_ptr<HVNAnnotationWindowController> HVNAnnotationWindowController::forDisplay(
    AppClock& clock, quint32 targetDisplayId) {
    return std::unique_ptr<HVNAnnotationWindowController>(
        new HVNAnnotationWindowController(clock, TargetTracking::Display, targetDisplayId, 0));
}

// Passes display id 0, which is not read while the tracking mode is Window.
std::unique_ptr<HVNAnnotationWindowController> HVNAnnotationWindowController::forWindow(
    AppClock& clock, qint64 targetWinNumber) {
    return std::unique_ptr<HVNAnnotationWindowController>(
        new HVNAnnotationWindowController(clock, TargetTracking::Window, 0, targetWinNumber));
}

// Only stores the target. No widget or X connection exists until window() or connection() is first
// called.
HVNAnnotationWindowController::HVNAnnotationWindowController(AppClock& clock,
                                                             TargetTracking tracking,
                                                             quint32 displayId, qint64 windowId)
    : clock_(clock),
      targetTracking_(tracking),
      targetDisplayNumber_(displayId),
      targetWindowID_(windowId) {}

// Cuts every way back into this object before anything is closed. Closing the panel hides it, and
// with the event filter still in place that would run updatePointerHoles() in the middle of the
// teardown.
HVNAnnotationWindowController::~HVNAnnotationWindowController() {
    if (toolBarWindow_) {
        toolBarWindow_->removeEventFilter(this);
    }
    // Both are stopped whatever the mode; each does nothing when its tracking is not running.
    stopTargetWindowStateTracking();
    stopTargetMonitorStateTracking();
    // The closes below can move the focus, which would otherwise call windowDidBecomeKey() on a
    // half dismantled controller.
    disconnect(focusConnection_);
    // Its hooks reach the canvas and the overlay: it goes first.
    delete screenshots_;
    screenshots_ = nullptr;
    if (annotationToolViewController_) {
        annotationToolViewController_->setDelegate(nullptr);
        annotationToolViewController_->setEditResponder(nullptr);
    }
    if (annotationCanvasViewController_) {
        annotationCanvasViewController_->setDelegate(nullptr);
    }
    if (toolBarWindow_) {
        toolBarWindow_->close();
    }
    if (window_) {
        window_->orderOut();
        // The connection goes before the overlay.
        window_->setXConnection(nullptr);
    }
}

// Opens the connection at most once. connectionTried_ also remembers a failure, so the periodic
// window check does not try again each time. Off the xcb platform the result stays null, and
// callers must cope: windowInfoIfOnscreen() then reports every window as absent, and the
// restacking is left out.
zor::screencapturelib::x11::Connection* HVNAnnotationWindowController::connection() {
    if (!connectionTried_) {
        connectionTried_ = true;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            connection_ = zor::screencapturelib::x11::Connection::Open();
        }
    }
    return connection_.get();
}

// Builds the overlay on the first call and returns the same one afterwards. window_ is assigned
// before windowDidLoad() runs because the setup there uses it directly. Once removeAllWindows()
// has set windowClosed_, this returns null rather than building a second overlay.
HVNAnnotationSharedWindow* HVNAnnotationWindowController::window() {
    if (!window_ && !windowClosed_) {
        window_ = std::make_unique<HVNAnnotationSharedWindow>();
        ui_ = std::make_unique<Ui::HVNAnnotationWindowController>();
        ui_->setupUi(window_.get());
        window_->awakeFromNib();
        windowDidLoad();
    }
    return window_.get();
}

void HVNAnnotationWindowController::windowDidLoad() {
    window_->setXConnection(connection());
    setupAnnotation();
    window_->setBorderWidth(kBorderWidth);
}

void HVNAnnotationWindowController::showWindow() {
    if (HVNAnnotationSharedWindow* overlay = window()) {
        overlay->orderFront();
    }
}

// winId() creates a native window where there is none, so the attribute is tested first and 0
// stands for "not created yet".
qint64 HVNAnnotationWindowController::overlayWindowNumber() const {
    if (!window_ || !window_->testAttribute(Qt::WA_WState_Created)) {
        return 0;
    }
    return qint64(window_->winId());
}

// Calls window() before touching toolBarWindow_, since building the overlay is what builds the
// panel. The overlay is set up for its target before tracking starts, because the first window
// check runs at once and may already order or move it.
void HVNAnnotationWindowController::startTargetTracking() {
    if (HVNAnnotationSharedWindow* overlay = window()) {
        if (toolBarWindow_) {
            // A display target has window id 0 and gets level 26; a window target such as 4194310
            // gets 0 and relies on orderPanelsAboveOverlay() for its place.
            toolBarWindow_->setLevel(targetWindowID_ <= 0 ? 26 : 0);
        }
        if (targetTracking_ == TargetTracking::Window) {
            overlay->setupWindowSharing();
        } else {
            overlay->associateToDisplayWithId(targetDisplayNumber_);
        }
        if (annotationCanvasViewController_) {
            annotationCanvasViewController_->canvas()->setAnnotationTool(0u);
        }
    }
    if (targetTracking_ == TargetTracking::Window) {
        startTargetWindowStateTracking();
    } else {
        startTargetMonitorStateTracking();
    }
}

// The mode picks what to stop, so it is reset only afterwards. With the mode at Nothing, the
// closing check takes its early branch and hides the overlay without destroying it.
void HVNAnnotationWindowController::stopTargetTracking() {
    if (targetTracking_ == TargetTracking::Window) {
        stopTargetWindowStateTracking();
    } else {
        stopTargetMonitorStateTracking();
    }
    targetTracking_ = TargetTracking::Nothing;
    checkIsWindowOnDesktop();
}

// Destroys the overlay, and with it the canvas inside, but only closes the tool panel, which stays
// allocated. windowClosed_ is set only if there was an overlay to remove.
void HVNAnnotationWindowController::removeAllWindows() {
    if (window_) {
        window_->orderOut();
        window_->close();
        window_.reset();
        windowClosed_ = true;
    }
    if (toolBarWindow_) {
        toolBarWindow_->close();
    }
}

// Selects tool 1 on switching off as well as on, so each session begins from the same choice
// commonSetup() makes. The flag is stored even without a panel, as the screenshot hook reads it to
// decide whether the panel may be shown.
void HVNAnnotationWindowController::setIsAnnotationActive(bool active) {
    isAnnotationActive_ = active;
    if (annotationToolViewController_) {
        annotationToolViewController_->setTool(1);
    }
    if (!toolBarWindow_) {
        return;
    }
    if (!active) {
        toolBarWindow_->close();
        return;
    }
    placeToolPanel();
}

// Works on window_ rather than window(): a call before the overlay exists is dropped and does not
// build one.
void HVNAnnotationWindowController::captureMouse() {
    ORVO_APP_LOG(6, QString());
    if (window_) {
        window_->setIgnoresMouseEvents(false);
    }
}

void HVNAnnotationWindowController::releaseMouse() {
    ORVO_APP_LOG(6, QString());
    if (window_) {
        window_->setIgnoresMouseEvents(true);
    }
}

// Checks once right away so the overlay does not wait a whole interval for its first state. An id
// of 0 means no timer, so a second start adds none.
void HVNAnnotationWindowController::startTargetWindowStateTracking() {
    checkIsWindowOnDesktop();
    if (targetWindowStateTimer_ == 0) {
        targetWindowStateTimer_ =
            clock_.repeating(kWindowCheckInterval, this, [this] { checkIsWindowOnDesktop(); });
    }
}

void HVNAnnotationWindowController::stopTargetWindowStateTracking() {
    if (targetWindowStateTimer_ != 0) {
        clock_.cancel(targetWindowStateTimer_);
        // Back to 0, so that a repeated stop cancels nothing and a later start can set a new
        // timer.
        targetWindowStateTimer_ = 0;
    }
}

// Drops earlier connections first; otherwise a second start would handle each screen change twice.
void HVNAnnotationWindowController::startTargetMonitorStateTracking() {
    stopTargetMonitorStateTracking();
    // Bound to this controller: gone with it, never called after.
    auto* app = qGuiApp;
    if (!app) {
        return;
    }
    // Stores each connection in screenConnections_, including those for screens plugged in later,
    // so one stop ends them all.
    auto watch = [this](QScreen* screen) {
        screenConnections_.push_back(connect(screen, &QScreen::geometryChanged, this, [this] {
            adjustToNewMonitorResolutionAndArrangement();
        }));
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    // `watch` is captured by value because the local is gone by the time a screen is added.
    screenConnections_.push_back(
        connect(app, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
            watch(screen);
            adjustToNewMonitorResolutionAndArrangement();
        }));
    screenConnections_.push_back(connect(app, &QGuiApplication::screenRemoved, this,
                                         [this] { adjustToNewMonitorResolutionAndArrangement(); }));
    screenConnections_.push_back(connect(app, &QGuiApplication::primaryScreenChanged, this,
                                         [this] { adjustToNewMonitorResolutionAndArrangement(); }));
}

void HVNAnnotationWindowController::stopTargetMonitorStateTracking() {
    // Entries for screens already removed may still be listed; disconnecting a dead connection has
    // no effect.
    for (const QMetaObject::Connection& c : screenConnections_) {
        disconnect(c);
    }
    screenConnections_.clear();
}

void HVNAnnotationWindowController::adjustToNewMonitorResolutionAndArrangement() {
    if (window_) {
        window_->adjustOutlinerFrame();
    }
}

// One step of the window tracking, run by the timer and also on start and stop. A change between
// present and absent only hides or shows the overlay and returns; moving waits for the next check.
// Say the target is minimized and then restored: the first check hides the overlay, further checks
// do nothing while it is away, the check after its return shows and stacks the overlay, and the
// one after that moves it.
void HVNAnnotationWindowController::checkIsWindowOnDesktop() {
    if (!window_) {
        return;
    }
    if (targetWindowID_ <= 0 || targetTracking_ == TargetTracking::Nothing) {
        window_->orderOut();
        return;
    }
    std::optional<X11WindowEntry> entry = windowInfoIfOnscreen(targetWindowID_);
    const bool absent = !entry;
    if (absent != isTargetWindowMinimized_) {
        isTargetWindowMinimized_ = absent;
        if (absent) {
            window_->orderOut();
        } else {
            window_->orderFront();
            // orderFront() comes first to show the overlay; this then puts it directly over the
            // shared window, so that windows covering the target cover the outline too.
            window_->orderAbove(targetWindowID_);
        }
        return;
    }
    if (entry) {
        moveWindowTo(entry);
    }
}

// None means not on screen, no X connection, or an id of 0 or less. A failed geometry query is
// different: the entry is still returned, with `bounds` empty, so the window counts as present and
// the overlay is not hidden for it.
std::optional<X11WindowEntry> HVNAnnotationWindowController::windowInfoIfOnscreen(
    qint64 windowNumber) {
    auto* x = connection();
    if (!x || windowNumber <= 0 || !x->IsOnScreen(static_cast<unsigned long>(windowNumber))) {
        return std::nullopt;
    }
    X11WindowEntry entry;
    entry.number = windowNumber;
    if (auto geometry = x->Geometry(static_cast<unsigned long>(windowNumber))) {
        entry.bounds = QRect(int(geometry->bounds.x), int(geometry->bounds.y),
                             int(geometry->bounds.width), int(geometry->bounds.height));
    }
    return entry;
}

// Needs window_ to be set, which checkIsWindowOnDesktop() has tested before calling.
void HVNAnnotationWindowController::moveWindowTo(const std::optional<X11WindowEntry>& entry) {
    if (!entry) {
        closeAnnotationWindows();
        return;
    }
    window_->moveToTargetWindow(*entry);
    if (targetWindowID_ > 0) {
        // Repeated on every check, as moving or raising the shared window and its overlay can
        // leave the panels underneath.
        orderPanelsAboveOverlay();
    }
}

// Unlike removeAllWindows(), keeps the overlay object, so window() goes on returning it. The
// panels closed are all those in allPanels(), not just this controller's own.
void HVNAnnotationWindowController::closeAnnotationWindows() {
    ORVO_APP_LOG(6, QString());
    if (window_) {
        window_->orderOut();
        window_->close();
    }
    closePanels();
}

// Annotation: the tool panel with the palette, the canvas in the overlay.

QPoint HVNAnnotationWindowController::toolPanelOrigin(const QRect& overlay, const QSize& panel,
                                                      const QRect& visibleFrame,
                                                      bool windowTracked) {
    // The panel straddles the overlay's left edge, held to the visible area. With a panel 60 wide,
    // an overlay at x 400 gives 370; an overlay at x 10 gives -20, raised to 0 when the visible
    // area starts there.
    if (windowTracked) {
        // y down: the panel's top is the overlay's top.
        return QPoint(std::max(visibleFrame.left(), overlay.x() - panel.width() / 2), overlay.y());
    }
    // For a display the panel sits 5 pixels inside the left edge, centred vertically: an overlay
    // at y 0 of height 1080 and a panel of height 400 give y 340. A panel taller than the overlay
    // starts above it.
    return QPoint(overlay.x() + 5, overlay.y() + (overlay.height() - panel.height()) / 2);
}

HVNAnnotationCanvasViewController* HVNAnnotationWindowController::annotationCanvasViewController()
    const {
    return annotationCanvasViewController_.data();
}

HVNAnnotationToolViewController* HVNAnnotationWindowController::annotationToolViewController()
    const {
    return annotationToolViewController_.get();
}

// Runs once, from windowDidLoad(), and needs window_. The canvas controller is a child of the
// overlay's content view and is destroyed with it, whereas the panel and the palette controller
// belong to this object and outlive the overlay.
void HVNAnnotationWindowController::setupAnnotation() {
    toolBarWindow_ = std::make_unique<HVNAnnotationPanel>();
    toolBarWindow_->setDelegate(this);
    toolBarWindow_->update();

    QWidget* content = window_->contentView();
    annotationCanvasViewController_ = new HVNAnnotationCanvasViewController(content);
    auto* canvasLayout = new QGridLayout(content);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->setSpacing(0);
    canvasLayout->addWidget(annotationCanvasViewController_, 0, 0);

    annotationToolViewController_ = std::make_unique<HVNAnnotationToolViewController>();
    if (QWidget* palette = annotationToolViewController_->view()) {
        auto* panelLayout = new QGridLayout(toolBarWindow_.get());
        panelLayout->setContentsMargins(0, 0, 0, 0);
        panelLayout->setSpacing(0);
        panelLayout->addWidget(palette, 0, 0, Qt::AlignLeft | Qt::AlignTop);
        // Takes the larger value per dimension: a hint of 50x300 with a minimum of 60x280 gives
        // 60x300.
        toolBarWindow_->resize(palette->sizeHint().expandedTo(palette->minimumSizeHint()));
    }
    commonSetup();
    toolBarWindow_->installEventFilter(this);
    // Hidden until annotation is switched on.
    toolBarWindow_->close();
    // The signal covers every window of the application, so windowDidBecomeKey() has to sort out
    // which one got the focus. The handle is kept for the destructor.
    focusConnection_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                               [this](QWindow* focused) { windowDidBecomeKey(focused); });
}

// Sets the delegates before the starting values, so anything the palette reports while taking them
// already reaches this controller.
void HVNAnnotationWindowController::commonSetup() {
    HVNAnnotationCanvasViewController* canvas = annotationCanvasViewController_;
    HVNAnnotationToolViewController* palette = annotationToolViewController_.get();
    delegates_ = std::make_unique<Delegates>(*this);
    canvas->setDelegate(delegates_.get());
    palette->setDelegate(delegates_.get());
    palette->setEditResponder(canvas);
    // Dragged by its background anywhere inside all screens' visible frames.
    toolBarWindow_->setDragMode(2);
    palette->setTool(1);
    palette->setColorNum(0);
    // Undo, redo and clear start disabled and are switched on later by didEnableUndo().
    palette->setRedoEnable(false);
    palette->setUndoEnable(false);
    palette->setClearAllButtonEnable(false);
}

// Opens the panel beside the overlay, in its current geometry. For a window target the panel is
// then stacked directly above the overlay; for a display its level does that work.
void HVNAnnotationWindowController::placeToolPanel() {
    if (!toolBarWindow_ || !window_) {
        return;
    }
    const QRect overlay = window_->geometry();
    const QSize panel = toolBarWindow_->frameGeometry().size();
    QScreen* screen = QGuiApplication::screenAt(overlay.center());
    // The overlay's centre can lie outside every screen, for example when the shared window is
    // dragged mostly off the desktop. The overlay's own screen is used then, and failing that the
    // overlay's rectangle stands in for the visible area.
    if (!screen) {
        screen = window_->screen();
    }
    const QRect visible = screen ? screen->availableGeometry() : overlay;
    const bool windowTracked = targetWindowID_ > 0;
    toolBarWindow_->openAt(toolPanelOrigin(overlay, panel, visible, windowTracked));
    if (windowTracked) {
        auto* x = connection();
        if (x && window_->testAttribute(Qt::WA_WState_Created)) {
            x->RestackAbove(toolBarWindow_->winId(), window_->winId());
        }
    }
}

// Restacks visible panels over the overlay, then renews the pointer holes. A hidden overlay is
// skipped, so nothing is raised while the shared window is away.
void HVNAnnotationWindowController::orderPanelsAboveOverlay() {
    auto* x = connection();
    if (!x || !window_ || !window_->isVisible() || !window_->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    for (HVNAnnotationPanel* panel : HVNAnnotationPanel::allPanels()) {
        // The own panel closed while loading still follows while it shows:
        // a click through raises the shared window, which would cover it.
        const bool follows = !panel->isClosing() ||
                             (panel == toolBarWindow_.get() && panel->isVisible());
        if (follows && panel->isVisible() && panel->testAttribute(Qt::WA_WState_Created)) {
            x->RestackAbove(panel->winId(), window_->winId());
        }
    }
    // eventFilter() sees only the own tool panel, so this is where moves of other panels reach the
    // holes.
    updatePointerHoles();
}

// Builds the whole list anew each time. A hidden panel adds no hole, and with none visible the
// empty list clears the earlier ones. frameGeometry() includes any window manager frame and is in
// root coordinates for a top-level.
void HVNAnnotationWindowController::updatePointerHoles() {
    if (!window_) {
        return;
    }
    std::vector<QRect> holes;
    for (HVNAnnotationPanel* panel : HVNAnnotationPanel::allPanels()) {
        if (panel->isVisible()) {
            holes.push_back(panel->frameGeometry());
        }
    }
    window_->setPointerHoles(std::move(holes));
}

// Only observes: the base class result is returned, so the panel still receives each event.
bool HVNAnnotationWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toolBarWindow_.get()) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                updatePointerHoles();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HVNAnnotationWindowController::closePanels() {
    for (HVNAnnotationPanel* panel : HVNAnnotationPanel::allPanels()) {
        if (!panel->isClosing()) {
            panel->hide();
            panel->close();
        }
    }
}

// Gives the overlay the drawn pixels as extra shape areas where no compositing manager runs. With
// one running, or without an X connection, the areas are cleared, as the shape need not follow the
// strokes. The image is scanned into one-row runs, turned into a region and shifted from canvas to
// overlay coordinates.
void HVNAnnotationWindowController::updateStrokeShape() {
    if (!window_ || !annotationCanvasViewController_) {
        return;
    }
    auto* x = connection();
    if (!x || x->CompositeManagerRunning()) {
        window_->setExtraShapeRegions({});
        return;
    }
    // The drawn pixels themselves: the rest of a stroke's frame would show
    // the overlay's transparent black.
    std::vector<QRect> areas;
    HVNAnnotationCanvas* canvas = annotationCanvasViewController_->canvas();
    const QImage drawn = canvas->annotationsImage();
    // The scan reads each row as 32-bit QRgb values, which holds for this format. A null image or
    // another format leaves `areas` empty, which also removes the areas of earlier strokes.
    if (!drawn.isNull() && drawn.format() == QImage::Format_ARGB32_Premultiplied) {
        // Every pixel with any alpha (a marker's too), as runs along the rows.
        std::vector<QRect> runs;
        for (int y = 0; y < drawn.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
            // This `x` is a pixel column and hides the connection pointer of the same name. Alphas
            // 0, 9, 9, 0, 5 give two runs: start 1 with width 2, and start 4 with width 1. The
            // loop has no step of its own, since both branches advance `x`.
            for (int x = 0; x < drawn.width();) {
                if (qAlpha(row[x]) == 0) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < drawn.width() && qAlpha(row[x]) != 0) {
                    ++x;
                }
                runs.emplace_back(start, y, x - start, 1);
            }
        }
        QRegion region;
        // setRects() requires rectangles sorted by top and then left, of equal height within a
        // row, neither overlapping nor touching sideways. The scan order, the height of 1 and the
        // transparent gap between runs provide that; changing the scan must keep it.
        region.setRects(runs.data(), int(runs.size()));
        // With the canvas at (10, 20) in the overlay, a run starting at (1, 0) becomes an area at
        // (11, 20).
        const QPoint offset = canvas->mapTo(window_.get(), QPoint(0, 0));
        for (const QRect& r : region) {
            areas.push_back(r.translated(offset));
        }
    }
    window_->setExtraShapeRegions(std::move(areas));
}

// Created on first use, and only with both an executor and an overlay; until then callers get
// null. The hooks look up window_ and the canvas when they run instead of holding pointers,
// because the overlay can be removed while the screenshot controller lives on.
AnnotationScreenshotController* HVNAnnotationWindowController::screenshots() {
    if (!screenshots_ && executor_ && window_) {
        AnnotationScreenshotController::Hooks hooks;
        hooks.resetSelectedAnnotation = [this] {
            if (annotationCanvasViewController_) {
                annotationCanvasViewController_->canvas()->resetSelectedAnnotation();
            }
        };
        hooks.setBordered = [this](bool bordered) {
            if (window_) {
                window_->setBordered(bordered);
                // Off the screen before the shot is taken.
                window_->repaint();
            }
        };
        hooks.didSaveScreenshot = [this](const QString&) {
            if (window_) {
                window_->setIgnoresMouseEvents(false);
            }
            if (annotationCanvasViewController_) {
                annotationCanvasViewController_->showWarningView(true);
            }
        };
        hooks.layer = [this] {
            return annotationCanvasViewController_
                       ? annotationCanvasViewController_->canvas()->annotationsImage()
                       : QImage();
        };
        hooks.setToolPanelShown = [this](bool shown) {
            // Tests the flag so that the end of a shot does not bring back a panel closed by
            // switching annotation off meanwhile.
            if (toolBarWindow_ && isAnnotationActive_) {
                toolBarWindow_->setVisible(shown);
            }
        };
        screenshots_ = new AnnotationScreenshotController(clock_, *executor_, window_.get(),
                                                          std::move(hooks), this);
    }
    if (screenshots_) {
        // Renewed on every call, since the overlay may have received its native window after the
        // controller was created.
        screenshots_->setTarget(targetWindowID_, overlayWindowNumber());
    }
    return screenshots_;
}

// A null window means no window of the application has the focus, and nothing is changed then.
void HVNAnnotationWindowController::windowDidBecomeKey(QWindow* focused) {
    if (!focused) {
        return;
    }
    if (toolBarWindow_ && focused == toolBarWindow_->windowHandle()) {
        if (QWidget* palette = annotationToolViewController_->view()) {
            palette->setFocus();
        }
    } else if (window_ && focused == window_->windowHandle() && annotationCanvasViewController_) {
        // A press handed over from the pointer window may have opened a text
        // box before the overlay became active: its editor keeps the keys.
        HVNAnnotationCanvas* canvas = annotationCanvasViewController_->canvas();
        QWidget* current = QApplication::focusWidget();
        // isAncestorOf() is true for an editor inside the canvas and false for the canvas itself.
        // The focus is therefore left alone only when it is already in such a child.
        if (!current || current == canvas || !canvas->isAncestorOf(current)) {
            canvas->setFocus();
        }
    }
}

void HVNAnnotationWindowController::annotationToolDidSelectTool(HVNAnnotationToolViewController*,
                                                                unsigned tool) {
    if (window_) {
        // Tools 0 and 1 let the mouse through to the shared content; 2 and above make the overlay
        // take it.
        window_->setIgnoresMouseEvents(tool < 2);
    }
    if (annotationCanvasViewController_) {
        HVNAnnotationCanvas* canvas = annotationCanvasViewController_->canvas();
        canvas->setAnnotationTool(tool);
        canvas->resetCursorRects();
        // The selection went with the tool.
        updateStrokeShape();
    }
}

void HVNAnnotationWindowController::annotationToolDidSelectColor(HVNAnnotationToolViewController*,
                                                                 const QColor& color) {
    if (annotationCanvasViewController_) {
        // The colour goes to both brush and text, so it still applies after a change between
        // drawing and typing.
        annotationCanvasViewController_->canvas()->setBrushColor(color);
        annotationCanvasViewController_->canvas()->setTextColor(color);
    }
}

void HVNAnnotationWindowController::annotationToolDidSelectPencilSize(
    HVNAnnotationToolViewController*, double size) {
    if (annotationCanvasViewController_) {
        annotationCanvasViewController_->canvas()->setBrushThickness(size);
    }
}

void HVNAnnotationWindowController::annotationToolDidSelectTextFont(
    HVNAnnotationToolViewController*, const QFont& font) {
    if (annotationCanvasViewController_) {
        annotationCanvasViewController_->canvas()->setFont(font);
    }
}

void HVNAnnotationWindowController::annotationToolDidSelectTextAlignment(
    HVNAnnotationToolViewController*, int alignment) {
    if (annotationCanvasViewController_) {
        annotationCanvasViewController_->canvas()->setTextAlignment(alignment);
    }
}

void HVNAnnotationWindowController::annotationToolDidSelectClearAll() {
    if (annotationCanvasViewController_) {
        annotationCanvasViewController_->clearCanvas();
    }
}

void HVNAnnotationWindowController::annotationToolDidSelectSave() {
    // Null without an executor or an overlay, in which case the click has no effect. Send behaves
    // the same.
    if (AnnotationScreenshotController* shots = screenshots()) {
        shots->annotationToolDidSelectSave();
    }
}

void HVNAnnotationWindowController::annotationToolDidSelectSend() {
    if (AnnotationScreenshotController* shots = screenshots()) {
        shots->annotationToolDidSelectSend();
    }
}

void HVNAnnotationWindowController::didEnableUndo(bool undo, bool redo, bool clearAll) {
    if (annotationToolViewController_) {
        annotationToolViewController_->setUndoEnable(undo);
        annotationToolViewController_->setRedoEnable(redo);
        annotationToolViewController_->setClearAllButtonEnable(clearAll);
    }
    // Told before the canvas shows the new annotations: their areas after.
    QMetaObject::invokeMethod(this, [this] { updateStrokeShape(); }, Qt::QueuedConnection);
}

void HVNAnnotationWindowController::didClickFolderButton() {
    // Uses the member rather than screenshots(): a folder click does not create a controller when
    // no save or send has done so.
    if (screenshots_) {
        screenshots_->didClickFolderButton();
    }
}

// The lambdas hold references to the clock and the executor, so both must outlive every copy of
// the factory. The controllers also receive the executor's address and need it for as long as they
// take screenshots.
AnnotationOverlayFactory makeAnnotationOverlayFactory(AppClock& clock, GuiExecutor& executor) {
    AnnotationOverlayFactory factory;
    factory.forDisplay = [&clock, &executor](quint32 displayId) -> std::unique_ptr<IAnnotationOverlay> {
        auto controller = HVNAnnotationWindowController::forDisplay(clock, displayId);
        controller->setGuiExecutor(&executor);
        return controller;
    };
    factory.forWindow = [&clock, &executor](qint64 windowNumber) -> std::unique_ptr<IAnnotationOverlay> {
        auto controller = HVNAnnotationWindowController::forWindow(clock, windowNumber);
        controller->setGuiExecutor(&executor);
        return controller;
    };
    return factory;
}

// Leaves the executor unset, so Save and Send do nothing unless setGuiExecutor() is called on the
// controller.
AnnotationOverlayFactory makeAnnotationOverlayFactory(AppClock& clock) {
    AnnotationOverlayFactory factory;
    factory.forDisplay = [&clock](quint32 displayId) -> std::unique_ptr<IAnnotationOverlay> {
        return HVNAnnotationWindowController::forDisplay(clock, displayId);
    };
    factory.forWindow = [&clock](qint64 windowNumber) -> std::unique_ptr<IAnnotationOverlay> {
        return HVNAnnotationWindowController::forWindow(clock, windowNumber);
    };
    return factory;
}

}  // namespace orvo
