#pragma once

#include "zor/medialib/AvailableCaptureResolution.h"
#include "zor/medialib/ZvDevice.h"

#include <memory>
#include <string>

namespace fecc {
class CamInfo;
}

// A device that media is captured from or played to.
class ZvMediaDevice : public ZvDevice {
public:
    enum SourceType : std::int32_t {
        SOURCE_DEVICE = 0,
        SOURCE_SIMULATED = 1,
        SOURCE_FILE = 2,
        SOURCE_MONITOR_CAPTURE = 3,
        SOURCE_WINDOW_CAPTURE = 4,
        SOURCE_AREA_CAPTURE = 5,
        SOURCE_IMAGE_CAPTURE = 6,
        // A file whose path arrives later through a future.
        SOURCE_FILE_PENDING = 7,
    };

    ZvMediaDevice(DeviceCategory category, SourceType sourceType);
    // A real device of no category with the given identity, for code that
    // only tells cameras from other devices.
    ZvMediaDevice(std::string id, std::string name);

    SourceType GetSourceType() const { return m_sourceType; }
    // Kept for the camera capture: the unique id.
    const std::string& GetId() const { return GetUniqueId(); }

    virtual bool IsValid() const;

    static bool isVideoCategory(std::int32_t category) { return category == VIDEO_CAPTURE; }
    static bool isAudioCategory(std::int32_t category) {
        return category == AUDIO_CAPTURE || category == AUDIO_RENDER;
    }

private:
    const SourceType m_sourceType;
};

// A camera.
class ZvVideoDevice : public ZvMediaDevice {
public:
    ZvVideoDevice();
    // A camera with the given unique id and name.
    ZvVideoDevice(std::string id, std::string name);
    ~ZvVideoDevice() override;

    void SetFECCInfo(std::shared_ptr<fecc::CamInfo> info);
    std::shared_ptr<fecc::CamInfo> GetFECCInfo() const;

    // Whether the camera delivers H.264 itself; false here.
    virtual bool HasAcceleratedH264Support() const;
    virtual bool HasDualStreamSupport() const;
    // Clears the list and fills it with the camera's raw capture modes in the
    // camera's order; none here.
    virtual void GetVideoCaptureResolutions(
        zor::medialib::AvailableCaptureResolutions& modes) const;
    // Clears the list and fills it with the camera's H.264 capture modes in
    // the camera's order; none here.
    virtual void GetH264CaptureResolutions(zor::medialib::AvailableCaptureResolutions& modes) const;
    virtual bool IsBuiltIn() const;
    virtual bool HasFECCInfo() const;

    bool IsInternal() const override;

private:
    std::shared_ptr<fecc::CamInfo> m_feccInfo;
};

namespace zor::medialib {
using ::ZvMediaDevice;
using ::ZvVideoDevice;
}  // namespace zor::medialib
