#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zor::medialib {

// Where a camera of the device model lives: its V4L2 node and, for USB
// cameras, the vendor and product ids. The device model implements it.
class CameraLookup {
public:
    struct UsbId {
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
    };
    virtual ~CameraLookup() = default;
    // The capture node ("/dev/video0") of the camera with this unique id.
    virtual std::optional<std::string> NodeOf(const std::string& uniqueId) const = 0;
    // The unique id of the camera used when none was chosen.
    virtual std::optional<std::string> DefaultCamera() const = 0;
    virtual std::optional<UsbId> UsbIdOf(const std::string& uniqueId) const = 0;
};

}  // namespace zor::medialib
