// Follows a shared window of the presentation program and reports when a
// slide show of it starts and ends, from the window list alone: every
// 0.5 s a worker with its own X connection reads the list, the check runs
// on the GUI thread with the result.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Base/AppClock.h"

namespace zor::screencapturelib::x11 {
class Connection;
}

namespace orvo {

class GuiExecutor;
namespace x11 {
class WindowEnumerator;
class X11Worker;
}  // namespace x11

// Called on the GUI thread.
class HVNPPointWindowsObserverDelegate {
public:
    virtual ~HVNPPointWindowsObserverDelegate() = default;
    virtual void ppointDidStartPresentationAtWindowNumber(std::uint64_t) {}
    virtual void ppointDidStopPresentationAtWindowNumber(std::uint64_t) {}
};

// One window of the list as the follower reads it.
struct SlideShowWindow {
    std::int64_t number = 0;
    std::string ownerName;
    double alpha = 1.0;
    std::optional<std::string> title;
};

struct SlideShowState {
    std::int64_t winNumber = 0;
    std::optional<QString> winTitle;
    std::int64_t presentationWinNumber = 0;  // 0 or -1: none known
};

enum class SlideShowEvent { None, Started, Stopped };

// One check over `windows`: updates `state`; on Started or Stopped
// `number` is the slide show's window.
SlideShowEvent SlideShowCheck(SlideShowState& state, const std::vector<SlideShowWindow>& windows,
                              std::int64_t& number);

class HVNPPointWindowsObserver : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOwnerName = "Microsoft PowerPoint";
    static constexpr std::chrono::milliseconds kCheckInterval{500};

    HVNPPointWindowsObserver(AppClock& clock, GuiExecutor& executor, QObject* parent = nullptr);
    ~HVNPPointWindowsObserver() override;

    // Held weakly: a QObject implementing HVNPPointWindowsObserverDelegate.
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

    // Whether a fresh window list holds a presentation-program window of
    // that number (waits for the worker's read).
    bool checkSharedWindowForNum(std::int64_t number);
    void startObservingForNum(std::int64_t number);
    void start();
    void stop();
    void checkAppWindows();

    bool isStarted() const { return isStarted_; }
    std::int64_t winNumber() const { return state_.winNumber; }
    const std::optional<QString>& winTitle() const { return state_.winTitle; }
    std::int64_t presentationWinNumber() const { return state_.presentationWinNumber; }

signals:
    // A check's result was applied (tests wait for it).
    void checkFinished();

private:
    void apply(const std::vector<SlideShowWindow>& windows);
    // Of the worker thread.
    std::vector<SlideShowWindow> readWindows(zor::screencapturelib::x11::Connection* connection);

    AppClock& clock_;
    GuiExecutor& executor_;
    QPointer<QObject> delegate_;
    bool isStarted_ = false;
    AppClock::TimerId timer_ = 0;
    SlideShowState state_;
    std::unique_ptr<x11::WindowEnumerator> enumerator_;  // the worker's
    std::unique_ptr<x11::X11Worker> worker_;
};

}  // namespace orvo
