#pragma once

#include "zor/medialib/ZvMediaDevice.h"

#include <string>

// A placeholder that stands where a device of a category is needed and none
// is available.
class ZvSimulatedDevice : public ZvMediaDevice {
public:
    static constexpr const char* ID_SIMULATED_VIDEO_INPUT = "B6BA312A-ABC4-444c-B882-36202A2CCCBC";
    static constexpr const char* ID_SIMULATED_AUDIO_INPUT = "4D13FD6B-62BE-4f6a-84D5-6D5B2735638C";
    // The playout filter takes media for this id and plays nothing.
    static constexpr const char* ID_SIMULATED_AUDIO_OUTPUT = "7EC6A2D3-A007-4953-BF70-3ACE8135D871";
    static constexpr const char* ID_SIMULATED_HID = "9DB95E48-5D7F-4F72-9D22-EC8F59E125A9";
    static constexpr const char* NAME_SIMULATED_VIDEO_INPUT = "Simulated Video Input Device";
    static constexpr const char* NAME_SIMULATED_AUDIO_INPUT = "Simulated Audio Input Device";
    static constexpr const char* NAME_SIMULATED_AUDIO_OUTPUT = "Simulated Audio Output Device";
    static constexpr const char* NAME_SIMULATED_HID = "Simulated Human Interface Device";

    // Takes the id and name of the category; other categories leave both empty.
    explicit ZvSimulatedDevice(DeviceCategory category);

    // True for the simulated id of categories 1-3 (never the HID placeholder).
    static bool isSupported(std::int32_t category, const std::string& id);
};

namespace zor::medialib {
using ::ZvSimulatedDevice;
}  // namespace zor::medialib
