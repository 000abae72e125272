#pragma once

#include "zor/medialib/ZvMediaDevice.h"

#include <cstdint>

// A monitor shared as a video source.
class ZvMonitorCaptureDevice : public ZvMediaDevice {
public:
    static constexpr const char* ID_MONITORCAPTURE_INPUT = "C04EC34E-11C8-4032-B11D-CA2F07C8FB91";
    static constexpr const char* monitorDeviceName = "Monitor Capture Device, #";

    // Always of the video capture category.
    ZvMonitorCaptureDevice(DeviceCategory category, std::int64_t monitorNumber);

    std::int64_t GetMonitorNumber() const { return m_monitor; }
    bool isEqual(const ZvDevice* other) const override;

private:
    const std::int64_t m_monitor;
};
