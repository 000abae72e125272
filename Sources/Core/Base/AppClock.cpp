/*
 * Runs delayed and repeating work on the GUI thread through two clocks: one built on QTimer and
 * real time, the other moved by hand through advance(). In both, work is tied to a context object
 * and does not run once that object is gone. Starting work yields an id that cancel() accepts, or
 * 0 when the context or the work is missing.
 */
#include "Core/Base/AppClock.h"

#include <QTimer>

#include <algorithm>
#include <climits>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

using std::chrono::milliseconds;

QtAppClock::QtAppClock(QObject* parent)
    : QObject(parent), origin_(std::chrono::steady_clock::now()) {}

QtAppClock::~QtAppClock() {
    // Each deletion erases its own entry: delete from a copy.
    auto timers = std::move(timers_);
    // A moved-from map has no guaranteed content, so it is cleared before the destroyed handlers
    // erase from it.
    timers_.clear();
    for (auto& [id, timer] : timers) {
        delete timer.data();
    }
}

milliseconds QtAppClock::now() const {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - origin_);
}

AppClock::TimerId QtAppClock::singleShot(milliseconds delay, QObject* context,
                                         std::function<void()> work) {
    return start(delay, true, context, std::move(work));
}

AppClock::TimerId QtAppClock::repeating(milliseconds interval, QObject* context,
                                        std::function<void()> work) {
    // At least 1 ms, since a zero-interval QTimer fires on every pass of the event loop.
    return start(std::max(interval, milliseconds(1)), false, context, std::move(work));
}

AppClock::TimerId QtAppClock::start(milliseconds interval, bool single, QObject* context,
                                    std::function<void()> work) {
    ORVO_DCHECK_GUI_THREAD();
    if (context == nullptr || !work) {
        return 0;
    }
    const TimerId id = nextId_++;
    // As a child of the context, the timer dies with it, and the handler below then removes its
    // entry.
    auto* timer = new QTimer(context);
    timer->setSingleShot(single);
    timer->setTimerType(Qt::PreciseTimer);
    // QTimer takes an int: -5 becomes 0, and anything above INT_MAX milliseconds is capped there.
    timer->setInterval(
        static_cast<int>(std::clamp<milliseconds::rep>(interval.count(), 0, INT_MAX)));
    connect(timer, &QObject::destroyed, this, [this, id] { timers_.erase(id); });
    connect(timer, &QTimer::timeout, timer, [timer, single, work = std::move(work)] {
        // A copy: the work may delete its context, and with it this timer.
        auto run = work;
        if (single) {
            timer->deleteLater();
        }
        // Comes last because neither the timer nor this lambda's captures may exist afterwards.
        run();
    });
    timers_.emplace(id, timer);
    timer->start();
    return id;
}

void QtAppClock::cancel(TimerId id) {
    ORVO_DCHECK_GUI_THREAD();
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    QTimer* timer = it->second.data();
    timers_.erase(it);
    if (timer != nullptr) {
        // Stopped at once so it can't fire again; deletion is deferred because cancel() may be
        // called from this timer's own work.
        timer->stop();
        timer->deleteLater();
    }
}

AppClock::TimerId ManualAppClock::singleShot(milliseconds delay, QObject* context,
                                             std::function<void()> work) {
    return start(std::max(delay, milliseconds(0)), milliseconds(0), context, std::move(work));
}

AppClock::TimerId ManualAppClock::repeating(milliseconds interval, QObject* context,
                                            std::function<void()> work) {
    // An interval of 0 marks single-shot work in advance(), so repeating work needs at least 1 ms.
    interval = std::max(interval, milliseconds(1));
    return start(interval, interval, context, std::move(work));
}

AppClock::TimerId ManualAppClock::start(milliseconds delay, milliseconds interval, QObject* context,
                                        std::function<void()> work) {
    ORVO_DCHECK_GUI_THREAD();
    if (context == nullptr || !work) {
        return 0;
    }
    const TimerId id = nextId_++;
    timers_.emplace(id, Timer{now_ + delay, interval, context, std::move(work)});
    // Must carry the same deadline as the entry in timers_, because cancel() looks it up by
    // deadline and id.
    due_.emplace(now_ + delay, id);
    return id;
}

void ManualAppClock::cancel(TimerId id) {
    ORVO_DCHECK_GUI_THREAD();
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    due_.erase({it->second.deadline, id});
    timers_.erase(it);
}

// Runs due work in deadline order, including work added on the way. With a 10 ms repeat started at
// 0, advance(25) runs it at 10 and 20, leaves now_ at 25 and the next run at 30.
void ManualAppClock::advance(milliseconds by) {
    ORVO_DCHECK_GUI_THREAD();
    const milliseconds target = now_ + std::max(by, milliseconds(0));
    while (!due_.empty() && due_.begin()->first <= target) {
        const auto [deadline, id] = *due_.begin();
        due_.erase(due_.begin());
        auto it = timers_.find(id);
        // Work sees its own deadline as the current time, so a 5 ms delay started at 10 falls due
        // at 15, not after the target.
        now_ = deadline;
        if (!it->second.context) {
            timers_.erase(it);
            continue;
        }
        // Copied because the entry is erased or may be cancelled by the work itself. Rescheduling
        // precedes the call so that such a cancel finds the next run and removes it.
        auto work = it->second.work;
        if (it->second.interval.count() == 0) {
            timers_.erase(it);
        } else {
            it->second.deadline = deadline + it->second.interval;
            due_.emplace(it->second.deadline, id);
        }
        work();
    }
    now_ = target;
}

}  // namespace orvo
