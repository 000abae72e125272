#pragma once

// What a call's desktop presentation manager uses of the endpoint's media
// controls: making a monitor, window or area capture pseudo-device the
// presentation capture device of a call. The endpoint's MediaControls
// implements it; tests use fakes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MediaEngineLib/KDDeviceType.h"

class ZvDevice;
namespace zor::mediadescription {
struct VideoResolution;
}
namespace zor::medialib {
struct AreaCaptureData;
}

namespace endpoint {

class IEndpointCall;

class IMediaControls {
public:
    IMediaControls() = default;
    IMediaControls(const IMediaControls&) = delete;
    IMediaControls& operator=(const IMediaControls&) = delete;
    virtual ~IMediaControls() = default;

    // The monitor capture pseudo-device of that display becomes the call's
    // presentation capture device; true when that succeeds.
    virtual bool SetPresentationMonitorCapture(long display, IEndpointCall* call) = 0;
    // The same with the window capture pseudo-device of that window handle.
    virtual bool SetPresentationWindowCapture(long window, IEndpointCall* call) = 0;
    // The area capture pseudo-device, given the area; false when the device
    // is not found.
    virtual bool SetPresentationAreaCapture(const zor::medialib::AreaCaptureData& area,
                                            IEndpointCall* call) = 0;

    // What the desktop media session control reads at hardware initialisation
    // (the defaults are those of a fresh installation).
    // The video rendering mode setting (0, 1, or another value for the default).
    virtual int GetVideoRenderingMode() const { return 0; }
    // The user's wish to crop the camera picture to 16:9.
    virtual bool GetCropVideoTo16X9() const { return false; }
    // The user's echo cancellation setting.
    virtual bool GetAcousticEchoCancellation() const { return true; }
    // The user's microphone gain control setting.
    virtual bool GetMicrophoneGainControl() const { return true; }
    // The cameras of the device inventory, in its order.
    virtual std::vector<std::shared_ptr<ZvDevice>> GetAvailableVideoInputDevices() const {
        return {};
    }

    // Ringing, device fallback and the device's own echo cancellation.
    // The stored ringtone when that file exists, else "InboundCallRing.wav"
    // from the resources, else empty.
    virtual std::string GetRingtoneFile() const { return {}; }
    // "DialTone_US.wav" from the resources, empty when it is missing.
    virtual std::string GetDefaultDialtoneFile() const { return {}; }
    // Another device of the type than `failed`; none when none is left.
    virtual std::shared_ptr<ZvDevice> select_another_device(std::shared_ptr<ZvDevice> failed,
                                                            KDDeviceType type) {
        (void)failed;
        (void)type;
        return nullptr;
    }
    // The human-interface devices of the inventory, appended to `devices`.
    virtual void GetAvailableHumanInterfaceDevices(
        std::vector<std::shared_ptr<ZvDevice>>& devices) const {
        (void)devices;
    }
    // Whether the camera's own H.264 may be used.
    virtual bool GetHardwareAcceleratedH264Enabled() const { return false; }
    // Forced capture size of the settings; false when none (0x0) is set.
    virtual bool GetForcedCaptureFrameSize(zor::mediadescription::VideoResolution& /*size*/) const {
        return false;
    }
    // Forced transmit size of the settings; false when none (0x0) is set.
    virtual bool GetForcedTransmitFrameSize(
        zor::mediadescription::VideoResolution& /*size*/) const {
        return false;
    }
    // Forced capture frame rate of the settings; false when none (0) is set.
    virtual bool GetForcedFrameRate(std::uint32_t& /*fps*/) const { return false; }
};

}  // namespace endpoint
