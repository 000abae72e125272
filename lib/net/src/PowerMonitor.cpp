/*
 * Tells a listener when the system is about to sleep and when it is awake again, using a
 * SleepWatcher on a separate thread. Start launches the thread, whose Run opens the watcher, hands
 * it two callbacks and stays inside it until Stop asks the watcher to end. The listener is held by
 * plain pointer and must outlive the monitor's thread.
 */
#include "zor/net/PowerMonitor.h"

#include "zor/log/Category.h"
#include "zor/platform/SleepWatcher.h"

namespace zor::net {

namespace {

constexpr const char* kCategory = "net.PowerMonitorThreadMac";

// The power messages as their log line numbers them (the IOKit values, so
// the line reads the same on every system).
constexpr unsigned long kSystemWillSleep = 0xe0000280;
constexpr unsigned long kSystemHasPoweredOn = 0xe0000300;

}  // namespace

PowerMonitorThreadImpl::PowerMonitorThreadImpl(PowerMonitorListener* listener)
    : Thread("PowerMonitorThread", Thread::Normal), m_listener(listener) {}

PowerMonitorThreadLogind::PowerMonitorThreadLogind(PowerMonitorListener* listener)
    : PowerMonitorThreadImpl(listener),
      m_watcher(std::make_unique<zor::platform::SleepWatcher>()) {}

PowerMonitorThreadLogind::~PowerMonitorThreadLogind() = default;

void PowerMonitorThreadLogind::RequestStop() {
    m_watcher->Stop();
}

int PowerMonitorThreadLogind::Run() {
    auto& log = zor::log::Category::GetInstance(kCategory);
    log.Trace("Run");
    std::string error;
    // Start doesn't wait for this result; the log line is what reports that no notifications will
    // come.
    if (!m_watcher->Open(error)) {
        log.Error("%s: power notifications not available (%s)", "Run", error.c_str());
        return -1;
    }
    zor::platform::SleepWatcher::Callbacks callbacks;
    // False means the system is going to sleep and is logged as e0000280, true is logged as
    // e0000300. The message is logged even without a listener.
    callbacks.powerState = [this, &log](bool poweredOn) {
        log.Info("%s: messageType %08lx, arg %08lx", "powerSleepCallBack",
                 poweredOn ? kSystemHasPoweredOn : kSystemWillSleep, 0UL);
        if (m_listener != nullptr) {
            m_listener->onPowerStateChange(poweredOn);
        }
    };
    callbacks.problem = [&log](const std::string& what) {
        log.Error("%s: %s", "powerSleepCallBack", what.c_str());
    };
    // Blocks for as long as the watcher runs, so `log` and `callbacks` stay alive throughout.
    m_watcher->Run(callbacks);
    log.Trace("unregisterPowerSleepNotifications");
    return 0;
}

std::unique_ptr<PowerMonitor> PowerMonitor::CreatePowerMonitor(PowerMonitorListener* listener) {
    return std::unique_ptr<PowerMonitor>(
        new PowerMonitor(std::make_unique<PowerMonitorThreadLogind>(listener)));
}

PowerMonitor::PowerMonitor(std::unique_ptr<PowerMonitorThreadImpl> thread)
    : m_thread(std::move(thread)) {}

PowerMonitor::~PowerMonitor() {
    // Joins while m_thread still exists, since the power callback reads the listener through that
    // object.
    Stop();
}

int PowerMonitor::Start() {
    m_thread->Start();
    m_started = true;
    return 0;
}

void PowerMonitor::Stop() {
    m_thread->RequestStop();
    // A monitor that was created but not started has no thread to join.
    if (m_started) {
        m_thread->Join();
    }
}

}  // namespace zor::net
