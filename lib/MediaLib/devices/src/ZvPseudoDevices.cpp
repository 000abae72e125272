/*
 * Implements media devices that have no hardware of their own: simulated ones, files, and captures
 * of a monitor, a window or an area. Their constructors set a fixed unique id per kind, and the
 * isSupported functions let GetDeviceByUniqueIdAndName recognise the simulated and file ids before
 * it constructs anything. Since capture devices of one kind share their id, they replace isEqual
 * with a comparison of what they capture.
 */
#include "zor/medialib/ZvAreaCaptureDevice.h"
#include "zor/medialib/ZvFileSourceDevice.h"
#include "zor/medialib/ZvMonitorCaptureDevice.h"
#include "zor/medialib/ZvSimulatedDevice.h"
#include "zor/medialib/ZvWindowCaptureDevice.h"

#include <cstdio>
#include <stdexcept>
#include <typeinfo>

ZvSimulatedDevice::ZvSimulatedDevice(DeviceCategory category)
    : ZvMediaDevice(category, SOURCE_SIMULATED) {
    switch (category) {
        case VIDEO_CAPTURE:
            SetUniqueId(ID_SIMULATED_VIDEO_INPUT);
            SetName(NAME_SIMULATED_VIDEO_INPUT);
            break;
        case AUDIO_CAPTURE:
            SetUniqueId(ID_SIMULATED_AUDIO_INPUT);
            SetName(NAME_SIMULATED_AUDIO_INPUT);
            break;
        case AUDIO_RENDER:
            SetUniqueId(ID_SIMULATED_AUDIO_OUTPUT);
            SetName(NAME_SIMULATED_AUDIO_OUTPUT);
            break;
        case HUMAN_INTERFACE:
            SetUniqueId(ID_SIMULATED_HID);
            SetName(NAME_SIMULATED_HID);
            break;
        // Any other category leaves the id and name unset and raises no error.
        default:
            break;
    }
}

// Lists fewer categories than the constructor: HUMAN_INTERFACE falls to the default, so a
// simulated HID is made by constructing it directly, not by looking up its id.
bool ZvSimulatedDevice::isSupported(std::int32_t category, const std::string& id) {
    switch (category) {
        case VIDEO_CAPTURE:
            return id == ID_SIMULATED_VIDEO_INPUT;
        case AUDIO_CAPTURE:
            return id == ID_SIMULATED_AUDIO_INPUT;
        case AUDIO_RENDER:
            return id == ID_SIMULATED_AUDIO_OUTPUT;
        default:
            return false;
    }
}

namespace {
// Throws for categories other than video and audio capture, so constructing a file device for
// playback fails with the same exception type as an unreadable file.
const char* fileSourceId(ZvDevice::DeviceCategory category) {
    switch (category) {
        case ZvDevice::VIDEO_CAPTURE:
            return ZvFileSourceDevice::ID_FILESOURCE_VIDEO_INPUT;
        case ZvDevice::AUDIO_CAPTURE:
            return ZvFileSourceDevice::ID_FILESOURCE_AUDIO_INPUT;
        default:
            throw std::invalid_argument("ZvFileSourceDevice: Invalid device category");
    }
}
}  // namespace

// Checks the file before the id and name are set; a failure throws, so a constructed object had a
// file that could be opened at that moment.
ZvFileSourceDevice::ZvFileSourceDevice(DeviceCategory category, const std::string& path)
    : ZvMediaDevice(category, SOURCE_FILE) {
    // Opened only to learn that it can be read; the capture graphs play it.
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file)
        throw std::invalid_argument("ZvFileSourceDevice: failed to file <" + path + ">");
    std::fclose(file);
    SetUniqueId(fileSourceId(category));
    SetName(path);
}

// Takes a path that may not be known yet. It neither waits for the future nor checks the file, and
// the name stays unset; SOURCE_FILE_PENDING tells this state from SOURCE_FILE.
ZvFileSourceDevice::ZvFileSourceDevice(DeviceCategory category,
                                       std::shared_future<std::string> path)
    : ZvMediaDevice(category, SOURCE_FILE_PENDING), m_path(std::move(path)) {
    SetUniqueId(fileSourceId(category));
}

bool ZvFileSourceDevice::isSupported(std::int32_t category, const std::string& id) {
    return (category == VIDEO_CAPTURE && id == ID_FILESOURCE_VIDEO_INPUT) ||
           (category == AUDIO_CAPTURE && id == ID_FILESOURCE_AUDIO_INPUT);
}

// The category argument is ignored: the device is VIDEO_CAPTURE whatever the caller passes. The
// same holds for the window and area constructors.
ZvMonitorCaptureDevice::ZvMonitorCaptureDevice(DeviceCategory, std::int64_t monitorNumber)
    : ZvMediaDevice(VIDEO_CAPTURE, SOURCE_MONITOR_CAPTURE), m_monitor(monitorNumber) {
    SetUniqueId(ID_MONITORCAPTURE_INPUT);
    SetName(monitorDeviceName + std::to_string(monitorNumber));
}

// The exact type test makes the static_cast below valid and gives the same answer when the two
// sides are exchanged, even if a subclass is involved.
bool ZvMonitorCaptureDevice::isEqual(const ZvDevice* other) const {
    if (!other || typeid(*other) != typeid(*this))
        return false;
    auto* o = static_cast<const ZvMonitorCaptureDevice*>(other);
    return o->GetCategory() == VIDEO_CAPTURE && o->GetSourceType() == GetSourceType() &&
           o->m_monitor == m_monitor;
}

ZvWindowCaptureDevice::ZvWindowCaptureDevice(DeviceCategory, std::int64_t windowNumber)
    : ZvMediaDevice(VIDEO_CAPTURE, SOURCE_WINDOW_CAPTURE), m_window(windowNumber) {
    // Eight hex digits and the terminator fill the nine bytes exactly, which is why the number is
    // cut to its low 32 bits: window 6699 is named with "00001a2b". Two numbers that differ only
    // above those bits get the same name, but isEqual still tells them apart through m_window.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x",
                  static_cast<unsigned>(static_cast<std::uint64_t>(windowNumber) & 0xFFFFFFFFu));
    SetUniqueId(ID_WINDOWCAPTURE_INPUT);
    SetName(std::string(windowDeviceName) + digits);
}

bool ZvWindowCaptureDevice::isEqual(const ZvDevice* other) const {
    if (!other || typeid(*other) != typeid(*this))
        return false;
    auto* o = static_cast<const ZvWindowCaptureDevice*>(other);
    return o->GetCategory() == VIDEO_CAPTURE && o->GetSourceType() == GetSourceType() &&
           o->m_window == m_window;
}

ZvAreaCaptureDevice::ZvAreaCaptureDevice(DeviceCategory)
    : ZvMediaDevice(VIDEO_CAPTURE, SOURCE_AREA_CAPTURE) {
    SetUniqueId(ID_AREACAPTURE_INPUT);
    SetName(areaDeviceName);
}

// Id and name are the same for all areas, so the base comparison would call two different
// rectangles equal; position and size decide here.
bool ZvAreaCaptureDevice::isEqual(const ZvDevice* other) const {
    if (!other || typeid(*other) != typeid(*this))
        return false;
    auto* o = static_cast<const ZvAreaCaptureDevice*>(other);
    return o->GetCategory() == VIDEO_CAPTURE && o->GetSourceType() == GetSourceType() &&
           o->m_area.left == m_area.left && o->m_area.top == m_area.top &&
           o->m_area.width == m_area.width && o->m_area.height == m_area.height;
}
