// The displays and the shareable windows of other programs, polled every
// 1.5 s while started (X11: the stacking list front to back, RandR 1.5
// monitors). Windows are read on the GUI thread from the monitor's own X
// connection; displays on a worker with its own.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Call/CallViewModel.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/AppError.h"
#include "UIControls/AIObservable.h"

namespace zor::screencapturelib::x11 {
class Connection;
}

namespace orvo {

class GuiExecutor;
namespace x11 {
class WindowEnumerator;
class X11Worker;
struct IconPixels;
}  // namespace x11

struct DisplayInfo {
    QString title;  // "Monitor %d" with the index
    std::int32_t displayNumber = 0;  // index in the list: the engine's monitor number
    std::uint32_t displayID = 0;     // the RandR monitor's name atom
};

struct ApplicationWindowInfo {
    bool isOnscreen = false;
    std::uint32_t winID = 0;
    QString ownerName;
    std::optional<QString> windowTitle;
    std::optional<QString> appBundleID;  // the WM_CLASS class
    QImage appIconImage;
    qint64 ownerPID = 0;
    double alpha = 1.0;
    int sharingState = 1;  // X11 withholds no window's contents
    QRect bounds;          // root coordinates

    QString description() const;
};

class WindowListMonitor;

// Optional methods: an observer that does not override one is skipped.
class WindowListMonitorObserver {
public:
    virtual ~WindowListMonitorObserver() = default;
    virtual void windowListMonitorDidUpdateApplicationWindows(WindowListMonitor*,
                                                              std::optional<AppError>) {}
    virtual void windowListMonitorDidUpdateMonitors(WindowListMonitor*) {}
};

class WindowListMonitor : public QObject, public IWindowListMonitor {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{1500};

    WindowListMonitor(AppClock& clock, GuiExecutor& executor, QObject* parent = nullptr);
    ~WindowListMonitor() override;

    void start() override;
    void stop() override;
    bool isStarted() const { return timer_ != 0; }
    void pollingTimerAction();

    // Observers are QObjects implementing WindowListMonitorObserver.
    void addObserver(QObject* observer);
    void removeObserver(QObject* observer);

    const std::vector<ApplicationWindowInfo>& applicationWindows() const {
        return applicationWindows_;
    }
    const std::vector<DisplayInfo>& displays() const { return displays_; }
    std::uint32_t selectedWinID() const { return selectedWinID_; }
    void setSelectedWinID(std::uint32_t id) { selectedWinID_ = id; }
    const ApplicationWindowInfo* applicationWindowInfoForWindowID(std::uint32_t id) const;

    // The engine's monitor number of a display identifier of `displays`,
    // -1 when it is not listed. The one conversion from picker to engine.
    int engineMonitorNumberForDisplayID(qint64 displayID) const;

    // Synchronous enumerations (availableMonitors opens a connection of its
    // own on the calling thread).
    static std::vector<DisplayInfo> availableMonitors();
    std::vector<ApplicationWindowInfo> availableAppWindowsWithError(
        std::optional<AppError>* error);
    void updateApplicationWindows(std::vector<ApplicationWindowInfo> windows,
                                  std::function<void()> completion);

    // Without a window list an X server cannot give (Composite).
    static AppError screenRecordingError();

private:
    void pollAppWindows();
    void pollMonitors();
    // The icon of the process's or class's cache, else of `icon`, else the
    // default; sets `bundleID` to the process's cached one.
    QImage iconFor(qint64 pid, std::optional<QString>& bundleID, const x11::IconPixels* icon);
    bool ensureConnection();

    AppClock& clock_;
    GuiExecutor& executor_;
    AIObservable observable_;
    AppClock::TimerId timer_ = 0;
    std::uint32_t selectedWinID_ = 0;
    std::vector<ApplicationWindowInfo> applicationWindows_;
    std::vector<DisplayInfo> displays_;
    std::map<qint64, QString> pidBundleIDDict_;
    std::map<QString, QImage> bundleIDImageDict_;
    QImage defaultAppIcon_;
    std::unique_ptr<zor::screencapturelib::x11::Connection> connection_;
    bool connectionTried_ = false;
    std::unique_ptr<x11::WindowEnumerator> enumerator_;
    std::unique_ptr<x11::X11Worker> worker_;
};

// A _NET_WM_ICON picture (non-premultiplied ARGB).
QImage ImageFromIcon(int width, int height, const std::vector<std::uint32_t>& argb);

}  // namespace orvo
