#pragma once

#include <cstdint>

// Device types of the endpoint interface; the numbers are those of
// ZvDevice::DeviceCategory.
enum KDDeviceType : std::int32_t {
    KDDeviceType_Undefined = 0,
    KDDeviceType_VideoCapture = 1,
    KDDeviceType_AudioCapture = 2,
    KDDeviceType_AudioRender = 3,
    KDDeviceType_HumanInterface = 4,
};
