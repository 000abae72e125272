/*
 * Scans four categories of devices and turns device events into delayed signals. Each report
 * becomes its own timer, which is put in a mutex-guarded pending set and then armed; at expiry it
 * raises its signal and takes itself out. A scan runs on the monitor's own thread or in the caller
 * through synchroScan, and its result travels by the same kind of timer. A removal first cancels
 * arrivals of that device that are still waiting. Timers hold a plain pointer to the monitor, so a
 * liveness token and the destructor's halting cover its end.
 */
#include "MediaEngineLib/DeviceMonitor.h"

#include <utility>

#include "zor/base/StringUtils.h"
#include "zor/base/Timer.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/net/IOChannelDispatcher.h"

// A queued report. The pending set owns it; at expiry it raises its signal and
// leaves the set, holding itself alive until OnExpired returns.
class DeviceMonitor::NotificationTimer : public zor::base::Timer,
                                         public std::enable_shared_from_this<NotificationTimer> {
public:
    // owner must not be null, since its token is taken here. The token tells later whether the raw
    // pointer may still be used.
    NotificationTimer(zor::base::Dispatcher& loop, DeviceMonitor* owner)
        : zor::base::Timer(loop), m_owner(owner), m_alive(owner->m_safety.GetToken()) {}
    ~NotificationTimer() override { Shutdown(); }

    // Stops the timer from any thread; no expiry starts afterwards.
    void Cancel() { stop(); }
    // Cancel, and wait for an expiry running on another thread.
    void Halt() { Shutdown(); }

protected:
    void OnExpired() override {
        auto self = shared_from_this();
        if (m_alive.IsAlive()) {
            m_owner->forget(this);
        }
    }
    // Raises through `raise` while the monitor lives, then leaves the set.
    template <class Raise>
    void Deliver(Raise raise) {
        auto self = shared_from_this();
        if (!m_alive.IsAlive()) {
            return;
        }
        raise();
        // The qualified name calls the base version, not the override that led here, which would
        // recurse. It checks the token again, because a slot run by raise() may have destroyed the
        // monitor.
        NotificationTimer::OnExpired();
    }

    DeviceMonitor* const m_owner;
    const zor::base::SafetyFlag::Token m_alive;
};

// Base for reports on one device. It keeps its own id string, as the caller's may be gone at
// expiry.
class DeviceMonitor::NotifyDeviceAvailabilityChangedTimer : public NotificationTimer {
public:
    NotifyDeviceAvailabilityChangedTimer(zor::base::Dispatcher& loop, DeviceMonitor* owner,
                                         ZvDevice::DeviceCategory category, std::string id)
        : NotificationTimer(loop, owner), m_category(category), m_id(std::move(id)) {}

    ZvDevice::DeviceCategory GetCategory() const { return m_category; }
    const std::string& GetId() const { return m_id; }

protected:
    const ZvDevice::DeviceCategory m_category;
    const std::string m_id;
};

class DeviceMonitor::NotifyDeviceArrivalTimer : public NotifyDeviceAvailabilityChangedTimer {
public:
    NotifyDeviceArrivalTimer(zor::base::Dispatcher& loop, DeviceMonitor* owner,
                             ZvDevice::DeviceCategory category, std::string id, bool notify)
        : NotifyDeviceAvailabilityChangedTimer(loop, owner, category, std::move(id)),
          m_notify(notify) {}
    // Each concrete timer shuts down in its own destructor: once the base destructor runs,
    // m_notify and the OnExpired override are gone, and an expiry must not meet that
    // half-destroyed object.
    ~NotifyDeviceArrivalTimer() override { Shutdown(); }

protected:
    void OnExpired() override {
        Deliver([this] { m_owner->deviceArrivalSignal(m_category, m_id, m_notify); });
    }

private:
    const bool m_notify;
};

class DeviceMonitor::NotifyDeviceRemoveCompletedTimer
    : public NotifyDeviceAvailabilityChangedTimer {
public:
    NotifyDeviceRemoveCompletedTimer(zor::base::Dispatcher& loop, DeviceMonitor* owner,
                                     ZvDevice::DeviceCategory category, std::string id, bool notify)
        : NotifyDeviceAvailabilityChangedTimer(loop, owner, category, std::move(id)),
          m_notify(notify) {}
    ~NotifyDeviceRemoveCompletedTimer() override { Shutdown(); }

protected:
    void OnExpired() override {
        Deliver([this] { m_owner->deviceRemoveCompletedSignal(m_category, m_id, m_notify); });
    }

private:
    const bool m_notify;
};

class DeviceMonitor::NotifyDefaultDeviceChangedTimer : public NotifyDeviceAvailabilityChangedTimer {
public:
    using NotifyDeviceAvailabilityChangedTimer::NotifyDeviceAvailabilityChangedTimer;
    ~NotifyDefaultDeviceChangedTimer() override { Shutdown(); }

protected:
    void OnExpired() override {
        Deliver([this] { m_owner->defaultDeviceChangedSignal(m_category, m_id); });
    }
};

class DeviceMonitor::NotifyDefaultCommunicationDeviceChangedTimer
    : public NotifyDeviceAvailabilityChangedTimer {
public:
    using NotifyDeviceAvailabilityChangedTimer::NotifyDeviceAvailabilityChangedTimer;
    ~NotifyDefaultCommunicationDeviceChangedTimer() override { Shutdown(); }

protected:
    void OnExpired() override {
        Deliver([this] { m_owner->defaultCommunicationDevicesChangedSignal(m_category, m_id); });
    }
};

class DeviceMonitor::NotifyDeviceScanCompletedTimer : public NotificationTimer {
public:
    NotifyDeviceScanCompletedTimer(zor::base::Dispatcher& loop, DeviceMonitor* owner,
                                   DeviceMap devices)
        : NotificationTimer(loop, owner), m_devices(std::move(devices)) {}
    ~NotifyDeviceScanCompletedTimer() override { Shutdown(); }

protected:
    void OnExpired() override {
        Deliver([this] { m_owner->deviceScanCompletedSignal(m_devices); });
    }

private:
    DeviceMap m_devices;
};

namespace {

constexpr ZvDevice::DeviceCategory kCategories[] = {ZvDevice::VIDEO_CAPTURE,
                                                    ZvDevice::AUDIO_CAPTURE, ZvDevice::AUDIO_RENDER,
                                                    ZvDevice::HUMAN_INTERFACE};

}  // namespace

DeviceMonitor::DeviceMonitor(zor::base::Dispatcher* dispatcher,
                             const std::shared_ptr<ZvDeviceConfig>& config)
    : zor::base::Thread("DeviceMonitor", zor::base::Thread::BelowNormal),
      m_dispatcher(dispatcher),
      m_config(config) {
    for (auto category : kCategories) {
        m_finders[category].reset(CreateDeviceFinder(category, config));
    }
}

DeviceMonitor::~DeviceMonitor() {
    // This comes first: with the token dead, an expiry that starts from now on neither raises a
    // signal nor calls forget().
    m_safety.SetNotAlive();
    defaultCommunicationDevicesChangedSignal.disconnect_all_slots();
    defaultDeviceChangedSignal.disconnect_all_slots();
    deviceScanCompletedSignal.disconnect_all_slots();
    deviceRemoveCompletedSignal.disconnect_all_slots();
    deviceArrivalSignal.disconnect_all_slots();
    std::set<std::shared_ptr<NotificationTimer>> pending;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        pending.swap(m_pending);
    }
    // Halt waits for a running expiry, which may itself be waiting for m_pendingMutex in forget().
    // Waiting with the lock held would deadlock, which is why the set was swapped out first.
    for (const auto& timer : pending) {
        timer->Halt();
    }
    // The timers go here, outside the lock: an expiry running elsewhere may
    // still want it in forget().
    pending.clear();
    m_finders.clear();
}

// Thread body: one scan, then the thread ends. It does nothing if a synchronous scan has finished
// before the thread gets here.
int DeviceMonitor::Run() {
    if (m_synchroScanned) {
        return 0;
    }
    DeviceMap devices;
    scanAllDevices(devices);
    onDeviceScanCompleted(devices);
    return 0;
}

void DeviceMonitor::synchroScan() {
    DeviceMap devices;
    synchroScan(devices);
}

// Fills scanned for the caller at once and also queues the scan signal, so listeners hear of the
// same result later. Earlier content of the map is dropped.
void DeviceMonitor::synchroScan(DeviceMap& scanned) {
    scanned.clear();
    scanAllDevices(scanned);
    onDeviceScanCompleted(scanned);
    m_synchroScanned = true;
}

void DeviceMonitor::scanAllDevices(DeviceMap& devices) const {
    for (auto category : kCategories) {
        // Indexing creates the entry even without a finder, so the result has a key for each
        // category, perhaps with an empty list.
        auto& list = devices[static_cast<KDDeviceType>(category)];
        doScanDevices(GetFinder(category), list);
    }
}

void DeviceMonitor::doScanDevices(const ZvDeviceFinder* finder, DeviceList& devices) {
    if (finder != nullptr) {
        finder->EnumerateDevices(devices);
    }
}

const ZvDeviceFinder* DeviceMonitor::GetFinder(ZvDevice::DeviceCategory category) const {
    auto it = m_finders.find(category);
    return it == m_finders.end() ? nullptr : it->second.get();
}

unsigned DeviceMonitor::ArrivalDelayMs(ZvDevice::DeviceCategory category) {
    return category == ZvDevice::HUMAN_INTERFACE ? HID_ARRIVAL_DELAY_MS : ARRIVAL_DELAY_MS;
}

// Reports are not merged: two arrivals of one id give two timers and two signals, unless a removal
// cancels them.
void DeviceMonitor::onDeviceArrival(ZvDevice::DeviceCategory category, const std::string& id,
                                    bool notify) {
    notifyBy(std::make_shared<NotifyDeviceArrivalTimer>(*m_dispatcher, this, category, id, notify),
             ArrivalDelayMs(category));
}

// Matches on category and on id regardless of letter case, so a removal of "usb#1a" cancels a
// waiting arrival of "USB#1A". An arrival whose expiry is already running is not held back, since
// Cancel does not wait. The removal is announced in either case, so listeners can see one with no
// arrival before it.
void DeviceMonitor::onDeviceRemoveCompleted(ZvDevice::DeviceCategory category,
                                            const std::string& id, bool notify) {
    // A device that left before its arrival settled never arrives: the arrival
    // would otherwise overtake nothing and announce a device that is gone.
    std::vector<std::shared_ptr<NotificationTimer>> cancelled;
    const std::string lowered = zor::base::toLower(id);
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            auto* arrival = dynamic_cast<NotifyDeviceArrivalTimer*>(it->get());
            if (arrival != nullptr && arrival->GetCategory() == category &&
                zor::base::toLower(arrival->GetId()) == lowered) {
                (*it)->Cancel();
                // Keeps the timer alive past erase(), so that its destructor, which may wait for
                // an expiry that wants this mutex, runs after the lock is released.
                cancelled.push_back(*it);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    cancelled.clear();
    notifyBy(std::make_shared<NotifyDeviceRemoveCompletedTimer>(*m_dispatcher, this, category, id,
                                                                notify),
             REMOVAL_DELAY_MS);
}

void DeviceMonitor::onDeviceScanCompleted(const DeviceMap& devices) {
    notifyBy(std::make_shared<NotifyDeviceScanCompletedTimer>(*m_dispatcher, this, devices),
             SCAN_DELAY_MS);
}

void DeviceMonitor::onDefaultDeviceChanged(ZvDevice::DeviceCategory category,
                                           const std::string& id) {
    notifyBy(std::make_shared<NotifyDefaultDeviceChangedTimer>(*m_dispatcher, this, category, id),
             DEFAULT_CHANGE_DELAY_MS);
}

void DeviceMonitor::onDefaultCommunicationDevicesChanged(ZvDevice::DeviceCategory category,
                                                         const std::string& id) {
    notifyBy(std::make_shared<NotifyDefaultCommunicationDeviceChangedTimer>(*m_dispatcher, this,
                                                                            category, id),
             DEFAULT_CHANGE_DELAY_MS);
}

void DeviceMonitor::notifyBy(const std::shared_ptr<NotificationTimer>& timer, unsigned delayMs) {
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Insert before arming: a timer that expired first would find nothing to remove in
        // forget(), and its entry would then stay in the set.
        m_pending.insert(timer);
    }
    // Any thread may queue: the millisecond arming is open to all threads.
    timer->expires_from_now(static_cast<unsigned long long>(delayMs));
}

// Searches by address, as the timer passes only its plain this pointer. A timer that was cancelled
// or swapped out meanwhile is not found, and nothing happens.
void DeviceMonitor::forget(const NotificationTimer* timer) {
    // Declared before the lock, hence destroyed after it: if this is the last reference, the
    // timer's destructor runs with the mutex free.
    std::shared_ptr<NotificationTimer> gone;
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->get() == timer) {
            gone = *it;
            m_pending.erase(it);
            break;
        }
    }
}

// A timer still counts while its signal is being raised, since it leaves the set only afterwards.
std::size_t DeviceMonitor::PendingCountForTest() const {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pending.size();
}
