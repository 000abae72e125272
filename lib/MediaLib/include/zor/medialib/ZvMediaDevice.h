#pragma once

#include "zor/medialib/AvailableCaptureResolution.h"

#include <atomic>
#include <string>
#include <utility>

namespace zor::medialib {

// A media device of the device model, as far as capture needs it.
class ZvMediaDevice {
public:
    // DeviceStatus values capture reads or writes.
    static constexpr int STATUS_CREATED = 2;
    static constexpr int STATUS_CAPTURING = 3;
    // Left as it is by capture.
    static constexpr int STATUS_RESERVED = 5;

    ZvMediaDevice(std::string id, std::string name)
        : m_id(std::move(id)), m_name(std::move(name)) {}
    virtual ~ZvMediaDevice() = default;
    ZvMediaDevice(const ZvMediaDevice&) = delete;
    ZvMediaDevice& operator=(const ZvMediaDevice&) = delete;

    const std::string& GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }

    // Written by the capture working on the device, read by anyone.
    std::atomic<int> DeviceStatus{STATUS_CREATED};

private:
    std::string m_id;
    std::string m_name;
};

// A camera.
class ZvVideoDevice : public ZvMediaDevice {
public:
    using ZvMediaDevice::ZvMediaDevice;

    // Clears the list and fills it with the camera's H.264 capture modes in
    // the camera's order; none here.
    virtual void GetH264CaptureResolutions(AvailableCaptureResolutions& modes) const {
        modes.clear();
    }
    // Clears the list and fills it with the camera's raw capture modes in the
    // camera's order; none here.
    virtual void GetVideoCaptureResolutions(AvailableCaptureResolutions& modes) const {
        modes.clear();
    }
};

}  // namespace zor::medialib
