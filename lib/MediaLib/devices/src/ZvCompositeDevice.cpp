/*
 * Turns a device path into a composite identifier and stores it on a device.
 * AddCompositeInfoToDevice asks FindCompositeIdentifier for the text and passes it to
 * ZvDevice::SetCompositeIdentifier; without a usable path the device is left as it was.
 */
#include "zor/medialib/ZvCompositeDevice.h"

#include "HID/HidPathBuilder.h"
#include "zor/log/Category.h"
#include "zor/medialib/ZvDevice.h"

namespace {
zor::log::Category& logger() {
    static zor::log::Category& log = zor::log::Category::GetInstance("Composite Device");
    return log;
}

}  // namespace

// Returns false for a null or empty path and leaves identifier untouched, so its content is
// meaningful just after a true result.
bool ZvCompositeDevice::FindCompositeIdentifier(bool isHid, std::string& identifier,
                                                const char* path) {
    if (!path || !*path) {
        logger().Debug("Failed to get Composite Identifier, path == NULL");
        return false;
    }
    // A HID path loses its usage-page suffix.
    identifier = isHid ? HID::HidPathBuilder(path).getPath() : std::string(path);
    return true;
}

void ZvCompositeDevice::AddCompositeInfoToDevice(bool isHid,
                                                 const std::shared_ptr<ZvDevice>& device,
                                                 const char* path) {
    std::string identifier;
    if (!FindCompositeIdentifier(isHid, identifier, path)) {
        if (isHid)
            logger().Trace("Identifier for HID %s not found", path ? path : "");
        else
            logger().Trace("Identifier for sound device %s not found", path ? path : "");
        return;
    }
    // A null device is tolerated: the identifier is then dropped.
    if (device)
        device->SetCompositeIdentifier(identifier);
}
