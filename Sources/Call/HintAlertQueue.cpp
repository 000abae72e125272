/*
 * Shows one hint alert at a time and keeps the others waiting, choosing by priority and by whether
 * an alert hides itself. A new alert is presented, queued or put in place of the shown one; when
 * the shown one is hidden or destroyed, showNextHintAlert picks a successor. Closing a popup can
 * call back into the queue, so two counters guard the steps: holding_ stops a successor from being
 * picked halfway, and replacing_ sends newly requested alerts to the waiting list.
 */
#include "Call/HintAlertQueue.h"

#include <exception>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "Call/CallHintPopupViewController.h"
#include "Core/Base/ThreadCheck.h"
#include "Core/Base/ZVException.h"
#include "UIControls/PresentationContexts.h"

namespace orvo {
namespace {

bool persistent(const QWidget* alert) {
    // The same limit of 1 second decides in present whether a hide timer is started.
    return hintProperties(alert).autoHideTimeInterval() < 1;
}
unsigned priority(const QWidget* alert) {
    return hintProperties(alert).hintPriority();
}

}  // namespace

QPointF NonModalHintAlertPresenter::hintAlertOrigin(QWidget* alert) {
    if (!presenting_) {
        return {};
    }
    QWidget* window = presenting_->window();
    // The offset of the content area inside the window frame, so the result counts from the
    // frame's top-left corner. With a title bar of 30, the bottom bar at y = 600 and an alert 80
    // high, y is 30 + 600 - 16 - 80 = 534. Without a bottom bar, the window's lower edge takes its
    // place.
    const QPoint content = window->geometry().topLeft() - window->frameGeometry().topLeft();
    const QPoint bar =
        bottomBar_ ? bottomBar_->mapTo(window, QPoint(0, 0)) : QPoint(0, window->height());
    const double height = preferredContentSize(alert).height();
    return QPointF(content + bar) + QPointF(20, -16 - height);
}

void NonModalHintAlertPresenter::presentHintAlert(QWidget* alert) {
    if (!presenting_) {
        throw ZVException(QStringLiteral("NSInternalInconsistencyException"),
                          QStringLiteral("no view to present the alert from"));
    }
    presentViewController(presenting_, alert,
                          customAppNonModalPresentationAnimator(presenting_, clock_));
}

void NonModalHintAlertPresenter::dismissHintAlert(QWidget* alert) {
    if (presenting_) {
        dismissViewController(presenting_, alert);
    }
}

HintAlertQueue::HintAlertQueue(HintAlertPresenter& presenter, AppClock& clock)
    : presenter_(presenter), clock_(clock) {}

HintAlertQueue::~HintAlertQueue() {
    // Closings from here show nothing more.
    ++holding_;
    hideAllHintAlerts();
    clock_.cancel(dismissTimer_);
}

std::deque<QWidget*> HintAlertQueue::waitingHintAlerts() const {
    std::deque<QWidget*> alerts;
    for (const auto& alert : waiting_) {
        if (alert) {
            alerts.push_back(alert);
        }
    }
    return alerts;
}

template <class F>
void HintAlertQueue::holdingQueue(F&& work) {
    // A counter rather than a flag, as these calls nest: a successor is looked for once the
    // outermost one has finished.
    ++holding_;
    work();
    --holding_;
    showNextHintAlert();
}

void HintAlertQueue::showHintAlert(QWidget* alert) {
    ORVO_DCHECK_GUI_THREAD();
    if (!alert || alert == shown_) {
        return;
    }
    for (const auto& waiting : waiting_) {
        if (waiting == alert) {
            return;
        }
    }
    if (replacing_) {
        // Shown from inside the close of the alert being replaced: the one
        // asked for keeps its place, this one waits.
        waiting_.emplace_back(alert);
        return;
    }
    if (QWidget* current = shown_) {
        const unsigned mine = priority(alert);
        const unsigned theirs = priority(current);
        // A lower priority waits, and an equal one waits if the shown alert does not hide itself.
        // So at equal priority an alert timed for 5 seconds is replaced, while one with interval 0
        // stays. A replaced alert is closed, not queued again.
        if (mine < theirs || (mine == theirs && persistent(current))) {
            waiting_.emplace_back(alert);
            return;
        }
        holdingQueue([&] {
            ++replacing_;
            closeHintPopup(current);
            --replacing_;
            // A close that did not come back still makes room.
            if (shown_ == current) {
                hideCurrentHintAlert();
            }
            present(alert);
        });
        return;
    }
    present(alert);
}

void HintAlertQueue::present(QWidget* alert) {
    if (shown_) {
        // Shown from inside a closing: it waits its turn.
        waiting_.emplace_back(alert);
        return;
    }
    setPreferredScreenOrigin(alert, presenter_.hintAlertOrigin(alert));
    try {
        presenter_.presentHintAlert(alert);
    } catch (...) {
        ORVO_APP_LOG(
            6, QStringLiteral("exception while presenting: ") + reasonOf(std::current_exception()));
        // shown_ has not been set yet, so a failed alert is dropped and does not block the queue.
        return;
    }
    shown_ = alert;
    // Tied to guard_, so the connection ends with it and the handler cannot run on a destroyed
    // queue.
    shownGone_ =
        QObject::connect(alert, &QObject::destroyed, &guard_, [this] { shownAlertDestroyed(); });
    const double interval = hintProperties(alert).autoHideTimeInterval();
    if (interval >= 1) {
        const QPointer<QWidget> target = alert;
        dismissTimer_ = clock_.singleShot(std::chrono::milliseconds(qRound64(interval * 1000)),
                                          alert, [this, target] {
                                              // The timer has fired, so its id is cleared before
                                              // the close below can lead to a cancel.
                                              dismissTimer_ = 0;
                                              if (!target) {
                                                  return;
                                              }
                                              closeHintPopup(target);
                                              // An alert that does not close itself is hidden here.
                                              if (target && shown_ == target) {
                                                  hideHintAlert(target);
                                              }
                                          });
    }
}

void HintAlertQueue::hideHintAlert(QWidget* alert) {
    ORVO_DCHECK_GUI_THREAD();
    // Null would otherwise match shown_ when nothing is shown, or a waiting entry whose alert was
    // destroyed.
    if (!alert) {
        return;
    }
    if (alert == shown_) {
        hideCurrentHintAlert();
        showNextHintAlert();
        return;
    }
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (*it == alert) {
            // It was not on screen, so it is just taken off the list, without closing it or
            // picking another.
            waiting_.erase(it);
            return;
        }
    }
}

void HintAlertQueue::shownAlertDestroyed() {
    QObject::disconnect(shownGone_);
    shown_ = nullptr;
    clock_.cancel(std::exchange(dismissTimer_, 0));
    // Queued, so the next alert is presented from the event loop and not from inside the
    // destructor of the old one. There is no dismiss call, as the widget is already going away.
    QMetaObject::invokeMethod(
        &guard_, [this] { showNextHintAlert(); }, Qt::QueuedConnection);
}

void HintAlertQueue::hideCurrentHintAlert() {
    QObject::disconnect(shownGone_);
    clock_.cancel(dismissTimer_);
    dismissTimer_ = 0;
    QWidget* alert = shown_;
    // Cleared before the dismissal, so a call coming back from it finds nothing shown. If the
    // dismissal throws, the alert still counts as hidden. Picking a successor is left to the
    // caller.
    shown_ = nullptr;
    if (!alert) {
        return;
    }
    try {
        presenter_.dismissHintAlert(alert);
    } catch (...) {
        ORVO_APP_LOG(
            6, QStringLiteral("exception while dismissing: ") + reasonOf(std::current_exception()));
    }
}

void HintAlertQueue::showNextHintAlert() {
    if (holding_ > 0 || shown_) {
        return;
    }
    std::erase_if(waiting_, [](const QPointer<QWidget>& alert) { return alert.isNull(); });
    if (waiting_.empty()) {
        return;
    }
    std::size_t chosen = 0;
    QPointer<QWidget> candidate = waiting_.front();
    // A first alert with priority 1 that does not hide itself is taken without looking at the
    // rest.
    const bool firstWins = priority(candidate) == 1 && persistent(candidate);
    if (waiting_.size() >= 2 && !firstWins) {
        for (std::size_t i = 1; i < waiting_.size(); ++i) {
            QWidget* next = waiting_[i];
            const unsigned nextPriority = priority(next);
            const unsigned candidatePriority = priority(candidate);
            if (nextPriority < candidatePriority) {
                continue;
            }
            const double nextInterval = hintProperties(next).autoHideTimeInterval();
            const double candidateInterval = hintProperties(candidate).autoHideTimeInterval();
            // Higher priority wins; at equal priority, one that stays beats one that hides itself.
            // Given A (priority 0, 5 s), B (1, 5 s), C (0, 0 s) and D (1, 0 s), B replaces A, C is
            // skipped, and D replaces B and ends the search.
            const bool replaces =
                nextPriority > candidatePriority || (nextInterval <= 1 && candidateInterval >= 1);
            if (replaces) {
                candidate = next;
                chosen = i;
                if (nextPriority == 1 && nextInterval < 1) {
                    break;
                }
            }
        }
    }
    // Alerts ahead of the chosen one are closed, and those behind it keep waiting. All are taken
    // off the list before any closing, so a call back into the queue cannot disturb the loop. Each
    // round removes at least one entry, so if presenting fails, the search that follows moves on
    // to the rest.
    std::vector<QPointer<QWidget>> passed(waiting_.begin(), waiting_.begin() + chosen);
    waiting_.erase(waiting_.begin(), waiting_.begin() + chosen + 1);
    holdingQueue([&] {
        // Alerts passed over are closed, so their owners let them go.
        ++replacing_;
        for (const auto& alert : passed) {
            if (alert) {
                closeHintPopup(alert);
            }
        }
        --replacing_;
        // The closings above may have destroyed it.
        if (candidate) {
            present(candidate);
        }
    });
}

void HintAlertQueue::hideAllHintAlerts() {
    ORVO_DCHECK_GUI_THREAD();
    holdingQueue([&] {
        if (QWidget* current = shown_) {
            closeHintPopup(current);
            if (shown_ == current) {
                hideCurrentHintAlert();
            }
        }
        // The list is emptied first, so a closing alert that asks to be hidden finds no entry and
        // the loop runs over a list nobody changes.
        const auto copy = std::move(waiting_);
        waiting_.clear();
        for (const auto& alert : copy) {
            if (alert) {
                closeHintPopup(alert);
            }
        }
    });
}

}  // namespace orvo
