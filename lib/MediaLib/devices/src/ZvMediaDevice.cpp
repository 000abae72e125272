/*
 * Implements the layer between ZvDevice and the concrete audio and video devices: it adds a source
 * type, and ZvVideoDevice adds an optional CamInfo and capability queries that by default report
 * nothing.
 */
#include "zor/medialib/ZvMediaDevice.h"

#include "zor/medialib/ZvAudioDevice.h"

ZvMediaDevice::ZvMediaDevice(DeviceCategory category, SourceType sourceType)
    : ZvDevice(category), m_sourceType(sourceType) {}

// Leaves the category UNDEFINED; the ZvVideoDevice constructor with the same arguments sets
// VIDEO_CAPTURE.
ZvMediaDevice::ZvMediaDevice(std::string id, std::string name)
    : ZvDevice(UNDEFINED), m_sourceType(SOURCE_DEVICE) {
    SetUniqueId(id);
    SetName(name);
}

bool ZvMediaDevice::IsValid() const {
    return true;
}

ZvVideoDevice::ZvVideoDevice() : ZvMediaDevice(VIDEO_CAPTURE, SOURCE_DEVICE) {}

ZvVideoDevice::ZvVideoDevice(std::string id, std::string name)
    : ZvMediaDevice(VIDEO_CAPTURE, SOURCE_DEVICE) {
    SetUniqueId(id);
    SetName(name);
}

ZvVideoDevice::~ZvVideoDevice() = default;

void ZvVideoDevice::SetFECCInfo(std::shared_ptr<fecc::CamInfo> info) {
    m_feccInfo = std::move(info);
}

std::shared_ptr<fecc::CamInfo> ZvVideoDevice::GetFECCInfo() const {
    return m_feccInfo;
}

bool ZvVideoDevice::HasAcceleratedH264Support() const {
    return false;
}

bool ZvVideoDevice::HasDualStreamSupport() const {
    return false;
}

void ZvVideoDevice::GetVideoCaptureResolutions(
    zor::medialib::AvailableCaptureResolutions& modes) const {
    // Clearing keeps modes from an earlier query of another device from passing as modes of this
    // one.
    modes.clear();
}

void ZvVideoDevice::GetH264CaptureResolutions(
    zor::medialib::AvailableCaptureResolutions& modes) const {
    modes.clear();
}

bool ZvVideoDevice::IsBuiltIn() const {
    return false;
}

// Follows the pointer, so SetFECCInfo(nullptr) turns the answer back to false.
bool ZvVideoDevice::HasFECCInfo() const {
    return static_cast<bool>(m_feccInfo);
}

bool ZvVideoDevice::IsInternal() const {
    return IsBuiltIn();
}

ZvAudioDevice::ZvAudioDevice(DeviceCategory category) : ZvMediaDevice(category, SOURCE_DEVICE) {}

ZvAudioDevice::~ZvAudioDevice() = default;
