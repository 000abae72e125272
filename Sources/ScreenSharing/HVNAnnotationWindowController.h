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

#include "Core/Base/AppClock.h"
#include "ScreenSharing/AnnotationOverlay.h"

namespace zor::screencapturelib::x11 {
class Connection;
}

namespace Ui {
class HVNAnnotationWindowController;
}

namespace orvo {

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
};

// The overlays the sharing outline controller makes, on `clock`'s timers.
AnnotationOverlayFactory makeAnnotationOverlayFactory(AppClock& clock);

}  // namespace orvo
