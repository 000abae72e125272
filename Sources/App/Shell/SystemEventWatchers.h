// The system's sleep, wake and screen-lock notices over D-Bus.
//
// SleepWatcher: logind's PrepareForSleep on the system bus. While awake it
// holds a "sleep" delay inhibitor (who "Orvo", mode "delay"), so the system
// waits for the sleep sequence; `willSleep` gets a `finished` callback, and
// the inhibitor is released when it runs. Wake takes a new one.
//
// ScreenLockWatcher: ActiveChanged(bool) of org.freedesktop.ScreenSaver and
// org.gnome.ScreenSaver on the session bus; the screen counts as locked
// while either says so, and only changes of that are told.
//
// GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace orvo {

class SleepWatcher final : public QObject {
    Q_OBJECT

public:
    using Finished = std::function<void()>;
    struct Handlers {
        std::function<void(Finished)> willSleep;
        std::function<void()> didWake;
    };

    explicit SleepWatcher(QDBusConnection connection = QDBusConnection::systemBus(),
                          QObject* parent = nullptr);
    ~SleepWatcher() override;

    // Subscribes and takes the inhibitor; false when the bus is not there.
    bool start(Handlers handlers);
    bool holdsInhibitor() const { return inhibitor_.isValid(); }

private slots:
    void prepareForSleep(bool sleeping);

private:
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection connection_;
    Handlers handlers_;
    QDBusUnixFileDescriptor inhibitor_;
    bool taking_ = false;
    bool asleep_ = false;
    // Counts sleeps, so a late finished callback of an old sleep is dropped.
    unsigned sleepGeneration_ = 0;
};

class ScreenLockWatcher final : public QObject {
    Q_OBJECT

public:
    explicit ScreenLockWatcher(QDBusConnection connection = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    // Subscribes to both services; false when neither subscription took.
    bool start(std::function<void(bool locked)> setScreenLocked);
    bool isLocked() const { return freedesktopActive_ || gnomeActive_; }

private slots:
    void freedesktopActiveChanged(bool active);
    void gnomeActiveChanged(bool active);

private:
    void update(bool& active, bool value);

    QDBusConnection connection_;
    std::function<void(bool)> setScreenLocked_;
    bool freedesktopActive_ = false;
    bool gnomeActive_ = false;
};

}  // namespace orvo
