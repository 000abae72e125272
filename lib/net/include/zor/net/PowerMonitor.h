#pragma once

#include <memory>

#include "zor/base/Thread.h"

namespace zor::platform {
class SleepWatcher;
}

namespace zor::net {

// Told when the machine is about to sleep (false) or has woken (true).
// Called on the power monitor's thread; implementations post their work
// elsewhere and return at once, since sleep waits for the call.
class PowerMonitorListener {
public:
    virtual ~PowerMonitorListener() = default;
    virtual void onPowerStateChange(bool poweredOn) = 0;
};

class PowerMonitorThreadImpl : public zor::base::Thread {
public:
    explicit PowerMonitorThreadImpl(PowerMonitorListener* listener);

    // Ends Run from any thread, also before it has started.
    virtual void RequestStop() = 0;
    virtual const char* GetThreadClassName() const { return "PowerMonitorThread"; }

protected:
    PowerMonitorListener* const m_listener;  // not owned
};

// Sleep and wake from systemd-logind (PrepareForSleep on the system bus),
// holding a delay inhibitor so that the listener's call before sleep comes
// first. Runs the bus on its own thread until RequestStop.
class PowerMonitorThreadLogind : public PowerMonitorThreadImpl {
public:
    explicit PowerMonitorThreadLogind(PowerMonitorListener* listener);
    ~PowerMonitorThreadLogind() override;

    void RequestStop() override;

protected:
    int Run() override;

private:
    std::unique_ptr<zor::platform::SleepWatcher> m_watcher;
};

class PowerMonitor {
public:
    static std::unique_ptr<PowerMonitor> CreatePowerMonitor(PowerMonitorListener* listener);

    virtual ~PowerMonitor();
    // Starts the thread; 0. Throws as zor::base::Thread::Start does.
    int Start();
    // Ends the thread and waits for it when it was started; may be repeated.
    void Stop();

private:
    explicit PowerMonitor(std::unique_ptr<PowerMonitorThreadImpl> thread);

    std::unique_ptr<PowerMonitorThreadImpl> m_thread;
    bool m_started = false;
};

}  // namespace zor::net
