/*
 * Creates device finders and devices through replaceable factories, and resolves a stored
 * "id;name" text to a device. The Install functions put factories into one mutex-guarded table,
 * and the Create functions copy them out and call them, giving null where none is installed.
 * GetDefaultDevice and FindDeviceWithFriendlyName build a temporary finder this way.
 * GetDeviceByUniqueIdAndName uses no finder: it makes simulated, file and capture devices itself
 * and looks for other ids in the list the caller passes.
 */
#include "zor/medialib/ZvDeviceFinder.h"

#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvAudioDevice.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"

#include <strings.h>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

ZvDeviceFinder::ZvDeviceFinder(ZvDevice::DeviceCategory category,
                               std::shared_ptr<ZvDeviceConfig> config)
    : m_category(category), m_config(std::move(config)) {}

ZvDeviceFinder::~ZvDeviceFinder() = default;

namespace {

// One mutex guards all five slots. A slot that was not installed is empty, which the Create
// functions test before calling it.
struct Factories {
    std::mutex mutex;
    ZvDeviceFinderFactory audioFinder;
    ZvDeviceFinderFactory videoFinder;
    ZvDeviceFinderFactory hidFinder;
    ZvAudioDeviceFactory audioDevice;
    ZvVideoDeviceFactory videoDevice;
};

// A function-local static is built on first use, so a static initialiser in another file can
// install a factory before this file's own globals are set up.
Factories& factories() {
    static Factories f;
    return f;
}

// A copy taken under the lock, so a factory runs without it.
template <typename F>
F get(F Factories::*member) {
    auto& f = factories();
    std::lock_guard lock(f.mutex);
    return f.*member;
}

// Swaps the new factory in and hands the previous one back, so a caller can restore it later. The
// old factory leaves the table under the lock but is destroyed by whoever receives it, after the
// lock is released.
template <typename F>
F set(F Factories::*member, F factory) {
    auto& f = factories();
    std::lock_guard lock(f.mutex);
    std::swap(f.*member, factory);
    return factory;
}

// The text between the first and second "#"; empty with fewer than two.
std::string keyPart(const std::string& id) {
    const auto first = id.find('#');
    if (first == std::string::npos)
        return {};
    const auto second = id.find('#', first + 1);
    if (second == std::string::npos)
        return {};
    return id.substr(first + 1, second - first - 1);
}

// Makes the screen capture device named by a reserved id, reading the monitor or window number
// from m_Name. A monitor name without leading digits gives monitor 0, while a window name without
// them gives null. Null also means that the id is none of the reserved ones, so the caller has to
// tell the two cases apart.
std::shared_ptr<ZvDevice> capturePseudoDevice(const DeviceIdAndName& identity) {
    const auto category = ZvDevice::VIDEO_CAPTURE;
    // Leading digits as atol reads them, but defined (clamped) on overflow.
    // Leading digits as atol reads them, but clamped instead of undefined on
    // overflow.
    if (identity.m_DeviceId == ZvMonitorCaptureDevice::ID_MONITORCAPTURE_INPUT)
        return std::make_shared<ZvMonitorCaptureDevice>(
            category, std::strtol(identity.m_Name.c_str(), nullptr, 10));
    if (identity.m_DeviceId == ZvWindowCaptureDevice::ID_WINDOWCAPTURE_INPUT) {
        long window = 0;
        // stol throws invalid_argument when there is no number and out_of_range when it does not
        // fit; both derive from logic_error, so one handler covers them.
        try {
            window = std::stol(identity.m_Name);
        } catch (const std::logic_error&) {
            return nullptr;
        }
        return std::make_shared<ZvWindowCaptureDevice>(category, window);
    }
    if (identity.m_DeviceId == ZvAreaCaptureDevice::ID_AREACAPTURE_INPUT)
        return std::make_shared<ZvAreaCaptureDevice>(category);
    return nullptr;
}

}  // namespace

ZvDeviceFinderFactory InstallAudioDeviceFinderFactory(ZvDeviceFinderFactory factory) {
    return set(&Factories::audioFinder, std::move(factory));
}

ZvDeviceFinderFactory InstallVideoDeviceFinderFactory(ZvDeviceFinderFactory factory) {
    return set(&Factories::videoFinder, std::move(factory));
}

ZvDeviceFinderFactory InstallHIDFinderFactory(ZvDeviceFinderFactory factory) {
    return set(&Factories::hidFinder, std::move(factory));
}

ZvAudioDeviceFactory InstallAudioDeviceFactory(ZvAudioDeviceFactory factory) {
    return set(&Factories::audioDevice, std::move(factory));
}

ZvVideoDeviceFactory InstallVideoDeviceFactory(ZvVideoDeviceFactory factory) {
    return set(&Factories::videoDevice, std::move(factory));
}

// The result is a raw pointer that the caller owns; GetDefaultDevice and
// FindDeviceWithFriendlyName put it straight into a unique_ptr. Null means a category that is not
// audio, no installed factory, or a factory that declined.
ZvDeviceFinder* CreateAudioDeviceFinder(ZvDevice::DeviceCategory category,
                                        std::shared_ptr<ZvDeviceConfig> config) {
    if (!ZvMediaDevice::isAudioCategory(category))
        return nullptr;
    // The factory runs from this local copy. The mutex is not recursive, so a factory that itself
    // called an Install or Create function would deadlock if the lock were still held.
    auto factory = get(&Factories::audioFinder);
    return factory ? factory(category, std::move(config)) : nullptr;
}

ZvDeviceFinder* CreateVideoDeviceFinder(ZvDevice::DeviceCategory category,
                                        std::shared_ptr<ZvDeviceConfig> config) {
    if (!ZvMediaDevice::isVideoCategory(category))
        return nullptr;
    auto factory = get(&Factories::videoFinder);
    return factory ? factory(category, std::move(config)) : nullptr;
}

ZvDeviceFinder* CreateHIDFinder(std::shared_ptr<ZvDeviceConfig> config) {
    auto factory = get(&Factories::hidFinder);
    return factory ? factory(ZvDevice::HUMAN_INTERFACE, std::move(config)) : nullptr;
}

ZvDeviceFinder* CreateDeviceFinder(ZvDevice::DeviceCategory category,
                                   std::shared_ptr<ZvDeviceConfig> config) {
    switch (category) {
        case ZvDevice::AUDIO_CAPTURE:
        case ZvDevice::AUDIO_RENDER:
            return CreateAudioDeviceFinder(category, std::move(config));
        case ZvDevice::VIDEO_CAPTURE:
            return CreateVideoDeviceFinder(category, std::move(config));
        case ZvDevice::HUMAN_INTERFACE:
            return CreateHIDFinder(std::move(config));
        default:
            return nullptr;
    }
}

std::shared_ptr<ZvDevice> GetDefaultDevice(ZvDevice::DeviceCategory category) {
    std::unique_ptr<ZvDeviceFinder> finder(CreateDeviceFinder(category, nullptr));
    return finder ? finder->GetDefaultDevice() : nullptr;
}

// Returns the first enumerated device whose name matches without regard to case; with duplicate
// names the enumeration order decides.
std::shared_ptr<ZvDevice> FindDeviceWithFriendlyName(ZvDevice::DeviceCategory category,
                                                     const std::string& name) {
    std::unique_ptr<ZvDeviceFinder> finder(CreateDeviceFinder(category, nullptr));
    if (!finder)
        return nullptr;
    ZvDeviceList devices;
    finder->EnumerateDevices(devices);
    for (auto& device : devices) {
        if (device && strcasecmp(device->GetName().c_str(), name.c_str()) == 0)
            return device;
    }
    return nullptr;
}

// Splits at the first semicolon, so the name may contain more of them: "a;b;c" gives id "a" and
// name "b;c". Text without a semicolon is all id, and the name is cleared so that no old value
// stays in out.
void Split(const std::string& text, DeviceIdAndName& out) {
    const auto p = text.find(';');
    if (p == std::string::npos) {
        out.m_DeviceId = text;
        out.m_Name.clear();
    } else {
        out.m_DeviceId = text.substr(0, p);
        out.m_Name = text.substr(p + 1);
    }
}

std::shared_ptr<ZvDevice> GetDeviceByUniqueIdAndName(ZvDevice::DeviceCategory category,
                                                     const std::string& identity,
                                                     const ZvDeviceList* devices) {
    if (identity.empty())
        return nullptr;
    DeviceIdAndName split;
    Split(identity, split);
    return GetDeviceByUniqueIdAndName(category, split, devices);
}

// Tries the sources in a fixed order: simulated, file, screen capture, then the caller's list. The
// first three make a new object on each call and need no list; a real device is found just when
// devices contains it, since nothing is enumerated here.
std::shared_ptr<ZvDevice> GetDeviceByUniqueIdAndName(ZvDevice::DeviceCategory category,
                                                     const DeviceIdAndName& identity,
                                                     const ZvDeviceList* devices) {
    const std::string& id = identity.m_DeviceId;
    if (id.empty())
        return nullptr;
    if (ZvSimulatedDevice::isSupported(category, id))
        return std::make_shared<ZvSimulatedDevice>(category);
    if (ZvFileSourceDevice::isSupported(category, id)) {
        // The constructor throws when the file cannot be opened; callers of this function see that
        // as an unknown device.
        try {
            return std::make_shared<ZvFileSourceDevice>(category, identity.m_Name);
        } catch (const std::invalid_argument&) {
            return nullptr;
        }
    }
    if (category == ZvDevice::VIDEO_CAPTURE) {
        if (auto device = capturePseudoDevice(identity))
            return device;
        // The window id was recognised but its number could not be parsed, so the search stops
        // here instead of matching that id against the list.
        if (id == ZvWindowCaptureDevice::ID_WINDOWCAPTURE_INPUT)
            return nullptr;
    }
    if (!devices || devices->empty())
        return nullptr;
    for (const auto& device : *devices) {
        if (device && device->GetUniqueId() == id)
            return device;
    }
    // Falls back to the middle part of the id: a stored "x#k1#y" finds a listed "z#k1#w" through
    // "k1". The exact comparison covers the whole list first, so a partial match near the front
    // cannot win over an exact one further back. An empty key is refused because it would match
    // any id that has no such part.
    const std::string key = keyPart(id);
    if (key.empty())
        return nullptr;
    for (const auto& device : *devices) {
        if (device && keyPart(device->GetUniqueId()) == key)
            return device;
    }
    return nullptr;
}

ZvAudioDevice* CreateAudioDevice(ZvDevice::DeviceCategory category) {
    if (!ZvMediaDevice::isAudioCategory(category))
        return nullptr;
    auto factory = get(&Factories::audioDevice);
    return factory ? factory(category) : nullptr;
}

ZvVideoDevice* CreateVideoDevice(ZvDevice::DeviceCategory category) {
    if (!ZvMediaDevice::isVideoCategory(category))
        return nullptr;
    auto factory = get(&Factories::videoDevice);
    return factory ? factory(category) : nullptr;
}
