/*
 * Reads the X11 window list on a worker thread and works out on the GUI thread whether the shared
 * presentation window has a slide show open. A timer calls checkAppWindows(), which posts a read
 * to the worker; the list comes back through the executor to apply(), which runs SlideShowCheck()
 * and tells the delegate. The observer's state_ is touched on the GUI thread alone and the
 * enumerator in the worker's jobs, so neither needs a lock. checkSharedWindowForNum() uses the
 * same worker but blocks until its read is done.
 */
#include "ScreenSharing/HVNPPointWindowsObserver.h"

#include <future>

#include <zor/medialib/X11Connection.h>

#include "Core/Base/GuiExecutor.h"
#include "Core/Base/ThreadCheck.h"
#include "ScreenSharing/X11WindowEnumerator.h"
#include "ScreenSharing/X11Worker.h"

namespace orvo {

namespace {

// The alpha test is exact: a window at 0.99 counts as absent, both when a show is looked for and
// when a known one is checked.
bool IsProgramWindow(const SlideShowWindow& w) {
    return w.ownerName == HVNPPointWindowsObserver::kOwnerName && w.alpha == 1.0;
}

// Case- and diacritic-insensitive.
QString Folded(const QString& s) {
    // Decomposing splits an accented letter into its base and a combining mark, and the loop drops
    // the mark: "É" becomes "E" plus U+0301, then "e" after case folding.
    QString decomposed = s.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            out.append(c);
        }
    }
    return out.toCaseFolded();
}

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

// Works in two modes. While a show window is known it only checks that the window is still listed;
// otherwise it refreshes the shared window's title and searches for a show. `number` is written
// only when the result is Started or Stopped.
SlideShowEvent SlideShowCheck(SlideShowState& state, const std::vector<SlideShowWindow>& windows,
                              std::int64_t& number) {
    if (state.presentationWinNumber > 0) {
        for (const auto& w : windows) {
            if (IsProgramWindow(w) && w.number == state.presentationWinNumber) {
                return SlideShowEvent::None;
            }
        }
        number = state.presentationWinNumber;
        state.presentationWinNumber = -1;
        // Returns without searching, so a show that replaced this one is found by the next check
        // at the earliest.
        return SlideShowEvent::Stopped;
    }
    for (const auto& w : windows) {
        if (!IsProgramWindow(w)) {
            continue;
        }
        // The number identifies the shared window only until a title has been read; from then on
        // the title does, and winNumber takes the number of whichever window carries it. With no
        // match the last known title stays in use.
        bool match = state.winTitle ? (w.title && FromUtf8(*w.title) == *state.winTitle)
                                    : (state.winNumber >= 1 && w.number == state.winNumber);
        if (match) {
            state.winTitle = w.title ? std::optional<QString>(FromUtf8(*w.title)) : std::nullopt;
            state.winNumber = w.number;
            break;
        }
    }
    // Without a title there is nothing to tie a show to this deck.
    if (!state.winTitle) {
        return SlideShowEvent::None;
    }
    const QString show = Folded(QStringLiteral("PowerPoint Slide Show"));
    const QString deck = Folded(*state.winTitle);
    const SlideShowWindow* found = nullptr;
    int count = 0;
    for (const auto& w : windows) {
        if (IsProgramWindow(w) && w.title) {
            QString title = Folded(FromUtf8(*w.title));
            // With the shared title "Q3 Plan", a window called "PowerPoint Slide Show - Q3 Plan"
            // holds both folded texts and matches; the shared window itself lacks the first.
            if (title.contains(show) && title.contains(deck)) {
                found = &w;
                ++count;
            }
        }
    }
    // Two or more candidates are ambiguous, so nothing is reported until a check finds exactly
    // one.
    if (count != 1) {
        return SlideShowEvent::None;
    }
    state.presentationWinNumber = found->number;
    number = found->number;
    return SlideShowEvent::Started;
}

HVNPPointWindowsObserver::HVNPPointWindowsObserver(AppClock& clock, GuiExecutor& executor,
                                                   QObject* parent)
    : QObject(parent), clock_(clock), executor_(executor) {}

HVNPPointWindowsObserver::~HVNPPointWindowsObserver() {
    // Cancelling the timer first means no new job is posted while the worker shuts down.
    stop();
    // Jobs still queued run and post to a context that is going: dropped.
    worker_.reset();
}

std::vector<SlideShowWindow> HVNPPointWindowsObserver::readWindows(
    zor::screencapturelib::x11::Connection* connection) {
    std::vector<SlideShowWindow> windows;
    if (!connection) {
        return windows;
    }
    // Made by the first job that has a connection and reused by later ones, since it is bound to
    // that connection.
    if (!enumerator_) {
        enumerator_ = std::make_unique<x11::WindowEnumerator>(*connection);
    }
    for (const auto& e : enumerator_->enumerate()) {
        windows.push_back(SlideShowWindow{std::int64_t(e.id), e.ownerName, e.record.alpha,
                                          e.record.title});
    }
    return windows;
}

bool HVNPPointWindowsObserver::checkSharedWindowForNum(std::int64_t number) {
    ORVO_DCHECK_GUI_THREAD();
    if (number <= 0) {
        return false;
    }
    if (!worker_) {
        worker_ = std::make_unique<x11::X11Worker>();
    }
    std::promise<std::vector<SlideShowWindow>> read;
    auto windows = read.get_future();
    // The job may refer to the local promise because get() below keeps this frame alive until the
    // value is set.
    worker_->post([this, &read](zor::screencapturelib::x11::Connection* connection) {
        read.set_value(readWindows(connection));
    });
    for (const auto& w : windows.get()) {
        if (IsProgramWindow(w) && w.number == number) {
            return true;
        }
    }
    return false;
}

void HVNPPointWindowsObserver::startObservingForNum(std::int64_t number) {
    ORVO_DCHECK_GUI_THREAD();
    state_.winNumber = number;
    // Forgetting the old title makes the next check identify the window by its number again.
    state_.winTitle.reset();
    state_.presentationWinNumber = -1;
    start();
}

void HVNPPointWindowsObserver::start() {
    ORVO_DCHECK_GUI_THREAD();
    // Restarting must not leave a second timer running. stop() also clears isStarted_, so the flag
    // is set after it.
    stop();
    isStarted_ = true;
    // The first check runs at once instead of one interval later.
    checkAppWindows();
    timer_ = clock_.repeating(kCheckInterval, this, [this] { checkAppWindows(); });
}

void HVNPPointWindowsObserver::stop() {
    ORVO_DCHECK_GUI_THREAD();
    isStarted_ = false;
    if (timer_ != 0) {
        clock_.cancel(timer_);
        timer_ = 0;
    }
}

void HVNPPointWindowsObserver::checkAppWindows() {
    ORVO_DCHECK_GUI_THREAD();
    if (!worker_) {
        worker_ = std::make_unique<x11::X11Worker>();
    }
    GuiExecutor* executor = &executor_;
    // The worker ends before the observer does, so `this` is alive here.
    worker_->post([this, executor](zor::screencapturelib::x11::Connection* connection) {
        std::vector<SlideShowWindow> windows = readWindows(connection);
        executor->post(this, [this, windows = std::move(windows)] { apply(windows); });
    });
}

void HVNPPointWindowsObserver::apply(const std::vector<SlideShowWindow>& windows) {
    std::int64_t number = 0;
    SlideShowEvent event = SlideShowCheck(state_, windows, number);
    // Gives null both when the delegate has been destroyed and when the object does not implement
    // the interface.
    auto* delegate = dynamic_cast<HVNPPointWindowsObserverDelegate*>(delegate_.data());
    // A result that arrives after stop() still updates state_ but is not reported.
    if (delegate && isStarted_) {
        if (event == SlideShowEvent::Started) {
            delegate->ppointDidStartPresentationAtWindowNumber(std::uint64_t(number));
        } else if (event == SlideShowEvent::Stopped) {
            delegate->ppointDidStopPresentationAtWindowNumber(std::uint64_t(number));
        }
    }
    emit checkFinished();
}

}  // namespace orvo
