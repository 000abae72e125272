#pragma once

#include "zor/medialib/ZvMediaDevice.h"

#include <cstdint>

// A window shared as a video source.
class ZvWindowCaptureDevice : public ZvMediaDevice {
public:
    static constexpr const char* ID_WINDOWCAPTURE_INPUT = "0E3448B8-4747-4f9b-A6AA-4F78AA83E6EE";
    static constexpr const char* windowDeviceName = "Window Capture, 0x";

    // Always of the video capture category.
    ZvWindowCaptureDevice(DeviceCategory category, std::int64_t windowNumber);

    std::int64_t GetWindowNumber() const { return m_window; }
    bool isEqual(const ZvDevice* other) const override;

private:
    const std::int64_t m_window;
};
