#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zor/medialib/CameraLookup.h"
#include "zor/medialib/V4l2DualStreamCameraCapture.h"
#include "zor/medialib/ZvDeviceFinder.h"
#include "zor/medialib/ZvV4l2VideoDevice.h"

namespace zor::log {
class Category;
}

// The cameras: capture-capable video4linux nodes in node order. A USB
// camera's unique id is its USB path, any other's its node path. The
// default camera is the lowest capture node. Also answers the capture's
// camera lookups. Keeps no state: every call reads sysfs and the nodes.
class ZvV4l2VideoDeviceFinder : public ZvDeviceFinder,
                                public zor::medialib::CameraLookup,
                                public zor::medialib::DualStreamCameraLookup {
public:
    struct Roots {
        std::string sysRoot = "/sys";
        std::string devRoot = "/dev";
        std::shared_ptr<zor::platform::V4l2Ops> ops;  // null: the system's
    };

    ZvV4l2VideoDeviceFinder(ZvDevice::DeviceCategory category,
                            std::shared_ptr<ZvDeviceConfig> config);
    ZvV4l2VideoDeviceFinder(ZvDevice::DeviceCategory category,
                            std::shared_ptr<ZvDeviceConfig> config, Roots roots);
    ~ZvV4l2VideoDeviceFinder() override;

    std::shared_ptr<ZvDevice> GetDefaultDevice() const override;
    void EnumerateDevices(std::vector<std::shared_ptr<ZvDevice>>& devices) const override;
    // Whether a USB camera has this USB path (ignoring case).
    bool isUsbCamera(const std::string& uniqueId) const;

    // CameraLookup
    std::optional<std::string> NodeOf(const std::string& uniqueId) const override;
    std::optional<std::string> DefaultCamera() const override;
    std::optional<UsbId> UsbIdOf(const std::string& uniqueId) const override;
    // DualStreamCameraLookup: USB cameras only.
    std::optional<Camera> Find(const std::string& uniqueId) override;

    // Installs the video finder (category 1) and camera device factories.
    static void Install();

private:
    std::vector<std::shared_ptr<ZvV4l2VideoDevice>> scan() const;
    std::shared_ptr<ZvV4l2VideoDevice> find(const std::string& uniqueId) const;

    zor::log::Category& m_log;
    Roots m_roots;
};
