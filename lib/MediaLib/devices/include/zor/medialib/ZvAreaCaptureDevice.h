#pragma once

#include "zor/medialib/AreaCaptureData.h"
#include "zor/medialib/ZvMediaDevice.h"

// A screen area shared as a video source.
class ZvAreaCaptureDevice : public ZvMediaDevice {
public:
    static constexpr const char* ID_AREACAPTURE_INPUT = "{A99BD9A8-2ED0-4ffb-8A0C-3382BBD036B9}";
    static constexpr const char* areaDeviceName = "Area Capture Device";

    // Always of the video capture category; the area is zero.
    explicit ZvAreaCaptureDevice(DeviceCategory category);

    void SetAreaData(const zor::medialib::AreaCaptureData& area) { m_area = area; }
    const zor::medialib::AreaCaptureData& GetAreaData() const { return m_area; }
    // Equal areas have the same rectangle; the anchor window is not compared.
    bool isEqual(const ZvDevice* other) const override;

private:
    zor::medialib::AreaCaptureData m_area;
};
