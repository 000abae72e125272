#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/signal_type.hpp>

#include "MediaEngineLib/DeviceMonitor.h"
#include "MediaEngineLib/KDDeviceType.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/ZvDevice.h"

class ZvDeviceFinder;
struct ZvDeviceConfig;
struct DeviceIdAndName;

namespace zor::log {
class Category;
}

// The inventory of the machine's media devices, per type (1 video capture, 2
// audio capture, 3 audio render, 4 human interface), kept up to date by the
// platform device monitor that init creates and starts. Owned by a
// std::shared_ptr; the monitor's slots hold it weakly, so dropping the last
// owner shuts the inventory down.
//
// Threads: init, shutdown and every report run on the dispatcher thread that
// called init, as do the two lock-free signals; readers (getAvailableDevices,
// get_device, the lookups) may run on any thread and get copies.
class MediaDevices : public std::enable_shared_from_this<MediaDevices> {
public:
    using DeviceList = std::vector<std::shared_ptr<ZvDevice>>;
    using DeviceMap = std::map<KDDeviceType, DeviceList>;
    // Makes the platform monitor (CreateDeviceMonitor unless a test gives one).
    using MonitorFactory = std::function<std::unique_ptr<DeviceMonitor>(
        zor::base::Dispatcher*, const std::shared_ptr<ZvDeviceConfig>&)>;

    using EnumerationCompletedSignal = boost::signals2::signal_type<
        void(), boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;
    using PnPSignal = boost::signals2::signal_type<
        void(const std::shared_ptr<ZvDevice>&, bool),
        boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>>::type;
    using DefaultChangedSignal =
        boost::signals2::signal<void(const std::shared_ptr<ZvDevice>&, bool, bool)>;

    static const std::string DELIMETER;                     // ";"
    static const std::string DISABLE_C920_COMPRESSION_KEY;  // "DisableC920Compression"

    explicit MediaDevices(zor::base::SettingsIO& settings);
    MediaDevices(zor::base::SettingsIO& settings, MonitorFactory monitorFactory);
    ~MediaDevices();
    MediaDevices(const MediaDevices&) = delete;
    MediaDevices& operator=(const MediaDevices&) = delete;

    // On a dispatcher thread, with the inventory owned by a shared_ptr (else
    // logged and nothing is created).
    void init();
    void shutdown();

    void getAvailableDevices(DeviceList& out);
    void getAvailableDevices(KDDeviceType type, DeviceList& out);
    bool isAsyncScanDevicesInProgress() const;

    std::shared_ptr<ZvDevice> get_device(ZvDevice::DeviceCategory category, const std::string& id);
    std::shared_ptr<ZvDevice> getDeviceByUniqueIdAndName(ZvDevice::DeviceCategory category,
                                                         const std::string& idAndName);
    std::shared_ptr<ZvDevice> getDeviceByUniqueIdAndName(ZvDevice::DeviceCategory category,
                                                         const DeviceIdAndName& id);
    std::shared_ptr<ZvDeviceConfig> get_device_parameters();

    // Report handlers (the monitor's slots).
    void onDeviceArrival(ZvDevice::DeviceCategory category, const std::string& id, bool notify);
    void onDeviceRemoveCompleted(ZvDevice::DeviceCategory category, const std::string& id,
                                 bool notify);
    void onDeviceScanCompleted(DeviceMap& scan);
    void onDefaultDeviceChanged(ZvDevice::DeviceCategory category, const std::string& id);
    void onDefaultCommunicationDeviceChanged(ZvDevice::DeviceCategory category,
                                             const std::string& id);

    // Refreshes every type from the finders; drops stale HIDs first.
    void scanDevices();

    // The monitor while one runs (tests).
    DeviceMonitor* MonitorForTest() const { return m_pMonitor.get(); }

    EnumerationCompletedSignal m_DeviceEnumerationCompleted;
    PnPSignal m_DevicePnP;
    DefaultChangedSignal m_DefaultDeviceChanged;
    DefaultChangedSignal m_DefaultCommunicationDevicesChanged;

private:
    void applyDevices(KDDeviceType type, const DeviceList& devices);
    void audioDeviceArrival(const std::string& id, KDDeviceType type);
    void videoDeviceArrival(const std::string& id);
    void humanInterfaceDeviceArrival(const std::string& id);
    void audioDeviceRemoval(const std::string& id, KDDeviceType type);
    void videoDeviceRemoval(const std::string& id);
    void humanInterfaceDeviceRemoval(const std::string& id);
    void remove_device(const std::string& id, KDDeviceType type);
    const ZvDeviceFinder* finder(ZvDevice::DeviceCategory category) const;

    zor::log::Category* m_Log;
    zor::base::SettingsIO m_Settings;
    mutable std::recursive_mutex m_Mutex;
    bool m_bAsyncScanInProgress = true;  // guarded by m_Mutex
    DeviceMap m_Devices;                 // guarded by m_Mutex
    std::shared_ptr<ZvDeviceConfig> m_pDeviceParameters;
    std::map<ZvDevice::DeviceCategory, std::unique_ptr<ZvDeviceFinder>> m_Finders;
    std::map<KDDeviceType, std::function<void(const std::string&)>> m_ArrivalHandlers;
    std::map<KDDeviceType, std::function<void(const std::string&)>> m_RemovalHandlers;
    MonitorFactory m_MonitorFactory;
    zor::base::Dispatcher* m_Dispatcher = nullptr;  // the one init ran on
    std::unique_ptr<DeviceMonitor> m_pMonitor;
    zor::base::SequenceGuard m_sequence;
};
