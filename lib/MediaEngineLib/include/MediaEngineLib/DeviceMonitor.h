#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "MediaEngineLib/KDDeviceType.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/Thread.h"
#include "zor/medialib/ZvDevice.h"

class ZvDeviceFinder;
struct ZvDeviceConfig;

namespace zor::net {
class IOChannelDispatcher;
}
namespace zor::base {
using Dispatcher = zor::net::IOChannelDispatcher;
}

// The platform-neutral half of the hot-plug monitor: a thread owning one finder
// per device category that turns what a platform subclass reports into five
// signals. Every report waits out a settling delay on a one-shot timer of the
// creator's dispatcher, so every signal is raised on that dispatcher's thread:
//
//   arrival           100 ms for category 4, 1000 ms otherwise
//   removal           0 ms (next turn); cancels a pending arrival of the same
//                     category and id (ids compared ignoring case)
//   scan              0 ms; the slots get the timer's own copy of the map
//   default changes   1000 ms
//
// The on... operations and the scans may be called from any thread. Owner's
// order: construct, connect, Start; at shutdown RequestStop, Join, destroy.
// Destroy after the join, on any thread (a slot may destroy it too): pending
// reports are dropped, and once the destructor began none reaches a slot.
class DeviceMonitor : public zor::base::Thread {
public:
    using DeviceList = std::vector<std::shared_ptr<ZvDevice>>;
    using DeviceMap = std::map<KDDeviceType, DeviceList>;

    using DeviceAvailabilitySignal =
        boost::signals2::signal<void(ZvDevice::DeviceCategory, const std::string&, bool)>;
    using DeviceScanSignal = boost::signals2::signal<void(DeviceMap&)>;
    using DefaultDeviceSignal =
        boost::signals2::signal<void(ZvDevice::DeviceCategory, const std::string&)>;

    // Delays of the reports, in milliseconds.
    static constexpr unsigned ARRIVAL_DELAY_MS = 1000;
    static constexpr unsigned HID_ARRIVAL_DELAY_MS = 100;
    static constexpr unsigned REMOVAL_DELAY_MS = 0;
    static constexpr unsigned SCAN_DELAY_MS = 0;
    static constexpr unsigned DEFAULT_CHANGE_DELAY_MS = 1000;

    // Thread "DeviceMonitor", priority class 4, not started. Finders come from
    // CreateDeviceFinder for categories 1 to 4.
    DeviceMonitor(zor::base::Dispatcher* dispatcher, const std::shared_ptr<ZvDeviceConfig>& config);
    ~DeviceMonitor() override;

    // Asks the platform subclass to leave its Run.
    virtual void RequestStop() = 0;

    // Scans all four types, reports the scan and marks it done.
    void synchroScan();
    // The same, also handing the scanned lists to the caller (a platform
    // monitor's first snapshot, so nothing falls between two scans).
    void synchroScan(DeviceMap& scanned);
    // Fills the map with the finders of categories 1, 2, 3, 4 in that order;
    // afterwards it holds an entry for each of the four types.
    void scanAllDevices(DeviceMap& devices) const;
    // Lets the finder append its devices; a null finder appends nothing.
    static void doScanDevices(const ZvDeviceFinder* finder, DeviceList& devices);

    void onDeviceArrival(ZvDevice::DeviceCategory category, const std::string& id, bool notify);
    void onDeviceRemoveCompleted(ZvDevice::DeviceCategory category, const std::string& id,
                                 bool notify);
    void onDeviceScanCompleted(const DeviceMap& devices);
    void onDefaultDeviceChanged(ZvDevice::DeviceCategory category, const std::string& id);
    void onDefaultCommunicationDevicesChanged(ZvDevice::DeviceCategory category,
                                              const std::string& id);

    // The settling delay of an arrival of the category.
    static unsigned ArrivalDelayMs(ZvDevice::DeviceCategory category);

    // Number of reports queued and not yet delivered.
    std::size_t PendingCountForTest() const;

    DeviceAvailabilitySignal deviceArrivalSignal;
    DeviceAvailabilitySignal deviceRemoveCompletedSignal;
    DeviceScanSignal deviceScanCompletedSignal;
    DefaultDeviceSignal defaultDeviceChangedSignal;
    DefaultDeviceSignal defaultCommunicationDevicesChangedSignal;

protected:
    // Reports a scan once unless synchroScan already did.
    int Run() override;

    zor::base::Dispatcher* GetDispatcher() const { return m_dispatcher; }
    const std::shared_ptr<ZvDeviceConfig>& GetConfig() const { return m_config; }
    const ZvDeviceFinder* GetFinder(ZvDevice::DeviceCategory category) const;

public:
    class NotificationTimer;
    class NotifyDeviceAvailabilityChangedTimer;
    class NotifyDeviceArrivalTimer;
    class NotifyDeviceRemoveCompletedTimer;
    class NotifyDefaultDeviceChangedTimer;
    class NotifyDefaultCommunicationDeviceChangedTimer;
    class NotifyDeviceScanCompletedTimer;

private:
    friend class NotificationTimer;

    void notifyBy(const std::shared_ptr<NotificationTimer>& timer, unsigned delayMs);
    void forget(const NotificationTimer* timer);

    zor::base::Dispatcher* const m_dispatcher;
    const std::shared_ptr<ZvDeviceConfig> m_config;
    std::set<std::shared_ptr<NotificationTimer>> m_pending;  // guarded by m_pendingMutex
    mutable std::mutex m_pendingMutex;
    bool m_synchroScanned = false;  // monitor thread only
    std::map<ZvDevice::DeviceCategory, std::unique_ptr<ZvDeviceFinder>> m_finders;
    // Cleared first by the destructor: an expiry running then (inside a slot
    // that destroys the monitor, or on the dispatcher while another thread
    // does) touches the monitor no more.
    zor::base::SafetyFlag m_safety;
};

// The platform monitor (not started); the caller owns it.
std::unique_ptr<DeviceMonitor> CreateDeviceMonitor(zor::base::Dispatcher* dispatcher,
                                                   const std::shared_ptr<ZvDeviceConfig>& config);
