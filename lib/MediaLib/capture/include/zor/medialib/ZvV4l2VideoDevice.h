#pragma once

#include <memory>
#include <string>

#include "zor/medialib/ZvMediaDevice.h"

namespace zor::log {
class Category;
}
namespace zor::platform {
class V4l2Ops;
}

// Where a camera device finds its node, its USB device and the trees it reads.
struct ZvV4l2CameraPlace {
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
    std::shared_ptr<zor::platform::V4l2Ops> ops;  // null: the system's
    std::string nodePath;                         // "/dev/video0"
    std::string usbDevice;                        // "1-3.4"; empty when not on USB
    std::string vendorId, productId;              // hex, lower case; empty when not on USB
};

// A video4linux camera. Its capabilities come afresh from the UVC
// descriptors of its USB device (sysfs `descriptors`) or from the node's
// mode listing.
class ZvV4l2VideoDevice : public ZvVideoDevice {
public:
    ZvV4l2VideoDevice();
    ZvV4l2VideoDevice(std::string uniqueId, std::string name, ZvV4l2CameraPlace place);
    ~ZvV4l2VideoDevice() override;

    bool HasAcceleratedH264Support() const override;
    bool HasDualStreamSupport() const override;
    // Not cleared first: UVC modes replace the list, node modes merge into it.
    void GetVideoCaptureResolutions(
        zor::medialib::AvailableCaptureResolutions& modes) const override;
    void GetH264CaptureResolutions(
        zor::medialib::AvailableCaptureResolutions& modes) const override;

    const ZvV4l2CameraPlace& Place() const { return m_place; }
    bool isUsbCamera() const { return !m_place.usbDevice.empty(); }

private:
    bool acceleration(const char* operation) const;

    zor::log::Category& m_log;
    ZvV4l2CameraPlace m_place;
};
