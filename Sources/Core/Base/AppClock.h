// The application's timers: QTimer in the program, a manual clock in tests.
// GUI thread only. Every timer takes its receiver as context and is dropped
// once the context is gone.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>

class QTimer;

namespace orvo {

class AppClock {
public:
    // 0 is never a timer.
    using TimerId = std::uint64_t;

    virtual ~AppClock() = default;

    // Monotonic time since the clock was made.
    virtual std::chrono::milliseconds now() const = 0;
    // Runs `work` once after `delay` (negative: 0).
    virtual TimerId singleShot(std::chrono::milliseconds delay, QObject* context,
                               std::function<void()> work) = 0;
    // Runs `work` every `interval` (at least 1 ms) until cancelled.
    virtual TimerId repeating(std::chrono::milliseconds interval, QObject* context,
                              std::function<void()> work) = 0;
    // Unknown, fired or cancelled ids are ignored; work may cancel its own.
    virtual void cancel(TimerId id) = 0;
};

// QTimer-backed; each timer is a child of its context.
class QtAppClock final : public QObject, public AppClock {
    Q_OBJECT

public:
    explicit QtAppClock(QObject* parent = nullptr);
    ~QtAppClock() override;

    std::chrono::milliseconds now() const override;
    TimerId singleShot(std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> work) override;
    TimerId repeating(std::chrono::milliseconds interval, QObject* context,
                      std::function<void()> work) override;
    void cancel(TimerId id) override;

private:
    TimerId start(std::chrono::milliseconds interval, bool single, QObject* context,
                  std::function<void()> work);

    std::chrono::steady_clock::time_point origin_;
    TimerId nextId_ = 1;
    std::map<TimerId, QPointer<QTimer>> timers_;
};

// Time moves only by advance(); due timers run in deadline order (ties in
// the order they were started), each with now() at its deadline.
class ManualAppClock final : public AppClock {
public:
    std::chrono::milliseconds now() const override { return now_; }
    TimerId singleShot(std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> work) override;
    TimerId repeating(std::chrono::milliseconds interval, QObject* context,
                      std::function<void()> work) override;
    void cancel(TimerId id) override;

    // Runs every timer due up to now() + `by`, including those started by
    // running work, then sets now() there.
    void advance(std::chrono::milliseconds by);

private:
    struct Timer {
        std::chrono::milliseconds deadline;
        std::chrono::milliseconds interval;  // 0: single shot
        QPointer<QObject> context;
        std::function<void()> work;
    };

    TimerId start(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                  QObject* context, std::function<void()> work);

    std::chrono::milliseconds now_{0};
    TimerId nextId_ = 1;
    std::map<TimerId, Timer> timers_;
    // Deadline, id.
    std::set<std::pair<std::chrono::milliseconds, TimerId>> due_;
};

}  // namespace orvo
