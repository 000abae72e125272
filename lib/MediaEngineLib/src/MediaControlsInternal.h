#pragma once

// Helpers the media controls' source files share: how a device stands in
// the settings and in the log.

#include <memory>
#include <string>

#include "zor/medialib/ZvDevice.h"

namespace endpoint::controls {

// A device as a preference stores it: "<unique id>;<name>", empty for none.
inline std::string DeviceText(const std::shared_ptr<ZvDevice>& device) {
    return device ? device->GetUniqueId() + ";" + device->GetName() : std::string();
}

// The device's name for a log line, empty for none.
inline const char* NameOf(const std::shared_ptr<ZvDevice>& device) {
    return device ? device->GetName().c_str() : "";
}

}  // namespace endpoint::controls
