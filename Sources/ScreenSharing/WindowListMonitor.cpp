/*
 * Polls the shareable windows and the monitors on a repeating timer and notifies observers through
 * the GUI executor. Windows are read synchronously on the GUI thread over a connection opened on
 * first use, filtered, and then published by a posted closure. Monitor names are read in a worker
 * job, which posts them back to be made into DisplayInfo. Both published lists therefore change
 * only inside posted closures, a little after the poll that produced them. The icon caches and the
 * selected window id carry over from one poll to the next.
 */
#include "ScreenSharing/WindowListMonitor.h"

#include <unistd.h>

#include <QPointer>

#include <zor/medialib/X11Connection.h>

#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/X11WindowEnumerator.h"
#include "ScreenSharing/X11Worker.h"

namespace orvo {

namespace {

// Of the worker: plain values only, made into DisplayInfo on the GUI thread.
std::vector<std::uint32_t> MonitorNames(zor::screencapturelib::x11::Connection* connection) {
    std::vector<std::uint32_t> names;
    if (connection) {
        for (const auto& m : connection->RandrMonitors()) {
            // Names past the first 256 are dropped; the numbering of those kept does not change.
            if (names.size() < 256) {
                names.push_back(std::uint32_t(m.name));
            }
        }
    }
    return names;
}

// The position in `names` becomes the monitor number, so the order must stay as the server gave
// it. Names {70, 71} become "Monitor 0" with displayID 70 and "Monitor 1" with displayID 71.
std::vector<DisplayInfo> DisplaysOf(const std::vector<std::uint32_t>& names) {
    std::vector<DisplayInfo> displays;
    for (std::size_t i = 0; i < names.size(); ++i) {
        DisplayInfo info;
        info.title = QStringLiteral("Monitor %1").arg(int(i));
        info.displayNumber = std::int32_t(i);
        info.displayID = names[i];
        displays.push_back(std::move(info));
    }
    return displays;
}

// Layer 0: a normal or dialog window (or one of no type) that the window
// manager manages.
bool IsLayerZero(const x11::WindowEntry& w) {
    return w.record.normalType && !w.geometry.overrideRedirect;
}

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

QString ApplicationWindowInfo::description() const {
    return QStringLiteral("ApplicationWindowInfo title: %1, windowID: %2, bounds: {{%3, %4}, {%5, %6}}")
        .arg(windowTitle.value_or(QStringLiteral("(null)")))
        .arg(winID)
        .arg(bounds.x())
        .arg(bounds.y())
        .arg(bounds.width())
        .arg(bounds.height());
}

QImage ImageFromIcon(int width, int height, const std::vector<std::uint32_t>& argb) {
    // The sign tests come first, so a negative side is never converted to a huge size. A 16 x 16
    // icon needs exactly 256 values; any other count gives a null image, which iconFor() treats as
    // no icon.
    if (width <= 0 || height <= 0 || argb.size() != std::size_t(width) * std::size_t(height)) {
        return {};
    }
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) {
        return {};
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Format_ARGB32 holds each pixel as a 0xAARRGGBB word, the layout of the input, so
            // values are copied unchanged.
            row[x] = argb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        }
    }
    return image;
}

WindowListMonitor::WindowListMonitor(AppClock& clock, GuiExecutor& executor, QObject* parent)
    : QObject(parent),
      clock_(clock),
      executor_(executor),
      observable_(executor),
      defaultAppIcon_(QStringLiteral(":/images/default_app_icon.png")) {}

WindowListMonitor::~WindowListMonitor() {
    stop();
    // The worker's last job may still post to us: it holds no pointer past
    // the executor's context check, and ends before we do.
    worker_.reset();
}

void WindowListMonitor::start() {
    ORVO_DCHECK_GUI_THREAD();
    // Cancelling the former timer first keeps a second start() from leaving two timers running.
    stop();
    timer_ = clock_.repeating(kPollInterval, this, [this] { pollingTimerAction(); });
    // The first poll happens at once instead of one interval later.
    pollingTimerAction();
}

void WindowListMonitor::stop() {
    ORVO_DCHECK_GUI_THREAD();
    // Id 0 means no timer, so stop() may be repeated, and the destructor can call it on a monitor
    // that was not started.
    if (timer_ != 0) {
        clock_.cancel(timer_);
        timer_ = 0;
    }
}

void WindowListMonitor::pollingTimerAction() {
    pollAppWindows();
    pollMonitors();
}

void WindowListMonitor::addObserver(QObject* observer) {
    observable_.addObserver(observer);
}

void WindowListMonitor::removeObserver(QObject* observer) {
    observable_.removeObserver(observer);
}

// The pointer refers into applicationWindows_ and dangles once the next posted update replaces
// that vector, so it must not be kept across a return to the event loop.
const ApplicationWindowInfo* WindowListMonitor::applicationWindowInfoForWindowID(
    std::uint32_t id) const {
    for (const auto& w : applicationWindows_) {
        if (w.winID == id) {
            return &w;
        }
    }
    return nullptr;
}

int WindowListMonitor::engineMonitorNumberForDisplayID(qint64 displayID) const {
    for (const DisplayInfo& d : displays_) {
        // The comparison is made in 64 bits, so an identifier beyond 32 bits cannot match through
        // truncation. Zero and negative identifiers match nothing, even an entry whose displayID
        // is 0.
        if (displayID > 0 && qint64(d.displayID) == displayID) {
            return d.displayNumber;
        }
    }
    return -1;
}

std::vector<DisplayInfo> WindowListMonitor::availableMonitors() {
    auto connection = zor::screencapturelib::x11::Connection::Open();
    // If no connection could be opened, MonitorNames() gets null and the result is an empty list.
    return DisplaysOf(MonitorNames(connection.get()));
}

AppError WindowListMonitor::screenRecordingError() {
    //% "Screen sharing needs the X server's Composite extension."
    QString text = qtTrId("check_screen_recording_permission");
    AppError error;
    error.domain = QStringLiteral("WindowListMonitorErrorDomain");
    error.code = -1;
    error.userInfo.insert(QStringLiteral("NSLocalizedDescription"), text);
    error.userInfo.insert(QStringLiteral("NSLocalizedFailureReason"), text);
    return error;
}

// Opening is tried once in the monitor's life: after a failure every later call returns false
// without a new attempt. The enumerator keeps a reference to the connection, so connection_ must
// outlive it; the member order in the class sees to that.
bool WindowListMonitor::ensureConnection() {
    if (!connectionTried_) {
        connectionTried_ = true;
        connection_ = zor::screencapturelib::x11::Connection::Open();
        if (connection_) {
            enumerator_ = std::make_unique<x11::WindowEnumerator>(*connection_);
        }
    }
    return enumerator_ != nullptr;
}

QImage WindowListMonitor::iconFor(qint64 pid, std::optional<QString>& bundleID,
                                  const x11::IconPixels* icon) {
    // The bundle id: cached per process, else the window's class.
    if (auto it = pidBundleIDDict_.find(pid); it != pidBundleIDDict_.end()) {
        bundleID = it->second;
    }
    if (!bundleID) {
        // Nothing is cached here, so a later window of the same process that does have a class can
        // still set the entry.
        return defaultAppIcon_;
    }
    pidBundleIDDict_[pid] = *bundleID;
    if (auto it = bundleIDImageDict_.find(*bundleID); it != bundleIDImageDict_.end()) {
        return it->second;
    }
    QImage image = icon ? ImageFromIcon(icon->width, icon->height, icon->argb) : QImage();
    if (image.isNull()) {
        // The default icon is not stored under the class, so a later window or poll that brings a
        // usable icon can still fill the cache.
        return defaultAppIcon_;
    }
    bundleIDImageDict_.emplace(*bundleID, image);
    return image;
}

// The result includes windows that are not on screen; pollAppWindows() filters those. Without a
// connection it is empty and `error` stays untouched. `error` is set only when windows were found
// but Composite is missing, and the windows are returned even then.
std::vector<ApplicationWindowInfo> WindowListMonitor::availableAppWindowsWithError(
    std::optional<AppError>* error) {
    ORVO_DCHECK_GUI_THREAD();
    std::vector<ApplicationWindowInfo> result;
    if (!ensureConnection()) {
        return result;
    }
    const qint64 ownPid = ::getpid();
    for (const x11::WindowEntry& w : enumerator_->enumerate()) {
        if (!IsLayerZero(w)) {
            continue;
        }
        ApplicationWindowInfo info;
        info.isOnscreen = w.geometry.viewable && !w.record.hidden;
        info.winID = std::uint32_t(w.id);
        info.ownerName = FromUtf8(w.ownerName);
        if (w.record.title) {
            info.windowTitle = FromUtf8(*w.record.title);
        }
        info.ownerPID = w.pid;
        info.alpha = w.record.alpha;
        const auto& b = w.geometry.bounds;
        info.bounds = QRect(int(b.x), int(b.y), int(b.width), int(b.height));
        // The smallest window kept is 21 x 101; a 300 x 100 bar is dropped. Windows with no known
        // process and those of this program go too. The test precedes iconFor(), so dropped
        // windows leave no trace in the icon caches.
        if (!(info.alpha > 0) || info.bounds.width() <= 20 || info.bounds.height() <= 100 ||
            info.ownerPID <= 0 || info.ownerPID == ownPid) {
            continue;
        }
        if (!w.record.className.empty()) {
            info.appBundleID = FromUtf8(w.record.className);
        }
        // iconFor() may replace info.appBundleID with the class cached for the process, so it has
        // to run before `info` is moved away.
        info.appIconImage = iconFor(info.ownerPID, info.appBundleID, w.record.icon.get());
        result.push_back(std::move(info));
    }
    // X11 hides no titles or contents; without Composite no window can be
    // captured.
    if (error && !result.empty() && !connection_->HasComposite()) {
        *error = screenRecordingError();
    }
    return result;
}

void WindowListMonitor::updateApplicationWindows(std::vector<ApplicationWindowInfo> windows,
                                                 std::function<void()> completion) {
    // The new list is stored just before the completion runs, in the same closure, so an observer
    // notified from the completion already sees it. Until then applicationWindows() returns the
    // former list.
    executor_.post(this, [this, windows = std::move(windows),
                          completion = std::move(completion)]() mutable {
        applicationWindows_ = std::move(windows);
        if (completion) {
            completion();
        }
    });
}

void WindowListMonitor::pollAppWindows() {
    std::optional<AppError> error;
    std::vector<ApplicationWindowInfo> all = availableAppWindowsWithError(&error);
    std::vector<ApplicationWindowInfo> shown;
    bool keep = false;
    for (const auto& w : all) {
        // The check runs over all windows, not just those on screen: a minimised window leaves the
        // published list but stays selected. The selection falls back to 0 once its window is gone
        // or filtered out, or when no connection exists.
        if (w.winID == selectedWinID_ &&
            (w.isOnscreen || (w.bounds.width() > 0 && w.bounds.height() > 0))) {
            keep = true;
        }
        if (w.isOnscreen) {
            shown.push_back(w);
        }
    }
    if (!keep) {
        selectedWinID_ = 0;
    }
    // The completion is a separate function object, so it checks through the QPointer that the
    // monitor still exists.
    QPointer<WindowListMonitor> self(this);
    updateApplicationWindows(std::move(shown), [self, error] {
        if (self) {
            self->observable_.notifyObservers(AIInvocation::invocationWithProtocol(
                &WindowListMonitorObserver::windowListMonitorDidUpdateApplicationWindows,
                self.data(), error));
        }
    });
}

void WindowListMonitor::pollMonitors() {
    // The worker, and with it its thread, is created by the first poll and kept across stop() and
    // start().
    if (!worker_) {
        worker_ = std::make_unique<x11::X11Worker>();
    }
    GuiExecutor* executor = &executor_;
    // The worker ends before the monitor does, so `this` is alive when
    // the job posts.
    worker_->post([this, executor](zor::screencapturelib::x11::Connection* connection) {
        std::vector<std::uint32_t> names = MonitorNames(connection);
        // Only plain integers cross the threads; displays_ is written in the closure on the GUI
        // thread. stop() does not withdraw a queued job, so one more monitor update may arrive
        // after it.
        executor->post(this, [this, names = std::move(names)] {
            displays_ = DisplaysOf(names);
            observable_.notifyObservers(AIInvocation::invocationWithProtocol(
                &WindowListMonitorObserver::windowListMonitorDidUpdateMonitors, this));
        });
    });
}

}  // namespace orvo
