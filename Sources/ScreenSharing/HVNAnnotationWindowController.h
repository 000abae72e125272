// Owns the overlay of one shared display or window: loads and shows it,
// keeps it on the shared display or follows the shared window (hidden while
// that is off screen), and removes it when the share ends. GUI thread only.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "Core/Base/AppClock.h"
#include "ScreenSharing/AnnotationOverlay.h"

class QColor;
class QFont;
class QWindow;

namespace zor::screencapturelib::x11 {
class Connection;
}

namespace Ui {
class HVNAnnotationWindowController;
}

namespace orvo {

class AnnotationScreenshotController;
class GuiExecutor;
class HVNAnnotationCanvasViewController;
class HVNAnnotationToolViewController;
class HVNAnnotationPanel;
class HVNAnnotationSharedWindow;
struct X11WindowEntry;

class HVNAnnotationWindowController final : public QObject, public IAnnotationOverlay {
    Q_OBJECT

public:
    enum class TargetTracking { Nothing = 0, Display = 1, Window = 2 };

    static constexpr std::chrono::milliseconds kWindowCheckInterval{100};
    static constexpr double kBorderWidth = 5.0;

    // initWithNibName:targetDisplayId: and initWithNibName:targetWinNumber:.
    static std::unique_ptr<HVNAnnotationWindowController> forDisplay(AppClock& clock,
                                                                     quint32 targetDisplayId);
    static std::unique_ptr<HVNAnnotationWindowController> forWindow(AppClock& clock,
                                                                    qint64 targetWinNumber);
    // Orders the overlay out.
    ~HVNAnnotationWindowController() override;

    // IAnnotationOverlay
    void showWindow() override;
    void startTargetTracking() override;
    void stopTargetTracking() override;
    void removeAllWindows() override;
    void setIsAnnotationActive(bool active) override;
    bool isAnnotationActive() const override { return isAnnotationActive_; }
    qint64 overlayWindowNumber() const override;

    // Mouse events reach the overlay / pass through it again.
    void captureMouse();
    void releaseMouse();

    // The overlay, loaded on first use; null once removed.
    HVNAnnotationSharedWindow* window();
    TargetTracking targetTracking() const { return targetTracking_; }
    quint32 targetDisplayNumber() const { return targetDisplayNumber_; }
    qint64 targetWindowID() const { return targetWindowID_; }
    bool isTargetWindowMinimized() const { return isTargetWindowMinimized_; }

    // The timer's check of the shared window.
    void checkIsWindowOnDesktop();

    // Annotation: the tool panel, the canvas and the palette.
    // Where the tool panel opens: for a window its top level with the
    // overlay's top and its middle on the overlay's left edge, never left of
    // the visible frame; for a display 5 inside its left edge, centred.
    static QPoint toolPanelOrigin(const QRect& overlay, const QSize& panel,
                                  const QRect& visibleFrame, bool windowTracked);
    // The executor Save and Send hand their captures back to; without one
    // they do nothing.
    void setGuiExecutor(GuiExecutor* executor) { executor_ = executor; }
    HVNAnnotationPanel* toolBarWindow() const { return toolBarWindow_.get(); }
    HVNAnnotationCanvasViewController* annotationCanvasViewController() const;
    HVNAnnotationToolViewController* annotationToolViewController() const;
    AnnotationScreenshotController* screenshotController() const { return screenshots_; }

    // The palette's choices (its delegate, HVNAnnotationToolViewControllerDelegate).
    void annotationToolDidSelectTool(HVNAnnotationToolViewController* palette,
                                     unsigned tool);
    void annotationToolDidSelectColor(HVNAnnotationToolViewController* palette,
                                      const QColor& color);
    void annotationToolDidSelectPencilSize(HVNAnnotationToolViewController* palette,
                                           double size);
    void annotationToolDidSelectTextFont(HVNAnnotationToolViewController* palette,
                                         const QFont& font);
    void annotationToolDidSelectTextAlignment(HVNAnnotationToolViewController* palette,
                                              int alignment);
    void annotationToolDidSelectClearAll();
    void annotationToolDidSelectSave();
    void annotationToolDidSelectSend();
    // The canvas controller's (HVNAnnotationCanvasViewControllerDelegate).
    void didEnableUndo(bool undo, bool redo, bool clearAll);
    void didClickFolderButton();

private:
    HVNAnnotationWindowController(AppClock& clock, TargetTracking tracking, quint32 displayId,
                                  qint64 windowId);

    void windowDidLoad();
    std::optional<X11WindowEntry> windowInfoIfOnscreen(qint64 windowNumber);
    void moveWindowTo(const std::optional<X11WindowEntry>& entry);
    void closeAnnotationWindows();
    void adjustToNewMonitorResolutionAndArrangement();
    void startTargetMonitorStateTracking();
    void stopTargetMonitorStateTracking();
    void startTargetWindowStateTracking();
    void stopTargetWindowStateTracking();
    zor::screencapturelib::x11::Connection* connection();
    void setupAnnotation();
    void commonSetup();
    void placeToolPanel();
    // The panels that follow the overlay: those not closing, and this
    // controller's own while it shows.
    void orderPanelsAboveOverlay();
    void closePanels();
    // Without a compositing manager the overlay shows only its ring and
    // these: the shown annotations' areas.
    void updateStrokeShape();
    AnnotationScreenshotController* screenshots();
    void windowDidBecomeKey(QWindow* window);
    // The panels' areas, where the overlay's pointer window lets presses
    // through to them.
    void updatePointerHoles();
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppClock& clock_;
    TargetTracking targetTracking_ = TargetTracking::Nothing;
    quint32 targetDisplayNumber_ = 0;
    qint64 targetWindowID_ = 0;
    bool isTargetWindowMinimized_ = false;
    bool isAnnotationActive_ = false;
    AppClock::TimerId targetWindowStateTimer_ = 0;
    std::vector<QMetaObject::Connection> screenConnections_;
    std::unique_ptr<Ui::HVNAnnotationWindowController> ui_;
    std::unique_ptr<HVNAnnotationSharedWindow> window_;
    bool windowClosed_ = false;
    std::unique_ptr<zor::screencapturelib::x11::Connection> connection_;
    bool connectionTried_ = false;

    struct Delegates;
    GuiExecutor* executor_ = nullptr;
    std::unique_ptr<Delegates> delegates_;
    std::unique_ptr<HVNAnnotationPanel> toolBarWindow_;
    // A child of the overlay's content view.
    QPointer<HVNAnnotationCanvasViewController> annotationCanvasViewController_;
    std::unique_ptr<HVNAnnotationToolViewController> annotationToolViewController_;
    // A child of this controller, made at the first Save or Send.
    AnnotationScreenshotController* screenshots_ = nullptr;
    QMetaObject::Connection focusConnection_;
};

// The overlays the sharing outline controller makes, on `clock`'s timers.
AnnotationOverlayFactory makeAnnotationOverlayFactory(AppClock& clock);
// The same with Save and Send, their captures handed back through `executor`.
AnnotationOverlayFactory makeAnnotationOverlayFactory(AppClock& clock, GuiExecutor& executor);

}  // namespace orvo
