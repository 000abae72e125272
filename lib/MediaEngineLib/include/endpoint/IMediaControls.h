#pragma once

// What a call's desktop presentation manager uses of the endpoint's media
// controls: making a monitor, window or area capture pseudo-device the
// presentation capture device of a call. The endpoint's MediaControls
// implements it; tests use fakes.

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
};

}  // namespace endpoint
