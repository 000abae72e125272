#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor::medialib {

// What the UVC driver needs from the platform: the USB device by vendor and
// product, its descriptors, and class requests to the video-control
// interface. Results are 0 on success or a negative error.
class UVCPlatformOps {
public:
    virtual ~UVCPlatformOps() = default;
    // Looks the device up; false when there is none.
    virtual bool FindDevice(std::uint16_t vendor, std::uint16_t product) = 0;
    // The device's raw descriptors: the device descriptor, then its
    // configuration blocks.
    virtual std::vector<std::uint8_t> RawDescriptors() = 0;
    // Whether the device has a video-control interface to send requests to.
    virtual bool HasControlInterface() = 0;
    virtual int OpenControlInterface() = 0;
    virtual int CloseControlInterface() = 0;
    // A video-class request (SET_CUR 0x01, GET_CUR 0x81, GET_MAX 0x83,
    // GET_LEN 0x85) to `selector` of unit `unit`; `done` gets the bytes moved.
    virtual int ControlRequest(std::uint8_t request, std::uint8_t unit, std::uint8_t selector,
                               std::uint8_t* data, std::uint16_t length, std::uint32_t& done) = 0;
};

}  // namespace zor::medialib
