#include "zor/medialib/ZvCompositeDevice.h"

#include "zor/log/Category.h"
#include "zor/medialib/ZvDevice.h"

namespace {
zor::log::Category& logger() {
    static zor::log::Category& log = zor::log::Category::GetInstance("Composite Device");
    return log;
}

// A HID path loses its usage-page suffix: the text before the first "_",
// when that is not empty.
std::string hidBasePath(const std::string& path) {
    const auto underscore = path.find('_');
    if (underscore == std::string::npos || underscore == 0)
        return path;
    return path.substr(0, underscore);
}
}  // namespace

bool ZvCompositeDevice::FindCompositeIdentifier(bool isHid, std::string& identifier,
                                                const char* path) {
    if (!path || !*path) {
        logger().Debug("Failed to get Composite Identifier, path == NULL");
        return false;
    }
    identifier = isHid ? hidBasePath(path) : std::string(path);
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
    if (device)
        device->SetCompositeIdentifier(identifier);
}
