/*
 * Holds the identity, status and default flags that concrete devices share, plus fallback answers
 * for optional features. The text setters and SetExcluded depend on each other: while a device is
 * excluded, its id, name and composite identifier are frozen and its earlier status waits in
 * m_statusBeforeExclusion.
 */
#include "zor/medialib/ZvDevice.h"

#include <strings.h>
#include <stdexcept>

ZvDevice::ZvDevice(DeviceCategory category) : m_category(category) {}

ZvDevice::~ZvDevice() = default;

// Silently ignored while the device is excluded; to change the id, call SetExcluded(false) first.
void ZvDevice::SetUniqueId(const std::string& id) {
    if (!IsExcluded())
        m_uniqueId = id;
}

void ZvDevice::SetName(const std::string& name) {
    if (!IsExcluded())
        m_name = name;
}

void ZvDevice::SetCompositeIdentifier(const std::string& id) {
    if (!IsExcluded())
        m_compositeIdentifier = id;
}

// With status S, SetExcluded(true) puts S aside, a second true changes nothing, and
// SetExcluded(false) brings S back. Without the status test, the second true would save
// STATUS_EXCLUDED over S and the device could not return to use.
void ZvDevice::SetExcluded(bool excluded) {
    const std::int32_t status = m_status.load();
    if (excluded && status != STATUS_EXCLUDED) {
        m_statusBeforeExclusion = status;
        m_status.store(STATUS_EXCLUDED);
    } else if (!excluded && status == STATUS_EXCLUDED) {
        m_status.store(m_statusBeforeExclusion);
    }
}

bool ZvDevice::IsInternal() const {
    return false;
}

// Ignores case, unlike isEqual, which compares exactly: ids "Mic" and "mic" match here but not
// there.
bool ZvDevice::IsSameUniqueId(const std::string& id) const {
    return strcasecmp(m_uniqueId.c_str(), id.c_str()) == 0;
}

bool ZvDevice::IsSameName(const std::string& name) const {
    return strcasecmp(m_name.c_str(), name.c_str()) == 0;
}

bool ZvDevice::isEqual(const ZvDevice* other) const {
    return other && other->m_category == m_category && other->m_uniqueId == m_uniqueId &&
           other->m_name == m_name;
}

bool ZvDevice::IsDefault() const {
    return m_default.load();
}

bool ZvDevice::IsDefaultCommunication() const {
    return m_defaultCommunication.load();
}

void ZvDevice::SetDefault(bool on) {
    m_default.store(on);
}

void ZvDevice::SetDefaultCommunication(bool on) {
    m_defaultCommunication.store(on);
}

bool ZvDevice::EditProperties(std::int64_t) {
    return true;
}

void ZvDevice::Shutdown() {}

int ZvDevice::GetIndicators() const {
    return 0;
}

// The base has no meters: GetIndicators gives 0, IsMeteringEnabled gives false, and enabling,
// querying or disabling throws. A device that reports indicators has to supply its own versions.
bool ZvDevice::EnableMetering(DeviceIndicator) {
    throw std::runtime_error("EnableMetering is unsupported");
}

double ZvDevice::QueryMeteringValue(DeviceIndicator) const {
    throw std::runtime_error("QueryMeteringValue is unsupported");
}

bool ZvDevice::DisableMetering(DeviceIndicator) {
    throw std::runtime_error("DisableMetering is unsupported");
}

bool ZvDevice::IsMeteringEnabled(DeviceIndicator) const {
    return false;
}

const char* ZvDeviceCategoryName(std::int32_t category) {
    switch (category) {
        case ZvDevice::VIDEO_CAPTURE:
            return "VIDEO_CAPTURE";
        case ZvDevice::AUDIO_CAPTURE:
            return "AUDIO_CAPTURE";
        case ZvDevice::AUDIO_RENDER:
            return "AUDIO_RENDER";
        case ZvDevice::HUMAN_INTERFACE:
            return "HUMAN_INTERFACE";
        default:
            return "Undefined";
    }
}

const char* ZvDeviceIndicatorName(std::int32_t indicator) {
    switch (indicator) {
        case ZvDevice::INPUT_LEVEL:
            return "INPUT level";
        case ZvDevice::OUTPUT_LEVEL:
            return "OUTPUT level";
        default:
            return "NONE";
    }
}
