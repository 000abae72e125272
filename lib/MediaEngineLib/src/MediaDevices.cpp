/*
 * Keeps the inventory of video, audio and human interface devices up to date and announces changes
 * to it. A device monitor reports arrivals, removals, scans and default changes; the matching
 * handler rescans or edits m_Devices, and the signals then tell listeners. init must run on a
 * dispatcher thread once a shared_ptr owns the object, since the monitor's slots hold it weakly.
 * One recursive mutex guards the lists, so methods that hold it can call others that take it.
 * shutdown stops the devices and then the monitor.
 */
#include "MediaEngineLib/MediaDevices.h"

#include <algorithm>
#include <utility>

#include "MediaEngineLib/MediaDeviceHelper.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/medialib/ZvHumanInterfaceDevice.h"
#include "zor/medialib/ZvHumanInterfaceDeviceFinder.h"
#include "zor/net/IOChannelDispatcher.h"

const std::string MediaDevices::DELIMETER = ";";
const std::string MediaDevices::DISABLE_C920_COMPRESSION_KEY = "DisableC920Compression";

namespace {

// The scan order in scanDevices, and the list of finders the constructor creates.
constexpr ZvDevice::DeviceCategory kCategories[] = {ZvDevice::VIDEO_CAPTURE,
                                                    ZvDevice::AUDIO_CAPTURE, ZvDevice::AUDIO_RENDER,
                                                    ZvDevice::HUMAN_INTERFACE};

// Also the order in which the combined list comes out: video, audio capture, audio render, human
// interface.
constexpr KDDeviceType kTypes[] = {KDDeviceType_VideoCapture, KDDeviceType_AudioCapture,
                                   KDDeviceType_AudioRender, KDDeviceType_HumanInterface};

const char* TypeText(std::int32_t type) {
    return ZvDeviceCategoryName(type);
}

}  // namespace

// An empty factory makes init fall back to CreateDeviceMonitor.
MediaDevices::MediaDevices(zor::base::SettingsIO& settings)
    : MediaDevices(settings, MonitorFactory{}) {}

// Prepares the finders and handlers but neither scans nor starts a monitor: weak_from_this gives
// nothing usable during construction, so that part waits for init.
MediaDevices::MediaDevices(zor::base::SettingsIO& settings, MonitorFactory monitorFactory)
    : m_Log(&zor::log::Category::GetInstance("MediaDevices")),
      m_Settings(settings),
      m_MonitorFactory(std::move(monitorFactory)) {
    for (auto category : kCategories) {
        // The finders share one configuration object with each other and with the monitor that
        // init creates.
        m_Finders[category].reset(CreateDeviceFinder(category, get_device_parameters()));
    }
    // The handlers capture a plain this, which is sound because they are stored in the object
    // itself and called from its own methods.
    m_ArrivalHandlers[KDDeviceType_AudioCapture] = [this](const std::string& id) {
        audioDeviceArrival(id, KDDeviceType_AudioCapture);
    };
    m_ArrivalHandlers[KDDeviceType_AudioRender] = [this](const std::string& id) {
        audioDeviceArrival(id, KDDeviceType_AudioRender);
    };
    m_ArrivalHandlers[KDDeviceType_VideoCapture] = [this](const std::string& id) {
        videoDeviceArrival(id);
    };
    m_ArrivalHandlers[KDDeviceType_HumanInterface] = [this](const std::string& id) {
        humanInterfaceDeviceArrival(id);
    };
    m_RemovalHandlers[KDDeviceType_AudioCapture] = [this](const std::string& id) {
        audioDeviceRemoval(id, KDDeviceType_AudioCapture);
    };
    m_RemovalHandlers[KDDeviceType_AudioRender] = [this](const std::string& id) {
        audioDeviceRemoval(id, KDDeviceType_AudioRender);
    };
    m_RemovalHandlers[KDDeviceType_VideoCapture] = [this](const std::string& id) {
        videoDeviceRemoval(id);
    };
    m_RemovalHandlers[KDDeviceType_HumanInterface] = [this](const std::string& id) {
        humanInterfaceDeviceRemoval(id);
    };
}

MediaDevices::~MediaDevices() {
    // A second shutdown finds empty lists and no monitor, so calling it explicitly beforehand does
    // no harm.
    shutdown();
}

std::shared_ptr<ZvDeviceConfig> MediaDevices::get_device_parameters() {
    // Created on first use and then kept, so the compression setting is read once; a later change
    // of the setting does not reach this object.
    if (!m_pDeviceParameters) {
        m_pDeviceParameters = std::make_shared<ZvDeviceConfig>();
        m_pDeviceParameters->disableC920Compression =
            m_Settings.ReadBoolean(DISABLE_C920_COMPRESSION_KEY, false);
    }
    return m_pDeviceParameters;
}

const ZvDeviceFinder* MediaDevices::finder(ZvDevice::DeviceCategory category) const {
    // Uses find and not the index operator, which would insert an entry and cannot be used in a
    // const method. A category without a finder gives null.
    auto it = m_Finders.find(category);
    return it == m_Finders.end() ? nullptr : it->second.get();
}

// Creates the monitor, connects its slots and starts it, in that order. A second call does nothing
// while a monitor exists, but after a failed attempt m_pMonitor is still null and init can be
// tried again.
void MediaDevices::init() {
    FlfTrace trace(*m_Log, "init");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pMonitor) {
        return;
    }
    // Checked before anything is made: an unowned inventory gets no monitor
    // that would report into it.
    std::weak_ptr<MediaDevices> weak = weak_from_this();
    if (weak.expired()) {
        m_Log->Error("%s: the inventory is not owned by a shared_ptr; no device monitor", "init");
        return;
    }
    // The monitor delivers through this dispatcher, and shutdown later compares against it to
    // decide how the monitor may be deleted.
    auto* dispatcher = zor::base::Dispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        m_Log->Error("%s: not on a dispatcher thread; no device monitor", "init");
        return;
    }
    m_Dispatcher = dispatcher;
    // A factory given to the constructor takes precedence over the platform's monitor.
    m_pMonitor = m_MonitorFactory ? m_MonitorFactory(dispatcher, get_device_parameters())
                                  : CreateDeviceMonitor(dispatcher, get_device_parameters());
    if (!m_pMonitor) {
        m_Log->Error("%s: no device monitor", "init");
        return;
    }
    // The slots hold the inventory weakly: a monitor never keeps it alive,
    // and a report after the inventory went is dropped.
    m_pMonitor->deviceArrivalSignal.connect(
        DeviceMonitor::DeviceAvailabilitySignal::slot_type([weak](ZvDevice::DeviceCategory c,
                                                                  const std::string& id,
                                                                  bool notify) {
            // The locked pointer keeps the inventory alive until the report is handled. It can end
            // up as the last owner, in which case the destructor and shutdown run inside this
            // slot.
            if (auto self = weak.lock()) {
                self->onDeviceArrival(c, id, notify);
            }
        }).track_foreign(weak));
    m_pMonitor->deviceRemoveCompletedSignal.connect(
        DeviceMonitor::DeviceAvailabilitySignal::slot_type([weak](ZvDevice::DeviceCategory c,
                                                                  const std::string& id,
                                                                  bool notify) {
            if (auto self = weak.lock()) {
                self->onDeviceRemoveCompleted(c, id, notify);
            }
        }).track_foreign(weak));
    m_pMonitor->deviceScanCompletedSignal.connect(
        DeviceMonitor::DeviceScanSignal::slot_type([weak](DeviceMonitor::DeviceMap& scan) {
            if (auto self = weak.lock()) {
                self->onDeviceScanCompleted(scan);
            }
        }).track_foreign(weak));
    m_pMonitor->defaultDeviceChangedSignal.connect(
        DeviceMonitor::DefaultDeviceSignal::slot_type([weak](ZvDevice::DeviceCategory c,
                                                             const std::string& id) {
            if (auto self = weak.lock()) {
                self->onDefaultDeviceChanged(c, id);
            }
        }).track_foreign(weak));
    m_pMonitor->defaultCommunicationDevicesChangedSignal.connect(
        DeviceMonitor::DefaultDeviceSignal::slot_type([weak](ZvDevice::DeviceCategory c,
                                                             const std::string& id) {
            if (auto self = weak.lock()) {
                self->onDefaultCommunicationDeviceChanged(c, id);
            }
        }).track_foreign(weak));
    // Started only after the slots are connected, so no early report is lost.
    m_pMonitor->Start();
}

void MediaDevices::shutdown() {
    FlfTrace trace(*m_Log, "shutdown");
    // Works on a copy so that Shutdown is called on the devices without m_Mutex held; a device
    // that calls back or waits for another thread then can't block on this lock.
    DeviceMap devices;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        devices = m_Devices;
    }
    for (auto& [type, list] : devices) {
        for (auto& device : list) {
            if (device) {
                device->Shutdown();
            }
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The lists are emptied after the devices were shut down; the local copy keeps the objects
        // alive until this method returns.
        m_Devices.clear();
    }
    if (m_pMonitor) {
        // Stopped and joined before it is deleted, with m_Mutex released, so a monitor thread
        // waiting for that lock could still finish.
        m_pMonitor->RequestStop();
        m_pMonitor->Join();
        // Deleted on the dispatcher's next turn: shutdown may run inside one
        // of the monitor's own reports (the last owner let go in a slot).
        DeviceMonitor* monitor = m_pMonitor.release();
        // Off the dispatcher no report can be running (and the dispatcher
        // may be gone already): delete at once.
        if (m_Dispatcher != nullptr &&
            zor::base::Dispatcher::GetCurrentDispatcher() == m_Dispatcher) {
            // The task captures a plain pointer and owns it from here on: release above has
            // already taken it from m_pMonitor, so a repeated shutdown does not delete it again.
            m_Dispatcher->Post([monitor] { delete monitor; });
        } else {
            delete monitor;
        }
    }
}

// Appends to out and keeps what it already holds, whereas the overload for one type replaces the
// contents.
void MediaDevices::getAvailableDevices(DeviceList& out) {
    FlfTrace trace(*m_Log, "getAvailableDevices");
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (auto type : kTypes) {
        const auto& list = m_Devices[type];
        out.insert(out.end(), list.begin(), list.end());
    }
}

// Hands out a copy of the list, so the caller can walk it without the lock while the inventory
// changes. The device objects themselves are shared.
void MediaDevices::getAvailableDevices(KDDeviceType type, DeviceList& out) {
    FlfTrace trace(*m_Log, "getAvailableDevices", "type = %d", static_cast<int>(type));
    out.clear();
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    out = m_Devices[type];
}

bool MediaDevices::isAsyncScanDevicesInProgress() const {
    FlfTrace trace(*m_Log, "isAsyncScanDevicesInProgress");
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // The flag is guarded by the same mutex as the lists, hence the lock for a single read.
    return m_bAsyncScanInProgress;
}

// Tries the id against a copy of the category's list first, then falls back to reading the
// argument as a combined id and name. Null comes back if neither finds a device there.
std::shared_ptr<ZvDevice> MediaDevices::get_device(ZvDevice::DeviceCategory category,
                                                   const std::string& id) {
    DeviceList list;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        list = m_Devices[MediaDeviceHelper::ToDeviceType(category)];
    }
    for (const auto& device : list) {
        if (device && device->IsSameUniqueId(id)) {
            return device;
        }
    }
    return getDeviceByUniqueIdAndName(category, id);
}

std::shared_ptr<ZvDevice> MediaDevices::getDeviceByUniqueIdAndName(
    ZvDevice::DeviceCategory category, const std::string& idAndName) {
    FlfTrace trace(*m_Log, "getDeviceByUniqueIdAndName", "cat = %d, id = %s",
                   static_cast<int>(category), idAndName.c_str());
    // The lookup receives a pointer into m_Devices, so the lock must last until it returns.
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return GetDeviceByUniqueIdAndName(category, idAndName,
                                      &m_Devices[MediaDeviceHelper::ToDeviceType(category)]);
}

std::shared_ptr<ZvDevice> MediaDevices::getDeviceByUniqueIdAndName(
    ZvDevice::DeviceCategory category, const DeviceIdAndName& id) {
    FlfTrace trace(*m_Log, "getDeviceByUniqueIdAndName",
                   "cat = %d, devID.m_DeviceId = %s, devID.m_Name = %s", static_cast<int>(category),
                   id.m_DeviceId.c_str(), id.m_Name.c_str());
    // Held for the whole call for the same reason as in the overload for a combined text.
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return GetDeviceByUniqueIdAndName(category, id,
                                      &m_Devices[MediaDeviceHelper::ToDeviceType(category)]);
}

void MediaDevices::onDeviceArrival(ZvDevice::DeviceCategory category, const std::string& id,
                                   bool notify) {
    FlfTrace trace(*m_Log, "onDeviceArrival", "device_category = %s, device_id = %s",
                   TypeText(category), id.c_str());
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const KDDeviceType type = MediaDeviceHelper::ToDeviceType(category);
    // A HID path listed already is in use: no second announcement either.
    const bool hidListed = type == KDDeviceType_HumanInterface && [&] {
        // Looked up before the handler runs: afterwards a new device would be listed too and could
        // not be told from a known one.
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        const auto& list = m_Devices[type];
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& known) { return known && known->IsSameUniqueId(id); });
    }();
    // An unknown category becomes Undefined, for which the index operator gives an empty function;
    // calling that would throw, hence the test.
    auto handler = m_ArrivalHandlers[type];
    if (handler) {
        handler(id);
    }
    // Asked for only after the handler had its chance to list the device. If the scan did not find
    // it, there is nothing to announce.
    auto device = get_device(category, id);
    if (device && notify && !hidListed) {
        m_Log->Info("%s: PnP %s added with composite id: %s", "onDeviceArrival",
                    device->GetUniqueId().c_str(), device->GetCompositeIdentifier().c_str());
        // Sent without this method holding m_Mutex, so listeners may query the inventory.
        m_DevicePnP(device, true);
    }
}

void MediaDevices::onDeviceRemoveCompleted(ZvDevice::DeviceCategory category, const std::string& id,
                                           bool notify) {
    FlfTrace trace(*m_Log, "onDeviceRemoveCompleted", "device_category = %s, device_id = %s",
                   TypeText(category), id.c_str());
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Must come before the handler, which takes the device out of the list. This pointer also
    // keeps the object alive for the announcement below.
    auto device = get_device(category, id);
    const KDDeviceType type = MediaDeviceHelper::ToDeviceType(category);
    auto handler = m_RemovalHandlers[type];
    if (handler) {
        handler(id);
    }
    if (device && notify) {
        m_Log->Info("%s: PnP %s removed with composite id: %s", "onDeviceRemoveCompleted",
                    device->GetUniqueId().c_str(), device->GetCompositeIdentifier().c_str());
        m_DevicePnP(device, false);
    }
}

// Merges a finished scan into the lists, type by type, and then announces completion.
void MediaDevices::onDeviceScanCompleted(DeviceMap& scan) {
    FlfTrace trace(*m_Log, "onDeviceScanCompleted");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    for (auto type : kTypes) {
        applyDevices(type, scan[type]);
    }
    {
        // The flag is cleared before the signal, so a listener that asks
        // isAsyncScanDevicesInProgress gets false. The block ends the lock before listeners run.
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        m_bAsyncScanInProgress = false;
    }
    m_DeviceEnumerationCompleted();
}

// Moves the default mark within one category. The loop runs through the whole list, since the old
// default may come before or after the new one; an id that matches no device leaves the category
// without a default.
void MediaDevices::onDefaultDeviceChanged(ZvDevice::DeviceCategory category,
                                          const std::string& id) {
    FlfTrace trace(*m_Log, "onDefaultDeviceChanged", "device_category = %s, device_id = %s",
                   TypeText(category), id.c_str());
    ZOR_DCHECK_SEQUENCE(m_sequence);
    DeviceList list;
    getAvailableDevices(MediaDeviceHelper::ToDeviceType(category), list);
    for (const auto& device : list) {
        // No null test is needed, because the methods that add to m_Devices skip null devices.
        if (device->IsSameUniqueId(id)) {
            device->SetDefault(true);
            m_Log->Info("%s set %s as default device", "onDefaultDeviceChanged",
                        device->GetName().c_str());
        } else if (device->IsDefault()) {
            device->SetDefault(false);
            m_Log->Info("%s unset default device %s", "onDefaultDeviceChanged",
                        device->GetName().c_str());
        }
    }
}

// The same walk as for the default device but on a separate flag: a headset can be the default for
// calls while the speakers stay the general default.
void MediaDevices::onDefaultCommunicationDeviceChanged(ZvDevice::DeviceCategory category,
                                                       const std::string& id) {
    FlfTrace trace(*m_Log, "onDefaultCommunicationDeviceChanged",
                   "device_category = %s, device_id = %s", TypeText(category), id.c_str());
    ZOR_DCHECK_SEQUENCE(m_sequence);
    DeviceList list;
    getAvailableDevices(MediaDeviceHelper::ToDeviceType(category), list);
    for (const auto& device : list) {
        if (device->IsSameUniqueId(id)) {
            device->SetDefaultCommunication(true);
            m_Log->Trace("%s set %s as default communication device",
                         "onDefaultCommunicationDeviceChanged", device->GetName().c_str());
        } else if (device->IsDefaultCommunication()) {
            device->SetDefaultCommunication(false);
            m_Log->Trace("%s unset default communication device %s",
                         "onDefaultCommunicationDeviceChanged", device->GetName().c_str());
        }
    }
}

// Adds what is new and removes nothing. For a device already listed the existing object is kept
// and the fresh one dropped, so its flags, such as excluded or default, survive a rescan.
void MediaDevices::applyDevices(KDDeviceType type, const DeviceList& devices) {
    FlfTrace trace(*m_Log, "applyDevices", "type = %s", TypeText(type));
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto& list = m_Devices[type];
    for (const auto& device : devices) {
        if (!device) {
            continue;
        }
        // Compared with the growing list, so a device that appears twice in the scan is added
        // once.
        const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& known) {
            return known && known->isEqual(device.get());
        });
        if (listed) {
            continue;
        }
        list.push_back(device);
        m_Log->Info("%s: Added %s device: %s, composite id: %s", "applyDevices", TypeText(type),
                    device->GetUniqueId().c_str(), device->GetCompositeIdentifier().c_str());
        // Only a device just listed is connected: one already listed is in use.
        if (type == KDDeviceType_HumanInterface) {
            // Only objects that really are of this class can be connected; another kind stays
            // listed without a connection.
            if (auto* hid = dynamic_cast<ZvHumanInterfaceDevice*>(device.get())) {
                hid->Connect();
            }
        }
    }
}

// Scans all four categories on the calling thread. It sends no signals, so a caller that needs
// listeners to know must tell them.
void MediaDevices::scanDevices() {
    FlfTrace trace(*m_Log, "scanDevices", "%s",
                   "Refreshing list of available devices on the system");
    ZOR_DCHECK_SEQUENCE(m_sequence);
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // Emptied first, so human interface devices are taken from the fresh scan and connected by
        // applyDevices. The other lists keep their objects and only gain new ones.
        m_Devices[KDDeviceType_HumanInterface].clear();
    }
    for (auto category : kCategories) {
        DeviceList fresh;
        DeviceMonitor::doScanDevices(finder(category), fresh);
        applyDevices(MediaDeviceHelper::ToDeviceType(category), fresh);
    }
}

// Rescans both audio directions whatever the type is, because one piece of hardware can bring
// both: a headset adds a microphone and a speaker. The id and type are used for the trace only.
void MediaDevices::audioDeviceArrival(const std::string& id, KDDeviceType type) {
    FlfTrace trace(*m_Log, "audioDeviceArrival", "audio device: %s, type = %s", id.c_str(),
                   TypeText(type));
    // Held across both scans, so other threads see the lists before or after the whole change.
    // applyDevices locks again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    DeviceList capture;
    DeviceMonitor::doScanDevices(finder(ZvDevice::AUDIO_CAPTURE), capture);
    applyDevices(KDDeviceType_AudioCapture, capture);
    DeviceList render;
    DeviceMonitor::doScanDevices(finder(ZvDevice::AUDIO_RENDER), render);
    applyDevices(KDDeviceType_AudioRender, render);
}

void MediaDevices::videoDeviceArrival(const std::string& id) {
    FlfTrace trace(*m_Log, "videoDeviceArrival", "Arrived video device: %s", id.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    DeviceList video;
    // Looks at the whole category instead of the reported id; applyDevices then drops what is
    // already known.
    DeviceMonitor::doScanDevices(finder(ZvDevice::VIDEO_CAPTURE), video);
    applyDevices(KDDeviceType_VideoCapture, video);
}

// Unlike audio and video, creates just the reported device where the finder can do so, and
// connects it before it is listed. Nothing is listed if a step fails.
void MediaDevices::humanInterfaceDeviceArrival(const std::string& id) {
    FlfTrace trace(*m_Log, "humanInterfaceDeviceArrival", " HID: %s", id.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    const ZvDeviceFinder* hidFinder = finder(ZvDevice::HUMAN_INTERFACE);
    if (hidFinder == nullptr) {
        m_Log->Warn("%s: human interface device finder is not defined in map!",
                    "humanInterfaceDeviceArrival");
        return;
    }
    auto& list = m_Devices[KDDeviceType_HumanInterface];
    // A path already listed is in use: connecting it again would double its
    // input and LEDs.
    if (std::any_of(list.begin(), list.end(),
                    [&](const auto& known) { return known && known->IsSameUniqueId(id); })) {
        m_Log->Trace("%s: %s is listed already", "humanInterfaceDeviceArrival", id.c_str());
        return;
    }
    std::shared_ptr<ZvDevice> device;
    if (const auto* usbFinder = dynamic_cast<const ZvHumanInterfaceDeviceFinder*>(hidFinder)) {
        if (!usbFinder->CreateDevice(id, device)) {
            // Drops whatever a failed creation may have left in the output, so the check below
            // sees null.
            device.reset();
        }
    } else {
        // Another kind of finder: the one it lists under that path.
        DeviceList present;
        hidFinder->EnumerateDevices(present);
        for (const auto& candidate : present) {
            if (candidate && candidate->IsSameUniqueId(id)) {
                device = candidate;
                break;
            }
        }
    }
    // A cast of a null pointer gives null, so this one check covers a failed creation, a path not
    // found and a device of another class.
    auto* hid = dynamic_cast<ZvHumanInterfaceDevice*>(device.get());
    if (hid == nullptr) {
        m_Log->Warn("%s: failed create human interface device %s!", "humanInterfaceDeviceArrival",
                    id.c_str());
        return;
    }
    hid->Connect();
    list.push_back(device);
}

void MediaDevices::audioDeviceRemoval(const std::string& id, KDDeviceType type) {
    FlfTrace trace(*m_Log, "audioDeviceRemoval", " audio device: %s, type = %s", id.c_str(),
                   TypeText(type));
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Only the list of the reported type is touched, while an arrival rescans both directions.
    remove_device(id, type);
}

void MediaDevices::videoDeviceRemoval(const std::string& id) {
    FlfTrace trace(*m_Log, "videoDeviceRemoval", " dev_id = %s", id.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    remove_device(id, KDDeviceType_VideoCapture);
}

void MediaDevices::humanInterfaceDeviceRemoval(const std::string& id) {
    FlfTrace trace(*m_Log, "humanInterfaceDeviceRemoval", " dev_id = %s", id.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    remove_device(id, KDDeviceType_HumanInterface);
}

// Expects the caller to hold m_Mutex, as the three removal handlers do. An id that is not listed
// is ignored. The device is only taken out of the list, not shut down.
void MediaDevices::remove_device(const std::string& id, KDDeviceType type) {
    auto& list = m_Devices[type];
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& device) {
        return device && device->IsSameUniqueId(id);
    });
    if (it == list.end()) {
        return;
    }
    // A copy and not a reference into the list: std::remove shifts the elements while it compares,
    // and a reference would change its value midway. The copy also keeps the device alive during
    // the erase.
    const std::shared_ptr<ZvDevice> device = *it;
    list.erase(std::remove(list.begin(), list.end(), device), list.end());
    m_Log->Info("%s: Removed %s device: %s", "remove_device", TypeText(type), id.c_str());
}
