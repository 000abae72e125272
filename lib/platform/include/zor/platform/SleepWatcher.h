#pragma once

#include <functional>
#include <string>

// sd-bus is kept out of this header.
struct sd_bus;
struct sd_bus_slot;

namespace zor::platform {

// Sleep and wake of the machine as systemd-logind announces them with its
// PrepareForSleep(bool) signal on the system bus. While the watcher runs it
// holds a "delay" sleep inhibitor, so the listener's work before sleep is
// done before logind suspends (up to logind's InhibitDelayMaxSec).
//
// Open and Run belong to one thread (sd-bus connections are not shared);
// Stop may be called from any thread, before or during Run, and stays in
// effect.
class SleepWatcher {
public:
    struct Callbacks {
        // true: the machine has woken; false: it is about to sleep.
        std::function<void(bool poweredOn)> powerState;
        // A failure while running (inhibitor not taken, bus lost).
        std::function<void(const std::string& what)> problem;
    };

    SleepWatcher();
    ~SleepWatcher();
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // Connects to the system bus ($DBUS_SYSTEM_BUS_ADDRESS or the standard
    // socket), subscribes to PrepareForSleep and takes the inhibitor. False
    // with the reason when there is no system bus or no subscription; a
    // missing inhibitor alone is reported through `problem` by Run.
    bool Open(std::string& error);

    // Serves the bus until Stop or until the bus is lost, then lets go of
    // the inhibitor and the connection. Going to sleep:
    // powerState(false), then the inhibitor is released. Waking: a new
    // inhibitor is taken, then powerState(true).
    void Run(const Callbacks& callbacks);

    void Stop();

private:
    friend class SleepWatcherBus;  // the signal callback

    void OnPrepareForSleep(bool sleeping);
    bool TakeInhibitor(std::string& error);
    void ReleaseInhibitor();

    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_match = nullptr;
    int m_inhibitor = -1;
    int m_wakeup = -1;
    const Callbacks* m_callbacks = nullptr;
    std::string m_inhibitorError;
};

}  // namespace zor::platform
